#!/bin/sh
# Benchmark of the OCR engine, run by hand (not part of the test suite):
#
#   src/qorscan_ocr/bench_engine.sh [build-folder] [cores ...]
#
# On the same 30 invoice pages (A4, 300 dpi, made with ImageMagick) it times
# build/qorscan-ocr --once against the tesseract command line run on the
# pages in parallel with xargs -P, both held to the same cores with taskset,
# for each core count given (default: 2 and every core). The engine is timed
# twice: already running when the pages arrive (as the server keeps it), and
# with --once including its start-up. It reports pages per second, the
# speed-up, and the engine's peak memory; then the time per small
# area image (600 x 200 pixels, 60 of them), where reusing the Tesseract
# instance matters most; and last the whole service: build/qorscan in mode
# "OCRX" with the engine, the 30 pages dropped into its OCR work folder, with
# the server's and the engine's peak memory.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
[ $# -gt 0 ] && shift
engine=$build/qorscan-ocr
[ -x "$engine" ] || { echo "no existe $engine: compile primero qorscan-ocr" >&2; exit 1; }
all=$(nproc)
cores=${*:-2 $all}
langs=spa+cat
work=$(mktemp -d "${TMPDIR:-/tmp}/qorscan-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TEMP=$work TMPDIR=$work  # its own TEMP: nothing lands in the machine's

echo "Preparando 30 páginas y 60 áreas en $work ..."
mkdir -p "$work/pages" "$work/areas"
seq 1 30 | xargs -P "$all" -I{} sh "$here/make_pages.sh" page "$work/pages/p{}.jpg" {} >/dev/null
seq 1 60 | xargs -P "$all" -I{} sh "$here/make_pages.sh" area "$work/areas/a{}_AREA_0.jpg" {} >/dev/null

now() { date +%s.%N; }
# calc EXPR: floating-point arithmetic (awk, present everywhere).
calc() { awk "BEGIN { print $1 }"; }
# Peak memory of each tesseract process, when GNU time is there ($work has no blanks).
timer=
[ -x /usr/bin/time ] && timer="/usr/bin/time -a -f %M -o $work/climem"

# run_engine <images-folder> <cores>: the engine with --once, its start-up
# included; prints "seconds"
run_engine() {
  d=$work/run
  rm -rf "$d" && mkdir -p "$d" && cp "$1"/*.jpg "$d/"
  last=$(($2 - 1))
  rm -f "$work/engine.log"
  t0=$(now)
  taskset -c "0-$last" "$engine" --once --dir "$d" --lang "$langs" --log "$work/engine.log"
  t1=$(now)
  n=$(ls "$d"/*.txt | wc -l)
  [ "$n" -eq "$(ls "$1"/*.jpg | wc -l)" ] || { echo "faltan textos: $n" >&2; exit 1; }
  echo "$(calc "$t1 - $t0")"
}

# run_steady <images-folder> <cores>: the engine started first, as the server
# keeps it; once it is ready the images are moved into its folder at once.
# Prints "seconds peak-kB".
run_steady() {
  d=$work/run
  rm -rf "$d" "$work/stage" && mkdir -p "$d" "$work/stage" && cp "$1"/*.jpg "$work/stage/"
  total=$(ls "$work/stage"/*.jpg | wc -l)
  last=$(($2 - 1))
  rm -f "$work/engine.log"
  taskset -c "0-$last" "$engine" --dir "$d" --lang "$langs" --log "$work/engine.log" &
  pid=$!
  until grep -q "Motor OCR listo" "$work/engine.log" 2>/dev/null; do sleep 0.05; done
  t0=$(now)
  mv "$work/stage"/*.jpg "$d/"
  until [ "$(ls "$d" | grep -c '\.txt$')" -ge "$total" ]; do sleep 0.01; done
  t1=$(now)
  mem=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" || true
  echo "$(calc "$t1 - $t0") $mem"
}

# run_cli <images-folder> <cores>: prints "seconds peak-kB-of-one-process"
run_cli() {
  d=$work/run
  rm -rf "$d" && mkdir -p "$d" && cp "$1"/*.jpg "$d/"
  last=$(($2 - 1))
  t0=$(now)
  ls "$d"/*.jpg | OMP_THREAD_LIMIT=1 taskset -c "0-$last" xargs -P "$2" -I{} \
    $timer tesseract {} {}.cli -l "$langs" 2>/dev/null
  t1=$(now)
  echo "$(calc "$t1 - $t0") $(sort -n "$work/climem" 2>/dev/null | tail -1 | grep . || echo 0)"
  rm -f "$work/climem"
}

echo "Carga de la máquina antes de medir: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '\n%-8s %-24s %-24s %-24s %-14s %s\n' núcleos "motor en marcha" "motor con arranque" \
  "tesseract xargs -P" "mejora" "memoria del motor"
for c in $cores; do
  set -- $(run_steady "$work/pages" "$c")
  st=$1 sm=$2
  set -- $(run_engine "$work/pages" "$c")
  et=$1
  set -- $(run_cli "$work/pages" "$c")
  ct=$1 cm=$2
  printf '%-8s %6.2f s %6.2f pág/s   %6.2f s %6.2f pág/s   %6.2f s %6.2f pág/s   x%-5.2f x%-6.2f %d MB (tesseract: %d MB por proceso)\n' \
    "$c" "$st" "$(calc "30 / $st")" "$et" "$(calc "30 / $et")" \
    "$ct" "$(calc "30 / $ct")" "$(calc "$ct / $st")" "$(calc "$ct / $et")" \
    $((sm / 1024)) $((cm / 1024))
done
echo "(mejora: tiempo de tesseract / tiempo del motor, en marcha y con arranque)"

echo
echo "Áreas pequeñas (600 x 200, 60 imágenes, 1 núcleo):"
set -- $(run_engine "$work/areas" 1)
et=$1
set -- $(run_cli "$work/areas" 1)
ct=$1
printf '  motor: %.1f ms por área (con el arranque); tesseract: %.1f ms por área\n' \
  "$(calc "$et * 1000 / 60")" "$(calc "$ct * 1000 / 60")"
# The engine's own time per area, from its log (without its start-up).
awk '/Texto escrito/ { sum += $(NF - 1); n++ }
     END { if (n) printf "  motor, por área sin el arranque: %.1f ms\n", sum * 1000 / n }' \
  "$work/engine.log"

# The whole service: the server in mode OCRX hands the pages to the engine in
# batches of GS_OCRMAX and collects the texts.
server=$build/qorscan
if [ -x "$server" ]; then
  echo
  echo "Servicio completo (qorscan OCRX + qorscan-ocr, $all núcleos, GS_OCRMAX 16):"
  s=$work/svc
  mkdir -p "$s/app" "$s/ocr/1_QORSCAN" "$s/temp" "$s/stage"
  cp "$server" "$s/app/qorscan"
  entry() { printf '%-10s%s\r\n' "$1" "$2"; }
  {
    entry GS_OCRDIR "$s/ocr/"
    entry OCRSESION 1
    entry GS_OCRMAX 16
    entry GS_OCRF "'$engine'"
    entry DSCAN2PDF "$s/"
    entry DSCAN2BD "$s/"
  } > "$s/app/ENTORNO.INI"
  cp "$work/pages"/*.jpg "$s/stage/"
  env -u DISPLAY TEMP="$s/temp" "$s/app/qorscan" OCRX &
  spid=$!
  until grep -q "Motor OCR listo" "$s/temp/qorscan-ocr.log" 2>/dev/null; do sleep 0.05; done
  epid=$(sed -n 's/.*\[\([0-9]*\)\] Motor OCR listo.*/\1/p' "$s/temp/qorscan-ocr.log" | tail -1)
  t0=$(now)
  mv "$s/stage"/*.jpg "$s/ocr/"
  until [ "$(ls "$s/ocr" | grep -c '\.txt$')" -ge 30 ]; do sleep 0.02; done
  t1=$(now)
  smem=$(awk '/VmHWM/ { print $2 }' "/proc/$spid/status")
  emem=$(awk '/VmHWM/ { print $2 }' "/proc/$epid/status")
  kill "$spid"
  wait "$spid" || true
  st=$(calc "$t1 - $t0")
  printf '  30 páginas en %.2f s: %.2f pág/s; memoria: servidor %d MB, motor %d MB\n' \
    "$st" "$(calc "30 / $st")" $((smem / 1024)) $((emem / 1024))
fi
