#!/usr/bin/env bash
# Stuck peers and hostile names, on a running server with the real engine:
#  - a PDF of 500 pages (FINE_END 20): given up with a Spanish text and a
#    trace line, the cycle goes on and a document dropped after it finishes;
#  - a JPEG whose header declares 40000 x 40000 pixels: unreadable at once;
#  - a document named "v*" while "v1" and "v2" wait: each keeps its own
#    values; one whose page is named like a pattern ("w?_1.jpg") is read as
#    named;
#  - an index file of 400,000 comment lines: every trace line about it names it;
#  - a document name with a line feed, ESC and BEL: no forged line, no raw
#    control byte in the log;
#  - PGPASSWORD and PGPASSFILE in ENTORNO.INI, TCP_PASS "cola" with TEST 1:
#    neither password in the log or the engine's environment, queue paths
#    written as they are;
#  - SIGTERM while a child (an ImageMagick run) hangs: the server and the
#    child's group end within a few seconds.
# Then, where scripts/pg-test-server.sh can start a PostgreSQL server of the
# test's own, a central database that stops answering in the middle of a
# session (a loopback proxy that stops forwarding) and one that takes the
# connection and never answers: page OCR goes on, SIGTERM works, documents
# finish once it answers again.
#   stalls.sh WORK_FOLDER
source "$(dirname "$0")/lib.sh"
work=$1
mkdir -p "$work"
pages=$REL_BUILD/reliability-pages
rel_render_pages "$pages" || rel_fail "no se han podido dibujar las páginas"
status=0 tried=0 passed=0
check() {  # check NAME CONDITION_STATUS [WHY]
  tried=$((tried + 1))
  if [ "$2" = 0 ]; then passed=$((passed + 1)); echo "  $1: bien"; else echo "  $1: MAL ${3:-}"; status=1; fi
}
log_utf8() { iconv -f WINDOWS-1252 -t UTF-8 <"$1/temp/qorscan.log" 2>/dev/null; }
set_key() { printf '%-10s%s\r\n' "$2" "$3" >>"$1/app/ENTORNO.INI"; }
# drop_page DIR DOC PAGE_FILE SOURCE [EXTRA_LINES...]: one document of one page.
drop_page() {
  local dir=$1 doc=$2 page=$3 src=$4; shift 4
  cp "$src" "$dir/cola/$page"
  { printf '>%s\r\n$DPI=300\r\nIDOCU=FAC\r\n' "$page"; for l in "$@"; do printf '%s\r\n' "$l"; done; } >"$dir/cola/$doc.idx"
  echo A46123456_1 >"$dir/cliente/$doc.sub"
  : >"$dir/cola/$doc.YAo"
}
ended() { (cd "$1/cola" && ls -- "$2".YA[23] >/dev/null 2>&1); }
wait_ended() {  # wait_ended DIR SECONDS DOC...: plays the client until all end
  local dir=$1 secs=$2 t=$SECONDS d all; shift 2
  while [ $((SECONDS - t)) -lt "$secs" ]; do
    rel_client_pass "$dir"; all=1
    for d in "$@"; do ended "$dir" "$d" || all=0; done
    [ "$all" = 1 ] && return 0
    sleep 0.3
  done
  return 1
}

rel_say "Clientes y nombres hostiles, motor real"
d=$work/names
rel_install "$d"
# Two engine workers: the 500 pages take them longer than the age limit.
sed -i "s/^TEST .*/TEST      1\r/; s/^FINE_END .*/FINE_END  20\r/; s|^GS_OCRF .*|GS_OCRF   $d/app/qorscan-ocr --threads 2\r|" \
  "$d/app/ENTORNO.INI"
set_key "$d" PGPASSWORD "Pg5ecreto-rel"
set_key "$d" PGPASSFILE "/srv/pgpass-rel"
set_key "$d" TCP_PASS "cola"
q=$d/cola
# 500 pages of text as one PDF page file.
python3 - "$q/largo_1.pdf" <<'PY'
import sys
pages = 500
objs = ["<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % (4 + 2 * i) for i in range(pages)), pages),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
for i in range(pages):
    text = "BT /F1 14 Tf 72 760 Td (Pagina %d de un documento muy largo) Tj ET" % (i + 1)
    objs.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (5 + 2 * i))
    objs.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text))
out, offs = "%PDF-1.4\n", []
for n, o in enumerate(objs):
    offs.append(len(out))
    out += "%d 0 obj\n%s\nendobj\n" % (n + 1, o)
