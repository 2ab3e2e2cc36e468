#!/usr/bin/env bash
# Installs the program folder into a temporary prefix, checks the layout and
# the systemd unit, prepares the service as an administrator would
# (install-service.sh, as root), and runs the installed server the way the
# unit runs it (its ExecStart line, its environment, as an unprivileged user)
# on one scanned invoice: .YAo -> .YA1, client step, .YAu -> .YA3, SIGTERM.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd -P)
src=$(cd "$2" && pwd -P)

fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

W=$(mktemp -d "${TMPDIR:-/tmp}/qorscan-install.XXXXXX")
chmod 0755 "$W"  # the service user must reach the prefix below it
P=$W/opt/qorscan
SERVER=""
cleanup() {
  if [ -n "$SERVER" ] && kill -0 "$SERVER" 2>/dev/null; then kill -KILL "$SERVER" 2>/dev/null || true; fi
  # An engine left behind by a failed run: only ours, found by its unique path.
  for pid in $(pgrep -f -- "$P/qorscan-ocr" 2>/dev/null || true); do kill -KILL "$pid" 2>/dev/null || true; done
  if [ "${QORSCAN_KEEP_TEST_DIR:-0}" = 1 ]; then echo "kept: $W"; else rm -rf "$W"; fi
}
trap cleanup EXIT

# --- Install and layout -------------------------------------------------
cmake --install "$build" --prefix "$P" >"$W/install.out" 2>&1 || { cat "$W/install.out"; fail "cmake --install"; }
for f in qorscan qorscan-ocr qorscan-probe qorscan-plantillas; do
  [ -f "$P/$f" ] && [ -x "$P/$f" ] || fail "$f is not installed as an executable"
done
cmp -s "$P/FINAREA.jpg" "$src/data/FINAREA.jpg" || fail "FINAREA.jpg is not beside the server"
cmp -s "$P/imagemagick/policy.xml" "$src/data/imagemagick/policy.xml" ||
  fail "imagemagick/policy.xml is not beside the server"
[ -d "$P/IND" ] && [ ! -L "$P/IND" ] || fail "IND/ is not a folder"
[ -z "$(ls -A "$P/IND")" ] || fail "IND/ holds files after a fresh install: $(ls -A "$P/IND")"
[ "$(readlink "$P/ind")" = IND ] || fail "ind is not a symbolic link to IND"
[ ! -e "$P/ENTORNO.INI" ] || fail "an ENTORNO.INI is installed; only the example belongs there"
cmp -s "$P/share/sql/schema.sql" "$src/data/sql/schema.sql" || fail "share/sql/schema.sql"
[ -x "$P/share/install-service.sh" ] || fail "share/install-service.sh"
for f in share/examples/IND/FAC.INI share/examples/IND/FACTURAS/A46123456_1.INI \
         share/logrotate/qorscan share/doc/README-service.md; do
  [ -s "$P/$f" ] || fail "$f is missing"
done

# The example settings: fixed columns, CR LF, the installed engine, Windows-1252.
ex=$P/ENTORNO.INI.example
grep -q $'^GS_OCRF   '"$P"$'/qorscan-ocr\r$' "$ex" || fail "ENTORNO.INI.example: GS_OCRF is not the installed engine"
[ "$(grep -c $'\r$' "$ex")" = "$(wc -l <"$ex")" ] || fail "ENTORNO.INI.example has lines without CR LF"
iconv -f WINDOWS-1252 -t UTF-8 "$ex" | grep -q "líneas" || fail "ENTORNO.INI.example is not Windows-1252"
tr -d '\r' <"$ex" | grep -v '^#' | while IFS= read -r line; do
  key=${line:0:10}
  [[ $key =~ ^[A-Z0-9_!]+\ *$ ]] && [ -n "${line:10}" ] && [ "${line:10:1}" != " " ] ||
    fail "ENTORNO.INI.example: not fixed-column: '$line'"
done

unit=$P/share/systemd/qorscan.service
for want in "User=qorscan" "Group=qorscan" "ExecStart=$P/qorscan \$QORSCAN_MODE" \
            "WorkingDirectory=$P" "KillSignal=SIGTERM" "KillMode=mixed" "Restart=on-failure" \
            "RestartSec=5" "Environment=TEMP=/var/log/qorscan" "LogsDirectory=qorscan" \
            "UnsetEnvironment=DISPLAY" "EnvironmentFile=-/etc/default/qorscan"; do
  grep -qxF -- "$want" "$unit" || fail "unit lacks '$want'"
