#!/usr/bin/env bash
# The demo: builds the program folder, makes a demo installation (a copy of
# the server with an ENTORNO.INI beside it, an OCR work folder and a
# work-queue folder), starts the server without argument, stops it with
# SIGTERM after a few seconds and shows its trace log. It grows into the
# whole pipeline as the server grows.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

BUILD=${QORSCAN_BUILD:-build}  # the program folder to build and copy from

scripts/install-deps.sh
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target qorscan

DEMO=$(mktemp -d "${TMPDIR:-/tmp}/qorscan-demo.XXXXXX")
mkdir -p "$DEMO/app" "$DEMO/ocr" "$DEMO/cola" "$DEMO/bd" "$DEMO/temp"
cp "$BUILD/qorscan" "$DEMO/app/"

# ENTORNO.INI: the key in columns 1 to 10, the value from column 11.
entry() { printf '%-10s%s\r\n' "$1" "$2"; }
{
  printf '# Instalación de demostración de QORScan\r\n'
  entry GS_OCRDIR "$DEMO/ocr"
  entry DSCAN2PDF "$DEMO/cola"
  entry DSCAN2BD "$DEMO/bd"
  entry OCRSESION 1
  entry MOVE_SVR demo
  entry MOVE_ID 1
} >"$DEMO/app/ENTORNO.INI"

echo "== Instalación de demostración en $DEMO"
echo "== Arranque del servidor sin argumento (modo de indexado, sin ventana)"
env -u DISPLAY TEMP="$DEMO/temp" "$DEMO/app/qorscan" &
SERVER=$!
sleep 3
echo "== Archivo de control: $(tr -d '\r' <"$DEMO/ocr/ocr.ctl")"
echo "== Un segundo arranque del mismo programa termina enseguida"
second=0
env -u DISPLAY TEMP="$DEMO/temp" "$DEMO/app/qorscan" || second=$?
echo "   terminado (código $second)"
echo "== Parada con SIGTERM"
kill -TERM "$SERVER"
status=0
wait "$SERVER" || status=$?
echo "   el servidor ha terminado (código $status)"
echo "== Registro de trazas $DEMO/temp/qorscan.log"
tr -d '\r' <"$DEMO/temp/qorscan.log"
cd "$ROOT"
