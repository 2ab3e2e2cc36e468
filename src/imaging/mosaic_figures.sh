#!/usr/bin/env bash
# Figures of the area mosaic, run by hand (not part of the test suite):
#
#   src/imaging/mosaic_figures.sh NEW_BUILD [OLD_BUILD]
#
# On the demo's five invoices (each four times; 300 ppi, their templates'
# three areas each) and on invoice pages whose areas are printed on a light
# grey shade (grey 80, 85 and 90 %, rendered at 150, 200 and 300 ppi), it
# makes each document's mosaic with each build's server cut
# (bench/area_cut_bench), times the cut (CPU per document), reads every
# mosaic with each build's engine (qorscan-ocr --once, one thread, its CPU
# time), and compares what the indexing run takes from the texts: each
# area's piece (the text between two "FINAL AREA" markers, blanks and empty
# lines aside). For the shaded pages it also counts the words of the
# tesseract command line's reading of the same mosaic that it reads right
# (as printed) and the engine's text lacks. With one build only its own figures are printed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..
new=$(cd "$1" && pwd)
old=${2:+$(cd "$2" && pwd)}
work=$(mktemp -d "${TMPDIR:-/tmp}/qorscan_mosaico_XXXXXX")
trap 'rm -rf "$work"' EXIT
export TEMP=$work TMPDIR=$work OMP_THREAD_LIMIT=1 MAGICK_THREAD_LIMIT=1
pages=$work/pages
mkdir -p "$pages"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

echo "Preparando páginas en $work ..."
# The demo's invoices, as tests/reliability/lib.sh renders them.
demo=(
  "levante|levante|Suministros Levante S.A.|A-46.123.456|2026/0153|14/11/2026|1.234,56|21|259,26|1.493,82"
  "montseny|montseny|Papereria Montseny S.L.|B-08.765.432|M-0412|3 de març de 2026|860,00|21|180,60|1.040,60"
  "ebro|ebro|Transportes Ebro S.L.|B-50.111.222|T26-0098|12-10-2026|2.450,00|10|245,00|2.695,00"
  "levante2|levante|Suministros Levante S.A.|A-46.123.456|2026/0188|01/12/2026|312,40|21|65,60|378,00"
  "montseny2|montseny|Papereria Montseny S.L.|B-08.765.432|M-0450|15 de novembre de 2026|99,90|21|20,98|120,88"
)
declare -A areas=(
  [levante]="1,15,14,120,30,0;1,128,42,80,22,0;-1,105,212,100,30,0"
  [montseny]="1,20,15,130,24,0;1,20,54,130,16,0;1,20,197,120,25,0"
  [ebro]="1,95,14,110,28,0;1,15,48,110,14,0;1,15,120,110,26,0"
)
list=$work/docs.txt shaded_list=$work/shaded.txt
: >"$list"
: >"$shaded_list"
for d in "${demo[@]}"; do
  IFS='|' read -r key layout name cif num date base rate vat total <<<"$d"
  "$root/scripts/demo/render-invoice.sh" "$pages/${key}_1.jpg" "$layout" "$name" "$cif" "$num" \
    "$date" "$base" "$rate" "$vat" "$total" &
done
wait
# Each of the demo's invoices four times over, for steadier timings.
for copy in 1 2 3 4; do
  for d in "${demo[@]}"; do
    IFS='|' read -r key layout _ <<<"$d"
    echo "${key}_$copy|$pages/${key}_1.jpg|${areas[$layout]}" >>"$list"
  done
done

