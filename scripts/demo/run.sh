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
cmake --build "$BUILD" -j"$(nproc)" --target qorscan qorscan-ocr qorscan-probe qorscan-plantillas >/dev/null

say "Instalación de demostración en $DEMO"
if [ -e "$DEMO" ]; then
  echo "Se empieza de nuevo: la instalación anterior de $DEMO se borra."
fi
rm -rf "$DEMO"
scripts/demo/install.sh "$DEMO" "$BUILD"
export TEMP="$DEMO/temp" TMPDIR="$DEMO/temp"  # the demo's own TEMP, not the machine's
# shellcheck source=invoices.sh
. scripts/demo/invoices.sh

say "Escaneando ${#DOCS[@]} facturas (JPEG a 300 ppp)"
for d in "${DOCS[@]}"; do
  IFS='|' read -r doc layout name cif num date base rate vat total pages <<<"$d"
  render_pages "$DEMO/escaner"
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
ok=0; total_fields=0
# Columns padded by characters, not bytes (the values hold accented letters).
col() { local n; n=$(printf %s "$1" | LC_ALL=C.UTF-8 wc -m); printf '%s%*s ' "$1" $(($2 - n)) ''; }
row() { col "$1" 9; col "$2" 4; col "$3" 9; col "$4" 24; col "$5" 24; printf '%s\n' "$6"; }
row Documento Fin Campo Impreso Hallado ""
for d in "${DOCS[@]}"; do
  IFS='|' read -r doc layout name cif num date base rate vat total pages <<<"$d"
  idx="$DEMO/cola/$doc.idx"
  end=$(cd "$DEMO/cola" && (ls "$doc".YA? 2>/dev/null || true) | sed 's/.*\.//' | head -1)
  while IFS='|' read -r id printed want; do
    got=$(val "$idx" "$id")
    mark="✗"; total_fields=$((total_fields + 1))
    if [ "$got" = "$want" ]; then mark="✓"; ok=$((ok + 1)); fi
    row "$doc" "$end" "$id" "$printed" "$got" "$mark"
  done < <(expected_fields)
  row "" "" "Proveedor" "$name" "$(val "$idx" EMI_RSOCIAL)" ""
done
echo
echo "Valores correctos: $ok de $total_fields. Tiempo: $elapsed s."
echo "Instalación: $DEMO (registro de trazas: $DEMO/temp/qorscan.log)"
echo "Para ver y editar sus plantillas en el banco de plantillas:"
echo "  cd $DEMO/app && TEMP=$DEMO/temp ./qorscan-plantillas"
echo "y abra en el navegador la dirección con su testigo que muestra al arrancar."
finished=$( (ls "$DEMO"/cola/*.YA2 "$DEMO"/cola/*.YA3 2>/dev/null || true) | wc -l)
[ "$finished" -ge "${#DOCS[@]}" ]
