#!/usr/bin/env bash
# A demo installation in folder DEMO from the program folder BUILD: program
# folder app/ with the programs, ENTORNO.INI, the templates of three
# suppliers and an SQLite central database, and the work-queue and OCR folders.
#   install.sh DEMO BUILD
set -euo pipefail
DEMO=$1 BUILD=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mkdir -p "$DEMO/app" "$DEMO/cola" "$DEMO/ocr/1_QORSCAN" "$DEMO/ocr/TEST" "$DEMO/bd" "$DEMO/temp" \
         "$DEMO/escaner"
for p in qorscan qorscan-ocr qorscan-probe qorscan-plantillas; do
  [ -e "$BUILD/$p" ] && cp "$BUILD/$p" "$DEMO/app/"
done
cp "$BUILD"/FINAREA.jpg "$DEMO/app/"
cp -r "$BUILD"/imagemagick "$DEMO/app/"
"$here/templates.sh" "$DEMO/app"
sqlite3 "$DEMO/app/central.db" <"$root/data/sql/schema.sql"
sqlite3 "$DEMO/app/central.db" <"$here/central.sql"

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
