#!/usr/bin/env bash
# Several servers over one work queue, coordinated by their claims in the
# central PostgreSQL database (MULTISERVIDOR 1). Each server has its own
# program folder, OCR work folder, hot folder (OCRSESION) and engine (the
# stand-in engine); all share one work-queue folder and one database.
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
# 5. The same with one server stopped (SIGSTOP: a hung process, whose
#    connections stay alive) while its engine reads a page batch, for twice
#    the lease: the others take its documents over once the lease has ended,
#    qorscan-probe --cola marks it as making no progress meanwhile, and once
#    it goes on (SIGCONT) it finishes none of them: every document done once,
#    with the values of one server alone.
# 6. Names reused: as each document is done, the client drops a new document
#    under its name; both rounds end with the values of one server alone
#    working the same way, each document done once per round.
# LEASE_S: the servers' ARRIENDO (default the server's own, 60 s).
# PostgreSQL: the test command's (QORSCAN_PG_*), in a schema of this run's
# own; else one started for the run (scripts/pg-test-server.sh). Exit 77
# when there is none.
#   multiserver.sh WORK DOCS [SERVERS] [TIMEOUT_S] [LEASE_S]
source "$(dirname "$0")/lib.sh"
work=$1 docs=$2 nserv=${3:-3} timeout=${4:-900} lease=${5:-}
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
one_server one
one_s=$ONE_S

check_run() {  # check_run NAME [strict]: compared with $work/${REFERENCE:-one}.txt
  local name=$1
  summary "$work/q" >"$work/$name.txt"
  DIFFERING=$(diff "$work/${REFERENCE:-one}.txt" "$work/$name.txt" | grep -c '^>')
  if [ "$DIFFERING" != 0 ]; then
    echo "  $name: estados o índices distintos de los de un servidor solo:"
    diff "$work/${REFERENCE:-one}.txt" "$work/$name.txt" | head -10; status=1
  fi
  handled_once "${2:-}" >"$work/$name-veces.txt" || status=1
  head -10 "$work/$name-veces.txt"
  if [ -n "$(leftovers)" ]; then
    echo "  $name: quedan archivos en las carpetas OCR: $(leftovers | head -5 | tr '\n' ' ')"; status=1
  fi
  # The servers' trace logs stay for a look after the run.
  local k
  mkdir -p "$work/registros-$name"
  for k in $(seq 1 "$nserv"); do cp "$work/s$k/temp/qorscan.log" "$work/registros-$name/s$k.log" 2>/dev/null; done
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

# --- 5. one of them stopped for twice the lease ---------------------------
lease_s=${lease:-60}
rel_say "$nserv servidores, uno detenido (SIGSTOP) el doble del arriendo ($lease_s s)"
run_servers stop || { echo "  solo $(rel_finished "$work/q") de $docs terminan tras la parada"; status=1; }
check_run parada
stop_twice=$DONE_TWICE stop_differing=$DIFFERING
taken_stop=0 first_take=
if [ -n "$STOPPED" ]; then
  # Taken over from the stopped server by the others: in page OCR or
  # indexing, or claimed by it and not yet begun.
  takeovers=$(for k in $(seq 1 "$nserv"); do
    [ "$k" = "$STOPPED" ] && continue
    tr -d '\r' <"$work/s$k/temp/qorscan.log" | grep -a "Reservas:Documento .*el arriendo de QORSCAN [^ ]* pid $STOPPED_PID venci"
  done | sort)
  taken_stop=$(grep -c . <<<"$takeovers")
  if [ "$taken_stop" -ge 1 ]; then
    first_take=$(( $(line_time "$(head -1 <<<"$takeovers")") - STOP_AT ))
    # Not before the lease has ended (the trace's seconds are whole).
    if [ "$first_take" -lt $((lease_s - 2)) ]; then
      echo "  retomado a los $first_take s, antes del fin del arriendo de $lease_s s"; status=1
    fi
  else
    echo "  ningún documento del servidor detenido fue retomado"; status=1
  fi
  if ! grep -aq "pid $STOPPED_PID (.*SIN PROGRESO" "$work/cola-parado.txt" 2>/dev/null; then
    echo "  qorscan-probe --cola no marca al servidor detenido:"; cut -c1-200 "$work/cola-parado.txt" | sed -n '/MULTISERVIDOR/,/^$/p'
    status=1
  fi
  # Back, it says that it no longer holds them: others took them over, or
  # (on a loaded machine, where its first renewal may time out) its
  # connection was lost and it let all go. Either way it finishes none.
  if ! LC_ALL=C grep -aq -e 'otro servidor ha retomado' -e 'Error_Reservas:Se ha perdido la conexi.n de reservas.*suelta los [1-9]' \
      "$work/s$STOPPED/temp/qorscan.log"; then
    echo "  el servidor detenido no dice al volver que se le han retomado documentos"; status=1
  fi
fi

# --- 6. names reused -----------------------------------------------------
rel_say "Nombres reutilizados: $docs documentos y otros $docs con los mismos nombres"
export MULTI_REUSE=1
one_server one-reuse
REFERENCE=one-reuse
run_servers 0 || { echo "  solo $(finished "$work/q") de $docs terminan su segunda ronda"; status=1; }
check_run reuso
reuse_twice=$DONE_TWICE reuse_differing=$DIFFERING
unset MULTI_REUSE REFERENCE

rate() { awk "BEGIN {printf \"%.0f\", $1 * 60 / ($2 > 0 ? $2 : 1)}"; }
echo "CIFRAS varios servidores: segundo servidor rechazado $refused de 2;" \
     "$docs documentos con 1 servidor en $one_s s ($(rate "$docs" "$one_s")/min)," \
     "con $nserv en $multi_s s ($(rate "$docs" "$multi_s")/min; páginas por servidor:$per_server);" \
     "con 2 muertos: retomados $taken_p en OCR de páginas y $taken_v en indexación;" \
     "uno detenido $((2 * lease_s)) s (arriendo $lease_s s): retomados $taken_stop, el primero a los ${first_take:--} s," \
     "hechos dos veces $stop_twice, valores distintos de un servidor solo $stop_differing;" \
     "nombres reutilizados ($docs x 2): hechos dos veces $reuse_twice, valores distintos $reuse_differing"
exit $status