# shaded DPI GREY NAME: an invoice page whose header, data and totals are
# printed on grey boxes; the template's areas lie inside the boxes.
shaded() {
  local dpi=$1 grey=$2 out=$pages/$3.jpg
  px() { awk -v v="$1" -v d="$dpi" 'BEGIN { printf "%d", v * d / 25.4 + 0.5 }'; }
  box() { echo "rectangle $(px "$1"),$(px "$2") $(px "$3"),$(px "$4")"; }
  at() { echo "+$(px "$1")+$(px "$2")"; }
  convert -size "$(px 210)x$(px 297)" xc:white -units PixelsPerInch -density "$dpi" \
    -fill "gray($grey%)" -draw "$(box 12 12 140 50)" -draw "$(box 120 58 200 90)" \
    -draw "$(box 100 200 200 250)" -fill black -font "$font" -pointsize 10 \
    -annotate "$(at 16 22)" "Suministros Levante S.A." \
    -annotate "$(at 16 30)" "Calle Mayor 12, 46001 Valencia" \
    -annotate "$(at 16 38)" "CIF: A-46.123.456" -annotate "$(at 16 46)" "Tel. 963 123 456" \
    -annotate "$(at 124 68)" "Factura: 2026/0153" -annotate "$(at 124 78)" "Fecha: 14/11/2026" \
    -annotate "$(at 124 86)" "Cliente: C-0042" \
    -annotate "$(at 20 150)" "Tornillos de acero inoxidable      125,50" \
    -annotate "$(at 104 212)" "Base imponible   1.234,56" \
    -annotate "$(at 104 222)" "IVA 21%            259,26" \
    -annotate "$(at 104 234)" "Total factura   1.493,82" \
    -annotate "$(at 104 244)" "Vencimiento 14/12/2026" \
    -type Grayscale -quality 90 "$out"
}
# What the shaded pages' areas print.
printf '%s\n' "Suministros Levante S.A." "Calle Mayor 12, 46001 Valencia" "CIF: A-46.123.456" \
  "Tel. 963 123 456" "Factura: 2026/0153" "Fecha: 14/11/2026" "Cliente: C-0042" \
  "Base imponible 1.234,56" "IVA 21% 259,26" "Total factura 1.493,82" "Vencimiento 14/12/2026" \
  >"$work/printed.txt"
for dpi in 150 200 300; do
  for grey in 80 85 90; do
    shaded "$dpi" "$grey" "gris${grey}_$dpi" &
  done
done
wait
for dpi in 150 200 300; do
  for grey in 80 85 90; do
    echo "gris${grey}_$dpi|$pages/gris${grey}_$dpi.jpg|1,14,14,124,34,0;1,122,60,76,28,0;1,102,204,96,44,0" \
      >>"$shaded_list"
  done
done

