#!/usr/bin/env bash
# Every program says its usage on --help, on standard output, and exits 0
# without starting anything; a wrong option still fails.
#   help_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TEMP="$work" TMPDIR="$work"
fail() { echo "FALLO: $*" >&2; exit 1; }
for program in qorscan qorscan-probe qorscan-plantillas qorscan-ocr; do
  out=$(timeout 60 "$build/$program" --help 2>"$work/err")
  status=$?
  [ "$status" -eq 0 ] || fail "$program --help: estado $status: $(cat "$work/err")"
  grep -q "^Uso: $program" <<<"$out" || fail "$program --help no dice su uso: $out"
done
# The server started nothing: no trace log in its TEMP folder.
[ ! -e "$work/qorscan.log" ] || fail "qorscan --help escribió en el registro: $(cat "$work/qorscan.log")"
for program in qorscan-probe qorscan-plantillas; do
  timeout 60 "$build/$program" --opcion-que-no-existe >/dev/null 2>&1
  [ $? -ne 0 ] || fail "$program acepta una opción desconocida"
done
echo "--help de los programas: bien"