done
stop_timeout=$(sed -n 's/^TimeoutStopSec=//p' "$unit")
[ "${stop_timeout:-0}" -ge 10 ] || fail "TimeoutStopSec=$stop_timeout leaves no time for the engine's stop"
if command -v systemd-analyze >/dev/null; then
  (cd "$W" && systemd-analyze verify "$unit") >"$W/verify.out" 2>&1 || { cat "$W/verify.out"; fail "systemd-analyze verify"; }
  [ ! -s "$W/verify.out" ] || { cat "$W/verify.out"; fail "systemd-analyze verify warns"; }
else
  note "systemd-analyze not available: unit syntax not verified"
fi

# The example loads to its end: the installed server started on it (its
# folders moved to ones that do not exist) reads every line, then fails at
# the missing OCR work folder and ends with 1.
sed "s#/srv/qorscan#$W/ejemplo#g" "$ex" >"$P/ENTORNO.INI"
mkdir -p "$W/exlog"
rc=0; (cd "$P" && env -u DISPLAY TEMP="$W/exlog" timeout 30 ./qorscan) >/dev/null 2>&1 || rc=$?
[ "$rc" = 1 ] || fail "the server on the example settings ended with $rc, not with its start-up failure"
[ "$(grep -c 'Cargar_ENTORNO:PBL_' "$W/exlog/qorscan.log")" = 4 ] || { cat "$W/exlog/qorscan.log"; fail "the example settings do not load to their end"; }
grep -q "Error_FPBL0010" "$W/exlog/qorscan.log" && { cat "$W/exlog/qorscan.log"; fail "the example settings have a bad line"; }
rm "$P/ENTORNO.INI"

# --- The administrator's steps --------------------------------------------
cp -r "$P/share/examples/IND/." "$P/IND/"
entry() { printf '%-10s%s\r\n' "$1" "$2"; }
{
  printf '# Instalación de prueba\r\n'
  entry TEST 0
  entry GS_OCRDIR "$W/srv/ocr"
  entry OCRSESION 1
  entry GS_OCRF "$P/qorscan-ocr"
  entry GS_OCRMAX 4
  entry OCRMODO 0
  entry OCRNOMERGE 0
  entry DSCAN2PDF "$W/srv/cola"
  entry DSCAN2BD "$W/srv"
  entry TCP_SERV "sqlite:$W/srv/central.db"
  entry WEB DEMO
  entry EMPRESA 01
  entry PLAFAC 1
  entry TCP_PASS "secreto-de-prueba"
} >"$P/ENTORNO.INI"

logs=$W/var/log/qorscan   # LogsDirectory=qorscan
state=$W/var/lib/qorscan  # StateDirectory=qorscan, the user's home
mkdir -p "$W/etc/logrotate.d"
if [ "$(id -u)" = 0 ] && getent passwd nobody >/dev/null && command -v setpriv >/dev/null; then
  prepared=1
  svc_user=nobody
  svc_group=$(id -gn nobody)
  QORSCAN_USER=$svc_user QORSCAN_GROUP=$svc_group QORSCAN_UNIT_DIR=$W/etc/systemd/system \
    QORSCAN_DEFAULT_FILE=$W/etc/default/qorscan QORSCAN_LOGROTATE_DIR=$W/etc/logrotate.d \
    "$P/share/install-service.sh" >"$W/service.out" 2>&1 || { cat "$W/service.out"; fail "install-service.sh"; }
  grep -qx "User=$svc_user" "$W/etc/systemd/system/qorscan.service" || fail "installed unit: User="
  grep -qx "QORSCAN_MODE=ALL" "$W/etc/default/qorscan" || fail "/etc/default/qorscan"
  grep -qx $'\tsu nobody '"$svc_group" "$W/etc/logrotate.d/qorscan" || fail "log rotation: su line"
  for d in "$W/srv" "$W/srv/LOG" "$W/srv/cola" "$W/srv/ocr" "$W/srv/ocr/1_QORSCAN" "$W/srv/ocr/TEST"; do
    [ "$(stat -c %U "$d")" = "$svc_user" ] || fail "install-service.sh did not make $d for the service"
  done
  [ "$(stat -c %a "$P")" = 1775 ] || fail "program folder rights $(stat -c %a "$P")"
  [ "$(stat -c '%a %G' "$P/ENTORNO.INI")" = "640 $svc_group" ] || fail "ENTORNO.INI rights"
  # A second run changes nothing and fails on nothing.
  QORSCAN_USER=$svc_user QORSCAN_GROUP=$svc_group QORSCAN_UNIT_DIR=$W/etc/systemd/system \
    QORSCAN_DEFAULT_FILE=$W/etc/default/qorscan QORSCAN_LOGROTATE_DIR=$W/etc/logrotate.d \
    "$P/share/install-service.sh" >"$W/service2.out" 2>&1 || { cat "$W/service2.out"; fail "install-service.sh, second run"; }
  grep -q "carpeta creada" "$W/service2.out" && fail "second run made folders again"
  install -d -o "$svc_user" -g "$svc_group" -m 0750 "$logs" "$state"
  as_service=(setpriv --reuid="$svc_user" --regid="$svc_group" --clear-groups --no-new-privs)
  # The service may add files to the program folder but not replace root's programs.
  "${as_service[@]}" sh -c "mv -f '$P/qorscan-probe' '$P/x'" 2>/dev/null && fail "the service user can replace a program"
  "${as_service[@]}" sh -c "cat '$P/ENTORNO.INI'" >/dev/null || fail "the service user cannot read ENTORNO.INI"