x = len(out)
out += "xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1) + "".join("%010d 00000 n \n" % o for o in offs)
out += "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)
open(sys.argv[1], "w").write(out)
PY
idx_pdf() { printf '>largo_1.pdf\r\n$DPI=300\r\nIDOCU=FAC\r\n' >"$q/largo.idx"; echo A46123456_1 >"$d/cliente/largo.sub"; : >"$q/largo.YAo"; }
idx_pdf
# A JPEG whose frame header says 40000 x 40000.
convert -size 200x100 xc:white -quality 80 "$work/small.jpg"
perl -e 'local $/; $_ = <STDIN>; s/\xff([\xc0-\xc2])(..)(.)..../"\xff$1$2$3\x9c\x40\x9c\x40"/se; print' \
  <"$work/small.jpg" >"$work/enorme.jpg"
drop_page "$d" enorme enorme_1.jpg "$work/enorme.jpg"
# "v*" while "v1" and "v2" wait; "w?" has a page named like a pattern.
rel_drop "$d" "$pages" v1 0
rel_drop "$d" "$pages" v2 3
drop_page "$d" 'v*' vstar_1.jpg "$pages/levante_1.jpg"
drop_page "$d" 'w?' 'w?_1.jpg' "$pages/levante_1.jpg"
# 400,000 comment lines.
{ printf '>comentarios_1.jpg\r\n$DPI=300\r\nIDOCU=FAC\r\n'; perl -e 'print "# comentario\r\n" x 400000'; } >"$q/comentarios.idx"
cp "$pages/levante_1.jpg" "$q/comentarios_1.jpg"; echo A46123456_1 >"$d/cliente/comentarios.sub"; : >"$q/comentarios.YAo"
# A name that would forge a trace line of its own and reach a terminal raw.
# Its index file lacks IDOCU, which the trace log reports with its name.
forged=$'f\n20991231|235959|Error_Main:FORGED LINE\e[2J\a'
cp "$pages/levante_1.jpg" "$q/forged_1.jpg"
printf '>forged_1.jpg\r\n$DPI=300\r\n' >"$q/$forged.idx"; echo A46123456_1 >"$d/cliente/$forged.sub"; : >"$q/$forged.YAo"

(cd "$d" && rel_start_server "$d" && echo "$REL_SERVER" >"$d/cliente/server.pid")
REL_SERVER=$(cat "$d/cliente/server.pid")
t0=$SECONDS
wait_ended "$d" 240 v1 v2 'v*' 'w?'
t=$SECONDS
while [ $((SECONDS - t)) -lt 120 ] && [ ! -s "$q/enorme.TXT" ]; do rel_client_pass "$d"; sleep 0.3; done
# The engine's environment, seen while it runs (it is started again at its age).
engine_env=""
for i in $(seq 1 100); do
  for p in $(rel_engine_pids "$d"); do engine_env+=$(tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null); done
  [ -n "$engine_env" ] && break; sleep 0.3
done
# The PDF's text is assembled once the engine gives it up (it waits in .YAu
# after: its pages cannot be cut).
t=$SECONDS
while [ $((SECONDS - t)) -lt 300 ] && [ ! -s "$q/largo.TXT" ]; do rel_client_pass "$d"; sleep 0.3; done
t_largo=$((SECONDS - t0))
cp "$pages/montseny_1.jpg" "$q/despues_1.jpg"
printf '>despues_1.jpg\r\n$DPI=300\r\nIDOCU=FAC\r\n' >"$q/despues.idx"; echo B08765432_1 >"$d/cliente/despues.sub"
t1=$SECONDS; : >"$q/despues.YAo"
wait_ended "$d" 180 despues
t_despues=$((SECONDS - t1))
play_for() { local t=$SECONDS; while [ $((SECONDS - t)) -lt "$2" ]; do rel_client_pass "$1"; sleep 0.3; done; }
play_for "$d" 3
log=$(log_utf8 "$d")

grep -q "no se pudo leer la imagen largo_OCR.pdf (no se ha podido leer dentro del tiempo límite del motor" \
  <(iconv -f WINDOWS-1252 -t UTF-8 "$q/largo.TXT" 2>/dev/null) &&
  grep -q "Error_PBL_F1460_MOTOR_TERMINADO:La imagen largo_OCR.pdf" <<<"$log"
check "PDF de 500 páginas: su texto dice que no se leyó (${t_largo} s)" $?
ended "$d" despues; check "el documento de después del PDF termina (${t_despues} s)" $?
grep -q "no es una imagen legible" "$q/enorme.TXT" 2>/dev/null; check "imagen de 40000 x 40000 píxeles" $?
ok=0
for v in v1 v2; do
  grep -q '^NUMFAC=.' "$q/$v.idx" && grep -q '^TOTAL=.' "$q/$v.idx" || { ok=1; echo "    $v sin sus valores"; }
