#!/usr/bin/env bash
# Throughput and memory figures, run by hand (not part of the test suite). For
# each set of documents and each number of cores (the server, its engine and
# the engine alone held to them with taskset):
#   1. the engine alone (qorscan-ocr --once) on the documents' pages;
#   2. the whole pipeline: a server in mode "ALL" with the real engine, every
#      document dropped in ".YAo" at once, the client naming the supplier and
#      asking for the indexing (".YA1" -> ".YAu") as each text comes, until
#      the last ".YA2"/".YA3";
#   3. the engine alone on the pages again: the faster of 1 and 3 is kept, so
#      that the load of the moment falls on both sides alike;
#   4. the same documents handed over in ".YAu" with their supplier, without
#      page OCR, so that the server reads the pages' anchors in its own
#      process.
# It prints the pipeline's documents a minute against those of the engine
# alone on the same pages (only the pages) and their share, and the server's
# peak memory (VmHWM) in each mode. The sets: "demo" (the demo's invoices in
# turn, 1 or 2 pages at 300 dpi, three suppliers) and "calidad" (the
# scan-quality corpus of scripts/scan-quality/corpus.py, its four levels,
# seven suppliers), both SQLite and mosaic mode.
#
#   tests/reliability/throughput.sh [--docs N] [--nucleos "2 4"] [--conjuntos "demo calidad"]
#                                   [--ocrmax N] [--guardar FOLDER]
#
# --docs: documents of the demo set (default 200; the corpus has 168);
# --guardar: keeps every run's rewritten index files as FOLDER/<set>-<cores>-<mode>/
# (to compare two builds: the texts are the same when the files are).
# REL_BUILD: build folder (default build); THROUGHPUT_CORPUS: where the corpus
# is made once and kept (default REL_BUILD/throughput-corpus); THROUGHPUT_CPUS:
# the processors to take the cores from (default those this script may use).
set -uo pipefail
. "$(dirname "$0")/lib.sh"
docs=200 cores_list="2 4" sets="demo calidad" keep=""
export REL_OCRMAX=20
while [ $# -gt 0 ]; do
  case "$1" in
    --docs) docs=$2; shift 2 ;;
    --nucleos) cores_list=$2; shift 2 ;;
    --conjuntos) sets=$2; shift 2 ;;
    --ocrmax) REL_OCRMAX=$2; shift 2 ;;
    --guardar) keep=$(realpath -m "$2"); shift 2 ;;
    *) echo "throughput.sh: opción desconocida $1" >&2; exit 2 ;;
  esac
done
for b in qorscan qorscan-ocr FINAREA.jpg; do
  [ -e "$REL_BUILD/$b" ] || rel_fail "falta $REL_BUILD/$b: compile antes (cmake --build $REL_BUILD)"
done
corpus=${THROUGHPUT_CORPUS:-$REL_BUILD/throughput-corpus}
work=$(mktemp -d "${TMPDIR:-/tmp}/qorscan_caudal_XXXXXX")
export TMPDIR=$work
trap 'rel_stop_server; for d in "$work"/*/; do rel_kill_engines "${d%/}"; done; rm -rf "$work"' EXIT

