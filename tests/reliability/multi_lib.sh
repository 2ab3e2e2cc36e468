# Shared pieces of the several-servers scripts (multiserver.sh and
# multiserver_bench.sh): the database (the test command's PostgreSQL in a
# schema of the run's own, else one started for the run), installations of
# servers over one shared work queue, starting and ending them, and one run
# of DOCS documents over `nserv` servers. Sourced after lib.sh with `work`,
# `docs`, `nserv`, `timeout` and `status` set.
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
  cp "$REL_BUILD/qorscan-probe" "$dir/app/"
}

start() {  # start K: server K, its pid in PIDS[K]
  local dir=$work/s$1
  if [ -n "${MULTI_CPUS[$1]:-}" ]; then
    env -u DISPLAY TEMP="$dir/temp" taskset -c "${MULTI_CPUS[$1]}" "$dir/app/qorscan" ALL \
      >>"$dir/temp/servidor.out" 2>&1 &
    REL_SERVER=$!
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
  # With kills, the engines take their time over each image, so that a page
  # batch and an indexing are there to be caught however fast the servers are.
  if [ "$kills" = 1 ]; then export REL_STANDIN_DELAY=0.2; else unset REL_STANDIN_DELAY; fi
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
  # A killed server that the run outpaced starts again all the same: it
  # clears what it left in its OCR work folder.
  for k in "${!restart_at[@]}"; do start "$k"; done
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