done
ended "$d" 'v*' || ok=1
check "documento «v*» entre v1 y v2" $ok
grep -q '^NUMFAC=.' "$q/w?.idx"; check "página con nombre de patrón «w?_1.jpg», leída como tal" $?
ok=0
while IFS= read -r line; do [[ "$line" == *comentarios* ]] || { ok=1; echo "    $line"; }; done < <(grep -a "Desbordamiento" <<<"$log")
grep -q "Desbordamiento" <<<"$log" || grep -q comentarios <<<"$log" || ok=1
check "índice de 400.000 comentarios: cada línea lo nombra" $ok
! grep -aq '^20991231|235959|' "$d/temp/qorscan.log" && ! grep -aqP '[\x1b\x07]' "$d/temp/qorscan.log" &&
  grep -aqF 'f\n20991231|235959|Error_Main:FORGED LINE\x1B[2J\x07' "$d/temp/qorscan.log"
check "nombre con salto de línea, ESC y BEL" $?
! grep -rqF -e "Pg5ecreto-rel" -e "pgpass-rel" "$d/temp" "$d/bd" 2>/dev/null && grep -q "$d/cola/" <<<"$log" &&
  [ -n "$engine_env" ] && ! grep -q -e '^PGPASSWORD=' -e '^PGPASSFILE=' <<<"$engine_env"
check "PGPASSWORD, PGPASSFILE y TCP_PASS «cola»" $?

# SIGTERM while an ImageMagick run hangs: the separator made afresh for a
# page of a new resolution, by a convert that never ends (in the program
# folder, where the server looks first).
cat >"$d/app/convert" <<EOF
#!/bin/sh
case "\$*" in *FINAREA_v_200*) echo \$\$ >"$d/cliente/colgado.pid"; sleep 300 & echo \$! >"$d/cliente/nieto.pid"; wait; exit 1 ;; esac
exec /usr/bin/convert "\$@"
EOF
chmod +x "$d/app/convert"
convert "$pages/levante_1.jpg" -units PixelsPerInch -density 200 "$work/colgado.jpg"
drop_page "$d" colgado colgado_1.jpg "$work/colgado.jpg"
t=$SECONDS
while [ $((SECONDS - t)) -lt 180 ] && [ ! -s "$d/cliente/nieto.pid" ]; do rel_client_pass "$d"; sleep 0.3; done
t_stop=-1
if [ -s "$d/cliente/nieto.pid" ]; then
  kill -TERM "$REL_SERVER"; t=$SECONDS
  for i in $(seq 1 300); do kill -0 "$REL_SERVER" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$REL_SERVER" 2>/dev/null || t_stop=$((SECONDS - t))
fi
nieto=$(cat "$d/cliente/nieto.pid" 2>/dev/null)
[ "$t_stop" -ge 0 ] && [ "$t_stop" -le 10 ] && [ -n "$nieto" ] && ! kill -0 "$nieto" 2>/dev/null
check "SIGTERM con un proceso hijo colgado (el servidor termina en ${t_stop} s)" $?
rel_stop_server; rel_kill_engines "$d"
[ -n "${nieto:-}" ] && kill -KILL "$nieto" 2>/dev/null

