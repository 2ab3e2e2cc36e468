#!/usr/bin/env bash
# Hostile and careless neighbours: a server (as root when the suite runs as
# root) with a TEMP folder that every user may write, like /tmp, and a work
# queue that another local account writes. The other account plants FIFOs,
# symbolic links and files named like the server's own ones; clients drop
# pages the engine never reads and two documents that name one page file. The
# server must never block, never follow a link, never run or overwrite a file
# planted by somebody else, keep its lock files its own, say once why a
# document cannot go on, and create its files with their modes whatever the
# umask (000 here).
#   hostile.sh WORK_FOLDER
#   REL_HOSTILE_NO_LOCK=1: no planted single-instance lock (to see the other
#   cases on a server that such a lock would stop at once)
source "$(dirname "$0")/lib.sh"
work=$1
dir=$work/inst
mkdir -p "$work"
rel_install "$dir" "$REL_HERE/standin-engine.sh $REL_HERE/fixtures"
q=$dir/cola
t=$dir/temp
out=$dir/fuera
mkdir -p "$out/carpeta" "$dir/textos"
export REL_STANDIN_TEXTS=$dir/textos
# A TEMP folder like /tmp, and a work queue that the other account may write.
chmod 1777 "$t"
chmod 0777 "$q" "$out"
other=nobody
# The other account must reach the work queue (a checkout under a private home
# folder, such as /root, is out of its reach).
if [ "$(id -u)" = 0 ] && id "$other" >/dev/null 2>&1 &&
   setpriv --reuid="$other" --regid="$(id -g "$other")" --clear-groups -- test -w "$q"; then
  as_other() { setpriv --reuid="$other" --regid="$(id -g "$other")" --clear-groups -- "$@"; }
else
  other=$(id -un)  # without root the same account plays both sides
  as_other() { "$@"; }
fi
# In the background: the neighbour's process itself, so that its id ends it.
as_other_bg() { ( if [ "$other" = "$(id -un)" ]; then exec "$@"; else exec setpriv --reuid="$other" \
  --regid="$(id -g "$other")" --clear-groups -- "$@"; fi ) & }
py=/usr/bin/python3
page() { convert -size 413x585 xc:white -units PixelsPerInch -density 50 -quality 80 "$1"; }
page "$work/p.jpg"
idx() { printf '%s\r\n' "$@"; }
doc() {  # doc NAME PAGE...: index file naming the pages, supplier, state file last
  local name=$1 p
  shift
  { for p in "$@"; do printf '>%s\r\n' "$p"; done; idx '$DPI=50' 'IDOCU=FAC'; } >"$q/$name.idx"
  echo A46123456_1 >"$dir/cliente/$name.sub"
  : >"$q/$name.YAo"
}
exe=$dir/app/qorscan
status=0
RESULTS=()
check() {  # check NAME OK(0/1) TEXT
  RESULTS+=("$(printf '  %-14.14s %-4s %s' "$1" "$([ "$2" = 1 ] && echo bien || echo MAL)" "$3")")
  [ "$2" = 1 ] || status=1
}