# cut_mosaics BUILD OUT: the mosaics of BUILD's cut in OUT; prints its CPU
# per document of the demo's invoices.
cut_mosaics() {
  mkdir -p "$2"
  QORSCAN_BENCH_DOCS=$shaded_list QORSCAN_BENCH_MOSAICS=$2 "$1/bench/area_cut_bench" \
    --benchmark_min_time=0.01 >/dev/null 2>&1
  QORSCAN_BENCH_DOCS=$list QORSCAN_BENCH_MOSAICS=$2 "$1/bench/area_cut_bench" \
    --benchmark_format=csv 2>/dev/null | awk -F, '/BM_CutMosaic/ { printf "%.1f", $4 }'
}
# read ENGINE IN OUT PATTERN: the engine's texts of the mosaics of IN whose
# names match PATTERN in OUT; prints its CPU seconds (user + system), its
# start included.
read_mosaics() {
  mkdir -p "$3" && rm -rf "$3/run" && mkdir -p "$3/run" && cp "$2"/$4 "$3/run/"
  /usr/bin/time -f "%U %S" -o "$work/time" "$1" --once --threads 1 --dir "$3/run" \
    --lang spa+cat --log "$work/engine.log" >/dev/null 2>&1
  mv "$3"/run/*.txt "$3/" && rm -rf "$3/run"
  awk '{ printf "%.2f", $1 + $2 }' "$work/time"
}
# read_groups ENGINE IN OUT: the demo's mosaics and the shaded ones read
# apart; prints the engine's CPU per mosaic of each, its start taken away.
read_groups() {
  local start demo shaded nd ns
  start=$(start_cpu "$1")
  demo=$(read_mosaics "$1" "$2" "$3" '[!g]*.jpg')
  shaded=$(read_mosaics "$1" "$2" "$3" 'gris*.jpg')
  nd=$(ls "$2" | grep -vc '^gris')
  ns=$(ls "$2" | grep -c '^gris')
  printf 'motor %s ms de CPU por mosaico de las facturas de la demo, %s ms por mosaico sombreado' \
    "$(per_mosaic "$demo" "$start" "$nd")" "$(per_mosaic "$shaded" "$start" "$ns")"
}
# pieces TEXT: each area's piece on a line of its own, blanks and empty lines aside.
pieces() {
  tr -d '\r' <"$1" | awk 'NF { gsub(/[ \t]+/, " "); printf "%s|", $0 }' |
    sed 's/@ FINAL AREA @/FINAL AREA/g; s/FINAL AREA/\n/g'
}
# lacking TEXT CLI_TEXT: the printed words that CLI_TEXT reads right and
# TEXT lacks, and how many it reads right.
lacking() {
  python3 - "$1" "$2" "$work/printed.txt" <<'EOF'
import collections, sys
def words(path):
    return collections.Counter(open(path, encoding="utf-8", errors="replace").read().split())
have, cli, printed = words(sys.argv[1]), words(sys.argv[2]), words(sys.argv[3])
right = cli & printed
print(sum((right - have).values()), "de", sum(right.values()))
EOF
}

# start ENGINE: the CPU seconds of its start alone (an empty folder).
start_cpu() {
  rm -rf "$work/empty" && mkdir -p "$work/empty"
  /usr/bin/time -f "%U %S" -o "$work/time" "$1" --once --threads 1 --dir "$work/empty" \
    --lang spa+cat --log "$work/engine.log" >/dev/null 2>&1
  awk '{ printf "%.2f", $1 + $2 }' "$work/time"
}
# Engine CPU per mosaic in ms, its start taken away.
per_mosaic() { awk -v t="$1" -v s="$2" -v n="$3" 'BEGIN { printf "%.0f", (t - s) * 1000 / n }'; }

echo "Carga de la máquina: $(cut -d' ' -f1-3 /proc/loadavg)"
builds=(new)
[ -n "$old" ] && builds=(old new)
for b in "${builds[@]}"; do
  dir=${!b}
  cut_ms=$(cut_mosaics "$dir" "$work/mosaic_$b")
  printf '%s: corte %s ms de CPU por documento; %s\n' "$b" "$cut_ms" \
    "$(read_groups "$dir/qorscan-ocr" "$work/mosaic_$b" "$work/text_$b")"
done
if [ -n "$old" ]; then
  # The old engine on the new mosaics, their separators read: what the
  # engine's part alone changes, on the same pixels.
  printf 'motor antiguo con los mosaicos nuevos: %s\n' \
    "$(read_groups "$old/qorscan-ocr" "$work/mosaic_new" "$work/text_oldnew")"
fi

echo
printf '%-14s %s\n' documento "piezas distintas (antiguo→nuevo; en los mosaicos nuevos, motor antiguo→nuevo) · palabras bien leídas por el CLI que faltan"
for txt in "$work/text_new"/*.txt; do
  name=$(basename "$txt" _AREA.txt)
  line="$name"
  if [ -n "$old" ]; then
    diffs=$(diff <(pieces "$work/text_old/${name}_AREA.txt") <(pieces "$txt") | grep -c '^>' || true)
    same_mosaic=$(diff <(pieces "$work/text_oldnew/${name}_AREA.txt") <(pieces "$txt") |
      grep -c '^>' || true)
    line+=" $diffs; $same_mosaic"
  fi
  case $name in
    gris*)
      tesseract "$work/mosaic_new/${name}_AREA.jpg" "$work/cli_$name" -l spa+cat >/dev/null 2>&1
      line+=" · $(lacking "$txt" "$work/cli_$name.txt") (nuevo)"
      if [ -n "$old" ]; then
        tesseract "$work/mosaic_old/${name}_AREA.jpg" "$work/cliold_$name" -l spa+cat >/dev/null 2>&1
        line+=", $(lacking "$work/text_old/${name}_AREA.txt" "$work/cliold_$name.txt") (antiguo)"
      fi
      ;;
  esac
  echo "$line"
done
if [ -n "${KEEP:-}" ]; then
  mkdir -p "$KEEP" && cp -r "$work"/mosaic_* "$work"/text_* "$KEEP/" && echo "copiado a $KEEP"
fi
