#!/bin/sh
# Makes invoice-like page images for the engine's tests and benchmark, with
# ImageMagick: A4 pages at 300 dpi (2480 x 3508) with Spanish or Catalan text,
# or small area images (about 600 x 200) holding one value.
#
#   make_pages.sh page <out.jpg> <number>      Spanish invoice page
#   make_pages.sh cat <out.jpg> <number>       Catalan invoice page (ç, è, "març")
#   make_pages.sh area <out.jpg> <number>      small area image (one amount)
#   make_pages.sh nodpi <out.jpg> <number>     Spanish page without resolution
#   make_pages.sh cell <out.jpg> <number>      table cell of a rough scan: a rule
#                                              above and below a label and an
#                                              amount whose 4s' crossbars line up
#   make_pages.sh roughshade <out.jpg> <number>
#                                              area of a rough scan on a light
#                                              grey shade: an invoice number
#                                              and a date, speckled up to its
#                                              edges
#   make_pages.sh roughpage <out.jpg> <number> A4 page of a rough scan: a
#                                              list, then totals on a light
#                                              grey shade
#   make_pages.sh mosaic <out.jpg> <number>    area mosaic of an office scan:
#                                              crops on grey noise, each with
#                                              the separator right below it
#   make_pages.sh shaded <out.jpg> <number> <dpi> [grey %]
#                                              area mosaic at <dpi> of three
#                                              areas printed on a light grey
#                                              shade (80 %), narrower than
#                                              the mosaic; the separators'
#                                              rows on standard error
#   make_pages.sh receipt <out.jpg> <number>   shop receipt at 72 dpi, 80 mm
#                                              wide, 9 point monospaced print
#                                              on an office scan's noise
#
# The words of page <number> are printed on standard output, one line each,
# so that a caller can check the recognised text against them.
set -eu
kind=$1
out=$2
n=$3
font=DejaVu-Sans

case "$kind" in
  page|nodpi)
    words="FACTURA
Suministros Industriales Garcia S.L.
NIF B12345678
Factura numero F-2024-$n
Fecha 15/03/2024
Cliente Talleres Martinez
Descripcion Cantidad Importe
Tornillos de acero $n 125,50
Pintura blanca mate 3 48,20
Base imponible 173,70
IVA 21% 36,48
Total factura 210,18"
    ;;
  cat)
    words="FACTURA
Comerç de Lleida S.L.
NIF B87654321
Factura número C-2024-$n
Data 15 de març de 2024
Client Forn de pa Sabaté
Descripció Quantitat Import
Farina de blat $n 125,50
Cafè torrefacte 3 48,20
Base imposable 173,70
IVA 21% 36,48
Total factura 210,18"
    ;;
  area)
    words="Total 1.$n,45"
    convert -size 600x200 xc:white -density 300 -units PixelsPerInch \
      -font "$font" -pointsize 14 -fill black -annotate +40+120 "$words" \
      -quality 90 "$out"
    printf '%s\n' "$words"
    exit 0
    ;;
  cell)
    # 50 x 18 mm: rules of 2 pixels at rows 35 and 195, the label's and the
    # amount's ink between rows 60 and 175; turned and back, blurred, heavy
    # noise, JPEG 35, as a rough scan's crop.
    words="Cuota IVA
1.444,$n$n"
    convert -size 590x212 xc:white -density 300 -units PixelsPerInch -fill black \
      -stroke black -strokewidth 2 -draw "line 0,35 589,35" -draw "line 0,195 589,195" \
      -stroke none -font "$font-Bold" -pointsize 12 -annotate +30+95 "Cuota IVA" \
      -font "$font" -pointsize 13 -annotate +30+165 "1.444,$n$n" \
      -background white -rotate 1.3 -rotate -1.3 -gravity center -extent 590x212 \
      -blur 0x1.1 -seed 8 -attenuate 1.6 +noise Gaussian -colorspace Gray -quality 35 "$out"
    printf '%s\n' "$words"
    exit 0
    ;;
  roughshade)
    # 85 x 28 mm: a shade of #e2e2e2 (as the corpus prints its data on)
    # under two lines; turned a little and back, blurred, heavy noise, JPEG
    # 35, as a rough scan's crop of a shaded box.
    words="Factura: A26-0059$n
