#!/usr/bin/env bash
# Bad input: hand-made hostile or broken documents dropped on a running
# server (stand-in engine). Each must end in a finished state or leave a
# clear message naming it in the trace log; the server must not crash or
# hang (a good document dropped last still finishes), no command hidden in a
# name may run, no file may appear outside the installation's folders, and
# the central database must keep its tables.
#   badinput.sh WORK_FOLDER
source "$(dirname "$0")/lib.sh"
work=$1
dir=$work/inst
mkdir -p "$work"
rel_install "$dir" "$REL_HERE/standin-engine.sh $REL_HERE/fixtures"
mkdir -p "$dir/cwd" "$dir/textos"
export REL_STANDIN_TEXTS=$dir/textos
q=$dir/cola
page() { convert -size 413x585 xc:white -units PixelsPerInch -density 50 -quality 80 "$1"; }
page "$work/p.jpg"
idx() { printf '%s\r\n' "$@"; }
# Marker names: a command that runs leaves one of these files.
pwn='PWN'

# Cases: name|how it ends (fin: a finished state; msg: a trace line naming it)
CASES=()
add() { CASES+=("$1|$2"); }

# Binary junk as the index file.
perl -e 'srand(7); print map { chr(int rand 256) } 1..4096' >"$q/junk.idx"; add junk msg
# A line of 100,000 characters, then a good page line; and a page line of
# 100,000 characters.
cp "$work/p.jpg" "$q/long_1.jpg"
{ perl -e 'print "Z" x 100000, "\r\n"'; idx '>long_1.jpg' '$DPI=50' 'IDOCU=FAC' 'SUBDOC=A46123456_1'; } >"$q/long.idx"; add long fin
{ perl -e 'print ">", "p" x 100000, ".jpg\r\n"'; idx 'IDOCU=FAC'; } >"$q/longpage.idx"; add longpage any
# 2,000 page lines.
{ for i in $(seq 1 2000); do printf '>many_%d.jpg\r\n' "$i"; done; idx 'IDOCU=FAC'; } >"$q/many.idx"; add many msg
# A supplier template of 150 areas.
{
  idx '[ID]' 'PAG_ID1=1' 'VAL_ID1=X150' '[AREAS]'
  for i in $(seq 1 150); do printf '%d=A%d\r\n' "$i" "$i"; done
  for i in $(seq 1 150); do idx "[A$i]" 'PAG=1' "MX=$((i % 100))" "MY=$((i % 200))" 'MW=10' 'MH=5'; done
  idx '[EMI_NIF]' 'AREA=A1' 'VANTES=CIF:' 'FORMATO=NIF'
} >"$dir/app/IND/FACTURAS/X150_1.INI"
cp "$work/p.jpg" "$q/areas_1.jpg"
idx '>areas_1.jpg' '$DPI=50' 'IDOCU=FAC' 'SUBDOC=X150_1' >"$q/areas.idx"; add areas any
# A supplier template whose areas feed no index.
idx '[ID]' 'PAG_ID1=1' 'VAL_ID1=X0' '[AREAS]' '1=CABECERA' '[CABECERA]' 'PAG=1' 'MX=10' 'MY=10' 'MW=50' 'MH=20' \
  >"$dir/app/IND/FACTURAS/NOIDX_1.INI"
cp "$work/p.jpg" "$q/noidx_1.jpg"
idx '>noidx_1.jpg' '$DPI=50' 'IDOCU=FAC' 'SUBDOC=NOIDX_1' >"$q/noidx.idx"; add noidx any
# A page of 40,000 pixels in width.
# (ImageMagick's own limits refuse to make it, so it is written as a PGM.)
perl -e 'print "P5\n40000 60\n255\n", "\xff" x (40000 * 60)' | pnmtojpeg >"$q/wide_1.jpg"
idx '>wide_1.jpg' '$DPI=300' 'IDOCU=FAC' 'SUBDOC=A46123456_1' >"$q/wide.idx"; add wide any
# Engine texts with invalid UTF-8 sequences, for the page and the areas.
cp "$work/p.jpg" "$q/utf_1.jpg"
idx '>utf_1.jpg' '$DPI=50' 'IDOCU=FAC' 'SUBDOC=A46123456_1' >"$q/utf.idx"; add utf fin
printf 'CIF: A-46.1\xff\xfe23.456 \xc3\x28 \xe2\x82 Total \xf0\x28\x8c\x28\n' >"$dir/textos/utf_OCR.txt"
{ printf 'CIF: A-46\xc0\xaf.123.456\nFINAL AREA\nFactura: 20\xed\xa0\x80 26/01\nFINAL AREA\n'; printf 'Total factura \xf8\x88\x80\x80\x80 1.493,82\nFINAL AREA\n'; } >"$dir/textos/utf_AREA.txt"
# Page names and codes with quotes, "$(...)", backquotes, ";", "|", blanks
# and "..".
hostile=("o'q\"t \$(touch $pwn) \`touch $pwn\`;touch $pwn|touch $pwn .. x")
pn="pg ' \" \$(touch $pwn) \`touch $pwn\` ; | .. z"
cp "$work/p.jpg" "$q/$pn.jpg"
idx ">$pn.jpg" '$DPI=50' 'IDOCU=FAC' 'SUBDOC=A46123456_1' >"$q/${hostile[0]}.idx"; add "${hostile[0]}" fin
cp "$work/p.jpg" "$q/n1_1.jpg"; cp "$work/p.jpg" "$q/n1_2.jpg"
idx ">n1_1.jpg" ">$pn.jpg" '$DPI=50' 'IDOCU=FAC' "SUBDOC=A46123456_1" >"$q/names2.idx"; add names2 fin
idx '>../../outside.jpg' '>..\..\..\etc\passwd' '>/etc/hostname' 'IDOCU=FAC' >"$q/escape.idx"; add escape msg
cp "$work/p.jpg" "$q/code1_1.jpg"
idx '>code1_1.jpg' '$DPI=50' "IDOCU=\$(touch $pwn)\`touch $pwn\`;touch $pwn" >"$q/code1.idx"; add code1 any
cp "$work/p.jpg" "$q/code2_1.jpg"
idx '>code2_1.jpg' '$DPI=50' 'IDOCU=../../../../etc/FAC' 'SUBDOC=../../../../../etc/passwd' >"$q/code2.idx"; add code2 any
cp "$work/p.jpg" "$q/code3_1.jpg"
idx '>code3_1.jpg' '$DPI=50' 'IDOCU=FAC' "SUBDOC=x'; DROP TABLE M_PROVEEDORES; --" >"$q/code3.idx"; add code3 any
cp "$work/p.jpg" "$q/code4_1.jpg"
idx '>code4_1.jpg' '$DPI=50' "IDOCU=FAC" "SUBDOC=A46123456_1" 'EMI_NIF=X'"'"' OR '"'"'1'"'"'='"'"'1' >"$q/code4.idx"; add code4 fin

