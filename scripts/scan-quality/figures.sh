#!/usr/bin/env bash
# Fields right per scan level and area mode, measured end to end: renders the
# scan-quality corpus (corpus.py) once, installs a program folder like the
# demo's with the corpus's seven suppliers, runs the real server (mode ALL,
# headless) with the Tesseract engine, plays the client and compares every
# rewritten index file with what is printed on the invoice.
#
#   figures.sh [--modos "mosaico palabras areas"] [--niveles "limpio oficina ppp200 aspero"]
#              [--guardar FOLDER] [--detalle] [--ajuste CLAVE=VALOR ...] [--qr] [--sin-palabras]
#
# Each supplier's template gets its words (qorscan-probe --palabras on two of
# its clean invoices), which register its pages; --sin-palabras leaves them
# out (pages registered on the templates' labels only).
# Modes: "mosaico" drops each document in .YAo (page OCR, then the client adds
# the supplier's SUBDOC and renames .YA1 to .YAu; areas in one mosaic image);
# "areas" hands each document over in .YAu with its SUBDOC (no page OCR, one
# image per area); "palabras" is "mosaico" with OCRPALABRA 1 (areas read from
# the page OCR's words where these settle them). --guardar keeps the
# rewritten index files as FOLDER/<mode>/<level>-<doc>.idx; --detalle lists
# every field that is wrong;
# --ajuste adds a line to ENTORNO.INI (for example --ajuste OCRALINEA=0).
# --qr adds the corpus's invoices with a tax QR code (corpus.py --qr), runs
# every mode a second time with LEERQR 0 and reports the QR's figures: the
# values carried by a readable tax QR that are written right, the other
# fields of those invoices against the same invoices without the code, the
# documents without QR compared byte for byte with the run without QR
# reading, and the QR's cost per page from its trace lines.
# Environment: QORSCAN_FIGURES_DIR (work folder, default ./figures-run),
# QORSCAN_FIGURES_BUILD (default build), QORSCAN_FIGURES_THREADS (engine
# threads, default 4), QORSCAN_FIGURES_TIMEOUT (seconds per mode, default 1800).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
RUN=${QORSCAN_FIGURES_DIR:-$ROOT/figures-run}
BUILD=${QORSCAN_FIGURES_BUILD:-build}
THREADS=${QORSCAN_FIGURES_THREADS:-4}
TIMEOUT=${QORSCAN_FIGURES_TIMEOUT:-1800}
MODES="mosaico palabras areas"
LEVELS="limpio oficina ppp200 aspero"
KEEP="" DETAIL=0 QR=0 WORDS=1
EXTRA=()
while [ $# -gt 0 ]; do
  case "$1" in
    --modos) MODES=$2; shift 2 ;;
    --niveles) LEVELS=$2; shift 2 ;;
    --guardar) KEEP=$(realpath -m "$2"); shift 2 ;;
    --detalle) DETAIL=1; shift ;;
    --sin-palabras) WORDS=0; shift ;;
    --ajuste) EXTRA+=("$2"); shift 2 ;;
    --qr) QR=1; shift ;;
    *) echo "figures.sh: opción desconocida $1" >&2; exit 2 ;;
  esac
done

say() { printf '\033[1m== %s\033[0m\n' "$*" >&2; }
for b in qorscan qorscan-ocr qorscan-probe FINAREA.jpg; do
  [ -e "$BUILD/$b" ] || { echo "Falta $BUILD/$b: compile antes (cmake --build $BUILD)" >&2; exit 2; }
done
CORPUS=$RUN/corpus
say "Corpus en $CORPUS"
MAGICK_THREAD_LIMIT=1 scripts/scan-quality/corpus.py "$CORPUS" --jobs 4 $([ "$QR" = 1 ] && echo --qr)
mapfile -t DOCS < <(grep -v '^#' "$CORPUS/verdad.txt")
QDOCS=()
[ "$QR" = 1 ] && mapfile -t QDOCS < <(grep -v '^#' "$CORPUS/verdad-qr.txt")

entry() { printf '%-10s%s\r\n' "$1" "$2"; }
# Value of ID in an index file.
val() { tr -d '\r' <"$1" | iconv -f WINDOWS-1252 -t UTF-8 | sed -n "s/^$2=//p" | head -1; }

