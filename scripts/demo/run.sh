#!/usr/bin/env bash
# The whole pipeline on a demo installation: builds the program folder, makes
# a demo installation (program folder with ENTORNO.INI, templates of three
# suppliers, an SQLite central database, the work-queue and OCR folders),
# renders supplier invoices as 300 ppi JPEG pages, starts the server in mode
# ALL headless with the Tesseract engine, plays the client, and prints what
# the server found beside what is printed on each invoice.
#   QORSCAN_DEMO_DIR=<folder> (default ./demo-run), QORSCAN_DEMO_TIMEOUT=<s> (600)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
DEMO=${QORSCAN_DEMO_DIR:-$ROOT/demo-run}
TIMEOUT=${QORSCAN_DEMO_TIMEOUT:-600}
BUILD=${QORSCAN_DEMO_BUILD:-build}

say() { printf '\033[1m== %s\033[0m\n' "$*"; }

scripts/install-deps.sh
say "Compilando"
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target qorscan qorscan-ocr qorscan-probe >/dev/null

say "Instalación de demostración en $DEMO"
rm -rf "$DEMO"
mkdir -p "$DEMO/app" "$DEMO/cola" "$DEMO/ocr/1_QORSCAN" "$DEMO/ocr/TEST" "$DEMO/bd" "$DEMO/temp" \
         "$DEMO/escaner"
cp "$BUILD"/qorscan "$BUILD"/qorscan-ocr "$BUILD"/qorscan-probe "$BUILD"/FINAREA.jpg "$DEMO/app/"
scripts/demo/templates.sh "$DEMO/app"
sqlite3 "$DEMO/app/central.db" <data/sql/schema.sql
sqlite3 "$DEMO/app/central.db" <scripts/demo/central.sql

entry() { printf '%-10s%s\r\n' "$1" "$2"; }
{
  printf '# Instalación de demostración de QORScan\r\n'
  entry TEST 0
  entry GS_OCRDIR "$DEMO/ocr"
  entry OCRSESION 1
  entry GS_OCRF "$DEMO/app/qorscan-ocr"
  entry GS_OCRMAX 4
  entry OCRMODO 0
  entry OCRNOMERGE 0
  entry FINE_END 600
  entry DSCAN2PDF "$DEMO/cola"
  entry DSCAN2BD "$DEMO/bd"
  entry TCP_SERV "sqlite:$DEMO/app/central.db"
  entry WEB DEMO
  entry EMPRESA 01
  entry PLAFAC 1
  entry MOVE_SVR demo
  entry MOVE_ID 1
} >"$DEMO/app/ENTORNO.INI"

# Documents: name|layout|supplier|printed CIF|number|printed date|base|rate|VAT|total|pages
DOCS=(
  "FAC-0001|levante|Suministros Levante S.A.|A-46.123.456|2026/0153|14/11/2026|1.234,56|21|259,26|1.493,82|1"
  "FAC-0002|montseny|Papereria Montseny S.L.|B-08.765.432|M-0412|3 de març de 2026|860,00|21|180,60|1.040,60|1"
  "FAC-0003|ebro|Transportes Ebro S.L.|B-50.111.222|T26-0098|12-10-2026|2.450,00|10|245,00|2.695,00|2"
  "FAC-0004|levante|Suministros Levante S.A.|A-46.123.456|2026/0188|01/12/2026|312,40|21|65,60|378,00|1"
  "FAC-0005|montseny|Papereria Montseny S.L.|B-08.765.432|M-0450|15 de novembre de 2026|99,90|21|20,98|120,88|1"
)
KNOWN_CIFS="A46123456 B08765432 B50111222"

say "Escaneando ${#DOCS[@]} facturas (JPEG a 300 ppp)"
for d in "${DOCS[@]}"; do
  IFS='|' read -r doc layout name cif num date base rate vat total pages <<<"$d"
  scripts/demo/render-invoice.sh "$DEMO/escaner/${doc}_1.jpg" "$layout" "$name" "$cif" "$num" \
    "$date" "$base" "$rate" "$vat" "$total"
  if [ "$pages" = 2 ]; then
    convert -size 2480x3508 xc:white -units PixelsPerInch -density 300 -font DejaVu-Sans \
      -pointsize 13 -annotate +236+400 "Condiciones generales de transporte" \
      -annotate +236+480 "Pago a 30 días por transferencia bancaria." \
      -quality 90 "$DEMO/escaner/${doc}_2.jpg"
  fi
  echo "   $doc: $name"
done

say "Arranque del servidor en modo ALL (sin ventana, motor Tesseract)"
env -u DISPLAY TEMP="$DEMO/temp" "$DEMO/app/qorscan" ALL >"$DEMO/temp/servidor.out" 2>&1 &
SERVER=$!
stop_server() {
  if kill -0 "$SERVER" 2>/dev/null; then
    kill -TERM "$SERVER" 2>/dev/null || true
    wait "$SERVER" 2>/dev/null || true
  fi
}
trap stop_server EXIT

