# Shared pieces of the reliability suite: a server installation like the
# demo's (program folder, templates of three suppliers, an SQLite central
# database, work-queue and OCR folders), the client's side of the file
# protocol, and checks of the end state. Sourced by the suite's scripts.
#   REL_BUILD: build folder with qorscan, qorscan-ocr, FINAREA.jpg (default build)
set -uo pipefail
REL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
REL_HERE=$REL_ROOT/tests/reliability
REL_BUILD=${REL_BUILD:-$REL_ROOT/build}

rel_say() { printf '== %s\n' "$*"; }
rel_fail() { printf 'FALLO: %s\n' "$*" >&2; exit 1; }

# Bounds of waits for things that come within moments on an idle machine; a
# loaded two-core machine may take far longer, so they are generous.
REL_ENGINE_END_WAIT=${REL_ENGINE_END_WAIT:-120}  # an engine whose server is gone ends
REL_SERVER_STOP_WAIT=${REL_SERVER_STOP_WAIT:-120}  # a server ends after SIGTERM

# rel_wait_until SECONDS WHAT COMMAND...: runs COMMAND every 0.1 s until it
# succeeds (0) or SECONDS have passed; then says what did not come (1).
rel_wait_until() {
  local bound=$1 what=$2 start=$SECONDS
  shift 2
  until "$@"; do
    if [ $((SECONDS - start)) -ge "$bound" ]; then
      "$@" && return 0
      printf 'no ha llegado en %s s: %s\n' "$bound" "$what" >&2
      return 1
    fi
    sleep 0.1
  done
}

# The demo's invoices: name|layout|supplier|CIF|number|date|base|rate|VAT|total|pages|SUBDOC
REL_INVOICES=(
  "levante|levante|Suministros Levante S.A.|A-46.123.456|2026/0153|14/11/2026|1.234,56|21|259,26|1.493,82|1|A46123456_1"
  "montseny|montseny|Papereria Montseny S.L.|B-08.765.432|M-0412|3 de març de 2026|860,00|21|180,60|1.040,60|1|B08765432_1"
  "ebro|ebro|Transportes Ebro S.L.|B-50.111.222|T26-0098|12-10-2026|2.450,00|10|245,00|2.695,00|2|B50111222_1"
  "levante2|levante|Suministros Levante S.A.|A-46.123.456|2026/0188|01/12/2026|312,40|21|65,60|378,00|1|A46123456_1"
  "montseny2|montseny|Papereria Montseny S.L.|B-08.765.432|M-0450|15 de novembre de 2026|99,90|21|20,98|120,88|1|B08765432_1"
)

# Renders the invoice pages once into $1 (kept between runs).
rel_render_pages() {
  local dir=$1 d key layout name cif num date base rate vat total pages sub
  mkdir -p "$dir"
  for d in "${REL_INVOICES[@]}"; do
    IFS='|' read -r key layout name cif num date base rate vat total pages sub <<<"$d"
    if [ ! -s "$dir/${key}_1.jpg" ]; then
      "$REL_ROOT/scripts/demo/render-invoice.sh" "$dir/.${key}_1.jpg" "$layout" "$name" "$cif" \
        "$num" "$date" "$base" "$rate" "$vat" "$total" && mv "$dir/.${key}_1.jpg" "$dir/${key}_1.jpg"
    fi
    if [ "$pages" = 2 ] && [ ! -s "$dir/${key}_2.jpg" ]; then
      convert -size 2480x3508 xc:white -units PixelsPerInch -density 300 -font DejaVu-Sans \
        -pointsize 13 -annotate +236+400 "Condiciones generales de transporte" \
        -annotate +236+480 "Pago a 30 días por transferencia bancaria." \
        -quality 90 "$dir/.${key}_2.jpg" && mv "$dir/.${key}_2.jpg" "$dir/${key}_2.jpg"
    fi
  done
}

