#!/usr/bin/env bash
# Renders one supplier invoice as an A4 JPEG page at 300 ppi, as a scanning
# station would leave it. Three layouts, one per demo supplier.
#   render-invoice.sh OUT LAYOUT NAME CIF NUM DATE BASE RATE VAT TOTAL
set -euo pipefail
out=$1 layout=$2 name=$3 cif=$4 num=$5 date=$6 base=$7 rate=$8 vat=$9 total=${10}

common=(-size 2480x3508 xc:white -units PixelsPerInch -density 300 -fill black)
case "$layout" in
  levante)  # Spanish, header left, totals bottom right
    convert "${common[@]}" \
      -font DejaVu-Sans-Bold -pointsize 26 -annotate +236+300 "$name" \
      -font DejaVu-Sans -pointsize 13 \
      -annotate +236+380 "Avda. del Puerto 112, 46023 Valencia" \
      -annotate +236+440 "CIF: $cif" \
      -font DejaVu-Sans-Bold -pointsize 22 -annotate +1560+560 "FACTURA" \
      -font DejaVu-Sans -pointsize 13 \
      -annotate +1560+640 "Nº Factura: $num" \
      -annotate +1560+700 "Fecha factura: $date" \
      -annotate +236+900 "Cliente: Distribuciones Ejemplo S.L.   NIF: B99999999" \
      -annotate +236+1100 "Concepto" -annotate +1700+1100 "Importe" \
      -annotate +236+1180 "Material de oficina y consumibles" -annotate +1700+1180 "$base" \
      -annotate +1300+2600 "Base imponible  $base" \
      -annotate +1300+2680 "IVA $rate%  $vat" \
      -font DejaVu-Sans-Bold -annotate +1300+2780 "Total factura  $total" \
      -quality 90 "$out" ;;
  montseny)  # Catalan, date with the month's name
    convert "${common[@]}" \
      -font DejaVu-Sans-Bold -pointsize 24 -annotate +300+260 "$name" \
      -font DejaVu-Sans -pointsize 13 \
      -annotate +300+340 "Carrer de Mallorca 210, 08036 Barcelona" \
      -annotate +300+400 "CIF: $cif" \
      -annotate +300+700 "Factura núm.: $num" \
      -annotate +300+760 "Data factura: $date" \
      -annotate +300+1000 "Concepte: paper, sobres i material d'arxiu" \
      -annotate +300+2400 "Base imposable  $base" \
      -annotate +300+2480 "IVA $rate%  $vat" \
      -font DejaVu-Sans-Bold -annotate +300+2580 "Total factura  $total" \
      -quality 90 "$out" ;;
  ebro)  # Spanish, totals in the middle of the page
    convert "${common[@]}" \
      -font DejaVu-Sans-Bold -pointsize 28 -annotate +1200+300 "$name" \
      -font DejaVu-Sans -pointsize 13 \
      -annotate +1200+380 "Polígono Industrial Malpica, 50016 Zaragoza" \
      -annotate +1200+440 "CIF: $cif" \
      -annotate +236+640 "Factura: $num" \
      -annotate +236+700 "Fecha factura: $date" \
      -annotate +236+900 "Transporte de mercancías Zaragoza - Valencia" \
      -annotate +236+1500 "Base imponible  $base" \
      -annotate +236+1580 "IVA $rate%  $vat" \
      -font DejaVu-Sans-Bold -annotate +236+1680 "Total factura  $total" \
      -quality 90 "$out" ;;
  *) echo "render-invoice: diseño desconocido $layout" >&2; exit 2 ;;
esac