Fecha de emisión: 17/04/2026"
    convert -size 1000x330 xc:white -density 300 -units PixelsPerInch -fill "#e2e2e2" \
      -draw "rectangle 60,20 940,300" -fill black -font "$font" -pointsize 10 \
      -annotate +120+110 "Factura: A26-0059$n" -annotate +120+228 "Fecha de emisión: 17/04/2026" \
      -quality 90 "$out.src.jpg"
    convert "$out.src.jpg" -background white -rotate "0.$n" -gravity center -extent 1000x330 \
      -blur 0x1.1 -seed "$n" -attenuate 1.6 +noise Gaussian -quality 35 -colorspace Gray \
      -density 300 -units PixelsPerInch "$out"
    rm -f "$out.src.jpg"
    printf '%s\n' "$words"
    exit 0
    ;;
  roughpage)
    # The last page of a long invoice: 21 lines of a list, then its totals
    # on a shade of #e2e2e2; turned, blurred, heavy noise, JPEG 35.
    set -- -size 2480x3508 xc:white -density 300 -units PixelsPerInch -fill black -font "$font" \
      -pointsize 10 -annotate +236+300 "Factura A26-0080$n (continuación)"
    i=0
    while [ $i -le 20 ]; do
      set -- "$@" -annotate "+295+$((470 + i * 47))" "Articulo $i de la lista"
      i=$((i + 1))
    done
    words="Base imponible 47.730,21
IVA 10% 4.773,02
Total factura 52.503,23"
    convert "$@" -fill "#e2e2e2" -draw "rectangle 1120,1600 2300,1960" -fill black \
      -annotate +1180+1695 "Base imponible  47.730,21" -annotate +1180+1790 "IVA 10%  4.773,02" \
      -annotate +1180+1895 "Total factura  52.503,23" -quality 90 "$out.src.jpg"
    convert "$out.src.jpg" -background white -rotate 0.7 -gravity center -extent 2480x3508 \
      -blur 0x1.1 -seed "$n" -attenuate 1.6 +noise Gaussian -quality 35 -colorspace Gray \
      -density 300 -units PixelsPerInch "$out"
    rm -f "$out.src.jpg"
    printf '%s\n' "$words"
    exit 0
    ;;
  mosaic)
    # Two areas, each a label above its value on the noisy grey of a scanned
    # page (JPEG 50) with the program's separator image touching it, 5 mm
    # apart, as the area cut lays them out.
    words="Fecha
13/0$((n % 9 + 1))/2026
Total
1.$n$n$n,45"
    sep="$(dirname "$0")/../../data/FINAREA.jpg"
    crop() {
      convert -size 560x177 xc:white -density 300 -units PixelsPerInch -fill black \
        -font "$font" -pointsize 11 -annotate +40+45 "$2" -pointsize 13 -annotate +40+115 "$3" \
        -seed "$4" -attenuate 0.7 +noise Gaussian -quality 50 -colorspace Gray "$1"
    }
    crop "$out.1.jpg" Fecha "13/0$((n % 9 + 1))/2026" 7
    crop "$out.2.jpg" Total "1.$n$n$n,45" 8
    convert -size 1231x660 xc:white -density 300 -units PixelsPerInch \
      "$out.1.jpg" -geometry +50+0 -composite "$sep" -geometry +50+177 -composite \
      "$out.2.jpg" -geometry +50+354 -composite "$sep" -geometry +50+531 -composite \
      -colorspace Gray -quality 90 "$out"
    rm -f "$out.1.jpg" "$out.2.jpg"
    printf '%s\n' "$words"
    exit 0
    ;;
  shaded)
    dpi=$4
    grey=${5:-80}
    words="Suministros Levante S.A.