# rel_install DIR [ENGINE_COMMAND]: a fresh installation in DIR. Without an
# engine command the real engine (qorscan-ocr) is used.
rel_install() {
  local dir=$1 engine=${2:-}
  rm -rf "$dir"
  mkdir -p "$dir/app" "$dir/cola" "$dir/ocr/1_QORSCAN" "$dir/ocr/TEST" "$dir/bd" "$dir/temp" \
           "$dir/cliente"
  cp "$REL_BUILD/qorscan" "$REL_BUILD/FINAREA.jpg" "$dir/app/" || rel_fail "faltan los programas en $REL_BUILD"
  cp -r "$REL_BUILD/imagemagick" "$dir/app/" || rel_fail "falta la política de ImageMagick en $REL_BUILD"
  if [ -z "$engine" ]; then
    cp "$REL_BUILD/qorscan-ocr" "$dir/app/"
    engine="$dir/app/qorscan-ocr"
  fi
  "$REL_ROOT/scripts/demo/templates.sh" "$dir/app"
  sqlite3 "$dir/app/central.db" <"$REL_ROOT/data/sql/schema.sql"
  sqlite3 "$dir/app/central.db" <"$REL_ROOT/scripts/demo/central.sql"
  local e
  e() { printf '%-10s%s\r\n' "$1" "$2"; }
  {
    printf '# Instalación de prueba de fiabilidad\r\n'
    e TEST 0
    e GS_OCRDIR "$dir/ocr"
    e OCRSESION 1
    e GS_OCRF "$engine"
    e GS_OCRMAX "${REL_OCRMAX:-4}"
    e OCRMODO 0
    e OCRNOMERGE 0
    e FINE_END 600
    e RUNWAITMAX 60
    e DSCAN2PDF "$dir/cola"
    e DSCAN2BD "$dir/bd"
    e TCP_SERV "sqlite:$dir/app/central.db"
    e WEB DEMO
    e EMPRESA 01
    e PLAFAC 1
    e MOVE_SVR demo
    e MOVE_ID 1
  } >"$dir/app/ENTORNO.INI"
}

# rel_drop DIR PAGES DOC INVOICE_INDEX: the client drops one document: its
# pages, its index file, then the state file last. The supplier the client
# will name is kept beside, outside the work queue.
rel_drop() {
  local dir=$1 pages=$2 doc=$3 i=$4 p key layout name cif num date base rate vat total npages sub
  IFS='|' read -r key layout name cif num date base rate vat total npages sub <<<"${REL_INVOICES[$i]}"
  {
    printf '# %s escaneado por el puesto de pruebas\r\n' "$doc"
    for p in $(seq 1 "$npages"); do
      cp "$pages/${key}_$p.jpg" "$dir/cola/${doc}_$p.jpg"
      printf '>%s_%s.jpg\r\n' "$doc" "$p"
    done
    printf '$DPI=300\r\nIDOCU=FAC\r\n'
  } >"$dir/cola/$doc.idx"
  printf '%s\n' "$sub" >"$dir/cliente/$doc.sub"
  printf '%s\n' "$npages" >"$dir/cliente/$doc.pages"
  : >"$dir/cola/$doc.YAo"
}