say "El cliente deja los documentos en la cola (.YAo)"
for d in "${DOCS[@]}"; do
  IFS='|' read -r doc layout name cif num date base rate vat total pages <<<"$d"
  {
    printf '# %s escaneado por el puesto de demostraci\363n\r\n' "$doc"
    for p in $(seq 1 "$pages"); do
      cp "$DEMO/escaner/${doc}_$p.jpg" "$DEMO/cola/"
      printf '>%s_%s.jpg\r\n' "$doc" "$p"
    done
    printf '$DPI=300\r\nIDOCU=FAC\r\n'
  } >"$DEMO/cola/$doc.idx"
  : >"$DEMO/cola/$doc.YAo"
done

# The client: once a document's text is there (.YA1) it finds the supplier's
# tax identifier in it, completes the index file with SUBDOC and asks for the
# indexing (.YAu).
start=$(date +%s)
last=""
while :; do
  for f in "$DEMO"/cola/*.YA1; do
    [ -e "$f" ] || continue
    doc=$(basename "$f" .YA1)
    # One-page documents get "base.TXT", others "base.txt".
    txt=$(ls "$DEMO/cola/$doc".[tT][xX][tT] 2>/dev/null | head -1 || true)
    flat=$(tr -cd 'A-Z0-9\n' <"${txt:-/dev/null}" 2>/dev/null || true)
    sub=""
    for c in $KNOWN_CIFS; do
      if grep -q "$c" <<<"$flat"; then sub="${c}_1"; break; fi
    done
    [ -n "$sub" ] && printf 'SUBDOC=%s\r\n' "$sub" >>"$DEMO/cola/$doc.idx"
    mv "$f" "$DEMO/cola/$doc.YAu"
    echo "   $doc: texto recibido; proveedor ${sub:-desconocido}; pide el indexado (.YAu)"
  done
  done_count=$( (ls "$DEMO"/cola/*.YA2 "$DEMO"/cola/*.YA3 2>/dev/null || true) | wc -l)
  state=$(cd "$DEMO/cola" && (ls *.YA? 2>/dev/null || true) | sed 's/.*\.//' | sort | uniq -c | tr -s ' ' | tr '\n' ' ')
  if [ "$state" != "$last" ]; then
    echo "   [$(( $(date +%s) - start )) s] estados: $state"
    last=$state
  fi
  [ "$done_count" -ge "${#DOCS[@]}" ] && break
  if ! kill -0 "$SERVER" 2>/dev/null; then echo "El servidor ha terminado antes de tiempo." >&2; break; fi
  if [ $(( $(date +%s) - start )) -gt "$TIMEOUT" ]; then echo "Tiempo agotado." >&2; break; fi
  sleep 0.5
done
elapsed=$(( $(date +%s) - start ))
stop_server
trap - EXIT

say "Resultado ($elapsed s)"
# Value of ID in an index file.
val() { tr -d '\r' <"$1" | iconv -f WINDOWS-1252 -t UTF-8 | sed -n "s/^$2=//p" | head -1; }
# Printed forms turned into the stored forms the server writes.
amount() { tr -d '.' <<<"$1" | tr ',' '.'; }
ok=0; total_fields=0
# Columns padded by characters, not bytes (the values hold accented letters).
col() { local n; n=$(printf %s "$1" | LC_ALL=C.UTF-8 wc -m); printf '%s%*s ' "$1" $(($2 - n)) ''; }
row() { col "$1" 9; col "$2" 4; col "$3" 9; col "$4" 24; col "$5" 24; printf '%s\n' "$6"; }
row Documento Fin Campo Impreso Hallado ""
for d in "${DOCS[@]}"; do
  IFS='|' read -r doc layout name cif num date base rate vat total pages <<<"$d"
  idx="$DEMO/cola/$doc.idx"
  end=$(cd "$DEMO/cola" && (ls "$doc".YA? 2>/dev/null || true) | sed 's/.*\.//' | head -1)
  case "$date" in
    */*/*) iso="${date:6:4}/${date:3:2}/${date:0:2}" ;;
    *-*-*) iso="${date:6:4}/${date:3:2}/${date:0:2}" ;;
    "3 de març de 2026") iso="2026/03/03" ;;
    "15 de novembre de 2026") iso="2026/11/15" ;;
  esac
  for field in "EMI_NIF|$cif|$(tr -d '.-' <<<"$cif")" "NUMFAC|$num|$num" "FECHA|$date|$iso" \
               "BASIMP1|$base|$(amount "$base")" "CUOIVA1|$vat|$(amount "$vat")" \
               "TOTAL|$total|$(amount "$total")"; do
    IFS='|' read -r id printed want <<<"$field"
    got=$(val "$idx" "$id")
    mark="✗"; total_fields=$((total_fields + 1))
    if [ "$got" = "$want" ]; then mark="✓"; ok=$((ok + 1)); fi
    row "$doc" "$end" "$id" "$printed" "$got" "$mark"
  done
  row "" "" "Proveedor" "$name" "$(val "$idx" EMI_RSOCIAL)" ""
done
echo
echo "Valores correctos: $ok de $total_fields. Tiempo: $elapsed s."
echo "Instalación: $DEMO (registro de trazas: $DEMO/temp/qorscan.log)"
finished=$( (ls "$DEMO"/cola/*.YA2 "$DEMO"/cola/*.YA3 2>/dev/null || true) | wc -l)
[ "$finished" -ge "${#DOCS[@]}" ]
