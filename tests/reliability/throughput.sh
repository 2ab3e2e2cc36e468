#!/usr/bin/env bash
# Throughput figures, run by hand (not part of the test suite): N documents
# (default 200, the demo's five invoices in turn: 1 or 2 pages at 300 dpi,
# three suppliers, three areas each, SQLite, mosaic mode) through a server in
# mode "ALL", once with the stand-in engine (standin-engine.sh, which answers
# at once) and once with the real engine (qorscan-ocr). For each it prints
# the two halves of the server's work, the page OCR half (every ".YAo" at
# once until the last ".YA1") and the indexing half (every ".YA1" turned into
# ".YAu" at once until the last ".YA2"/".YA3"), the engine alone on the same
# pages and on the same area images (those the server handed it, kept by the
# stand-in run), the ratios, the server's own CPU and its children's CPU per
# document, and the share of each half in which the engine had an image to
# read. The machine's load is printed with the figures.
#
#   tests/reliability/throughput.sh [DOCS] [GS_OCRMAX]
#   REL_BUILD: build folder (default build); CORES: cpu list for taskset
#   ("0,1" for two cores), applied to the server and to both engines.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
docs=${1:-200}
export REL_OCRMAX=${2:-20}
cores=${CORES:-}
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
work=$(mktemp -d "${TMPDIR:-/tmp}/qorscan_caudal_XXXXXX")
export TMPDIR=$work
trap 'rel_stop_server; rel_kill_engines "$work/standin"; rel_kill_engines "$work/real"; rm -rf "$work"' EXIT
pages=$work/pages
keep=$work/kept  # every image the stand-in engine was handed
mkdir -p "$keep"
rel_render_pages "$pages"

