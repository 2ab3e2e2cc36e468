#!/usr/bin/env bash
# Throughput of several servers over one work queue: documents per minute
# with one, two and three coordinated servers (stand-in engine, small pages),
# and with one and two servers with the real engine (rendered invoices), the
# machine's cores split between the servers (each server and its engine on
# its own share, taskset). Prints the figures and the ratio to one server.
#   multiserver_bench.sh WORK [STANDIN_DOCS] [REAL_DOCS] [CORES]
source "$(dirname "$0")/lib.sh"
work=$1 standin_docs=${2:-150} real_docs=${3:-20} cores=${4:-6}
mkdir -p "$work"
work=$(cd "$work" && pwd)
status=0 timeout=3600 docs=0 nserv=1
source "$REL_HERE/multi_lib.sh"

# split N: cores 0..CORES-1 in N equal shares.
split() {
  local n=$1 k per=$((cores / $1))
  MULTI_CPUS=()
  for k in $(seq 1 "$n"); do MULTI_CPUS[$k]="$(( (k - 1) * per ))-$(( k * per - 1 ))"; done
  MULTI_THREADS=$per
}

rate() { awk "BEGIN {printf \"%.1f\", $1 * 60 / ($2 > 0 ? $2 : 1)}"; }
ratio() { awk "BEGIN {printf \"%.2f\", $1 / ($2 > 0 ? $2 : 1)}"; }

# measure KIND N DOCS: prints documents per minute.
measure() {
  multi_engine "$1"; nserv=$2 docs=$3
  split "$nserv"
  run_servers 0 >"$work/run-$1-$2.out" 2>&1 || { echo "FALLO: $1 con $2 servidores" >&2; status=1; }
  rate "$docs" "$ELAPSED"
}

figures=()
one=0
for n in 1 2 3; do
  r=$(measure standin "$n" "$standin_docs")
  [ "$n" = 1 ] && one=$r
  figures+=("motor sustituto, $n servidor(es): $r documentos/min (x$(ratio "$r" "$one"))")
  echo "${figures[-1]}"
done
one=0
for n in 1 2; do
  r=$(measure real "$n" "$real_docs")
  [ "$n" = 1 ] && one=$r
  figures+=("motor real, $n servidor(es): $r documentos/min (x$(ratio "$r" "$one"))")
  echo "${figures[-1]}"
done
echo "CIFRAS varios servidores ($cores núcleos repartidos): $(IFS=';'; echo "${figures[*]}")"
exit $status
