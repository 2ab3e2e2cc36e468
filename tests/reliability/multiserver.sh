#!/usr/bin/env bash
# Several servers over one work queue, coordinated by their claims in the
# central PostgreSQL database (MULTISERVIDOR 1). Each server has its own
# program folder, OCR work folder, hot folder (OCRSESION) and engine (the
# stand-in engine); all share one work-queue folder and one database.
#   multiserver.sh WORK DOCS [SERVERS] [TIMEOUT_S]
# 1. A server alone holds the queue: a second one alone, and one coordinated,
#    over the same queue are refused at their start, saying so in their trace log.
# 2. One server alone handles the DOCS documents: the reference index files.
# 3. SERVERS coordinated servers, DOCS documents dropped at once: every one
#    ends with the reference index file, each stage of each document is done
#    by exactly one server (from the trace logs), no file is left in any OCR
#    work folder.
# 4. The same with one server killed (SIGKILL) while its engine reads a page
#    batch and another while it indexes; both start again a few seconds later.
#    Their documents are taken over by the others.
# PostgreSQL: the test command's (QORSCAN_PG_*), in a schema of this run's
# own; else one started for the run (scripts/pg-test-server.sh). Exit 77
# when there is none.
source "$(dirname "$0")/lib.sh"
work=$1 docs=$2 nserv=${3:-3} timeout=${4:-900}
mkdir -p "$work"
work=$(cd "$work" && pwd)
status=0
source "$REL_HERE/multi_lib.sh"

# --- 1. a second server over one queue -----------------------------------
rel_say "Un segundo servidor sobre la misma cola"
new_queue
install 1 0; install 2 0; install 3 1
start 1
for i in $(seq 1 100); do grep -qa 'SERVIDOR(' "$work/q/cola/qorscan_servidor.ctl" 2>/dev/null && break; sleep 0.1; done
refused=0
for k in 2 3; do
  rel_start_server "$work/s$k"
  for i in $(seq 1 300); do kill -0 "$REL_SERVER" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$REL_SERVER" 2>/dev/null; then
    echo "  el servidor $k arranca sobre la cola de otro servidor"; status=1; rel_stop_server
  elif grep -aq 'Otro servidor trabaja ya sobre la cola de trabajo' "$work/s$k/temp/qorscan.log"; then
    refused=$((refused + 1))
    echo "  servidor $k: $(grep -a 'Otro servidor' "$work/s$k/temp/qorscan.log" | tail -1 | cut -c1-160)"
  else
    echo "  el servidor $k termina sin decir por qué en su registro"; status=1
  fi
done
stop_all

# --- 2. one server alone: the reference ----------------------------------
rel_say "Un servidor solo: $docs documentos"
one=$work/one
rel_install "$one" "$engine"
sed -i 's/^GS_OCRMAX.*/GS_OCRMAX 20\r/' "$one/app/ENTORNO.INI"
rel_pg_point "$one"
drop "$one"
t0=$SECONDS
rel_start_server "$one"; ONE=$REL_SERVER
rel_wait "$one" "$docs" "$timeout" || { echo "  solo $(rel_finished "$one") de $docs terminan con un servidor"; status=1; }
one_s=$((SECONDS - t0))
PIDS[one]=$ONE; end_server one TERM; ONE=
rel_summary "$one" >"$work/reference.txt"

check_run() {  # check_run NAME [strict]
  local name=$1
  rel_summary "$work/q" >"$work/$name.txt"
  if ! diff -q "$work/reference.txt" "$work/$name.txt" >/dev/null; then
    echo "  $name: estados o índices distintos de los de un servidor solo:"
    diff "$work/reference.txt" "$work/$name.txt" | head -10; status=1
  fi
  handled_once "${2:-}" | head -10
  [ "${PIPESTATUS[0]}" = 0 ] || status=1
  if [ -n "$(leftovers)" ]; then
    echo "  $name: quedan archivos en las carpetas OCR: $(leftovers | head -5 | tr '\n' ' ')"; status=1
  fi
}

# --- 3. several servers --------------------------------------------------
rel_say "$nserv servidores sobre una cola: $docs documentos a la vez"
run_servers 0 || { echo "  solo $(rel_finished "$work/q") de $docs terminan"; status=1; }
multi_s=$ELAPSED
check_run varios strict
if ! grep -q 'QORSCAN .* pid .*: M[0-9]' "$work/cola-0.txt"; then
  echo "  qorscan-probe --cola no muestra qué servidor tiene qué documentos:"; cat "$work/cola-0.txt"; status=1
fi
sed -n '/MULTISERVIDOR/,/^$/p' "$work/cola-0.txt" | cut -c1-150 | head -5
per_server=""
for k in $(seq 1 "$nserv"); do
  per_server+=" $(tr -d '\r' <"$work/s$k/temp/qorscan.log" | grep -ac 'sale de .YAp ')"
done

# --- 4. two of them killed -----------------------------------------------
rel_say "$nserv servidores, uno matado en su lote de páginas y otro indexando"
run_servers 1 || { echo "  solo $(rel_finished "$work/q") de $docs terminan tras las muertes"; status=1; }
check_run muertes
taken_p=$(grep -ac 'retomado en .YAp' "$work/reservas.txt")
taken_v=$(grep -ac 'retomado en .YAv' "$work/reservas.txt")
[ "$taken_p" -ge 1 ] || { echo "  ningún documento en OCR de páginas fue retomado"; status=1; }
[ "$taken_v" -ge 1 ] || { echo "  ningún documento en indexación fue retomado"; status=1; }

rate() { awk "BEGIN {printf \"%.0f\", $1 * 60 / ($2 > 0 ? $2 : 1)}"; }
echo "CIFRAS varios servidores: segundo servidor rechazado $refused de 2;" \
     "$docs documentos con 1 servidor en $one_s s ($(rate "$docs" "$one_s")/min)," \
     "con $nserv en $multi_s s ($(rate "$docs" "$multi_s")/min; páginas por servidor:$per_server);" \
     "con 2 muertos: retomados $taken_p en OCR de páginas y $taken_v en indexación"
exit $status
