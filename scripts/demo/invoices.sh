# The demo's invoices and their printed values, sourced by the demo and by the
# scripts that make sample documents.
# Documents: name|layout|supplier|printed CIF|number|printed date|base|rate|VAT|total|pages
DOCS=(
  "FAC-0001|levante|Suministros Levante S.A.|A-46.123.456|2026/0153|14/11/2026|1.234,56|21|259,26|1.493,82|1"
  "FAC-0002|montseny|Papereria Montseny S.L.|B-08.765.432|M-0412|3 de març de 2026|860,00|21|180,60|1.040,60|1"
  "FAC-0003|ebro|Transportes Ebro S.L.|B-50.111.222|T26-0098|12-10-2026|2.450,00|10|245,00|2.695,00|2"
  "FAC-0004|levante|Suministros Levante S.A.|A-46.123.456|2026/0188|01/12/2026|312,40|21|65,60|378,00|1"
  "FAC-0005|montseny|Papereria Montseny S.L.|B-08.765.432|M-0450|15 de novembre de 2026|99,90|21|20,98|120,88|1"
)
KNOWN_CIFS="A46123456 B08765432 B50111222"

# Printed forms turned into the stored forms the server writes.
amount() { tr -d '.' <<<"$1" | tr ',' '.'; }
iso_date() {
  case "$1" in
    */*/* | *-*-*) echo "${1:6:4}/${1:3:2}/${1:0:2}" ;;
    "3 de març de 2026") echo "2026/03/03" ;;
    "15 de novembre de 2026") echo "2026/11/15" ;;
  esac
}
# The fields the demo checks, as "ID|printed|stored" lines for one DOCS entry
# (after `IFS='|' read -r doc layout name cif num date base rate vat total pages`).
expected_fields() {
  printf '%s\n' "EMI_NIF|$cif|$(tr -d '.-' <<<"$cif")" "NUMFAC|$num|$num" \
    "FECHA|$date|$(iso_date "$date")" "BASIMP1|$base|$(amount "$base")" \
    "CUOIVA1|$vat|$(amount "$vat")" "TOTAL|$total|$(amount "$total")"
}

# Renders the pages of one DOCS entry into folder $1 as <doc>_<n>.jpg.
render_pages() {
  local dir=$1 here
  here=$(dirname "${BASH_SOURCE[0]}")
  "$here/render-invoice.sh" "$dir/${doc}_1.jpg" "$layout" "$name" "$cif" "$num" \
    "$date" "$base" "$rate" "$vat" "$total"
  if [ "$pages" = 2 ]; then
    convert -size 2480x3508 xc:white -units PixelsPerInch -density 300 -font DejaVu-Sans \
      -pointsize 13 -annotate +236+400 "Condiciones generales de transporte" \
      -annotate +236+480 "Pago a 30 días por transferencia bancaria." \
      -quality 90 "$dir/${doc}_2.jpg"
  fi
}