CIF: A-46.123.456
Factura: 2026/0$n
Fecha: 14/11/2026
Base imponible 1.234,$n
Total factura 1.493,82"
    px() { awk -v v="$1" -v d="$dpi" 'BEGIN { printf "%d", v * d / 25.4 + 0.5 }'; }
    sep="$out.sep.jpg"
    convert "$(dirname "$0")/../../data/FINAREA.jpg" -resample "${dpi}x$dpi" "$sep"
    sep_h=$(identify -format %h "$sep")
    gap=$(awk -v d="$dpi" 'BEGIN { printf "%d", d * 5 / 25.4 }')
    # area WIDTH_MM LINE1 LINE2 OUT: a crop of 22 mm wholly on the shade.
    area() {
      convert -size "$(px "$1")x$(px 22)" "xc:gray($grey%)" -density "$dpi" -units PixelsPerInch \
        -fill black -font "$font" -pointsize 10 -annotate "+$(px 3)+$(px 8)" "$2" \
        -annotate "+$(px 3)+$(px 17)" "$3" -colorspace Gray -quality 90 "$4"
    }
    area 120 "Suministros Levante S.A." "CIF: A-46.123.456" "$out.1.jpg"
    area 70 "Factura: 2026/0$n" "Fecha: 14/11/2026" "$out.2.jpg"
    area 90 "Base imponible 1.234,$n" "Total factura 1.493,82" "$out.3.jpg"
    h=$(px 22)
    set -- -size "$((50 + $(identify -format %w "$sep")))x$((3 * (h + sep_h) + 2 * gap))" xc:white
    y=0 rows="QORSCAN separadores"
    for i in 1 2 3; do
      set -- "$@" "$out.$i.jpg" -geometry "+50+$y" -composite "$sep" -geometry "+50+$((y + h))" \
        -composite
      rows="$rows $((y + h))+$sep_h"
      y=$((y + h + sep_h + gap))
    done
    convert "$@" -density "$dpi" -units PixelsPerInch -colorspace Gray -quality 90 "$out"
    rm -f "$out.1.jpg" "$out.2.jpg" "$out.3.jpg" "$sep"
    printf '%s\n' "$rows" >&2
    printf '%s\n' "$words"
    exit 0
    ;;
  receipt)
    # Lines at millimetres as a till prints them (9 point, 5 mm apart), at
    # 72 dpi: the date's and total's digits are 6 pixels high.
    words="Fecha: 2$((n % 8 + 1))/06/2026 10:42
TOTAL
4$n,60"
    px() { awk -v v="$1" 'BEGIN { printf "%d", v * 72 / 25.4 + 0.5 }'; }
    set -- -size "$(px 80)x$(px 110)" xc:white -fill black -font DejaVu-Sans-Mono -pointsize 9
    y=10
    for line in "KIOSCO LA PLAZA" "Plaza Mayor 3, Madrid" "Ticket: T-0$n$n" \
      "Fecha: 2$((n % 8 + 1))/06/2026 10:42" "Periodico         1,50" "Agua 50 cl        0,90" \
      "Pan de barra      1,20" "Revista semanal   4,$n$n"; do
      set -- "$@" -annotate "+$(px 5)+$(px $y)" "$line"
      y=$((y + 6))
    done
    set -- "$@" -font DejaVu-Sans-Mono-Bold -pointsize 12 -annotate "+$(px 5)+$(px $((y + 4)))" \
      "TOTAL      4$n,60"
    convert "$@" -seed 5 -attenuate 0.17 +noise Gaussian -colorspace Gray -units PixelsPerInch \
      -density 72 -quality 50 "$out"
    printf '%s\n' "$words"
    exit 0
    ;;
  *)
    echo "tipo desconocido: $kind" >&2
    exit 2
    ;;
esac

# One -annotate per line, 110 pixels apart, at 40 points (about 14 point text
# printed at 300 dpi... as a scanner sees a 10 point invoice).
set -- -size 2480x3508 xc:white -font "$font" -pointsize 40 -fill black
y=300
old_ifs=$IFS
IFS='
'
for line in $words; do
  set -- "$@" -annotate "+200+$y" "$line"
  y=$((y + 110))
done
IFS=$old_ifs
if [ "$kind" = nodpi ]; then
  # No resolution at all in the file (JFIF density 1x1 without units).
  convert "$@" -units Undefined -density 1x1 -quality 85 "$out"
else
  convert "$@" -units PixelsPerInch -density 300 -quality 85 "$out"
fi
printf '%s\n' "$words"