for c in "${CASES[@]}"; do
  name=${c%|*}
  echo "A46123456_1" >"$dir/cliente/$name.sub"
  : >"$q/$name.YAo"
done
touch "$work/marker"
(cd "$dir/cwd" && rel_start_server "$dir" && echo "$REL_SERVER" >"$dir/cliente/server.pid")
REL_SERVER=$(cat "$dir/cliente/server.pid")
# The client passes the bad documents on once their text is there, and the
# ones that never get one wait; after a while a good document comes.
t0=$SECONDS
while [ $((SECONDS - t0)) -lt 25 ]; do
  rel_client_pass "$dir"
  [ "$(rel_finished "$dir")" -ge ${#CASES[@]} ] && break
  sleep 0.5
done
cp "$work/p.jpg" "$q/good_1.jpg"
idx '>good_1.jpg' '$DPI=50' 'IDOCU=FAC' >"$q/good.idx"; echo A46123456_1 >"$dir/cliente/good.sub"; : >"$q/good.YAo"
good=0
t1=$SECONDS
while [ $((SECONDS - t1)) -lt 300 ]; do
  rel_client_pass "$dir"
  ls "$q"/good.YA[23] >/dev/null 2>&1 && { good=1; break; }
  sleep 0.3
done
alive=1; kill -0 "$REL_SERVER" 2>/dev/null || alive=0
rel_stop_server
rel_kill_engines "$dir"

status=0
log=$(iconv -f WINDOWS-1252 -t UTF-8 <"$dir/temp/qorscan.log" 2>/dev/null)
tried=0
for c in "${CASES[@]}"; do
  name=${c%|*} want=${c##*|}
  tried=$((tried + 1))
  end=$(cd "$q" && (ls -- "$name".YA? 2>/dev/null || true) | sed 's/.*\.//' | tr '\n' ' ')
  said=0; grep -qF -- "$name" <<<"$log" && said=1
  ok=0
  case "$want" in
    fin) [[ "$end" == *YA[23]* ]] && ok=1 ;;
    msg) [ "$said" = 1 ] && ok=1 ;;
    any) { [[ "$end" == *YA[23]* ]] || [ "$said" = 1 ]; } && ok=1 ;;
  esac
  # With every engine text written long ago, ".YAv" means waiting for an area
  # text that will never come.
  [[ "$end" == *YAv* ]] && ok=0
  printf '  %-12.12s estado %-5s mensaje %s %s\n' "$name" "${end:-?}" "$([ $said = 1 ] && echo sí || echo no)" \
    "$([ $ok = 1 ] && echo bien || echo MAL)"
  [ "$ok" = 1 ] || status=1
done
[ "$alive" = 1 ] || { echo "El servidor ha terminado"; status=1; }
[ "$good" = 1 ] || { echo "El documento bueno no ha terminado: el servidor se ha colgado"; status=1; }
ran=$(find "$work" -name "$pwn*" 2>/dev/null; find /tmp /root -maxdepth 2 -name "$pwn" -newer "$work/marker" 2>/dev/null)
[ -z "$ran" ] || { echo "Se ha ejecutado una orden escondida en un nombre: $ran"; status=1; }
outside=$(find "$work" -newer "$work/marker" -type f ! -path "$dir/cola/*" ! -path "$dir/ocr/*" \
  ! -path "$dir/temp/*" ! -path "$dir/bd/*" ! -path "$dir/app/*" ! -path "$dir/cliente/*" 2>/dev/null)
[ -z "$outside" ] || { echo "Archivos fuera de las carpetas: $outside"; status=1; }
sqlite3 "$dir/app/central.db" 'select count(*) from M_PROVEEDORES' >/dev/null 2>&1 ||
  { echo "La base central ha perdido la tabla M_PROVEEDORES"; status=1; }
grep -q 'Violación\|core dumped\|AddressSanitizer' "$dir/temp/servidor.out" && { echo "Fallo grave en la salida del servidor"; status=1; }
echo "CIFRAS entradas malas: $tried probadas, servidor vivo: $([ $alive = 1 ] && echo sí || echo no)," \
     "documento bueno después: $([ $good = 1 ] && echo terminado || echo NO)"
exit $status