now() { date +%s.%N; }
# CPU seconds (user + system) of a process itself, and of its reaped children.
cpu_self() { awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/stat" 2>/dev/null || echo 0; }
cpu_children() { awk -v hz="$(getconf CLK_TCK)" '{ print ($16 + $17) / hz }' "/proc/$1/stat" 2>/dev/null || echo 0; }

# sample_engine DIR OUT: every 20 ms, 1 when the hot folder holds an image
# without its text (the engine has work), 0 otherwise; until killed.
sample_engine() {
  local hot=$1/ocr/1_QORSCAN out=$2 f busy
  while :; do
    busy=0
    for f in "$hot"/*.[jJ][pP][gG]; do
      [ -e "$f" ] && [ ! -e "${f%.*}.txt" ] && { busy=1; break; }
    done
    echo $busy >>"$out"
    sleep 0.02
  done
}
share() { awk '{ n++; s += $1 } END { printf "%.0f", n ? 100 * s / n : 0 }' "$1" 2>/dev/null; }

# wait_for DIR PATTERN COUNT: until COUNT files match in the work queue.
wait_for() {
  local dir=$1 pat=$2 want=$3 start=$SECONDS
  while [ $((SECONDS - start)) -lt $((120 + docs * 10)) ]; do
    [ "$(find "$dir/cola" -maxdepth 1 -name "$pat" | wc -l)" -ge "$want" ] && return 0
    sleep 0.05
  done
  echo "tiempo agotado esperando $pat en $dir" >&2
  return 1
}

rename_all() { rel_rename_all "$@"; }

# run KIND ENGINE_COMMAND: one server run; sets the figures of KIND.
run() {
  local kind=$1 engine=$2 dir=$work/$1 i t0 t1 t2 s0 c0
  rel_install "$dir" "$engine"
  if [ "$kind" = standin ]; then
    sed -i "s|^GS_OCRF .*|GS_OCRF   env REL_STANDIN_KEEP=$keep $engine\r|" "$dir/app/ENTORNO.INI"
    # The stand-in writes no word boxes beside its texts, so the server would
    # read every page in process to register it: work that the real engine's
    # boxes spare it. Its run measures the server's own work without that.
    printf '%-10s%s\r\n' OCRALINEA 0 >>"$dir/app/ENTORNO.INI"
  fi
  # Pages and index files first, the state files held back.
  for i in $(seq 1 "$docs"); do
    rel_drop "$dir" "$pages" "f$i" $(((i - 1) % ${#REL_INVOICES[@]}))
    mv "$dir/cola/f$i.YAo" "$dir/cola/f$i.hold"
  done
  env -u DISPLAY TEMP="$dir/temp" "${pin[@]}" "$dir/app/qorscan" ALL >>"$dir/temp/servidor.out" 2>&1 &
  REL_SERVER=$!
  for i in $(seq 1 100); do pgrep -f "${engine:-$dir/app/qorscan-ocr}" >/dev/null && break; sleep 0.1; done
  sleep 1
  s0=$(cpu_self "$REL_SERVER") c0=$(cpu_children "$REL_SERVER")
  sample_engine "$dir" "$dir/ocupado1" &
  local sampler=$!
  t0=$(now)
  rename_all "$dir/cola" .hold .YAo
  wait_for "$dir" '*.YA1' "$docs" || return 1
  t1=$(now)
  local sm=$(cpu_self "$REL_SERVER")
  kill "$sampler" 2>/dev/null; wait "$sampler" 2>/dev/null
  # The client names each supplier, then asks for all the indexing at once.
  for i in $(seq 1 "$docs"); do
    { cat "$dir/cola/f$i.idx"; printf 'SUBDOC=%s\r\n' "$(cat "$dir/cliente/f$i.sub")"; } \
      >"$dir/cliente/.f$i.idx" && mv "$dir/cliente/.f$i.idx" "$dir/cola/f$i.idx"
  done
  sample_engine "$dir" "$dir/ocupado2" &
  sampler=$!
  t1b=$(now)
  rename_all "$dir/cola" .YA1 .YAu
  local n=0
  while [ "$n" -lt "$docs" ]; do n=$(rel_finished "$dir"); sleep 0.05; done
  t2=$(now)
  kill "$sampler" 2>/dev/null; wait "$sampler" 2>/dev/null
  local s1 c1
  s1=$(cpu_self "$REL_SERVER") c1=$(cpu_children "$REL_SERVER")
  rel_stop_server
  rel_kill_engines "$dir"
  eval "${kind}_pages=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"
  eval "${kind}_areas=$(awk -v a="$t1b" -v b="$t2" 'BEGIN { print b - a }')"
  eval "${kind}_cpu1=$(awk -v a="$s0" -v b="$sm" -v d="$docs" 'BEGIN { printf "%.1f", 1000 * (b - a) / d }')"
  eval "${kind}_cpu2=$(awk -v a="$sm" -v b="$s1" -v d="$docs" 'BEGIN { printf "%.1f", 1000 * (b - a) / d }')"
  eval "${kind}_child=$(awk -v a="$c0" -v b="$c1" -v d="$docs" 'BEGIN { printf "%.1f", 1000 * (b - a) / d }')"
  eval "${kind}_busy1=$(share "$dir/ocupado1")"
  eval "${kind}_busy2=$(share "$dir/ocupado2")"
}

# alone KIND FOLDER: seconds the engine alone takes for every image of FOLDER.
alone() {
  local kind=$1 src=$2 d=$work/solo_$1_$(basename "$2") t0 t1
  rm -rf "$d" && mkdir -p "$d/1_QORSCAN" && cp "$src"/*.jpg "$d/1_QORSCAN/"
  local want
  want=$(find "$d/1_QORSCAN" -name '*.jpg' | wc -l)
  t0=$(now)
  if [ "$kind" = real ]; then
    "${pin[@]}" "$REL_BUILD/qorscan-ocr" --dir "$d/1_QORSCAN/" --once >/dev/null 2>&1
  else
    GS_OCRDIR=$d OCRSESION=1 DSCAN2PDF=$work/real/cola "${pin[@]}" "$REL_HERE/standin-engine.sh" "$REL_HERE/fixtures" &
    local p=$!
    while [ "$(find "$d/1_QORSCAN" -name '*.txt' | wc -l)" -lt "$want" ]; do sleep 0.01; done
    kill "$p" 2>/dev/null; wait "$p" 2>/dev/null
  fi
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
}

load_before=$(uptime)
rel_say "Servidor con el motor de sustitución ($docs documentos, GS_OCRMAX $REL_OCRMAX${cores:+, núcleos $cores})"
run standin "$REL_HERE/standin-engine.sh $REL_HERE/fixtures" || exit 1
mkdir -p "$work/kept_pages" "$work/kept_areas"
for f in "$keep"/*.jpg; do
  case "$f" in *_AREA.jpg) mv "$f" "$work/kept_areas/" ;; *) mv "$f" "$work/kept_pages/" ;; esac
done
rel_say "Servidor con el motor real"
run real "" || exit 1
rel_say "Motores solos sobre las mismas páginas y áreas"
real_alone_pages=$(alone real "$work/kept_pages")
real_alone_areas=$(alone real "$work/kept_areas")
standin_alone_pages=$(alone standin "$work/kept_pages")
standin_alone_areas=$(alone standin "$work/kept_areas")
load_after=$(uptime)

npages=$(find "$work/kept_pages" -name '*.jpg' | wc -l)
nareas=$(find "$work/kept_areas" -name '*.jpg' | wc -l)
echo
echo "Documentos: $docs ($npages páginas, $nareas mosaicos de áreas), GS_OCRMAX $REL_OCRMAX, núcleos ${cores:-todos ($(nproc))}"
echo "Carga al empezar: ${load_before#*load average}"
echo "Carga al acabar:  ${load_after#*load average}"
for kind in real standin; do
  eval "p=\$${kind}_pages a=\$${kind}_areas ep=\$${kind}_alone_pages ea=\$${kind}_alone_areas"
  eval "cpu1=\$${kind}_cpu1 cpu2=\$${kind}_cpu2 child=\$${kind}_child b1=\$${kind}_busy1 b2=\$${kind}_busy2"
  [ "$kind" = real ] && name="motor real" || name="motor de sustitución"
  awk -v n="$name" -v p="$p" -v a="$a" -v ep="$ep" -v ea="$ea" -v d="$docs" -v cpu1="$cpu1" -v cpu2="$cpu2" \
      -v child="$child" -v b1="$b1" -v b2="$b2" 'BEGIN {
    printf "%s:\n", n
    printf "  OCR de páginas (.YAo -> .YA1): servidor %7.2f s, motor solo %7.2f s, razón %5.2f, motor ocupado %s %%\n", p, ep, (ep > 0 ? p / ep : 0), b1
    printf "  indexación (.YAu -> .YA2/3):   servidor %7.2f s, motor solo %7.2f s, razón %5.2f, motor ocupado %s %%, %.0f ms por documento\n", a, ea, (ea > 0 ? a / ea : 0), b2, 1000 * a / d
    printf "  CPU del servidor por documento: propia %s ms (páginas) + %s ms (indexación), de sus procesos hijos %s ms\n", cpu1, cpu2, child
  }'
done
