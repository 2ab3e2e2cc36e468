#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds the program folder
# (Release) and a sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer),
# starts the services the tests need (Xvfb, a PostgreSQL on loopback) and runs
# every test of both builds with ctest.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)

scripts/install-deps.sh || exit 1

# The sources follow .clang-format, and the Release build has no warnings.
scripts/check-format.sh || exit 1
QORSCAN_WERROR=${QORSCAN_WERROR:-ON}

set -e
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQORSCAN_WERROR="$QORSCAN_WERROR" >/dev/null
cmake --build build -j"$JOBS"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQORSCAN_SANITIZE=ON -DQORSCAN_BENCH=OFF >/dev/null
cmake --build build-asan -j"$JOBS"

# The run's own TEMP folder: whatever the tests, the servers they start and
# the tools log or leave there goes with it, never into the machine's.
RUN_TEMP=$(mktemp -d "${TMPDIR:-/tmp}/qorscan-test-run.XXXXXX")
# Others may pass through it, not list it: the test PostgreSQL server and the
# service user of the install test run under their own users inside it.
chmod 711 "$RUN_TEMP"
export TEMP=$RUN_TEMP TMPDIR=$RUN_TEMP

# Services for the tests, ended when this script ends.
cleanup() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  if [ -x scripts/pg-test-server.sh ]; then scripts/pg-test-server.sh stop || true; fi
  rm -rf "$RUN_TEMP"
}
trap cleanup EXIT

# A virtual display for the progress-window tests; the other tests stay
# headless. Xvfb picks a free display number itself (-displayfd), so two test
# runs on one machine never end up on the same display.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$RUN_TEMP/xvfb.log" 2>&1 3>"$RUN_TEMP/display" &
XVFB_PID=$!
for _ in $(seq 1 600); do
  [ -s "$RUN_TEMP/display" ] && break
  kill -0 "$XVFB_PID" 2>/dev/null || break
  sleep 0.1
done
DISPLAY_NUM=$(head -1 "$RUN_TEMP/display" 2>/dev/null || true)
if [ -z "$DISPLAY_NUM" ]; then
  echo "Xvfb no ha arrancado:"; cat "$RUN_TEMP/xvfb.log"; exit 1
fi
export QORSCAN_TEST_DISPLAY=":$DISPLAY_NUM"
# The window tests take turns on it (they click and photograph by position).
export QORSCAN_TEST_DISPLAY_LOCK="$RUN_TEMP/display.lock"
unset DISPLAY

if [ -x scripts/pg-test-server.sh ]; then
  # Exports QORSCAN_PG_HOST, QORSCAN_PG_PORT, QORSCAN_PG_USER, QORSCAN_PG_DB.
  eval "$(scripts/pg-test-server.sh start)"
fi

# The tools of each test (ImageMagick, the tesseract command) work on one
# thread: the parallelism is ctest's, and OpenMP threads on top of it make a
# loaded machine crawl.
export OMP_THREAD_LIMIT=1 MAGICK_THREAD_LIMIT=1
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

set +e
status=0
echo "== Pruebas (Release) =="
ctest --test-dir build --output-on-failure -j"$JOBS" --timeout 300 2>&1 | tee build/ctest.out || status=1
echo "== Pruebas (AddressSanitizer + UBSan) =="
ctest --test-dir build-asan --output-on-failure -j"$JOBS" --timeout 300 -LE no_asan 2>&1 | tee build-asan/ctest.out || status=1

# A short libFuzzer run over the recognition entry points, the settings
# loader, the profile reader and the index file loader (clang build).
echo "== Fuzzing breve (libFuzzer) =="
if cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQORSCAN_FUZZ=ON \
     -DQORSCAN_TESTS=OFF -DQORSCAN_BENCH=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null &&
   cmake --build build-fuzz -j"$JOBS" --target recognition_fuzz settings_fuzz profile_fuzz \
     index_file_fuzz >/dev/null; then
  for target in recognition_fuzz settings_fuzz profile_fuzz index_file_fuzz; do
    corpus=$(mktemp -d)
    seeds=fuzz/seeds/${target%_fuzz}
    seconds=${QORSCAN_FUZZ_SECONDS:-15}
    [ "$target" = recognition_fuzz ] && seconds=${QORSCAN_FUZZ_SECONDS:-30}
    if build-fuzz/fuzz/$target -max_total_time="$seconds" -max_len=4096 -timeout=10 \
         -rss_limit_mb=2048 -print_final_stats=1 "$corpus" "$seeds" >"build-fuzz/$target.log" 2>&1; then
      echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$target.log" | grep -o '[0-9]*$') ejecuciones sin fallos"
    else
      echo "$target: FALLO"; tail -40 "build-fuzz/$target.log"; status=1
    fi
    rm -rf "$corpus"
  done
else
  echo "No se ha podido compilar el fuzzing"; status=1
fi

# The closing line: the tests of both builds, counted by ctest.
passed=0; failed=0
for out in build/ctest.out build-asan/ctest.out; do
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$out" | tail -1)
  if [ -z "$line" ]; then status=1; continue; fi
  f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + t - f)); failed=$((failed + f))
done
[ "$failed" -gt 0 ] && status=1
echo "$passed passed, $failed failed"
exit $status