# --- Plants made before the server starts ---------------------------------
echo 'secreto de otro' >"$out/carpeta/a.tmp"
echo 'archivo ajeno' >"$out/victima.txt"
cp "$out/victima.txt" "$out/victima.orig"
as_other ln -s "$out/carpeta" "$t/FineReader10"
# The single-instance lock under its old name in TEMP, made and held by the other account.
lockname=$("$py" -c 'import sys
h=1469598103934665603
for c in sys.argv[1].encode(): h=((h^c)*1099511628211)&0xFFFFFFFFFFFFFFFF
print("qorscan_%016x.lock"%h)' "$exe")
holder=
if [ -z "${REL_HOSTILE_NO_LOCK:-}" ]; then
  as_other_bg "$py" -c 'import fcntl,sys,time
f=open(sys.argv[1],"w"); fcntl.lockf(f,fcntl.LOCK_EX); open(sys.argv[2],"w").close(); time.sleep(600)' \
    "$t/$lockname" "$t/.bloqueado"
  holder=$!
  for i in $(seq 1 50); do [ -e "$t/.bloqueado" ] && break; sleep 0.1; done
fi
# Processes of this installation left running (a stand-in engine, a tool
# stuck on a FIFO when the server is at fault): ended at the end.
kill_leftovers() {
  local p cmd
  for p in /proc/[0-9]*; do
    cmd=$({ tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null) || continue
    case "$cmd" in
      *standin-engine.sh*)
        { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qF "GS_OCRDIR=$dir/ocr" && kill -KILL "${p#/proc/}" 2>/dev/null ;;
      *"$dir/"*) kill -KILL "${p#/proc/}" 2>/dev/null ;;
    esac
  done
}
# Running, not ended (a zombie counts as ended).
alive() { [ -e "/proc/$1" ] && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null; }

# --- Documents in the queue -------------------------------------------------
# FIFOs where the server writes a text (one and two pages) or reads a page.
cp "$work/p.jpg" "$q/f1_1.jpg"; as_other mkfifo "$q/f1.txt"; doc f1 f1_1.jpg
cp "$work/p.jpg" "$q/f2_1.jpg"; cp "$work/p.jpg" "$q/f2_2.jpg"; as_other mkfifo "$q/f2.txt"; doc f2 f2_1.jpg f2_2.jpg
as_other mkfifo "$q/fp_1.jpg"; doc fp fp_1.jpg
# Links: a dangling one where the one-page text goes, one to an image
# outside, one to a folder outside.
cp "$work/p.jpg" "$q/s1_1.jpg"; as_other ln -s "$out/creado.txt" "$q/s1.txt"; doc s1 s1_1.jpg
cp "$work/p.jpg" "$out/secreto.jpg"; echo 'TEXTO SECRETO' >"$dir/textos/leak_OCR.txt"
as_other ln -s "$out/secreto.jpg" "$q/leak_1.jpg"; doc leak leak_1.jpg
cp "$work/p.jpg" "$out/carpeta/secret.jpg"; as_other ln -s "$out/carpeta" "$q/lnk"; doc lnkdir lnk/secret.jpg
# A page named like the server's lock in the OCR work folder.
echo 'del cliente' >"$q/ocr.ctl"; doc ctl ocr.ctl
# Pages the engine never reads, and two documents naming one page file.
cp "$work/p.jpg" "$q/n1.tif"; doc n1 n1.tif
cp "$work/p.jpg" "$q/n2.jpeg"; doc n2 n2.jpeg
cp "$work/p.jpg" "$q/shared_1.jpg"; cp "$work/p.jpg" "$q/sa_2.jpg"; cp "$work/p.jpg" "$q/sb_2.jpg"
doc sa shared_1.jpg sa_2.jpg; doc sb shared_1.jpg sb_2.jpg
# A good one-page and a good two-page document.
cp "$work/p.jpg" "$q/g1_1.jpg"; doc g1 g1_1.jpg
cp "$work/p.jpg" "$q/g2_1.jpg"; cp "$work/p.jpg" "$q/g2_2.jpg"; doc g2 g2_1.jpg g2_2.jpg

# --- The server, with umask 000 ------------------------------------------
touch "$work/marker"
start=$SECONDS
(umask 000; rel_start_server "$dir"; echo "$REL_SERVER" >"$dir/cliente/server.pid")
REL_SERVER=$(cat "$dir/cliente/server.pid")
pid=$REL_SERVER
# Files a neighbour plants once it knows the server's process id, rewritten in a loop.
as_other_bg bash -c 'while :; do
  printf "touch %s/PWN_bat\n" "$3" >"$1/QORPLENK$2.bat.n" 2>/dev/null && mv -f "$1/QORPLENK$2.bat.n" "$1/QORPLENK$2.bat" 2>/dev/null
  ln -sfn "$3/victima.txt" "$1/qorscan_$2.imgprp" 2>/dev/null
  ln -sfn "$3/victima.txt" "$1/QORPLENK_YAp.txt" 2>/dev/null
  sleep 0.05; done' planter "$t" "$pid" "$out"
planter=$!
sleep 1
alive_after_start=1; alive "$pid" || alive_after_start=0
own=$(find "$t" -maxdepth 1 -type d -name "qorscan_${pid}_*" -user "$(id -u)" -perm 0700 | head -1)

# The client: documents with their text go on to indexing; a page is swapped
# for a FIFO after its text (g1's area cut then meets it).
# A good document dropped then must not wait behind it.
want=(g2 f1 f2 s1 g3)
t0=$SECONDS
swapped=0
g3_secs=
while [ $((SECONDS - t0)) -lt 90 ]; do
  if [ "$swapped" = 0 ] && [ -e "$q/g1.YA1" ]; then
    # Swapped in one rename, as a client would: between a removal and a
    # mkfifo the cut could find no page at all and say that instead.
    as_other mkfifo "$q/.g1_1.fifo"; mv -f "$q/.g1_1.fifo" "$q/g1_1.jpg"; swapped=$SECONDS
    cp "$work/p.jpg" "$q/g3_1.jpg"; doc g3 g3_1.jpg
  fi
  [ -z "$g3_secs" ] && ls "$q"/g3.YA[23] >/dev/null 2>&1 && g3_secs=$((SECONDS - swapped))
  rel_client_pass "$dir"
  done_all=1
  for d in "${want[@]}"; do ls "$q/$d".YA[23] >/dev/null 2>&1 || done_all=0; done
  [ "$done_all" = 1 ] && break
  sleep 0.3
done
[ -z "$g3_secs" ] && [ "$swapped" != 0 ] && ls "$q"/g3.YA[23] >/dev/null 2>&1 && g3_secs=$((SECONDS - swapped))
# sa/sb: one finishes, the other says why it cannot (wait for either).
for i in $(seq 1 60); do
  log=$(iconv -f WINDOWS-1252 -t UTF-8 <"$t/qorscan.log" 2>/dev/null)
  n=0
  for d in sa sb; do { ls "$q/$d".YA? 2>/dev/null | grep -q 'YA[123]' || grep -q "Documento $d: no puede seguir" <<<"$log"; } && n=$((n + 1)); done
  [ "$n" = 2 ] && break
  rel_client_pass "$dir"; sleep 0.5
done
ctl_locked=0
"$py" -c 'import fcntl,sys
f=open(sys.argv[1],"r+")
try: fcntl.lockf(f,fcntl.LOCK_EX|fcntl.LOCK_NB)
except OSError: sys.exit(0)
sys.exit(1)' "$dir/ocr/ocr.ctl" && ctl_locked=1
kill "$planter" 2>/dev/null; wait "$planter" 2>/dev/null
# A stop request ends the server within a few seconds.
kill -TERM "$pid"
stopped=0
for i in $(seq 1 100); do alive "$pid" || { stopped=1; break; }; sleep 0.1; done
rel_stop_server
rel_kill_engines "$dir"
[ -n "$holder" ] && { kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; }

log=$(iconv -f WINDOWS-1252 -t UTF-8 <"$t/qorscan.log" 2>/dev/null)
state() { (cd "$q" && ls -- "$1".YA? 2>/dev/null | sed 's/.*\.//' | tr '\n' ' '); }
said() { grep -q "Documento $1: no puede seguir: .*$2" <<<"$log" && [ "$(grep -c "Documento $1: no puede seguir" <<<"$log")" = 1 ]; }
fin() { [[ "$(state "$1")" == *YA[23]* ]]; }

check arranque "$alive_after_start" "el servidor arranca pese al bloqueo plantado en TEMP"
check carpeta "$([ -n "$own" ] && echo 1 || echo 0)" "carpeta temporal propia 0700 en TEMP: ${own:-ninguna}"
check fifo-texto "$(fin f1 && fin f2 && echo 1 || echo 0)" "f1, f2 con FIFO donde va su texto: $(state f1)/ $(state f2)"
check fifo-pagina "$([[ "$(state fp)" == *YAo* ]] && said fp 'no es un archivo normal' && echo 1 || echo 0)" "fp con una FIFO por página: $(state fp), dicho una vez"
check fifo-corte "$([ -n "$g3_secs" ] && [ "$g3_secs" -lt 30 ] && grep -q "resoluci[^ ]*n de la p[^ ]*gina .*g1_1.jpg" <<<"$log" && echo 1 || echo 0)" \
  "g1 con una FIFO por página al recortar: $(state g1), dicho; g3 detrás terminado en ${g3_secs:-?} s"
check enlace-texto "$(fin s1 && [ ! -e "$out/creado.txt" ] && echo 1 || echo 0)" "s1: nada creado a través del enlace: $(state s1)"
leaked=0; grep -rqs 'TEXTO SECRETO' "$q" && leaked=1
check enlace-pagina "$([ $leaked = 0 ] && said leak 'no es un archivo normal' && said lnkdir 'no es un archivo normal' && echo 1 || echo 0)" "leak, lnkdir: ninguna imagen de fuera leída"
check ocr.ctl "$([ $ctl_locked = 1 ] && grep -q '^INI(' "$dir/ocr/ocr.ctl" && said ctl 'no es .jpg' && echo 1 || echo 0)" "ocr.ctl sigue siendo del servidor y bloqueado"
check tif-jpeg "$(said n1 'no es .jpg' && said n2 'no es .jpg' && echo 1 || echo 0)" "n1.tif, n2.jpeg: dicho una vez: $(state n1)/ $(state n2)"
shared_ok=0
{ fin sa || said sa 'otro documento'; } && { fin sb || said sb 'otro documento'; } && { fin sa || fin sb; } && shared_ok=1
check misma-pagina "$shared_ok" "sa, sb con una página común: $(state sa)/ $(state sb)"
check buenos "$(fin g2 && echo 1 || echo 0)" "g2 (dos páginas): $(state g2)"
check script "$([ ! -e "$out/PWN_bat" ] && echo 1 || echo 0)" "ningún script plantado ejecutado"
check victima "$(cmp -s "$out/victima.txt" "$out/victima.orig" && echo 1 || echo 0)" "archivo ajeno intacto (.imgprp, conversión)"
log_mode=$(stat -c %a "$t/qorscan.log" 2>/dev/null)
check registro "$([ "$log_mode" = 640 ] && echo 1 || echo 0)" "qorscan.log ${log_mode:-?} con umask 000"
check FineReader10 "$([ -e "$out/carpeta/a.tmp" ] && [ -L "$t/FineReader10" ] && echo 1 || echo 0)" "nada borrado a través de FineReader10"
check bloqueo "$([ -e "$dir/app/$lockname" ] && echo 1 || echo 0)" "bloqueo de instancia única en la carpeta del programa"
# Modes under umask 000 (the planted link keeps the trace log from TEMP: the
# one of a second run without it is checked).
ctl_mode=$(stat -c %a "$dir/ocr/ocr.ctl")
txt_mode=$(stat -c %a "$q/g1.TXT" 2>/dev/null)
bats=$(find "$t" "$dir/app" -name 'QORPLENK*.bat' ! -user "$other" 2>/dev/null | wc -l)
check modos "$([ "$ctl_mode" = 660 ] && [ "$txt_mode" = 664 ] && [ "$bats" = 0 ] && echo 1 || echo 0)" \
  "ocr.ctl $ctl_mode, g1.TXT ${txt_mode:-?}, scripts del servidor que quedan: $bats"
check parada "$stopped" "SIGTERM termina el servidor"
check limpieza "$([ -z "$own" ] || [ ! -e "$own" ] && echo 1 || echo 0)" "carpeta temporal propia borrada al terminar"
elapsed=$((SECONDS - start))

cp "$t/qorscan.log" "$t/qorscan-1.log"
# A second run with the trace log's name planted as a link to another file:
# the trace is not written through it.
rm -f "$t/qorscan.log"
as_other ln -s "$out/victima.txt" "$t/qorscan.log"
rel_start_server "$dir"
for i in $(seq 1 30); do [ -n "$(find "$t" -maxdepth 1 -name "qorscan_${REL_SERVER}_*")" ] && break; sleep 0.1; done
sleep 1
rel_stop_server
rel_kill_engines "$dir"
check registro-enlace "$(cmp -s "$out/victima.txt" "$out/victima.orig" && [ -L "$t/qorscan.log" ] && echo 1 || echo 0)" \
  "la traza no se escribe a través de un enlace plantado como qorscan.log"

kill_leftovers
printf '%s\n' "${RESULTS[@]}"
cases=${#RESULTS[@]}
bad=$(printf '%s\n' "${RESULTS[@]}" | grep -c ' MAL ')
grep -q 'Violación\|core dumped\|AddressSanitizer' "$t/servidor.out" && { echo "Fallo grave en la salida del servidor"; status=1; }
echo "CIFRAS vecinos hostiles: $cases casos ($((cases - bad)) bien), otro usuario: $other, $elapsed s"
exit $status
