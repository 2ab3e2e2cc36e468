#!/usr/bin/env bash
# A fast stand-in for the OCR engine, for the load test only: it watches the
# hot folder GS_OCRDIR/<OCRSESION>_QORSCAN/ (from the environment the server
# exports) and writes <base>.txt beside each <base>.jpg from fixture texts:
# an area image (<name>_AREA.jpg) gets the area text of the supplier named in
# the document's index file, any other image a page text. The text appears
# under its final name only when complete.
#   standin-engine.sh FIXTURE_FOLDER   (REL_STANDIN_TEXTS: optional folder of texts by image name;
#   REL_STANDIN_KEEP: optional folder that gets a copy of every image read)
fix=$1
hot="${GS_OCRDIR%/}/${OCRSESION:-1}_QORSCAN"
queue="${DSCAN2PDF%/}"
trap 'exit 0' TERM INT HUP
while :; do
  found=0
  for img in "$hot"/*.[jJ][pP][gG]; do
    [ -e "$img" ] || continue
    base=${img%.*}
    [ -e "$base.txt" ] && continue
    found=1
    name=$(basename "$base")
    src=$fix/page.txt
    # A test may give one image its own text (REL_STANDIN_TEXTS/<name>.txt).
    if [ -n "${REL_STANDIN_TEXTS:-}" ] && [ -e "$REL_STANDIN_TEXTS/$name.txt" ]; then
      src=$REL_STANDIN_TEXTS/$name.txt
    else
    case "$name" in
      *_AREA)
        sub=$(tr -d '\r' <"$queue/${name%_AREA}.idx" 2>/dev/null | sed -n 's/^SUBDOC=//p' | head -1)
        if [ -n "$sub" ] && [ -e "$fix/area-$sub.txt" ]; then src=$fix/area-$sub.txt; else src=$fix/area.txt; fi ;;
    esac
    fi
    [ -n "${REL_STANDIN_KEEP:-}" ] && cp "$img" "$REL_STANDIN_KEEP/"
    [ -n "${REL_STANDIN_DELAY:-}" ] && sleep "$REL_STANDIN_DELAY"
    tmp="$hot/.$name.txt.standin-$$.tmp"
    cp "$src" "$tmp" || continue
    # The server may have taken the image back with its text since the
    # checks above: a text without its image would stay in the hot folder.
    if [ -e "$img" ]; then mv "$tmp" "$base.txt"; else rm -f "$tmp"; fi
  done
  [ "$found" = 0 ] && sleep 0.05
done
