# Shared pieces of the several-servers scripts (multiserver.sh and
# multiserver_bench.sh): the database (the test command's PostgreSQL in a
# schema of the run's own, else one started for the run), installations of
# servers over one shared work queue, starting and ending them, and one run
# of DOCS documents over `nserv` servers. Sourced after lib.sh with `work`,
# `docs`, `nserv`, `timeout` and `status` set (and `lease`, the servers'
# ARRIENDO, when it is not the default).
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
  # Each child's start time: by the time the server has ended, a child's
  # number (and its process group's) may belong to another process, even to
  # another test, which must not be killed with it.
  local -A started=()
  for c in $children; do started[$c]=$(rel_start_time "$c"); done
  if [ "$sig" = KILL ]; then
    rel_is_our_server "${PIDS[$k]}" && kill -KILL "${PIDS[$k]}" 2>/dev/null
    wait "${PIDS[$k]}" 2>/dev/null
  else
    REL_SERVER=${PIDS[$k]}; rel_stop_server
  fi
  for c in $children; do
    [ -n "${started[$c]}" ] && [ "$(rel_start_time "$c")" = "${started[$c]}" ] || continue
    kill -KILL -- "-$c" 2>/dev/null; kill -KILL "$c" 2>/dev/null
  done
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
# multi_engine standin|real: the stand-in engine on small pages (the
# default), or the real engine (qorscan-ocr, MULTI_THREADS threads) on
# rendered invoices. MULTI_CPUS[K]: the cores of server K and its engine
# (taskset); all when unset.
declare -A MULTI_CPUS=()
invoice_pages=$work/invoices
multi_engine() {
  if [ "$1" = real ]; then
    engine= MULTI_DOCS_KIND=invoices
    rel_render_pages "$invoice_pages"
  else
    engine="$REL_HERE/standin-engine.sh $REL_HERE/fixtures" MULTI_DOCS_KIND=small
  fi
}
multi_engine standin

# install K MULTI: server K's installation over the shared queue $work/q/cola.
install() {
  local k=$1 multi=$2 dir=$work/s$1
  rel_install "$dir" "$engine"
  rmdir "$dir/ocr/1_QORSCAN" && mkdir -p "$dir/ocr/${k}_QORSCAN"
  sed -i -e "s|^DSCAN2PDF .*|DSCAN2PDF $work/q/cola\r|" -e "s|^OCRSESION .*|OCRSESION $k\r|" \
    -e 's/^GS_OCRMAX.*/GS_OCRMAX 20\r/' "$dir/app/ENTORNO.INI"
  if [ -z "$engine" ] && [ -n "${MULTI_THREADS:-}" ]; then
    sed -i "s|^GS_OCRF .*|GS_OCRF   $dir/app/qorscan-ocr --threads $MULTI_THREADS\r|" "$dir/app/ENTORNO.INI"
  fi
  rel_pg_point "$dir"
  printf 'MULTISERVIDOR %s\r\n' "$multi" >>"$dir/app/ENTORNO.INI"
  [ -n "${lease:-}" ] && printf 'ARRIENDO  %s\r\n' "$lease" >>"$dir/app/ENTORNO.INI"
  cp "$REL_BUILD/qorscan-probe" "$dir/app/"
}

start() {  # start K: server K, its pid in PIDS[K]
  local dir=$work/s$1
  if [ -n "${MULTI_CPUS[$1]:-}" ]; then
    env -u DISPLAY TEMP="$dir/temp" taskset -c "${MULTI_CPUS[$1]}" "$dir/app/qorscan" ALL \
      >>"$dir/temp/servidor.out" 2>&1 &
    REL_SERVER=$!
    REL_EXE_OF[$REL_SERVER]=$(readlink -f "$dir/app/qorscan")
    rel_wait_until "$REL_SERVER_STOP_WAIT" "el arranque del servidor" rel_left_the_shell "$REL_SERVER"
  else
    rel_start_server "$dir"
  fi
  PIDS[$1]=$REL_SERVER
}

