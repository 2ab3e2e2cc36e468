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

# --- the database --------------------------------------------------------
own_pg=0
if [ -z "${QORSCAN_PG_HOST:-}" ]; then
  if pg_env=$(TMPDIR=$work "$REL_ROOT/scripts/pg-test-server.sh" start 2>"$work/pg-start.err"); then
    eval "$pg_env"; own_pg=1
  else
    echo "Sin PostgreSQL para la prueba: $(head -1 "$work/pg-start.err")"; exit 77
  fi
fi
schema=multi_$$_$RANDOM
rel_pg_psql -c "create schema $schema" || rel_fail "no se puede crear el esquema $schema"
export PGDATABASE=$QORSCAN_PG_DB PGOPTIONS="-c search_path=$schema"
rel_pg_load || rel_fail "no se pueden cargar las tablas de la base de datos central"

declare -A PIDS=()
# end_server K SIGNAL: server K ends (TERM: as the service is stopped; KILL:
# as with a machine that goes down), and with it its engine, which the
# stand-in engine, unlike the real one, would not notice by itself.
end_server() {
  local k=$1 sig=$2 children c
  [ -n "${PIDS[$k]:-}" ] || return 0
  children=$(ps -o pid= --ppid "${PIDS[$k]}" 2>/dev/null)
  if [ "$sig" = KILL ]; then
    kill -KILL "${PIDS[$k]}" 2>/dev/null; wait "${PIDS[$k]}" 2>/dev/null
  else
    REL_SERVER=${PIDS[$k]}; rel_stop_server
  fi
  for c in $children; do kill -KILL -- "-$c" 2>/dev/null; kill -KILL "$c" 2>/dev/null; done
  unset "PIDS[$k]"
}
stop_all() {
  local k
  for k in "${!PIDS[@]}"; do end_server "$k" TERM; done
  PIDS=()
}
cleanup() {
  stop_all
  [ -n "${ONE:-}" ] && { PIDS[one]=$ONE; end_server one TERM; }
  PGOPTIONS= rel_pg_psql -c "drop schema if exists $schema cascade" >/dev/null 2>&1
  [ "$own_pg" = 1 ] && "$REL_ROOT/scripts/pg-test-server.sh" stop >/dev/null 2>&1
}
trap cleanup EXIT

pages=$work/pages
rel_small_pages "$pages"
engine="$REL_HERE/standin-engine.sh $REL_HERE/fixtures"

# install K MULTI: server K's installation over the shared queue $work/q/cola.
install() {
  local k=$1 multi=$2 dir=$work/s$1
  rel_install "$dir" "$engine"
  rmdir "$dir/ocr/1_QORSCAN" && mkdir -p "$dir/ocr/${k}_QORSCAN"
  sed -i -e "s|^DSCAN2PDF .*|DSCAN2PDF $work/q/cola\r|" -e "s|^OCRSESION .*|OCRSESION $k\r|" \
    -e 's/^GS_OCRMAX.*/GS_OCRMAX 20\r/' "$dir/app/ENTORNO.INI"
  rel_pg_point "$dir"
  printf 'MULTISERVIDOR %s\r\n' "$multi" >>"$dir/app/ENTORNO.INI"
  cp "$REL_BUILD/qorscan-probe" "$dir/app/"
}

start() {  # start K: server K, its pid in PIDS[K]
  rel_start_server "$work/s$1"
  PIDS[$1]=$REL_SERVER
}

# drop QUEUE_DIR: the DOCS documents, all state files last.
drop() {
  local i
  for i in $(seq 1 "$docs"); do rel_drop_small "$1" "$pages" "$(printf 'M%04d' "$i")" "$i" >/dev/null; done
  for i in $(seq 1 "$docs"); do : >"$1/cola/$(printf 'M%04d' "$i").YAo"; done
}

new_queue() { rm -rf "$work/q"; mkdir -p "$work/q/cola" "$work/q/cliente"; }

# Files left in the OCR work folders (the marker "ocr.ctl" apart).
leftovers() { find "$work"/s*/ocr -type f ! -name ocr.ctl 2>/dev/null; }

