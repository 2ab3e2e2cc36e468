#!/bin/sh
# Makes data/FINAREA.jpg, the separator image that the area mosaic puts after
# every template area. The OCR engine (Tesseract, Spanish and Catalan models)
# reads it as the marker "FINAL AREA" at every usual resolution once the
# server has resampled it to a page's resolution (checked by imaging_test).
# The image is 100 x 10 mm at 300 pixels per inch: the words stand about
# 4 mm high, bold, black on white, so that they stay legible down to 72 ppi.
#
# Usage: data/make-finarea.sh [output]   (default: data/FINAREA.jpg beside this script)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/FINAREA.jpg}
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf   # Debian's fonts-dejavu-core
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
"$convert" -size 1181x118 xc:white -units PixelsPerInch -density 300 \
  -font "$font" -pointsize 24 -fill black -gravity center -annotate +0+0 'FINAL AREA' \
  -type Grayscale -quality 95 "$out"