# run_mode MODE [FOLDER_NAME [CLAVE=VALOR ...]]: the run's folder is
# $RUN/FOLDER_NAME (default MODE), the settings are added to ENTORNO.INI.
run_mode() {
  local mode=$1 name=${2:-$1}
  local dir=$RUN/$name
  local -a own=("${@:3}")
  rm -rf "$dir"
  mkdir -p "$dir/app" "$dir/cola" "$dir/ocr/1_QORSCAN" "$dir/ocr/TEST" "$dir/bd" "$dir/temp"
  cp "$BUILD"/qorscan "$BUILD"/qorscan-ocr "$BUILD"/FINAREA.jpg "$dir/app/"
  cp -r "$BUILD"/imagemagick "$dir/app/"
  scripts/scan-quality/templates.sh "$dir/app"
  sqlite3 "$dir/app/central.db" <data/sql/schema.sql
  sqlite3 "$dir/app/central.db" <scripts/demo/central.sql
  sqlite3 "$dir/app/central.db" <scripts/scan-quality/central.sql
  {
    printf '# Cifras de calidad de escaneo (%s)\r\n' "$mode"
    entry TEST 1
    entry GS_OCRDIR "$dir/ocr"
    entry OCRSESION 1
    entry GS_OCRF "$dir/app/qorscan-ocr --threads $THREADS"
    entry GS_OCRMAX 8
    entry OCRMODO 0
    entry OCRNOMERGE "$([ "$mode" = areas ] && echo 1 || echo 0)"
    entry OCRPALABRA "$([ "$mode" = palabras ] && echo 1 || echo 0)"
    entry FINE_END 3600
    entry DSCAN2PDF "$dir/cola"
    entry DSCAN2BD "$dir/bd"
    entry TCP_SERV "sqlite:$dir/app/central.db"
    entry WEB DEMO
    entry EMPRESA 01
    entry PLAFAC 1
    for kv in "${EXTRA[@]}" "${own[@]}"; do entry "${kv%%=*}" "${kv#*=}"; done
  } >"$dir/app/ENTORNO.INI"
  if [ "$WORDS" = 1 ]; then
    # The words each supplier prints on every invoice, from its first two
    # clean invoices (pages beside their index files, as samples are).
    cp "$BUILD"/qorscan-probe "$dir/app/"
    mkdir -p "$dir/muestras"
    local stored
    for stored in $(grep -v '^#' "$CORPUS/verdad.txt" | cut -d'|' -f6 | sort -u); do
      local samples=()
      for d in $(grep -v '^#' "$CORPUS/verdad.txt" | awk -F'|' -v s="$stored" '$6 == s { print $1 "|" $3 }' | head -2); do
        local doc=${d%%|*} pages=${d#*|} p
        {
          for p in $(seq 1 "$pages"); do
            cp "$CORPUS/render/${doc}_$p.jpg" "$dir/muestras/"
            printf '>%s_%s.jpg\r\n' "$doc" "$p"
          done
          printf 'IDOCU=FAC\r\nSUBDOC=%s_1\r\n' "$stored"
        } >"$dir/muestras/$doc.idx"
        samples+=("$dir/muestras/$doc.idx")
      done
      env -u DISPLAY TEMP="$dir/temp" OMP_THREAD_LIMIT=1 "$dir/app/qorscan-probe" --palabras \
        "$dir/app/IND/FACTURAS/${stored}_1.INI" "${samples[@]}" >&2
    done
  fi

  env -u DISPLAY TEMP="$dir/temp" "$dir/app/qorscan" ALL >"$dir/temp/servidor.out" 2>&1 &
  local server=$!
  local n=0 start
  start=$(date +%s.%N)
  for level in $LEVELS; do
    local dpi=300
    [ "$level" = ppp200 ] && dpi=200
    for d in "${DOCS[@]}" "${QDOCS[@]}"; do
      IFS='|' read -r doc layout pages _ <<<"$d"
      local base="$level-$doc" stored ext
      stored=$(cut -d'|' -f6 <<<"$d")
      ext=$(cut -d'|' -f18 <<<"$d")
      {
        printf '# %s escaneado por el puesto de pruebas\r\n' "$base"
        for p in $(seq 1 "$pages"); do
          cp "$CORPUS/$level/${doc}_$p.${ext:-jpg}" "$dir/cola/${base}_$p.${ext:-jpg}"
          printf '>%s_%s.%s\r\n' "$base" "$p" "${ext:-jpg}"
        done
        printf '$DPI=%s\r\nIDOCU=FAC\r\n' "$dpi"
        [ "$mode" = areas ] && printf 'SUBDOC=%s_1\r\n' "$stored"
      } >"$dir/cola/$base.idx"
      if [ "$mode" = areas ]; then : >"$dir/cola/$base.YAu"; else : >"$dir/cola/$base.YAo"; fi
      n=$((n + 1))
    done
  done
  say "$mode: $n documentos en la cola"
  local last=""
  while :; do
    if [ "$mode" != areas ]; then
      for f in "$dir"/cola/*.YA1; do
        [ -e "$f" ] || continue
        local base doc stored
        base=$(basename "$f" .YA1)
        doc=${base#*-}
        stored=$(grep -h "^$doc|" "$CORPUS"/verdad*.txt | cut -d'|' -f6)
        printf 'SUBDOC=%s_1\r\n' "$stored" >>"$dir/cola/$base.idx"
        mv "$f" "$dir/cola/$base.YAu"
      done
    fi
    local finished
    finished=$( (ls "$dir"/cola/ | grep -c '\.YA[23]$') || true)
    [ "$finished" -ge "$n" ] && break
    if [ "$finished" != "$last" ]; then
      printf '   [%.0f s] %s de %s terminados\n' "$(echo "$(date +%s.%N) - $start" | bc)" "$finished" "$n" >&2
      last=$finished
    fi
    kill -0 "$server" 2>/dev/null || { echo "El servidor ha terminado antes de tiempo." >&2; break; }
    if [ "$(echo "$(date +%s.%N) - $start > $TIMEOUT" | bc)" = 1 ]; then echo "Tiempo agotado." >&2; break; fi
    sleep 0.5
  done
  ELAPSED[$name]=$(echo "$(date +%s.%N) - $start" | bc)
  kill -TERM "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  # The registration's own time per page, from its trace lines (Windows-1252;
  # pages without word boxes are not registered and not counted), and the
  # loading of the reader's instances, said apart (once for each set of
  # languages the server reads in).
  REGISTRATION[$name]=$(LC_ALL=C grep -a 'OCRALINEA:' "$dir/temp/qorscan.log" 2>/dev/null |
    LC_ALL=C grep -v 'sin palabras' |
    LC_ALL=C sed -n 's/.*(\([0-9]*\) ms\(; lector cargado en \([0-9]*\) ms\)\{0,1\}).*/\1 \3/p' |
    awk '{ s += $1; if ($1 > m) m = $1; n++; if ($2 != "") { l += $2; k++ } }
      END { if (n) printf "%d páginas, media %.1f ms, máximo %d ms", n, s / n, m; else printf "ninguna página"
            if (k) printf " (aparte, el lector cargado %d veces, %d ms en total)", k, l }' ||
    true)
  # Documents whose areas were read from the page OCR's words, without a mosaic.
  FROM_WORDS[$mode]=$( (LC_ALL=C grep -a 'OCRPALABRA:' "$dir/temp/qorscan.log" 2>/dev/null |
    LC_ALL=C grep -c 'sin mosaico') || true)
  if [ -n "$KEEP" ]; then
    mkdir -p "$KEEP/$name"
    cp "$dir"/cola/*.idx "$KEEP/$name/"
  fi
}

FIELDS="EMI_NIF EMI_RSOCIAL NUMFAC FECHA BASIMP1 PORIVA1 CUOIVA1 TOTAL"
declare -A ELAPSED RIGHT ALL REGISTRATION FROM_WORDS
for mode in $MODES; do
  say "Modo $mode"
  run_mode "$mode"
  for level in $LEVELS; do
    ok=0 all=0
    for d in "${DOCS[@]}"; do
      IFS='|' read -r doc layout pages name cif want_nif want_name num date want_date want_base want_rate want_vat want_total <<<"$d"
      idx=$RUN/$mode/cola/$level-$doc.idx
      for field in "EMI_NIF|$want_nif" "EMI_RSOCIAL|$want_name" "NUMFAC|$num" "FECHA|$want_date" \
                   "BASIMP1|$want_base" "PORIVA1|$want_rate" "CUOIVA1|$want_vat" "TOTAL|$want_total"; do
        id=${field%%|*} want=${field#*|}
        got=$(val "$idx" "$id")
        all=$((all + 1))
        # Rates are written with or without their decimals.
        if [ "$got" = "$want" ] || { [ "$id" = PORIVA1 ] && [ "$got" = "$want.00" ]; }; then
          ok=$((ok + 1))
        elif [ "$DETAIL" = 1 ]; then
          printf '%s %s %s-%s (%s): impreso «%s», escrito «%s»\n' "$mode" "$level" "$level" "$doc" "$layout" "$want" "$got"
        fi
      done
    done
    RIGHT[$mode.$level]=$ok ALL[$mode.$level]=$all
  done
done

echo
printf '| nivel | %s |\n' "$(for m in $MODES; do printf 'campos correctos, %s | ' "$m"; done | sed 's/ | $//')"
printf '|---|%s\n' "$(for m in $MODES; do printf -- '---|'; done)"
for level in $LEVELS; do
  printf '| %s |' "$level"
  for mode in $MODES; do
    printf ' %s %% (%s de %s) |' "$(echo "scale=1; 100 * ${RIGHT[$mode.$level]} / ${ALL[$mode.$level]}" | bc)" \
      "${RIGHT[$mode.$level]}" "${ALL[$mode.$level]}"
  done
  echo
done
echo
for mode in $MODES; do
  printf 'Modo %s: %.0f s para %s documentos; registro de páginas: %s.\n' "$mode" "${ELAPSED[$mode]}" \
    "$(( (${#DOCS[@]} + ${#QDOCS[@]}) * $(wc -w <<<"$LEVELS") ))" "${REGISTRATION[$mode]}"
  [ "$mode" != palabras ] || printf '  %s documentos leídos de las palabras de la página, sin mosaico.\n' "${FROM_WORDS[$mode]}"
done
[ "$QR" = 1 ] && . scripts/scan-quality/qr-figures.sh
echo "Carga de la máquina al terminar: $(cut -d' ' -f1-3 /proc/loadavg)"