# handled_once: each document's page OCR and indexing ended on exactly one
# server ("sale de" in the trace logs); with "strict", each was also taken
# exactly once per stage and never taken over. Prints problems.
handled_once() {
  local mode=${1:-} bad=0
  cat "$work"/s*/temp/qorscan.log 2>/dev/null | tr -d '\r' | grep -a 'Reservas:Documento ' >"$work/reservas.txt"
  for f in "$work"/q/cliente/*.sub; do
    local doc pages_out index_out taken_p taken_i
    doc=$(basename "$f" .sub)
    pages_out=$(grep -ac "Documento $doc: sale de .YAp " "$work/reservas.txt")
    index_out=$(grep -acE "Documento $doc: sale de .YA[uv] " "$work/reservas.txt")
    if [ "$pages_out" != 1 ] || [ "$index_out" != 1 ]; then
      echo "  $doc: OCR de páginas terminado $pages_out veces, indexación $index_out veces"; bad=1
    fi
    if [ "$mode" = strict ]; then
      taken_p=$(grep -ac "Documento $doc: reservado por este servidor (.YAo)" "$work/reservas.txt")
      taken_i=$(grep -ac "Documento $doc: reservado por este servidor (.YAu)" "$work/reservas.txt")
      if [ "$taken_p" != 1 ] || [ "$taken_i" != 1 ]; then
        echo "  $doc: tomado $taken_p veces para el OCR de páginas y $taken_i para la indexación"; bad=1
      fi
    fi
  done
  return $bad
}

# run_servers KILLS: the shared queue with DOCS documents, nserv servers;
# with KILLS 1 one server is killed in its page batch and another while it
# indexes. Sets ELAPSED. 0 when all finished.
run_servers() {
  local kills=$1 k t0 killed_pages= killed_index= restart_at=() shown=0
  new_queue
  for k in $(seq 1 "$nserv"); do install "$k" 1; done
  drop "$work/q"
  t0=$SECONDS
  for k in $(seq 1 "$nserv"); do start "$k"; done
  while [ $((SECONDS - t0)) -lt "$timeout" ]; do
    rel_client_pass "$work/q"
    [ "$(rel_finished "$work/q")" -ge "$docs" ] && break
    # The administrator's view while the servers work: who has what.
    if [ "$shown" = 0 ] && ls "$work/q/cola/" | grep -q '\.YAp$'; then
      TEMP=$work/s1/temp "$work/s1/app/qorscan-probe" --cola >"$work/cola-$kills.txt" 2>&1; shown=1
    fi
    if [ "$kills" = 1 ]; then
      for k in $(seq 1 "$nserv"); do
        local dir=$work/s$k
        [ -n "${PIDS[$k]:-}" ] || continue
        if [ -z "$killed_pages" ] && ls "$dir/ocr/${k}_QORSCAN/" 2>/dev/null | grep -qv '_AREA'; then
          killed_pages=$k
        elif [ -z "$killed_index" ] && [ "$k" != "$killed_pages" ] &&
             ls "$dir/ocr/" "$dir/ocr/${k}_QORSCAN/" 2>/dev/null | grep -q '_AREA\.'; then
          killed_index=$k
        else
          continue
        fi
        end_server "$k" KILL
        rel_say "servidor $k matado ($( [ "$k" = "$killed_pages" ] && echo 'lote de páginas en el motor' || echo 'indexando'))"
        restart_at[$k]=$((SECONDS + 3))
      done
      for k in "${!restart_at[@]}"; do
        if [ "$SECONDS" -ge "${restart_at[$k]}" ]; then start "$k"; unset "restart_at[$k]"; fi
      done
    fi
    sleep 0.1
  done
  ELAPSED=$((SECONDS - t0))
  # The servers go on until the OCR work folders are cleared of what the
  # killed ones left (they clear it at their restart).
  local w=0
  while [ -n "$(leftovers)" ] && [ $w -lt 100 ]; do sleep 0.2; w=$((w + 1)); done
  for k in "${!PIDS[@]}"; do
    kill -0 "${PIDS[$k]}" 2>/dev/null || { echo "  el servidor $k ha terminado durante la prueba"; status=1; }
  done
  stop_all
  if [ "$kills" = 1 ]; then
    [ -n "$killed_pages" ] || { echo "  ningún servidor tenía un lote de páginas que matar"; status=1; }
    [ -n "$killed_index" ] || { echo "  ningún servidor indexaba cuando se quería matar"; status=1; }
  fi
  [ "$(rel_finished "$work/q")" -ge "$docs" ]
}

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