# The processors this script may use, one per line.
cpus() {
  local ranges=${THROUGHPUT_CPUS:-$(taskset -pc $$ | sed 's/.*: //')} part
  for part in ${ranges//,/ }; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
# The cpu list of the first N of them ("0,1").
cpu_list() { cpus | head -n "$1" | paste -sd, -; }

# Documents of a set, one line each: name|pages (space separated paths)|dpi|SUBDOC.
documents() {
  local set=$1 i d key layout name cif num date base rate vat total npages sub p list level dpi
  if [ "$set" = demo ]; then
    rel_render_pages "$work/paginas" >&2
    for i in $(seq 1 "$docs"); do
      IFS='|' read -r key layout name cif num date base rate vat total npages sub \
        <<<"${REL_INVOICES[$(((i - 1) % ${#REL_INVOICES[@]}))]}"
      list=""
      for p in $(seq 1 "$npages"); do list+="$work/paginas/${key}_$p.jpg "; done
      echo "f$i|${list% }|300|$sub"
    done
  else
    MAGICK_THREAD_LIMIT=1 "$REL_ROOT/scripts/scan-quality/corpus.py" "$corpus" --jobs 4 >&2 ||
      rel_fail "no se pudo hacer el corpus en $corpus"
    for level in limpio oficina ppp200 aspero; do
      dpi=300
      [ "$level" = ppp200 ] && dpi=200
      grep -v '^#' "$corpus/verdad.txt" | while IFS='|' read -r d layout npages _ _ sub _; do
        list=""
        for p in $(seq 1 "$npages"); do list+="$corpus/$level/${d}_$p.jpg "; done
        echo "$level-$d|${list% }|$dpi|${sub}_1"
      done
    done
  fi
}

# install DIR SET: a server installation for the set's suppliers.
install() {
  local dir=$1 set=$2
  rel_install "$dir"
  if [ "$set" = calidad ]; then
    "$REL_ROOT/scripts/scan-quality/templates.sh" "$dir/app"
    sqlite3 "$dir/app/central.db" <"$REL_ROOT/scripts/scan-quality/central.sql"
  fi
}

# drop DIR LIST MODE: every document's pages and index file, its state file
# held back as ".hold" (MODE yao: page OCR first; yau: handed over with its
# SUBDOC, without page OCR); the SUBDOC the client will name kept beside.
drop() {
  local dir=$1 list=$2 mode=$3 doc pages dpi sub page n
  while IFS='|' read -r doc pages dpi sub; do
    n=0
    {
      printf '# %s escaneado por el puesto de pruebas\r\n' "$doc"
      for page in $pages; do
        n=$((n + 1))
        cp "$page" "$dir/cola/${doc}_$n.jpg"
        printf '>%s_%s.jpg\r\n' "$doc" "$n"
      done
      printf '$DPI=%s\r\nIDOCU=FAC\r\n' "$dpi"
      [ "$mode" = yau ] && printf 'SUBDOC=%s\r\n' "$sub"
    } >"$dir/cola/$doc.idx"
    printf '%s\n' "$sub" >"$dir/cliente/$doc.sub"
    : >"$dir/cola/$doc.hold"
  done <"$list"
}

# The client: renames every ".hold" to the mode's state at once, then, as
# each text comes (".YA1"), names the supplier in the index file and asks
# for the indexing; prints the seconds from the first rename to the last
# ".YA2"/".YA3" and the server's peak memory in MB.
client() {
  python3 - "$@" <<'EOF'
import os, sys, time
folder, client, state, want, server, bound = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], float(sys.argv[6])
start = time.monotonic()
for n in os.listdir(folder):
    if n.endswith(".hold"):
        os.rename(os.path.join(folder, n), os.path.join(folder, n[:-5] + state))
done = 0
while done < want:
    if time.monotonic() - start > bound:
        sys.exit("tiempo agotado: %d de %d documentos" % (done, want))
    done = 0
    for n in os.listdir(folder):
        if n.endswith(".YA2") or n.endswith(".YA3"):
            done += 1
        elif n.endswith(".YA1"):
            base = n[:-4]
            with open(os.path.join(client, base + ".sub")) as f:
                sub = f.read().strip()
            idx = os.path.join(folder, base + ".idx")
            with open(idx, "rb") as f:
                text = f.read()
            tmp = os.path.join(client, "." + base + ".idx")
            with open(tmp, "wb") as f:
                f.write(text + b"SUBDOC=" + sub.encode() + b"\r\n")
            os.rename(tmp, idx)
            os.rename(os.path.join(folder, n), os.path.join(folder, base + ".YAu"))
    time.sleep(0.02)
elapsed = time.monotonic() - start
peak = 0
with open("/proc/%s/status" % server) as f:
    for line in f:
        if line.startswith("VmHWM:"):
            peak = int(line.split()[1]) // 1024
print("%.2f %d" % (elapsed, peak))
EOF
}

# server_run DIR SET LIST MODE CPUS: one server run; prints "seconds peak_MB".
server_run() {
  local dir=$1 set=$2 list=$3 mode=$4 cpus=$5 n out
  install "$dir" "$set"
  n=$(wc -l <"$list")
  drop "$dir" "$list" "$mode"
  env -u DISPLAY TEMP="$dir/temp" taskset -c "$cpus" "$dir/app/qorscan" ALL \
    >>"$dir/temp/servidor.out" 2>&1 &
  REL_SERVER=$!
  rel_wait_until 60 "el motor OCR del servidor" eval '[ -n "$(rel_engine_pids "$dir")" ]' || return 1
  sleep 1  # the engine loads its instances
  out=$(client "$dir/cola" "$dir/cliente" ".$(tr a-z A-Z <<<"${mode:0:2}")${mode:2}" "$n" \
    "$REL_SERVER" $((300 + n * 5)))
  local rc=$?
  rel_stop_server
  rel_kill_engines "$dir"
  [ $rc = 0 ] || return 1
  if [ -n "$keep" ]; then
    mkdir -p "$keep/$(basename "$dir")"
    cp "$dir"/cola/*.idx "$keep/$(basename "$dir")/"
  fi
  echo "$out"
}

# alone LIST CPUS: seconds the engine alone takes for every page of LIST.
alone() {
  local list=$1 cpus=$2 d=$work/solo doc pages page n t0 t1
  rm -rf "$d" && mkdir -p "$d/1_QORSCAN"
  while IFS='|' read -r doc pages _; do
    n=0
    for page in $pages; do n=$((n + 1)) && cp "$page" "$d/1_QORSCAN/${doc}_$n.jpg"; done
  done <"$list"
  t0=$(date +%s.%N)
  taskset -c "$cpus" "$REL_BUILD/qorscan-ocr" --dir "$d/1_QORSCAN/" --once >/dev/null 2>&1
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }'
}

load() { cut -d' ' -f1 /proc/loadavg; }

rows=()
for set in $sets; do
  list=$work/$set.lista
  documents "$set" >"$list" || exit 1
  n=$(wc -l <"$list")
  npages=$(awk -F'|' '{ n += split($2, p, " ") } END { print n }' "$list")
  for c in $cores_list; do
    cpus=$(cpu_list "$c")
    [ "$(tr ',' '\n' <<<"$cpus" | wc -l)" -eq "$c" ] || rel_fail "no hay $c procesadores para taskset"
    l0=$(load)
    rel_say "$set, $c núcleos ($cpus): motor solo sobre las $npages páginas"
    e1=$(alone "$list" "$cpus")
    rel_say "$set, $c núcleos: servidor, OCR de páginas ($n documentos)"
    read -r pipe mem_yao < <(server_run "$work/$set-$c-paginas" "$set" "$list" yao "$cpus") ||
      rel_fail "la ejecución con OCR de páginas no terminó ($work/$set-$c-paginas/temp)"
    rel_say "$set, $c núcleos: motor solo otra vez"
    e2=$(alone "$list" "$cpus")
    rel_say "$set, $c núcleos: servidor, lectura en el servidor ($n documentos en .YAu)"
    read -r inproc mem_yau < <(server_run "$work/$set-$c-lectura" "$set" "$list" yau "$cpus") ||
      rel_fail "la ejecución con lectura en el servidor no terminó ($work/$set-$c-lectura/temp)"
    l1=$(load)
    rows+=("$(awk -v s="$set" -v c="$c" -v n="$n" -v np="$npages" -v e1="$e1" -v e2="$e2" \
      -v p="$pipe" -v i="$inproc" -v my="$mem_yao" -v mu="$mem_yau" -v l0="$l0" -v l1="$l1" 'BEGIN {
      e = e1 < e2 ? e1 : e2
      printf "| %s | %s | %d (%d páginas) | %.1f s (%.1f / %.1f) | %.0f | %.1f s | %.0f | %.2f | %.1f s | %.0f | %d MB | %d MB | %.2f | %s → %s |",
        s, c, n, np, e, e1, e2, 60 * n / e, p, 60 * n / p, e / p, i, 60 * n / i, my, mu, mu / my, l0, l1
    }')")
    printf '%s\n' "${rows[-1]}"
  done
done

echo
echo "Documentos por minuto del servidor con el motor real (modo ALL, GS_OCRMAX $REL_OCRMAX, mosaico) frente al motor solo sobre las mismas páginas; memoria máxima del servidor (VmHWM)."
echo
echo "| conjunto | núcleos | documentos | motor solo, páginas (el mejor de antes / después) | docs/min del motor solo | canal completo con OCR de páginas | docs/min | proporción | lectura en el servidor (.YAu) | docs/min | memoria, OCR de páginas | memoria, lectura en el servidor | razón | carga antes → después |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
