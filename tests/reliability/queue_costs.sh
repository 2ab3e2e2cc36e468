#!/usr/bin/env bash
# What the work queue costs the server around the engine, run by hand (not
# part of the test suite), with the stand-in engine (standin-engine.sh) in
# mode "ALL":
#  1. system calls per document in each half (strace -c -f attached for the
#     half only): the page OCR half (every ".YAo" at once until the last
#     ".YA1") and the indexing half (every ".YAu" at once until the last
#     ".YA2"/".YA3"), DOCS documents (default 50);
#  2. the idle server's CPU with WAITING documents (default 10,000) waiting
#     in ".YA1" for their client (index file, page and text each), over 20 s,
#     and the folder listings it makes meanwhile;
#  3. the time from a state file's arrival (renamed into the queue) to its
#     document's start (its state file renamed to ".YAp"), 20 documents
#     dropped one by one into that queue at random moments.
#
#   tests/reliability/queue_costs.sh [DOCS] [WAITING]
#   REL_BUILD: build folder (default build); REL_PAGES: a folder keeping the
#   rendered pages between runs
set -uo pipefail
. "$(dirname "$0")/lib.sh"
docs=${1:-50}
waiting=${2:-10000}
export REL_OCRMAX=20
work=$(mktemp -d "${TMPDIR:-/tmp}/qorscan_colacoste_XXXXXX")
export TMPDIR=$work
trap 'kill $STRACE 2>/dev/null; rel_stop_server; rel_kill_engines "$work/s"; rm -rf "$work"' EXIT
STRACE=
command -v strace >/dev/null || rel_fail "falta strace"
pages=${REL_PAGES:-$work/pages}  # REL_PAGES: rendered pages kept between runs
rel_render_pages "$pages"
dir=$work/s
rel_install "$dir" "$REL_HERE/standin-engine.sh $REL_HERE/fixtures"
printf '%-10s%s\r\n' OCRALINEA 0 >>"$dir/app/ENTORNO.INI"

rename_all() { rel_rename_all "$@"; }
count() { find "$dir/cola" -maxdepth 1 -name "$1" | wc -l; }
wait_count() {
  local want=$1 start=$SECONDS
  shift
  while [ $((SECONDS - start)) -lt $((120 + docs * 20)) ]; do
    local n=0 p
    for p in "$@"; do n=$((n + $(count "$p"))); done
    [ "$n" -ge "$want" ] && return 0
    sleep 0.05
  done
  rel_fail "tiempo agotado esperando $* ($want)"
}
# strace_on OUT / strace_off: system calls of every thread of the server.
strace_on() {
  strace -c -f -p "$REL_SERVER" -o "$1" 2>/dev/null &
  STRACE=$!
  sleep 1
}
strace_off() {
  kill -INT "$STRACE" 2>/dev/null
  wait "$STRACE" 2>/dev/null
  STRACE=
}
# calls OUT NAMES...: the calls of those system calls in a summary.
calls() {
  local out=$1
  shift
  awk -v names=" $* " '$NF ~ /^[a-z_0-9]+$/ && index(names, " " $NF " ") {
    n += $4 } END { print n + 0 }' "$out"
}
total() { awk '$NF == "total" { print $4 }' "$1"; }
stats="newfstatat statx stat lstat fstat access faccessat faccessat2 readlink readlinkat"
per_doc() { awk -v n="$1" -v d="$2" 'BEGIN { printf "%.0f", n / d }'; }
report() {
  local what=$1 out=$2 d=$3
  printf '  %s: %s llamadas stat por documento, %s listados (getdents64), %s aperturas, %s llamadas en total\n' \
    "$what" "$(per_doc "$(calls "$out" $stats)" "$d")" "$(per_doc "$(calls "$out" getdents64)" "$d")" \
    "$(per_doc "$(calls "$out" openat open)" "$d")" "$(per_doc "$(total "$out")" "$d")"
}

