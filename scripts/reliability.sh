#!/usr/bin/env bash
# The long reliability run: the crash test on 30 documents with the real
# engine (20 server kills, 5 engine kills), the faults, the bad inputs, the
# hostile neighbours, 1,000 documents of load with the stand-in engine, 300
# documents over three coordinated servers (and again with two of them
# killed, with one stopped for twice the lease, and with the names reused),
# and every fuzz target for a few minutes. Prints the figures at the end.
#   REL_WORK=<folder>   work folder (default build/reliability-long)
#   REL_FUZZ_SECONDS=<s> seconds per fuzz target (default 180)
#   REL_BUILD, REL_FUZZ_BUILD: build folders (default build, build-fuzz)
#   REL_DOCS, REL_SERVER_KILLS, REL_ENGINE_KILLS, REL_LOAD_DOCS, REL_MULTI_DOCS: the sizes
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)
BUILD=${REL_BUILD:-$ROOT/build}
WORK=${REL_WORK:-$BUILD/reliability-long}
FUZZ_SECONDS=${REL_FUZZ_SECONDS:-180}
export REL_BUILD=$BUILD

scripts/install-deps.sh || exit 1
echo "== Compilando"
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null &&
  cmake --build "$BUILD" -j"$JOBS" --target qorscan qorscan-ocr qorscan-probe >/dev/null || exit 1

rm -rf "$WORK"; mkdir -p "$WORK/temp"
export TEMP=$WORK/temp TMPDIR=$WORK/temp  # its own TEMP: nothing lands in the machine's
status=0 figures=()
run() {  # run NAME COMMAND...: shows its output, keeps its figures
  local name=$1; shift
  echo "== $name"
  "$@" 2>&1 | tee "$WORK/$name.out"
  local rc=${PIPESTATUS[0]}
  [ "$rc" = 0 ] || { status=1; figures+=("$name: FALLO"); }
  while IFS= read -r l; do figures+=("$l"); done < <(grep '^CIFRAS' "$WORK/$name.out")
}

run caidas tests/reliability/crash.sh "$WORK/crash" "${REL_DOCS:-30}" "${REL_SERVER_KILLS:-20}" \
  "${REL_ENGINE_KILLS:-5}" 1800
run fallos tests/reliability/faults.sh "$WORK/faults"
run entradas tests/reliability/badinput.sh "$WORK/bad"
run vecinos tests/reliability/hostile.sh "$WORK/hostile"
run atascos tests/reliability/stalls.sh "$WORK/stalls"
run carga tests/reliability/load.sh "$WORK/load" "${REL_LOAD_DOCS:-1000}" 3600
run varios tests/reliability/multiserver.sh "$WORK/multi" "${REL_MULTI_DOCS:-300}" 3 1800

echo "== Fuzzing ($FUZZ_SECONDS s por objetivo)"
FUZZ=${REL_FUZZ_BUILD:-$ROOT/build-fuzz}
total_runs=0 total_s=0
if cmake -S . -B "$FUZZ" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQORSCAN_FUZZ=ON \
     -DQORSCAN_TESTS=OFF -DQORSCAN_BENCH=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null &&
   cmake --build "$FUZZ" -j"$JOBS" --target recognition_fuzz settings_fuzz profile_fuzz \
     index_file_fuzz >/dev/null; then
  for target in recognition_fuzz settings_fuzz profile_fuzz index_file_fuzz; do
    corpus=$WORK/corpus-$target; mkdir -p "$corpus"
    log=$WORK/$target.log
    t0=$SECONDS
    if "$FUZZ/fuzz/$target" -max_total_time="$FUZZ_SECONDS" -max_len=8192 -timeout=10 \
         -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$WORK/$target-" \
         "$corpus" "fuzz/seeds/${target%_fuzz}" >"$log" 2>&1; then
      n=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
      echo "$target: ${n:-0} ejecuciones sin fallos"
    else
      n=0; echo "$target: FALLO (ver $log)"; tail -30 "$log"; status=1
      figures+=("$target: FALLO")
    fi
    total_runs=$((total_runs + ${n:-0})); total_s=$((total_s + SECONDS - t0))
  done
else
  echo "No se ha podido compilar el fuzzing"; status=1; figures+=("fuzzing: no compila")
fi
figures+=("CIFRAS fuzzing: $total_runs ejecuciones en $(awk "BEGIN {printf \"%.2f\", $total_s / 3600}") horas")

echo
echo "== Cifras de fiabilidad"
for f in "${figures[@]}"; do echo "  ${f#CIFRAS }"; done
[ "$status" = 0 ] && echo "Todo superado." || echo "HAY FALLOS."
exit $status
