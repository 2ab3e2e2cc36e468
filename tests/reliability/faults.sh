#!/usr/bin/env bash
# Faults: a full disk (the OCR folder on a small tmpfs), a read-only
# work-queue folder (a read-only bind mount), an index file locked by another
# process, a supplier template that disappears between two loads, and a
# central database that goes away and comes back. In each the server must
# keep running, report the fault in the trace log and finish the documents
# once the fault is gone. Runs in a private mount namespace when it can
# (root with unshare); otherwise the two mount faults are left out.
#   faults.sh WORK_FOLDER
if [ -z "${REL_IN_NAMESPACE:-}" ] && [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  REL_IN_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
work=$1
mkdir -p "$work"
pages=$work/pages
mkdir -p "$pages"
for s in 0 1; do
  [ -s "$pages/s${s}.jpg" ] || convert -size 413x585 xc:white -units PixelsPerInch -density 50 \
    -fill black -pointsize 12 -annotate +40+60 "Proveedor $s" -quality 80 "$pages/s${s}.jpg"
done
# A page big enough not to fit the small disk.
[ -s "$pages/big.jpg" ] || convert -size 1240x1754 plasma:fractal -units PixelsPerInch -density 150 -quality 95 "$pages/big.jpg"

survived=0 tried=0 status=0
# drop DIR DOC PAGE: a one-page document of the first supplier.
drop() {
  cp "$3" "$1/cola/$2_1.jpg"
  printf '>%s_1.jpg\r\n$DPI=50\r\nIDOCU=FAC\r\n' "$2" >"$1/cola/$2.idx"
  echo A46123456_1 >"$1/cliente/$2.sub"; echo 1 >"$1/cliente/$2.pages"
  : >"$1/cola/$2.YAo"
}
# play DIR SECONDS: the client for a while.
play() {
  local t=$SECONDS
  while [ $((SECONDS - t)) -lt "$2" ]; do rel_client_pass "$1"; sleep 0.3; done
}
# in_trace DIR WORD: the trace log names the fault.
in_trace() { iconv -f WINDOWS-1252 -t UTF-8 2>/dev/null <"$1/temp/qorscan.log" | grep -q -- "$2"; }
# play_until DIR WORD: the client while the fault lasts, until the trace log
# names it (on a loaded machine the server may take long to meet the fault).
play_until() {
  local t=$SECONDS
  until in_trace "$1" "$2"; do
    [ $((SECONDS - t)) -ge "$REL_FAULT_WAIT" ] && { echo "  no ha llegado en $REL_FAULT_WAIT s: «$2» en la traza"; return 1; }
    rel_client_pass "$1"; sleep 0.3
  done
}
REL_FAULT_WAIT=${REL_FAULT_WAIT:-120}
# finish NAME DIR COUNT WORD: after the fault is gone, the documents must
# finish with the server alive and the fault in the trace log (WORD).
finish() {
  local name=$1 dir=$2 count=$3 word=$4 check=${5:-} ok=1 why=""
  rel_wait "$dir" "$count" 300 || { ok=0; why="no terminan"; }
  kill -0 "$REL_SERVER" 2>/dev/null || { ok=0; why="$why servidor caído"; }
  rel_stop_server; rel_kill_engines "$dir"
  local reported=no
  [ -z "$word" ] || in_trace "$dir" "$word" && reported=sí
  [ -n "$word" ] && [ "$reported" = no ] && { ok=0; why="$why sin mensaje"; }
  rel_check_intact "$dir" || { ok=0; why="$why archivos dañados"; }
  if [ -n "$check" ] && ! "$check" "$dir"; then ok=0; why="$why datos incompletos"; fi
  tried=$((tried + 1))
  if [ "$ok" = 1 ]; then survived=$((survived + 1)); echo "  $name: superado (mensaje en la traza: $reported)"
  else echo "  $name: FALLO ($why)"; status=1; fi
}
new() {
  rel_install "$1" "$REL_HERE/standin-engine.sh $REL_HERE/fixtures"
}

if [ -n "${REL_IN_NAMESPACE:-}" ]; then
  rel_say "Disco lleno: la carpeta OCR en un tmpfs pequeño"
  d=$work/full; new "$d"
  mount -t tmpfs -o size=256k tmpfs "$d/ocr" && mkdir -p "$d/ocr/1_QORSCAN" "$d/ocr/TEST"
  head -c 200000 /dev/zero >"$d/ocr/relleno" 2>/dev/null
  drop "$d" F1 "$pages/big.jpg"; drop "$d" F2 "$pages/s0.jpg"
  rel_start_server "$d"; play_until "$d" espacio
  rm -f "$d/ocr/relleno"; umount "$d/ocr" 2>/dev/null || true
  # The server holds its marker file in the mounted folder: remount larger
  # instead of taking it away.
  mount -o remount,size=64m "$d/ocr" 2>/dev/null
  finish "disco lleno" "$d" 2 "espacio"

  rel_say "Carpeta de la cola de solo lectura"
  d=$work/ro; new "$d"
  drop "$d" R1 "$pages/s0.jpg"; drop "$d" R2 "$pages/s1.jpg"
  mount --bind "$d/cola" "$d/cola" && mount -o remount,bind,ro "$d/cola"
  rel_start_server "$d"; play_until "$d" lectura
  mount -o remount,bind,rw "$d/cola"
  finish "solo lectura" "$d" 2 "lectura"
else
  echo "  (sin espacio de montaje propio: disco lleno y solo lectura no se prueban aquí)"
fi

rel_say "Archivo de índices bloqueado por otro proceso"
d=$work/lock; new "$d"
drop "$d" K1 "$pages/s0.jpg"
# An exclusive fcntl lock on the index file, held for 6 s.
python3 -c 'import fcntl,sys,time; f=open(sys.argv[1],"r+"); fcntl.lockf(f, fcntl.LOCK_EX); time.sleep(6)' \
  "$d/cola/K1.idx" &
locker=$!
rel_start_server "$d"; play "$d" 3
wait "$locker"
finish "índice bloqueado" "$d" 1 ""

rel_say "Plantilla que desaparece entre dos cargas"
d=$work/tpl; new "$d"
drop "$d" T1 "$pages/s0.jpg"
tpl=$d/app/IND/FACTURAS/A46123456_1.INI
rel_start_server "$d"
# Gone once the document has been loaded for its page OCR; back a few
# seconds after the client asked for the indexing.
rel_wait_until 120 "la carga del documento T1" test ! -e "$d/cola/T1.YAo"
mv "$tpl" "$d/cliente/tpl.ini"
play_until "$d" "No se encuentra la plantilla"
mv "$d/cliente/tpl.ini" "$tpl"
# A document whose supplier has no template is indexed without it (YA2, for
# the people who index by hand): the trace must say that the template is missing.
finish "plantilla que desaparece" "$d" 1 "No se encuentra la plantilla"

rel_say "Base de datos central que se va y vuelve"
d=$work/db; new "$d"
drop "$d" B1 "$pages/s0.jpg"; drop "$d" B2 "$pages/s1.jpg"
mv "$d/app/central.db" "$d/cliente/central.db"
rel_start_server "$d"; play_until "$d" "No se ha podido conectar"
mv "$d/cliente/central.db" "$d/app/central.db"
# The supplier's data come from the central database: a document finished
# during the outage would lack them.
# with_supplier DIR LEVEL_A DOC...: each document finished with its
# supplier's data (and, LEVEL_A=1, in .YA3 by the supplier's level).
with_supplier() {
  local dir=$1 level_a=$2 f ok=0; shift 2
  for f in "$@"; do
    grep -q '^EMI_RSOCIAL=' "$dir/cola/$f.idx" || { echo "  $f terminó sin los datos del proveedor"; ok=1; }
    [ "$level_a" = 0 ] || [ -e "$dir/cola/$f.YA3" ] || { echo "  $f terminó sin el nivel del proveedor"; ok=1; }
  done
  return $ok
}
supplier_data() { with_supplier "$1" 0 B1 B2; }
finish "base de datos ausente" "$d" 2 "No se ha podido conectar" supplier_data

# The same outage on a PostgreSQL server of its own (never the test command's
# shared one, which other tests use meanwhile): the server connects, the
# database server stops while documents arrive, and starts again.
pg_tool=$REL_ROOT/scripts/pg-test-server.sh
if pg_env=$(TMPDIR=$work "$pg_tool" start 2>"$work/pg-start.err"); then
  rel_say "Servidor PostgreSQL que se para y vuelve"
  eval "$pg_env"
  d=$work/pg; new "$d"
  rel_pg_load
  rel_pg_point "$d"
  # A first document finishes with the database there, so the server holds
  # an open session when the database server stops.
  drop "$d" P0 "$pages/s0.jpg"
  rel_start_server "$d"
  rel_wait "$d" 1 300 || echo "  el primer documento no termina con la base de datos en marcha"
  "$pg_tool" pause
  drop "$d" P1 "$pages/s0.jpg"; drop "$d" P2 "$pages/s1.jpg"
  play_until "$d" "No se ha podido conectar"
  "$pg_tool" resume
  # With the database there, the supplier's level sends all three to .YA3.
  pg_data() { with_supplier "$1" 1 P0 P1 P2; }
  finish "PostgreSQL parado" "$d" 3 "No se ha podido conectar" pg_data
  # The password never reaches the trace or the connection log.
  if grep -rqF -- "$QORSCAN_PG_PASS" "$d/temp" "$d/bd" 2>/dev/null; then
    echo "  PostgreSQL parado: FALLO (la contraseña aparece en un registro)"; status=1
  fi
  "$pg_tool" stop
else
  echo "  (sin PostgreSQL propio: $(head -1 "$work/pg-start.err"); la caída de PostgreSQL no se prueba aquí)"
fi

echo "CIFRAS fallos: $survived superados de $tried"
exit $status