# One pass of the client: every document with its text (.YA1) gets its
# supplier in the index file and is asked for indexing (.YAu). The index file
# is completed under a new name and renamed, so a kill leaves it whole.
rel_client_pass() {
  local dir=$1 f doc sub
  for f in "$dir"/cola/*.YA1; do
    [ -e "$f" ] || continue
    doc=$(basename "$f" .YA1)
    if ! grep -q '^SUBDOC=' "$dir/cola/$doc.idx" 2>/dev/null; then
      sub=$(cat "$dir/cliente/$doc.sub" 2>/dev/null)
      { cat "$dir/cola/$doc.idx"; printf 'SUBDOC=%s\r\n' "$sub"; } >"$dir/cliente/.$doc.idx" &&
        mv "$dir/cliente/.$doc.idx" "$dir/cola/$doc.idx"
    fi
    mv "$f" "$dir/cola/$doc.YAu"
  done
}

# rel_rename_all FOLDER OLD NEW: renames, in one process, every state file
# of one extension to another (all of them at once, as a busy client would).
rel_rename_all() {
  python3 - "$1" "$2" "$3" <<'EOF'
import os, sys
folder, old, new = sys.argv[1:4]
for n in os.listdir(folder):
    if n.endswith(old):
        os.rename(os.path.join(folder, n), os.path.join(folder, n[: -len(old)] + new))
EOF
}

rel_finished() { (ls "$1"/cola/*.YA2 "$1"/cola/*.YA3 2>/dev/null || true) | wc -l; }

# rel_start_server DIR: the server in mode ALL, headless; its pid in REL_SERVER.
rel_start_server() {
  local dir=$1
  env -u DISPLAY TEMP="$dir/temp" "$dir/app/qorscan" ALL >>"$dir/temp/servidor.out" 2>&1 &
  REL_SERVER=$!
  REL_EXE_OF[$REL_SERVER]=$(readlink -f "$dir/app/qorscan")
  # Until the child has left this shell's fork for its program it looks like
  # any other shell, and rel_is_our_server would pass over a kill meant for
  # it (then a wait for it never ends): the start is done once it has.
  rel_wait_until "$REL_SERVER_STOP_WAIT" "el arranque del servidor" rel_left_the_shell "$REL_SERVER"
}

# rel_start_time PID: when PID started (clock ticks since boot), empty when it
# is gone: a number that comes round names another process with another time.
rel_start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  set -- $stat
  echo "${20}"
}

# rel_left_the_shell PID: PID no longer runs this shell's program (it has
# started its own, or ended).
rel_left_the_shell() {
  local exe
  exe=$(readlink "/proc/$1/exe" 2>/dev/null) || return 0
  [ "$exe" != "$(readlink /proc/$$/exe)" ]
}

# The program of each server this shell started, by process id.
declare -gA REL_EXE_OF=()

# rel_is_our_server PID: PID is still the server that this shell started
# under that number, not a process that took the number after it ended
# (numbers come round within minutes on a busy machine, and a signal to such
# a process would end another test's work). True for a server whose program
# is not known here (one started in a subshell).
rel_is_our_server() {
  local want=${REL_EXE_OF[$1]:-} exe
  [ -n "$want" ] || return 0
  exe=$(readlink "/proc/$1/exe" 2>/dev/null) || return 1
  exe=${exe% (deleted)}
  # Just started, it may still be the env or taskset that runs it.
  [ "$exe" = "$want" ] || [ "$exe" = "$(readlink -f /usr/bin/env)" ] ||
    [ "$exe" = "$(readlink -f /usr/bin/taskset)" ]
}

rel_stop_server() {
  if [ -n "${REL_SERVER:-}" ] && kill -0 "$REL_SERVER" 2>/dev/null && rel_is_our_server "$REL_SERVER"; then
    kill -TERM "$REL_SERVER" 2>/dev/null
    rel_wait_until "$REL_SERVER_STOP_WAIT" "el fin del servidor tras SIGTERM" \
      eval '! kill -0 "$REL_SERVER" 2>/dev/null' ||
      { rel_is_our_server "$REL_SERVER" && kill -KILL "$REL_SERVER" 2>/dev/null; }
    wait "$REL_SERVER" 2>/dev/null
  fi
  REL_SERVER=
}

# Process ids of the engines running from DIR's program folder (found by their
# program file, so only this installation's engines).
rel_engine_pids() {
  local dir=$1 p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case "$exe" in
      "$dir"/app/qorscan-ocr) echo "${p#/proc/}" ;;
    esac
    if { tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null | grep -qF "$dir/app/standin-engine"; then
      echo "${p#/proc/}"
    fi
  done
}

rel_kill_engines() {
  local pid
  for pid in $(rel_engine_pids "$1"); do kill -KILL "$pid" 2>/dev/null; done
}

# rel_wait DIR COUNT TIMEOUT: plays the client until COUNT documents are
# finished; restarts nothing. 0 when they all finished.
rel_wait() {
  local dir=$1 want=$2 timeout=$3 start=$SECONDS
  while [ $((SECONDS - start)) -lt "$timeout" ]; do
    rel_client_pass "$dir"
    [ "$(rel_finished "$dir")" -ge "$want" ] && return 0
    sleep 0.3
  done
  return 1
}

# Resident memory of a process in kB.
rel_rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

# rel_summary DIR: one line per document: name, end state, checksum of its
# index file (line ends as written). Compared between runs.
rel_summary() {
  local dir=$1 f doc st
  for f in "$dir"/cliente/*.sub; do
    doc=$(basename "$f" .sub)
    st=$(cd "$dir/cola" && (ls "$doc".YA? 2>/dev/null || true) | sed 's/.*\.//' | tr '\n' ',')
    printf '%s %s %s\n' "$doc" "$st" "$(md5sum <"$dir/cola/$doc.idx" | cut -c1-32)"
  done | sort
}

# rel_check_intact DIR: no page image lost, no index file cut or empty, the
# hot folder empty, nothing left waiting. Prints problems; 0 when none.
rel_check_intact() {
  local dir=$1 bad=0 f doc n p
  for f in "$dir"/cliente/*.sub; do
    doc=$(basename "$f" .sub)
    n=$(cat "$dir/cliente/$doc.pages")
    for p in $(seq 1 "$n"); do
      [ -s "$dir/cola/${doc}_$p.jpg" ] || { echo "página perdida: ${doc}_$p.jpg"; bad=1; }
    done
    if [ ! -s "$dir/cola/$doc.idx" ]; then echo "índice vacío: $doc.idx"; bad=1
    elif [ "$(tail -c 2 "$dir/cola/$doc.idx" | od -An -c | tr -d ' ')" != '\r\n' ]; then
      echo "índice cortado: $doc.idx"; bad=1
    elif ! grep -q '^>' "$dir/cola/$doc.idx"; then echo "índice sin páginas: $doc.idx"; bad=1
    fi
  done
  if [ -n "$(ls -A "$dir/ocr/1_QORSCAN" 2>/dev/null)" ]; then
    echo "quedan archivos en la carpeta del motor: $(ls -A "$dir/ocr/1_QORSCAN" | head -5 | tr '\n' ' ')"; bad=1
  fi
  return $bad
}

# Small pages (A4 at 50 ppi) keep the image tools quick; one per supplier
# layout and page number, made once into $1.
REL_SMALL_SUBS=(A46123456_1 B08765432_1 B50111222_1)
rel_small_pages() {
  local pages=$1 s p
  mkdir -p "$pages"
  for s in 0 1 2; do
    for p in 1 2 3; do
      [ -s "$pages/s${s}_$p.jpg" ] || convert -size 413x585 xc:white -units PixelsPerInch -density 50 -font DejaVu-Sans \
        -fill black -pointsize 12 -annotate +40+60 "Proveedor $s pagina $p" -quality 80 "$pages/s${s}_$p.jpg"
    done
  done
}

# rel_drop_small DIR PAGES DOC I: the pages and index file of small document
# number I (supplier I mod 3, one to three pages), the client's notes beside;
# no state file yet. Prints its page count.
rel_drop_small() {
  local dir=$1 pages=$2 doc=$3 i=$4 s n p
  s=$((i % 3)) n=$(( (i / 3) % 3 + 1 ))
  {
    printf '# documento de carga %s\r\n' "$doc"
    for p in $(seq 1 "$n"); do
      cp "$pages/s${s}_$p.jpg" "$dir/cola/${doc}_$p.jpg"
      printf '>%s_%s.jpg\r\n' "$doc" "$p"
    done
    printf '$DPI=50\r\nIDOCU=FAC\r\n'
  } >"$dir/cola/$doc.idx"
  echo "${REL_SMALL_SUBS[$s]}" >"$dir/cliente/$doc.sub"
  echo "$n" >"$dir/cliente/$doc.pages"
  echo "$n"
}

# rel_pg_psql ARGS...: psql on the PostgreSQL of QORSCAN_PG_* (in the schema
# of PGOPTIONS when set).
rel_pg_psql() {
  PGPASSWORD=$QORSCAN_PG_PASS psql -q -X -v ON_ERROR_STOP=1 -h "$QORSCAN_PG_HOST" \
    -p "$QORSCAN_PG_PORT" -U "$QORSCAN_PG_USER" -d "$QORSCAN_PG_DB" "$@"
}

# rel_pg_load: the central database's tables and the demo's rows.
rel_pg_load() {
  local f
  for f in data/sql/schema.sql scripts/demo/central.sql; do
    rel_pg_psql -f "$REL_ROOT/$f" >/dev/null || return 1
  done
}

# rel_pg_point DIR: the installation's central database is that PostgreSQL.
rel_pg_point() {
  sed -i "s|^TCP_SERV .*|TCP_SERV  $QORSCAN_PG_HOST\r|" "$1/app/ENTORNO.INI"
  printf 'TCP_PORT  %s\r\nTCP_USU   %s\r\nTCP_PASS  %s\r\n' "$QORSCAN_PG_PORT" "$QORSCAN_PG_USER" \
    "$QORSCAN_PG_PASS" >>"$1/app/ENTORNO.INI"
}