# drop QUEUE_DIR: the DOCS documents, all state files last.
drop() {
  local i
  for i in $(seq 1 "$docs"); do
    if [ "${MULTI_DOCS_KIND:-small}" = invoices ]; then
      rel_drop "$1" "$invoice_pages" "$(printf 'M%04d' "$i")" $((i % ${#REL_INVOICES[@]}))
      rm -f "$1/cola/$(printf 'M%04d' "$i").YAo"
    else
      rel_drop_small "$1" "$pages" "$(printf 'M%04d' "$i")" "$i" >/dev/null
    fi
  done
  for i in $(seq 1 "$docs"); do : >"$1/cola/$(printf 'M%04d' "$i").YAo"; done
}

new_queue() { rm -rf "$work/q"; mkdir -p "$work/q/cola" "$work/q/cliente"; }

# Files left in the OCR work folders (the marker "ocr.ctl" apart).
leftovers() { find "$work"/s*/ocr -type f ! -name ocr.ctl 2>/dev/null; }

# reuse_pass DIR: the client reuses names. Every document of the first round
# that is done is noted (its end state and index file, as rel_summary shows
# them, in cliente/ronda1.txt), its files are taken away and a new document
# is dropped under its name (another supplier and page count), state file last.
reuse_pass() {
  local dir=$1 f doc
  for f in "$dir"/cola/*.YA[23]; do
    [ -e "$f" ] || continue
    doc=$(basename "$f"); doc=${doc%.*}
    [ -e "$dir/cliente/$doc.ronda2" ] && continue
    printf '%s %s, %s\n' "$doc" "${f##*.}" "$(md5sum <"$dir/cola/$doc.idx" | cut -c1-32)" \
      >>"$dir/cliente/ronda1.txt"
    rm -f "$dir/cola/$doc".* "$dir/cola/${doc}"_*.jpg
    rel_drop_small "$dir" "$pages" "$doc" $((10#${doc#M} + docs + 1)) >/dev/null
    : >"$dir/cliente/$doc.ronda2"
    : >"$dir/cola/$doc.YAo"
  done
}

# finished DIR: documents done (with MULTI_REUSE=1, in their second round).
finished() {
  local dir=$1 n=0 f doc
  [ "${MULTI_REUSE:-0}" = 1 ] || { rel_finished "$dir"; return; }
  for f in "$dir"/cliente/*.ronda2; do
    [ -e "$f" ] || continue
    doc=$(basename "$f" .ronda2)
    [ -e "$dir/cola/$doc.YA2" ] || [ -e "$dir/cola/$doc.YA3" ] && n=$((n + 1))
  done
  echo "$n"
}

# summary DIR: rel_summary, after the first round's lines with MULTI_REUSE=1.
summary() {
  [ "${MULTI_REUSE:-0}" = 1 ] && sed 's/^/1 /' "$1/cliente/ronda1.txt" | sort
  rel_summary "$1"
}

# client_pass DIR: the client's side of one pass.
client_pass() {
  rel_client_pass "$1"
  [ "${MULTI_REUSE:-0}" = 1 ] && reuse_pass "$1"
  return 0
}

# one_server NAME: one server alone over its own queue with the DOCS
# documents (and, with MULTI_REUSE=1, their names reused): the reference of
# the several-servers runs in $work/NAME.txt. Sets ONE_S (seconds).
one_server() {
  local one=$work/$1 t0
  rel_install "$one" "$engine"
  sed -i 's/^GS_OCRMAX.*/GS_OCRMAX 20\r/' "$one/app/ENTORNO.INI"
  rel_pg_point "$one"
  drop "$one"
  t0=$SECONDS
  rel_start_server "$one"; ONE=$REL_SERVER
  while [ $((SECONDS - t0)) -lt "$timeout" ]; do
    client_pass "$one"
    [ "$(finished "$one")" -ge "$docs" ] && break
    sleep 0.3
  done
  ONE_S=$((SECONDS - t0))
  [ "$(finished "$one")" -ge "$docs" ] ||
    { echo "  solo $(finished "$one") de $docs terminan con un servidor"; status=1; }
  PIDS[one]=$ONE; end_server one TERM; ONE=
  summary "$one" >"$work/$1.txt"
}

# handled_once [strict]: each document's page OCR and indexing ended on
# exactly one server ("sale de" in the trace logs), once per round; with
# "strict", each was also taken exactly once per stage and never taken over.
# Prints problems; DONE_TWICE gets the number of documents with a stage ended
# more often than that.
handled_once() {
  local mode=${1:-} bad=0 rounds=1
  [ "${MULTI_REUSE:-0}" = 1 ] && rounds=2
  DONE_TWICE=0
  cat "$work"/s*/temp/qorscan.log 2>/dev/null | tr -d '\r' | grep -a 'Reservas:Documento ' >"$work/reservas.txt"
  for f in "$work"/q/cliente/*.sub; do
    local doc pages_out index_out taken_p taken_i
    doc=$(basename "$f" .sub)
    pages_out=$(grep -ac "Documento $doc: sale de .YAp " "$work/reservas.txt")
    index_out=$(grep -acE "Documento $doc: sale de .YA[uv] " "$work/reservas.txt")
    if [ "$pages_out" != "$rounds" ] || [ "$index_out" != "$rounds" ]; then
      echo "  $doc: OCR de páginas terminado $pages_out veces, indexación $index_out veces"; bad=1
      [ "$pages_out" -gt "$rounds" ] || [ "$index_out" -gt "$rounds" ] && DONE_TWICE=$((DONE_TWICE + 1))
    fi
    if [ "$mode" = strict ]; then
      taken_p=$(grep -ac "Documento $doc: reservado por este servidor (.YAo)" "$work/reservas.txt")
      taken_i=$(grep -ac "Documento $doc: reservado por este servidor (.YAu)" "$work/reservas.txt")
      if [ "$taken_p" != "$rounds" ] || [ "$taken_i" != "$rounds" ]; then
        echo "  $doc: tomado $taken_p veces para el OCR de páginas y $taken_i para la indexación"; bad=1
      fi
    fi
  done
  return $bad
}

# The epoch second of a trace line (YYYYMMDD|HHMMSS|...).
line_time() { date -d "${1:0:8} ${1:9:2}:${1:11:2}:${1:13:2}" +%s; }

# run_servers MODE: the shared queue with DOCS documents over nserv servers.
# MODE 0: as they come; 1: one server killed (SIGKILL) in its page batch and
# another while it indexes, both started again a few seconds later; stop: one
# server stopped (SIGSTOP) while its engine reads its page batch, for twice
# the lease, then let go on (SIGCONT): STOPPED gets its number, STOPPED_PID
# its pid, STOP_AT the epoch second of the stop. With MULTI_REUSE=1 the
# client reuses the names (reuse_pass). Sets ELAPSED. 0 when all finished.
# A document that server $2 (folder $1) is indexing now: its areas are with
# its engine and its state file still says .YAv (area files of a document
# already answered may linger a moment). Nothing, and false, when none.
indexing_now() {
  local f base
  for f in $(ls "$1/ocr/" "$1/ocr/${2}_QORSCAN/" 2>/dev/null | grep '_AREA\.'); do
    base=${f%%_AREA*}
    if [ -e "$work/q/cola/$base.YAv" ]; then echo "$base"; return 0; fi
  done
  return 1
}

run_servers() {
  local mode=$1 k t0 killed_pages= killed_index= restart_at=() shown=0 cont_at= looked=0
  STOPPED= STOPPED_PID= STOP_AT=
  new_queue
  for k in $(seq 1 "$nserv"); do install "$k" 1; done
  drop "$work/q"
  t0=$SECONDS
  # With kills or a stop, the engines take their time over each image, so
  # that a page batch and an indexing are there to be caught however fast the
  # servers are.
  if [ "$mode" != 0 ]; then export REL_STANDIN_DELAY=0.2; else unset REL_STANDIN_DELAY; fi
  for k in $(seq 1 "$nserv"); do start "$k"; done
  while [ $((SECONDS - t0)) -lt "$timeout" ]; do
    client_pass "$work/q"
    # A stopped server stays stopped for its whole time, whatever the others do.
    [ "$(finished "$work/q")" -ge "$docs" ] && [ -z "$cont_at" ] && break
    # The administrator's view while the servers work: who has what.
    if [ "$shown" = 0 ] && ls "$work/q/cola/" | grep -q '\.YAp$'; then
      TEMP=$work/s1/temp "$work/s1/app/qorscan-probe" --cola >"$work/cola-$mode.txt" 2>&1; shown=1
    fi
    if [ "$mode" = 1 ]; then
      for k in $(seq 1 "$nserv"); do
        local dir=$work/s$k
        [ -n "${PIDS[$k]:-}" ] || continue
        if [ -z "$killed_pages" ] && ls "$dir/ocr/${k}_QORSCAN/" 2>/dev/null | grep -qv '_AREA'; then
          killed_pages=$k
        elif [ -z "$killed_index" ] && [ "$k" != "$killed_pages" ] &&
             indexing_now "$dir" "$k" >/dev/null; then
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
    if [ "$mode" = stop ]; then
      if [ -z "$STOPPED" ]; then
        for k in $(seq 1 "$nserv"); do
          if ls "$work/s$k/ocr/${k}_QORSCAN/" 2>/dev/null | grep -qv '_AREA'; then
            STOPPED=$k STOPPED_PID=${PIDS[$k]} STOP_AT=$(date +%s)
            kill -STOP "$STOPPED_PID"
            cont_at=$((SECONDS + 2 * ${lease:-60}))
            rel_say "servidor $k detenido (SIGSTOP) durante $((2 * ${lease:-60})) s con su lote de páginas en el motor"
            break
          fi
        done
      elif [ -n "$cont_at" ]; then
        # Past three quarters of the lease, the view marks the stopped server.
        if [ "$looked" = 0 ] && [ $(($(date +%s) - STOP_AT)) -ge $((${lease:-60} * 3 / 4)) ]; then
          TEMP=$work/s1/temp "$work/s1/app/qorscan-probe" --cola >"$work/cola-parado.txt" 2>&1; looked=1
        fi
        if [ "$SECONDS" -ge "$cont_at" ]; then
          kill -CONT "$STOPPED_PID"; cont_at=
          rel_say "servidor $STOPPED sigue (SIGCONT)"
        fi
      fi
    fi
    sleep 0.1
  done
  ELAPSED=$((SECONDS - t0))
  [ -n "$cont_at" ] && kill -CONT "$STOPPED_PID"
  # A killed server that the run outpaced starts again all the same: it
  # clears what it left in its OCR work folder.
  for k in "${!restart_at[@]}"; do start "$k"; done
  # The servers go on until the OCR work folders are cleared of what the
  # killed or stopped ones left (they clear it at their restart or return).
  local w=0
  while [ -n "$(leftovers)" ] && [ $w -lt 300 ]; do sleep 0.2; w=$((w + 1)); done
  for k in "${!PIDS[@]}"; do
    kill -0 "${PIDS[$k]}" 2>/dev/null || { echo "  el servidor $k ha terminado durante la prueba"; status=1; }
  done
  stop_all
  if [ "$mode" = 1 ]; then
    [ -n "$killed_pages" ] || { echo "  ningún servidor tenía un lote de páginas que matar"; status=1; }
    [ -n "$killed_index" ] || { echo "  ningún servidor indexaba cuando se quería matar"; status=1; }
  fi
  if [ "$mode" = stop ] && [ -z "$STOPPED" ]; then
    echo "  ningún servidor tenía un lote de páginas cuando se le quería detener"; status=1
  fi
  [ "$(finished "$work/q")" -ge "$docs" ]
}
