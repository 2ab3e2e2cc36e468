#!/usr/bin/env bash
# qorscan-probe --comprobar on the demo's invoices with their expected values:
# every field right gives status 0; one expected value changed gives status 1
# and names the document and the field.
#   comprobar_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
run="$build/tests/probe-comprobar"
rm -rf "$run"
mkdir -p "$run"
export TEMP="$run/temp" TMPDIR="$run/temp"
"$root/scripts/demo/install.sh" "$run" "$build"
"$root/scripts/demo/samples.sh" "$run/muestras"
fail() { echo "FALLO: $*" >&2; exit 1; }

cd "$run/app"
status=0
./qorscan-probe --comprobar "$run/muestras" >"$run/bien.out" 2>&1 || status=$?
cat "$run/bien.out"
[ "$status" -eq 0 ] || fail "status $status with every expected value right"
grep -q "^Total: 30 campos bien, 0 mal, en 5 documentos.$" "$run/bien.out" || fail "totals"

# One expected value changed: FAC-0004's total.
sed -i 's/^TOTAL=378.00/TOTAL=378.01/' "$run/muestras/FAC-0004.esperado"
status=0
./qorscan-probe --comprobar "$run/muestras" >"$run/mal.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "status $status with a wrong expected value"
grep -A7 "^Documento FAC-0004.idx" "$run/mal.out" | grep -q "MAL   TOTAL: se esperaba «378.01» y se leyó «378.00»" ||
  fail "the wrong field is not named: $(cat "$run/mal.out")"
grep -q "^Total: 29 campos bien, 1 mal, en 5 documentos.$" "$run/mal.out" || fail "totals after the change"

# A malformed expected-values file is named and counts as wrong.
printf 'TOTAL 378.00\r\n' >"$run/muestras/FAC-0004.esperado"
status=0
./qorscan-probe --comprobar "$run/muestras" >"$run/roto.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "status $status with a malformed expected-values file"
grep -q "ERROR: .*FAC-0004.esperado: la línea 1 no tiene la forma ID=valor" "$run/roto.out" || fail "malformed file not named"
echo "probe --comprobar: bien"
