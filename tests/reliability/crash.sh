#!/usr/bin/env bash
# Crashes: the full pipeline on DOCS documents with the real engine, once
# without kills (the reference) and once with the server killed (SIGKILL) at
# random moments and restarted, and the engine killed likewise. In the end
# every document must be in .YA2 or .YA3 with the same index file as in the
# reference, no page image lost, no index file cut or empty, the hot folder
# empty.
#   crash.sh WORK_FOLDER DOCS SERVER_KILLS ENGINE_KILLS [TIMEOUT_S]
source "$(dirname "$0")/lib.sh"
work=$1 docs=$2 server_kills=$3 engine_kills=$4 timeout=${5:-900}
mkdir -p "$work"
pages=$REL_BUILD/reliability-pages
rel_render_pages "$pages" || rel_fail "no se han podido dibujar las páginas"
RANDOM=${REL_SEED:-$$}

# drop_docs FOLDER FIRST LAST
drop_docs() {
  local i
  for i in $(seq "$2" "$3"); do rel_drop "$1" "$pages" "$(printf 'DOC%03d' "$i")" $(( (i - 1) % 5 )); done
}

rel_say "Ejecución de referencia ($docs documentos, sin caídas)"
ref=$work/ref
rel_install "$ref"
drop_docs "$ref" 1 "$docs"
t0=$SECONDS
rel_start_server "$ref"
rel_wait "$ref" "$docs" "$timeout" || { rel_stop_server; tail -20 "$ref/temp/qorscan.log"; rel_fail "la referencia no ha terminado"; }
rel_stop_server
rel_kill_engines "$ref"
ref_time=$((SECONDS - t0))
rel_summary "$ref" >"$work/ref.sum"

rel_say "Ejecución con caídas ($server_kills del servidor, $engine_kills del motor)"
run=$work/kill
rel_install "$run"
# The last document is dropped only once every kill is done, so that the work
# cannot end before them, however fast the machine is.
drop_docs "$run" 1 $((docs - 1))
held_back=1
t0=$SECONDS
rel_start_server "$run"
sk=0 ek=0 orphans=0
next_kill() { echo "$(( RANDOM % 1000 + 200 ))"; }
gone=0
while [ $((SECONDS - t0)) -lt "$timeout" ]; do
  # A server that ended by itself (not by a kill of this script) is said with
  # its exit status and started again, as its service manager would.
  if ! kill -0 "$REL_SERVER" 2>/dev/null; then
    wait "$REL_SERVER" 2>/dev/null
    echo "El servidor ha terminado solo (estado $?); se arranca de nuevo"
    gone=$((gone + 1))
    rel_start_server "$run"
  fi
  rel_client_pass "$run"
  [ "$(rel_finished "$run")" -ge "$docs" ] && break
  # Pause of 0.2 to 1.2 s (the pipeline takes seconds), then a kill of the
  # server or of the engine.
  ms=$(next_kill)
  sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
  rel_client_pass "$run"
  [ "$(rel_finished "$run")" -ge "$docs" ] && break
  left_s=$((server_kills - sk)) left_e=$((engine_kills - ek))
  if [ $((left_s + left_e)) -le 0 ]; then
    [ "$held_back" = 1 ] && { drop_docs "$run" "$docs" "$docs"; held_back=0; }
    continue
  fi
  if [ "$left_s" -gt 0 ] && { [ "$left_e" -le 0 ] || [ $((RANDOM % (left_s + left_e))) -lt "$left_s" ]; }; then
    rel_is_our_server "$REL_SERVER" && kill -KILL "$REL_SERVER" 2>/dev/null && sk=$((sk + 1))
    wait "$REL_SERVER" 2>/dev/null
    # The engine of a killed server must end by itself (the restarted server
    # starts its own); it notices within a second but may first finish the
    # page it reads, which takes long on a loaded machine. Those still there
    # after a generous bound count as survivors and are ended.
    # Each look at the engines keeps what it saw, so that a late engine is
    # shown as it was seen, even when it ends just after the bound.
    engines_gone() {
      local p seen=""
      for p in $(rel_engine_pids "$run"); do
        seen+="$p $(tr '\0' ' ' 2>/dev/null <"/proc/$p/cmdline")$(grep -E '^(State|PPid):' "/proc/$p/status" 2>/dev/null | tr '\n\t' '  ')"$'\n'
      done
      printf '%s' "$seen" >"$work/engines-seen"
      [ -z "$seen" ]
    }
    rel_wait_until "$REL_ENGINE_END_WAIT" "el fin del motor de un servidor caído" engines_gone ||
      sed 's/^/  visto: /' "$work/engines-seen"
    n=$(rel_engine_pids "$run" | wc -l)
    orphans=$((orphans + n))
    rel_kill_engines "$run"
    rel_start_server "$run"
  else
    pids=$(rel_engine_pids "$run")
    if [ -n "$pids" ]; then
      for p in $pids; do kill -KILL "$p" 2>/dev/null; done
      ek=$((ek + 1))
    fi
  fi
done
rel_wait "$run" "$docs" "$timeout"
rel_stop_server
kill_time=$((SECONDS - t0))
rel_kill_engines "$run"
rel_summary "$run" >"$work/kill.sum"

status=0
finished=$(rel_finished "$run")
if ! diff "$work/ref.sum" "$work/kill.sum" >"$work/diff.txt"; then
  echo "Diferencias con la referencia:"; cat "$work/diff.txt"; status=1
fi
if grep -qv ' YA[23],' "$work/kill.sum"; then echo "Documentos sin terminar:"; grep -v ' YA[23],' "$work/kill.sum"; status=1; fi
grep -v ' YA[23],' "$work/ref.sum" && { echo "La referencia tiene documentos sin terminar"; status=1; }
rel_check_intact "$run" || status=1
[ "$sk" -ge "$server_kills" ] || { echo "Solo $sk caídas del servidor de $server_kills (el trabajo terminó antes)"; status=1; }
[ "$ek" -ge "$engine_kills" ] || { echo "Solo $ek caídas del motor de $engine_kills (el trabajo terminó antes)"; status=1; }
[ "$orphans" = 0 ] || { echo "$orphans motores han sobrevivido a su servidor"; status=1; }
errors=$(grep -ac 'Error_' "$run/temp/qorscan.log" 2>/dev/null || true)
echo "CIFRAS caidas: servidor $sk, motor $ek; documentos comprobados $finished de $docs;" \
     "iguales a la referencia: $(comm -12 "$work/ref.sum" "$work/kill.sum" | wc -l);" \
     "motores supervivientes de un servidor caído: $orphans; servidores terminados solos: $gone; líneas de error en la traza: ${errors:-0};" \
     "tiempo referencia ${ref_time} s, con caídas ${kill_time} s"
exit $status
