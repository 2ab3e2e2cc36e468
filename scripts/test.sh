#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds the program folder
# (Release) and a sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer),
# starts the services the tests need (Xvfb, a PostgreSQL on loopback) and runs
# every test of both builds with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)

scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$JOBS"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQORSCAN_SANITIZE=ON -DQORSCAN_BENCH=OFF >/dev/null
cmake --build build-asan -j"$JOBS"

# Services for the tests, ended when this script ends.
cleanup() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  if [ -x scripts/pg-test-server.sh ]; then scripts/pg-test-server.sh stop || true; fi
}
trap cleanup EXIT

# A virtual display for the progress-window tests; the other tests stay headless.
for n in $(seq 90 120); do
  if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then DISPLAY_NUM=$n; break; fi
done
Xvfb ":$DISPLAY_NUM" -screen 0 1280x1024x24 -nolisten tcp >/tmp/qorscan-xvfb.log 2>&1 &
XVFB_PID=$!
export QORSCAN_TEST_DISPLAY=":$DISPLAY_NUM"
unset DISPLAY

if [ -x scripts/pg-test-server.sh ]; then
  # Exports QORSCAN_PG_HOST, QORSCAN_PG_PORT, QORSCAN_PG_USER, QORSCAN_PG_DB.
  eval "$(scripts/pg-test-server.sh start)"
fi

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
echo "== Pruebas (Release) =="
ctest --test-dir build --output-on-failure -j"$JOBS" --timeout 900 || status=1
echo "== Pruebas (AddressSanitizer + UBSan) =="
ctest --test-dir build-asan --output-on-failure -j"$JOBS" --timeout 900 -LE no_asan || status=1
exit $status
