#!/usr/bin/env bash
# Renders one supplier invoice as an A4 JPEG page at 300 ppi, as a scanning
# station would leave it. One layout per supplier: the demo's three and four
# more of the scan-quality corpus (labels above their values, tables, a
# Catalan invoice whose totals are on page 2, a self-employed supplier).
#   render-invoice.sh OUT LAYOUT NAME CIF NUM DATE BASE RATE VAT TOTAL
# Layout "garraf" writes two pages: OUT and OUT with "_1." turned into "_2.".
set -euo pipefail
out=$1 layout=$2 name=$3 cif=$4 num=$5 date=$6 base=$7 rate=$8 vat=$9 total=${10}

# The page is built up in `args`: page OUT writes it and starts the next one.
args=()
page() {
  convert -size 2480x3508 xc:white -units PixelsPerInch -density 300 -fill black "${args[@]}" \
    -quality 90 "$1"
  args=()
}
# The supplier's name in bold (at SIZE points), its address and its tax
# identifier below, all starting at X.
#   header X NAME_Y SIZE ADDRESS ADDRESS_Y TAX_LINE TAX_Y
header() {
  args+=(-font DejaVu-Sans-Bold -pointsize "$3" -annotate "+$1+$2" "$name"
    -font DejaVu-Sans -pointsize 13 -annotate "+$1+$5" "$4" -annotate "+$1+$7" "$6")
}
# The totals as three lines at X from Y on (in the current font), the total
# in bold: "BASE_LABEL<SEP>base", "IVA rate%<SEP>vat", "TOTAL_LABEL<SEP>total".
#   totals X Y BASE_LABEL TOTAL_LABEL [SEP]
totals() {
  local sep="  "
  [ $# -ge 5 ] && sep=$5
  args+=(-annotate "+$1+$2" "$3$sep$base" -annotate "+$1+$(($2 + 80))" "IVA $rate%$sep$vat"
    -font DejaVu-Sans-Bold -annotate "+$1+$(($2 + 180))" "$4$sep$total")
}
client="Cliente: Distribuciones Ejemplo S.L.   NIF: B99999999"

case "$layout" in
  levante)  # Spanish, header left, totals bottom right
    header 236 300 26 "Avda. del Puerto 112, 46023 Valencia" 380 "CIF: $cif" 440
    args+=(-font DejaVu-Sans-Bold -pointsize 22 -annotate +1560+560 "FACTURA"
      -font DejaVu-Sans -pointsize 13
      -annotate +1560+640 "Nº Factura: $num"
      -annotate +1560+700 "Fecha factura: $date"
      -annotate +236+900 "$client"
      -annotate +236+1100 "Concepto" -annotate +1700+1100 "Importe"
      -annotate +236+1180 "Material de oficina y consumibles" -annotate +1700+1180 "$base")
    totals 1300 2600 "Base imponible" "Total factura"
    page "$out" ;;
  montseny)  # Catalan, date with the month's name
    header 300 260 24 "Carrer de Mallorca 210, 08036 Barcelona" 340 "CIF: $cif" 400
    args+=(-annotate +300+700 "Factura núm.: $num"
      -annotate +300+760 "Data factura: $date"
      -annotate +300+1000 "Concepte: paper, sobres i material d'arxiu")
    totals 300 2400 "Base imposable" "Total factura"
    page "$out" ;;
  ebro)  # Spanish, totals in the middle of the page
    header 1200 300 28 "Polígono Industrial Malpica, 50016 Zaragoza" 380 "CIF: $cif" 440
    args+=(-annotate +236+640 "Factura: $num"
      -annotate +236+700 "Fecha factura: $date"
      -annotate +236+900 "Transporte de mercancías Zaragoza - Valencia")
    totals 236 1500 "Base imponible" "Total factura"
    page "$out" ;;
  sierra)  # Spanish, labels above their values
    args+=(-font DejaVu-Sans-Bold -pointsize 24 -annotate +236+280 "$name"
      -font DejaVu-Sans -pointsize 12 -annotate +236+350 "Camino de Ronda 45, 18004 Granada"
      -annotate +236+470 "N.I.F." -pointsize 13 -annotate +236+530 "$cif"
      -font DejaVu-Sans-Bold -pointsize 22 -annotate +1300+560 "FACTURA"
      -font DejaVu-Sans -pointsize 11 -annotate +1300+700 "Nº de factura" -annotate +1800+700 "Fecha"
      -pointsize 13 -annotate +1300+770 "$num" -annotate +1800+770 "$date"
      -annotate +236+1000 "$client"
      -annotate +236+1200 "Herramientas y tornillería según albarán 1187")
    totals 1300 2600 "Base imponible" "Total" ": "
    page "$out" ;;
  delta)  # Spanish, invoice data and totals in tables
    header 236 300 26 "Calle de Alcalá 300, 28027 Madrid" 370 "CIF: $cif" 430
    args+=(-stroke black -strokewidth 2 -draw "line 236,640 2240,640" -draw "line 236,800 2240,800"
      -stroke none -font DejaVu-Sans-Bold -pointsize 12
      -annotate +260+700 "Factura" -annotate +900+700 "Fecha" -annotate +1500+700 "Cliente"
      -font DejaVu-Sans -pointsize 13
      -annotate +260+770 "$num" -annotate +900+770 "$date" -annotate +1500+770 "C-0042"
      -annotate +260+1000 "Servicio de transporte urgente, 14 envíos"
      -stroke black -strokewidth 2 -draw "line 236,2540 2240,2540" -draw "line 236,2700 2240,2700"
      -stroke none -font DejaVu-Sans-Bold -pointsize 12
      -annotate +260+2600 "Base imponible" -annotate +900+2600 "IVA %"
      -annotate +1300+2600 "Cuota IVA" -annotate +1800+2600 "Total factura"
      -font DejaVu-Sans -pointsize 13
      -annotate +260+2670 "$base" -annotate +900+2670 "$rate" -annotate +1300+2670 "$vat"
      -annotate +1800+2670 "$total")
    page "$out" ;;
  garraf)  # Catalan, two pages, the totals on page 2
    header 300 280 24 "Passeig Marítim 12, 08870 Sitges" 350 "NIF: $cif" 420
    args+=(-annotate +300+700 "Factura núm.: $num"
      -annotate +300+770 "Data: $date"
      -annotate +300+1000 "Impressió de 500 catàlegs a tot color"
      -annotate +300+3300 "Continua a la pàgina 2")
    page "$out"
    args+=(-font DejaVu-Sans -pointsize 13 -annotate +300+300 "Detall de la factura $num")
    totals 300 600 "Base imposable" "Total factura"
    args+=(-font DejaVu-Sans -annotate +300+1100 "Pagament per transferència a 30 dies.")
    page "${out/_1./_2.}" ;;
  sur)  # Spanish, self-employed supplier, the date with the month's name
    header 800 280 24 "Calle Feria 21, 41003 Sevilla" 350 "NIF $cif" 420
    args+=(-annotate +236+700 "Factura $num"
      -annotate +236+770 "Fecha: $date"
      -annotate +236+1000 "Honorarios por asesoría fiscal del trimestre")
    totals 236 2300 "Base imponible" "Total"
    page "$out" ;;
  *) echo "render-invoice: diseño desconocido $layout" >&2; exit 2 ;;
esac