else
  note "not root (or no setpriv): install-service.sh and the switch to a service user are skipped"
  prepared=0
  svc_user=$(id -un)
  mkdir -p "$W/srv/LOG" "$W/srv/cola" "$W/srv/ocr/1_QORSCAN" "$W/srv/ocr/TEST" "$logs" "$state"
  as_service=()
fi

sqlite3 "$W/srv/central.db" <"$P/share/sql/schema.sql"
sqlite3 "$W/srv/central.db" <<'SQL'
INSERT INTO M_PROVEEDORES (WEB, EMPRESA, CIF, NOMBRE, IVA1, IVA2, IVA3, IRPF, GASTOS, SUPLIDOS)
VALUES ('DEMO', '01', 'A46123456', 'SUMINISTROS LEVANTE S.A.', 'G21', '@NO', '@NO', '@NO', 'N', 'N');
INSERT INTO M_PROVEEDORES_PLAN (WEB, EMPRESA, NOMBRE, ORDEN, NIVEL)
VALUES ('DEMO', '01', 'SUMINISTROS LEVANTE S.A.', 1, 'A');
INSERT INTO M_TIPOIVA (WEB, EMPRESA, CODIGO, PORCENTAJE) VALUES ('DEMO', '01', 'G21', 21);
SQL

# A reinstall over the prepared installation keeps its settings and templates.
cp "$P/ENTORNO.INI" "$W/ENTORNO.before"
cmake --install "$build" --prefix "$P" >"$W/install2.out" 2>&1 || { cat "$W/install2.out"; fail "second cmake --install"; }
cmp -s "$P/ENTORNO.INI" "$W/ENTORNO.before" || fail "a reinstall changed ENTORNO.INI"
[ -s "$P/IND/FACTURAS/A46123456_1.INI" ] || fail "a reinstall lost the templates"
[ "$(readlink "$P/ind")" = IND ] || fail "ind after a reinstall"
if [ "$prepared" = 1 ]; then
  [ "$(stat -c %a "$P/IND")" = 2775 ] || fail "a reinstall reset the rights of IND/ to $(stat -c %a "$P/IND")"
  [ "$(stat -c %a "$P")" = 1775 ] || fail "a reinstall reset the rights of the program folder"
fi

# --- The client leaves one invoice ---------------------------------------
q=$W/srv/cola
"$src/scripts/demo/render-invoice.sh" "$q/FAC-0001_1.jpg" levante "Suministros Levante S.A." \
  "A-46.123.456" "2026/0153" "14/11/2026" "1.234,56" 21 "259,26" "1.493,82"
printf '>FAC-0001_1.jpg\r\n$DPI=300\r\nIDOCU=FAC\r\n' >"$q/FAC-0001.idx"
: >"$q/FAC-0001.YAo"
[ "$svc_user" = "$(id -un)" ] || chown "$svc_user" "$q"/FAC-0001*

# --- The unit's ExecStart, environment and user ------------------------------
exec_line=$(sed -n 's/^ExecStart=//p' "$unit")
read -r -a argv <<<"$exec_line"
cmd=()
for a in "${argv[@]}"; do
  case "$a" in
    '$QORSCAN_MODE' | '${QORSCAN_MODE}') cmd+=(ALL) ;;
    *) cmd+=("$a") ;;
  esac
