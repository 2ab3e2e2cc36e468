#!/usr/bin/env bash
# The demo's invoices as a folder of sample documents for checking the
# templates: pages, an index file naming the supplier's template (as the
# client leaves it before the indexing) and the expected values
# (<doc>.esperado) of each document.
#   samples.sh FOLDER
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=invoices.sh
. "$here/invoices.sh"
mkdir -p "$dir"
for d in "${DOCS[@]}"; do
  IFS='|' read -r doc layout name cif num date base rate vat total pages <<<"$d"
  render_pages "$dir"
  {
    printf '# %s, documento de muestra\r\n' "$doc"
    for p in $(seq 1 "$pages"); do printf '>%s_%s.jpg\r\n' "$doc" "$p"; done
    printf '$DPI=300\r\nIDOCU=FAC\r\nSUBDOC=%s_1\r\n' "$(tr -d '.-' <<<"$cif")"
  } >"$dir/$doc.idx"
  {
    printf '# Valores que la indexación de %s debe escribir\r\n' "$doc"
    expected_fields | while IFS='|' read -r id _ want; do printf '%s=%s\r\n' "$id" "$want"; done
  } | iconv -f UTF-8 -t WINDOWS-1252 >"$dir/$doc.esperado"
done