# The central PostgreSQL that stops answering.
pg_tool=$REL_ROOT/scripts/pg-test-server.sh
if pg_env=$(TMPDIR=$work "$pg_tool" start 2>"$work/pg-start.err"); then
  eval "$pg_env"
  for f in data/sql/schema.sql scripts/demo/central.sql; do
    PGPASSWORD=$QORSCAN_PG_PASS psql -q -X -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$QORSCAN_PG_PORT" \
      -U "$QORSCAN_PG_USER" -d "$QORSCAN_PG_DB" -f "$REL_ROOT/$f" >/dev/null
  done
  proxy_pids=()
  # pg_install DIR PORT: an installation with the stand-in engine on that port.
  pg_install() {
    rel_install "$1" "$REL_HERE/standin-engine.sh $REL_HERE/fixtures"
    sed -i "s|^TCP_SERV .*|TCP_SERV  127.0.0.1\r|" "$1/app/ENTORNO.INI"
    set_key "$1" TCP_PORT "$2"; set_key "$1" TCP_USU "$QORSCAN_PG_USER"; set_key "$1" TCP_PASS "$QORSCAN_PG_PASS"
    set_key "$1" PGDATABASE "$QORSCAN_PG_DB"
  }
  start_proxy() {  # start_proxy PORT_FILE TARGET: its pid in proxy_pid
    rm -f "$1"  # a port file of an earlier run would name a port nobody listens on
    python3 "$REL_HERE/stall-proxy.py" "$1" "$2" & proxy_pid=$!; proxy_pids+=("$proxy_pid")
    for i in $(seq 1 100); do [ -s "$1" ] && break; sleep 0.1; done
  }
  reaches_ya1() {  # reaches_ya1 DIR DOC SECONDS: seconds until .YA1, or -1
    local t=$SECONDS
    while [ $((SECONDS - t)) -lt "$3" ]; do
      [ -e "$1/cola/$2.YA1" ] || [ -e "$1/cola/$2.YAu" ] || ended "$1" "$2" && { echo $((SECONDS - t)); return; }
      sleep 0.2
    done
    echo -1
  }

  rel_say "PostgreSQL que deja de contestar a mitad de sesión (un proxy que deja de pasar datos)"
  d=$work/pgstall
  start_proxy "$work/proxy.port" "$QORSCAN_PG_PORT"
  stall_proxy=$proxy_pid
  pg_install "$d" "$(cat "$work/proxy.port")"
  rel_drop "$d" "$pages" P0 0
  rel_start_server "$d"
  wait_ended "$d" 90 P0 || echo "    P0 no termina con la base de datos contestando"
  kill -USR1 "$stall_proxy"
  rel_drop "$d" "$pages" P1 0; rel_drop "$d" "$pages" P2 3
  t=$SECONDS
  while [ $((SECONDS - t)) -lt 60 ] && [ ! -e "$d/cola/P1.YAu" ] && [ ! -e "$d/cola/P2.YAu" ]; do rel_client_pass "$d"; sleep 0.3; done
  play_for "$d" 2
  # A new document meanwhile: its page OCR does not wait for the database.
  rel_drop "$d" "$pages" N1 1
  t_n1=$(reaches_ya1 "$d" N1 120)
  [ "$t_n1" -ge 0 ]; check "lectura de páginas con la base de datos callada (N1 en ${t_n1} s)" $?
  # SIGTERM while the server may be waiting for the database.
  kill -TERM "$REL_SERVER"; t=$SECONDS
  for i in $(seq 1 300); do kill -0 "$REL_SERVER" 2>/dev/null || break; sleep 0.1; done
  t_stop=-1; kill -0 "$REL_SERVER" 2>/dev/null || t_stop=$((SECONDS - t))
  [ "$t_stop" -ge 0 ] && [ "$t_stop" -le 10 ]; check "SIGTERM con la base de datos callada (${t_stop} s)" $?
  rel_stop_server; rel_kill_engines "$d"
  # The proxy forwards again: the documents finish with their supplier's data.
  kill -USR2 "$stall_proxy"
  rel_start_server "$d"
  ok=0; wait_ended "$d" 120 P1 P2 N1 || ok=1
  for doc in P1 P2; do grep -q '^EMI_RSOCIAL=' "$d/cola/$doc.idx" || ok=1; done
  check "los documentos terminan con sus datos cuando la base vuelve a contestar" $ok
  grep -q "Se ha perdido la conexión con la base de datos central" <<<"$(log_utf8 "$d")"
check "el registro dice que se perdió la conexión con la base" $?
  rel_stop_server; rel_kill_engines "$d"

  rel_say "Servidor que acepta la conexión y nunca contesta"
  d=$work/pgsilent
  start_proxy "$work/silent.port" silent
  pg_install "$d" "$(cat "$work/silent.port")"
  for i in 1 2 3 4 5; do rel_drop "$d" "$pages" "S$i" 0; done
  rel_start_server "$d"
  t=$SECONDS
  # They wait for the database, for their template or their supplier's data.
while [ $((SECONDS - t)) -lt 120 ] && [ "$(ls "$d/cola/"S*.YA[uv] 2>/dev/null | wc -l)" -lt 5 ]; do rel_client_pass "$d"; sleep 0.3; done
  play_for "$d" 6
  rel_drop "$d" "$pages" S6 1
  t_s6=$(reaches_ya1 "$d" S6 120)
  [ "$t_s6" -ge 0 ] && [ "$t_s6" -le 15 ]
  check "cinco documentos esperan a un servidor mudo; uno nuevo llega a .YA1 en ${t_s6} s" $?
  rel_stop_server; rel_kill_engines "$d"
  for p in "${proxy_pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  "$pg_tool" stop
else
  echo "  (sin PostgreSQL propio: $(head -1 "$work/pg-start.err"); la base callada no se prueba aquí)"
fi

echo "CIFRAS atascos y nombres hostiles: $passed superados de $tried"
exit $status