for i in $(seq 1 "$docs"); do
  rel_drop "$dir" "$pages" "f$i" $(((i - 1) % ${#REL_INVOICES[@]}))
  mv "$dir/cola/f$i.YAo" "$dir/cola/f$i.hold"
done
rel_start_server "$dir"
for i in $(seq 1 100); do pgrep -f "$REL_HERE/standin-engine.sh" >/dev/null && break; sleep 0.1; done
sleep 1
rel_say "Llamadas al sistema por documento ($docs documentos)"
strace_on "$work/st_paginas"
rename_all "$dir/cola" .hold .YAo
wait_count "$docs" '*.YA1'
strace_off
for i in $(seq 1 "$docs"); do
  { cat "$dir/cola/f$i.idx"; printf 'SUBDOC=%s\r\n' "$(cat "$dir/cliente/f$i.sub")"; } \
    >"$dir/cliente/.f$i.idx" && mv "$dir/cliente/.f$i.idx" "$dir/cola/f$i.idx"
done
strace_on "$work/st_indexacion"
rename_all "$dir/cola" .YA1 .YAu
wait_count "$docs" '*.YA2' '*.YA3'
strace_off
rel_stop_server
report "OCR de páginas (.YAo -> .YA1)" "$work/st_paginas" "$docs"
report "indexación (.YAu -> .YA2/3)  " "$work/st_indexacion" "$docs"

# The waiting documents: one page, the index file, the text, the state file.
rel_say "Servidor en reposo con $waiting documentos en espera (.YA1)"
rm -f "$dir"/cola/*
python3 - "$dir/cola" "$waiting" "$pages/levante_1.jpg" <<'EOF'
import os, sys
folder, n, page = sys.argv[1], int(sys.argv[2]), sys.argv[3]
for i in range(n):
    b = os.path.join(folder, "espera%05d" % i)
    os.link(page, b + "_1.jpg")
    with open(b + ".idx", "w", newline="") as f:
        f.write("# en espera\r\n>espera%05d_1.jpg\r\n$DPI=300\r\nIDOCU=FAC\r\n" % i)
    with open(b + ".txt", "w") as f:
        f.write("texto\r\n")
    open(b + ".YA1", "w").close()
EOF
rel_start_server "$dir"
for i in $(seq 1 100); do pgrep -f "$REL_HERE/standin-engine.sh" >/dev/null && break; sleep 0.1; done
sleep 5
# CPU time of every thread of the server, in ns.
cpu_ns() { cat /proc/"$REL_SERVER"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print s + 0 }'; }
c0=$(cpu_ns) t0=$(date +%s.%N)
sleep 20
c1=$(cpu_ns) t1=$(date +%s.%N)
strace_on "$work/st_reposo"
sleep 10
strace_off
awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" \
  'BEGIN { printf "  CPU del servidor en reposo: %.3f %% de un núcleo\n", 100 * (c1 - c0) / 1e9 / (t1 - t0) }'
awk -v n="$(calls "$work/st_reposo" getdents64)" \
  'BEGIN { printf "  lecturas de carpeta (getdents64): %.1f por segundo\n", n / 10 }'

rel_say "De la llegada del archivo de estado al inicio del documento (20 documentos)"
for i in $(seq 1 20); do
  rel_drop "$dir" "$pages" "n$i" 0
  mv "$dir/cola/n$i.YAo" "$dir/cliente/n$i.hold"
done
python3 - "$dir/cola" "$dir/cliente" <<'EOF'
import os, random, statistics, sys, time
queue, client = sys.argv[1:3]
waits = []
for i in range(1, 21):
    time.sleep(random.uniform(0.3, 1.5))
    t0 = time.monotonic()
    os.rename(os.path.join(client, "n%d.hold" % i), os.path.join(queue, "n%d.YAo" % i))
    started = os.path.join(queue, "n%d.YAp" % i)
    while not os.path.exists(started) and time.monotonic() - t0 < 30:
        time.sleep(0.0005)
    waits.append(1000 * (time.monotonic() - t0))
waits.sort()
print("  espera hasta el inicio: mediana %.0f ms, máxima %.0f ms, mínima %.0f ms"
      % (statistics.median(waits), waits[-1], waits[0]))
EOF
echo "Carga: $(uptime | sed 's/.*load average/load average/')"
