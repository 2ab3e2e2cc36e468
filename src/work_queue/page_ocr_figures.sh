#!/bin/sh
# Figures of the page OCR road: 50 documents of one to three pages dropped at
# once into the work-queue folder of a server running in mode "ALL" with the
# Tesseract engine. Reports the time from the first ".YAo" to the last ".YA1"
# next to the engine's own time for the same pages (qorscan-ocr --once on a
# folder holding them), and checks that no document was lost.
#
#   page_ocr_figures.sh [BUILD_DIR] [DOCUMENTS] [GS_OCRMAX]
#
# BUILD_DIR defaults to ./build; it must hold qorscan and qorscan-ocr.
set -eu

build=$(cd "${1:-build}" && pwd)
docs=${2:-50}
batch=${3:-100}
src=$(cd "$(dirname "$0")/../.." && pwd)
maker="$src/src/qorscan_ocr/make_pages.sh"
for f in "$build/qorscan" "$build/qorscan-ocr" "$maker"; do
  [ -e "$f" ] || { echo "falta $f" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qorscan_cifras_XXXXXX")
export TEMP=$work TMPDIR=$work  # its own TEMP: nothing lands in the machine's
server_pid=
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    i=0
    while kill -0 "$server_pid" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

app="$work/app"; wq="$work/cola"; ocr="$work/ocr"; tmp="$work/temp"; solo="$work/solo"
mkdir -p "$app" "$wq" "$ocr/1_QORSCAN" "$ocr/TEST" "$tmp" "$solo" "$work/modelos"
cp "$build/qorscan" "$app/qorscan"

# Ten distinct invoice pages, copied under every document's page names.
for n in 1 2 3 4 5 6 7 8 9 10; do
  sh "$maker" page "$work/modelos/m$n.jpg" "$n" > /dev/null
done

pad() { printf '%-10s%s\r\n' "$1" "$2"; }
{
  pad TEST 0
  pad GS_OCRDIR "$ocr"
  pad OCRSESION 1
  pad GS_OCRMAX "$batch"
  pad GS_OCRF "'$build/qorscan-ocr' --log '$tmp/motor.log'"
  pad DSCAN2PDF "$wq"
  pad DSCAN2BD "$work"
} > "$app/ENTORNO.INI"

# Pages and index files first; the state files all at once, last.
pages=0
d=1
while [ "$d" -le "$docs" ]; do
  n=$(( (d - 1) % 3 + 1 ))
  : > "$wq/d$d.idx"
  j=1
  while [ "$j" -le "$n" ]; do
    m=$(( (d + j) % 10 + 1 ))
    cp "$work/modelos/m$m.jpg" "$wq/d${d}p$j.jpg"
    cp "$work/modelos/m$m.jpg" "$solo/d${d}p$j.jpg"
    printf '>d%sp%s.jpg\r\n' "$d" "$j" >> "$wq/d$d.idx"
    j=$((j + 1)); pages=$((pages + 1))
  done
  d=$((d + 1))
done

now() { date +%s.%N; }

(cd "$app" && exec env -u DISPLAY -u XTEST TEMP="$tmp" ./qorscan ALL > "$tmp/salida.txt" 2>&1) &
server_pid=$!
# Let the server start its engine, and the engine get ready, before the
# documents arrive (waited for, up to two minutes).
i=0
until grep -q "Motor OCR listo" "$tmp/motor.log" 2>/dev/null; do
  [ $i -ge 1200 ] && { echo "el motor no está listo en 120 s" >&2; exit 1; }
  sleep 0.1; i=$((i + 1))
done

t0=$(now)
d=1
while [ "$d" -le "$docs" ]; do : > "$wq/d$d.YAo"; d=$((d + 1)); done

limit=$(( 60 + pages * 10 ))
start_s=$(date +%s)
while :; do
  done_n=$(find "$wq" -maxdepth 1 -name '*.YA1' | wc -l)
  [ "$done_n" -ge "$docs" ] && break
  if [ $(( $(date +%s) - start_s )) -gt "$limit" ]; then
    echo "tiempo agotado: $done_n de $docs documentos en .YA1" >&2
    exit 1
  fi
  sleep 0.05
done
t1=$(now)

kill -TERM "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
server_pid=

# None lost: every document in ".YA1", with one marker per page of a longer
# document and a text for every one-page document.
lost=0
d=1
while [ "$d" -le "$docs" ]; do
  n=$(( (d - 1) % 3 + 1 ))
  if [ ! -e "$wq/d$d.YA1" ]; then lost=$((lost + 1))
  elif [ "$n" -eq 1 ]; then [ -s "$wq/d$d.TXT" ] || lost=$((lost + 1))
  else
    k=$(grep -c '^\*\*\* PAGINA(' "$wq/d$d.txt" || true)
    [ "$k" -eq "$n" ] || lost=$((lost + 1))
  fi
  d=$((d + 1))
done
left=$(find "$ocr" -type f ! -name ocr.ctl | wc -l)

# The engine alone on the same pages.
e0=$(now)
"$build/qorscan-ocr" --dir "$solo/" --once > /dev/null 2>&1
e1=$(now)

awk -v docs="$docs" -v pages="$pages" -v batch="$batch" -v t0="$t0" -v t1="$t1" \
    -v e0="$e0" -v e1="$e1" -v lost="$lost" -v left="$left" 'BEGIN {
  s = t1 - t0; e = e1 - e0
  printf "Documentos: %d (%d páginas), GS_OCRMAX %d\n", docs, pages, batch
  printf "Servidor, del primer .YAo al último .YA1: %.2f s\n", s
  printf "Motor solo, las mismas páginas:           %.2f s\n", e
  printf "Sobrecoste del servidor:                  %.2f s (%.0f %%)\n", s - e, (s - e) * 100 / e
  printf "Documentos perdidos o incompletos: %d; archivos restantes en la carpeta OCR: %d\n", lost, left
}'
[ "$lost" -eq 0 ] && [ "$left" -eq 0 ]