done
[ "${cmd[0]}" = "$P/qorscan" ] || fail "ExecStart runs ${cmd[0]}"
cd "$P"  # WorkingDirectory
env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$state" LANG=C.UTF-8 TEMP="$logs" QORSCAN_MODE=ALL \
  "${as_service[@]}" "${cmd[@]}" >"$W/server.out" 2>&1 &
SERVER=$!

wait_for() {  # wait_for FILE_GLOB SECONDS
  local deadline=$(( $(date +%s) + $2 ))
  while :; do
    compgen -G "$1" >/dev/null && return 0
    kill -0 "$SERVER" 2>/dev/null || { cat "$W/server.out"; fail "the server ended early"; }
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
wait_for "$q/FAC-0001.YA1" 300 || { tail -20 "$logs/qorscan.log" 2>/dev/null; ls "$q"; fail "no .YA1 (page OCR)"; }
txt=$(ls "$q"/FAC-0001.[tT][xX][tT] | head -1)
tr -cd 'A-Z0-9\n' <"$txt" | grep -q A46123456 || fail "the page text lacks the supplier's CIF"
printf 'SUBDOC=A46123456_1\r\n' >>"$q/FAC-0001.idx"
mv "$q/FAC-0001.YA1" "$q/FAC-0001.YAu"
wait_for "$q/FAC-0001.YA[23]" 300 || { tail -20 "$logs/qorscan.log" 2>/dev/null; ls "$q"; fail "no .YA2/.YA3 (indexing)"; }
[ -e "$q/FAC-0001.YA3" ] || fail "the supplier of level A did not end in .YA3"
val() { tr -d '\r' <"$q/FAC-0001.idx" | sed -n "s/^$1=//p" | head -1; }
[ "$(val EMI_NIF)" = A46123456 ] || fail "EMI_NIF=$(val EMI_NIF)"
[ "$(val TOTAL)" = 1493.82 ] || fail "TOTAL=$(val TOTAL)"

# --- SIGTERM stops the server and its engine -------------------------------
engine=$(pgrep -f -- "$P/qorscan-ocr" | head -1 || true)
[ -n "$engine" ] || fail "no OCR engine ran under the installed server"
kill -TERM "$SERVER"
deadline=$(( $(date +%s) + 120 ))
while kill -0 "$SERVER" 2>/dev/null && [ "$(date +%s)" -lt "$deadline" ]; do sleep 0.2; done
kill -0 "$SERVER" 2>/dev/null && fail "the server did not stop within 120 s of SIGTERM"
rc=0; wait "$SERVER" || rc=$?
SERVER=""
[ "$rc" = 0 ] || fail "the server ended with $rc after SIGTERM (the unit would restart it)"
deadline=$(( $(date +%s) + 120 ))
while pgrep -f -- "$P/qorscan-ocr" >/dev/null && [ "$(date +%s)" -lt "$deadline" ]; do sleep 0.2; done
pgrep -f -- "$P/qorscan-ocr" >/dev/null && fail "the OCR engine outlived the server by 120 s"

# --- Where the files went ------------------------------------------------------
[ -s "$logs/qorscan.log" ] || fail "no trace log in the unit's log folder"
[ "$(stat -c %U "$logs/qorscan.log")" = "$svc_user" ] || fail "trace log owner"
grep -q "Cargar_ENTORNO" "$logs/qorscan.log" || fail "trace log lacks the start-up lines"
grep -q "secreto-de-prueba" "$logs"/*.log && fail "the database password is in a log"
[ -s "$logs/qorscan-ocr.log" ] || fail "no engine log in the unit's log folder"
# A mosaic leaves the separator image resampled beside the program; with
# the areas read from the page's own words there may be no mosaic at all.
if LC_ALL=C grep -aq "OCRPALABRA:.*se recorta el mosaico" "$logs/qorscan.log" ||
   ! LC_ALL=C grep -aq "OCRPALABRA:.*sin mosaico" "$logs/qorscan.log"; then
  compgen -G "$P/FINAREA_v_*.jpg" >/dev/null || fail "no resampled separator image in the program folder"
fi
for f in $(compgen -G "$P/FINAREA_v_*.jpg"); do
  [ "$(stat -c %U "$f")" = "$svc_user" ] || fail "resampled image owner"
done
echo "install_layout: OK (service user $svc_user)"
