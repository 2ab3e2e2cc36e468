#!/usr/bin/env bash
# Load: DOCS documents of one to three pages dropped at once, with the
# stand-in engine (texts from fixtures). Every document must reach .YA2 or
# .YA3. Prints the time and the server's resident memory when the first
# document is finished against the end.
#   load.sh WORK_FOLDER DOCS [TIMEOUT_S]
source "$(dirname "$0")/lib.sh"
work=$1 docs=$2 timeout=${3:-1800}
dir=$work/inst
mkdir -p "$work"
rel_install "$dir" "$REL_HERE/standin-engine.sh $REL_HERE/fixtures"
sed -i 's/^GS_OCRMAX.*/GS_OCRMAX 20\r/' "$dir/app/ENTORNO.INI"

pages=$work/pages
rel_small_pages "$pages"

rel_say "Carga: $docs documentos de 1 a 3 páginas a la vez (motor sustituto)"
total_pages=0
for i in $(seq 1 "$docs"); do
  n=$(rel_drop_small "$dir" "$pages" "$(printf 'L%04d' "$i")" "$i")
  total_pages=$((total_pages + n))
done
for i in $(seq 1 "$docs"); do : >"$dir/cola/$(printf 'L%04d' "$i").YAo"; done

t0=$SECONDS
rel_start_server "$dir"
rss_start=0 rss_peak=0
while [ $((SECONDS - t0)) -lt "$timeout" ]; do
  rel_client_pass "$dir"
  done_n=$(rel_finished "$dir")
  rss=$(rel_rss "$REL_SERVER")
  [ "$rss_start" = 0 ] && [ "$done_n" -ge 1 ] && rss_start=$rss
  [ "$rss" -gt "$rss_peak" ] && rss_peak=$rss
  [ "$done_n" -ge "$docs" ] && break
  kill -0 "$REL_SERVER" 2>/dev/null || break
  sleep 0.5
done
elapsed=$((SECONDS - t0))
rss_end=$(rel_rss "$REL_SERVER")
alive=1; kill -0 "$REL_SERVER" 2>/dev/null || alive=0
rel_stop_server
rel_kill_engines "$dir"

status=0
finished=$(rel_finished "$dir")
[ "$alive" = 1 ] || { echo "El servidor ha terminado durante la carga"; status=1; }
[ "$finished" -ge "$docs" ] || { echo "Solo $finished de $docs documentos han terminado"; status=1; }
rel_check_intact "$dir" || status=1
errors=$(grep -ac 'Error_' "$dir/temp/qorscan.log" 2>/dev/null || true)
echo "CIFRAS carga: $finished de $docs documentos ($total_pages páginas) en $elapsed s;" \
     "memoria del servidor: $rss_start kB al primer documento, $rss_end kB al final (máximo $rss_peak kB," \
     "crecimiento $((rss_end - rss_start)) kB); líneas de error en la traza: ${errors:-0}"
exit $status
