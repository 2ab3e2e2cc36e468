# The tax QR's figures, sourced by figures.sh --qr once its modes have run
# (it uses that script's run_mode, val, DOCS, QDOCS, MODES, LEVELS and RUN).
# Every mode runs again with LEERQR 0 into $RUN/<mode>-sinqr; then, per mode
# and level:
#   - tax QRs read: documents with a "QR tributario de" trace line, of the
#     documents carrying a tax QR (a damaged code may not be readable); the
#     QR with a wrong tax identifier ("nif-erroneo") is to be refused with a
#     "QR tributario ignorado" line instead;
#   - the values a read tax QR carries (verdad-qr.txt, column 17) written right;
#   - the other fields of the QR documents, against the same documents read
#     with LEERQR 0 and the invoices they copy (the same page without the
#     code, in the same run); the PDF page is left out here, its areas are
#     not cut in process;
#   - the QR's fields of the QR documents as OCR alone reads them (LEERQR 0);
#   - documents without QR whose index file is byte for byte the one of the
#     run with LEERQR 0;
# and the QR's cost per page from its "QR" trace lines ("... códigos QR en N
# ms"), at 300 and 200 ppi, that of the PDF pages (drawn for their codes)
# apart, and how many such lines the runs with LEERQR 0 wrote (none expected).

# In mosaic mode a document whose areas all lie on a PDF page (not cut in
# process) waits in .YAu without a tax QR to index it: the PDF page is left
# out of that run, and counts there as read wrong.
ALL_QDOCS=("${QDOCS[@]}")
for mode in $MODES; do
  say "Modo $mode sin lectura de QR (LEERQR 0)"
  QDOCS=()
  for d in "${ALL_QDOCS[@]}"; do
    [ "$mode" = mosaico ] && [ "$(cut -d'|' -f15 <<<"$d")" = pdf ] && continue
    QDOCS+=("$d")
  done
  run_mode "$mode" "$mode-sinqr" LEERQR=0
done
QDOCS=("${ALL_QDOCS[@]}")

OTHER_FIELDS="EMI_RSOCIAL BASIMP1 PORIVA1 CUOIVA1"
# The value of FIELD as verdad.txt or verdad-qr.txt says it should be written.
truth_value() {
  local -a c
  IFS='|' read -r -a c <<<"$1"
  case "$2" in
    EMI_NIF) echo "${c[5]}" ;; EMI_RSOCIAL) echo "${c[6]}" ;; NUMFAC) echo "${c[7]}" ;;
    FECHA) echo "${c[9]}" ;; BASIMP1) echo "${c[10]}" ;; PORIVA1) echo "${c[11]}" ;;
    CUOIVA1) echo "${c[12]}" ;; TOTAL) echo "${c[13]}" ;;
  esac
}
# field_right IDX TRUTH_LINE FIELD: the index file holds the field as it should
# (false when there is no index file).
field_right() {
  local got want
  [ -f "$1" ] || return 1
  got=$(val "$1" "$3")
  want=$(truth_value "$2" "$3")
  [ "$got" = "$want" ] || { [ "$3" = PORIVA1 ] && [ "$got" = "$want.00" ]; }
}
# The QR's cost lines of one run's log: "<level>-<doc>, página N: K códigos QR en M ms".
qr_cost_lines() {
  LC_ALL=C grep -a '[|]QR:[^,]*, p.gina [0-9]*: [0-9]* c.digos QR en [0-9]* ms' "$1" 2>/dev/null | tr -d '\r' || true
}
# Pages, mean, median and largest of the costs in ms on standard input.
cost_summary() {
  sort -n | awk '{ v[n++] = $1; s += $1 }
    END { if (!n) { printf "ninguna página"; exit }
          m = n % 2 ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2
          printf "%d páginas, media %.1f ms, mediana %.1f ms, máximo %d ms", n, s / n, m, v[n - 1] }'
}

echo
echo "| modo | nivel | QR tributarios leídos | valores del QR bien | otros campos (sin el PDF): LEERQR 1 / LEERQR 0 / sus facturas sin QR | campos del QR solo por OCR (LEERQR 0) | sin QR: índice idéntico con LEERQR 0 |"
echo "|---|---|---|---|---|---|---|"
QR_WRONG=() REFUSED=0 REFUSING=0
for mode in $MODES; do
  log=$RUN/$mode/temp/qorscan.log
  for level in $LEVELS; do
    read_n=0 carrying=0 qr_ok=0 qr_all=0 oth_ok=0 off_ok=0 orig_ok=0 oth_all=0 ocr_ok=0 ocr_all=0
    for d in "${QDOCS[@]}"; do
      IFS='|' read -r doc _ <<<"$d"
      kind=$(cut -d'|' -f15 <<<"$d")
      orig=$(cut -d'|' -f16 <<<"$d")
      qr_fields=$(cut -d'|' -f17 <<<"$d")
      base=$level-$doc
      idx=$RUN/$mode/cola/$base.idx
      if [ "$kind" = nif-erroneo ]; then
        REFUSING=$((REFUSING + 1))
        LC_ALL=C grep -aq "[|]QR:Documento $base, p.gina [0-9]*: QR tributario ignorado: " "$log" &&
          REFUSED=$((REFUSED + 1))
      else
        carrying=$((carrying + 1))
      fi
      if LC_ALL=C grep -aq "[|]QR:Documento $base, p.gina [0-9]*: QR tributario de " "$log"; then
        read_n=$((read_n + 1))
        for f in $qr_fields; do
          qr_all=$((qr_all + 1))
          if field_right "$idx" "$d" "$f"; then
            qr_ok=$((qr_ok + 1))
          else
            QR_WRONG+=("$mode $level $base ($kind) $f: debe ser «$(truth_value "$d" "$f")», escrito «$(val "$idx" "$f")»")
          fi
        done
      elif [ "$DETAIL" = 1 ] && [ "$kind" != nif-erroneo ]; then
        QR_WRONG+=("$mode $level $base ($kind): QR tributario no leído")
      fi
      orig_line=$(grep -h "^$orig|" "$CORPUS/verdad.txt")
      for f in $OTHER_FIELDS; do
        [ "$kind" = pdf ] && break
        oth_all=$((oth_all + 1))
        field_right "$idx" "$d" "$f" && oth_ok=$((oth_ok + 1))
        field_right "$RUN/$mode-sinqr/cola/$base.idx" "$d" "$f" && off_ok=$((off_ok + 1))
        field_right "$RUN/$mode/cola/$level-$orig.idx" "$orig_line" "$f" && orig_ok=$((orig_ok + 1))
        if [ "$DETAIL" = 1 ] && [ "$(val "$idx" "$f")" != "$(val "$RUN/$mode-sinqr/cola/$base.idx" "$f")" ]; then
          QR_WRONG+=("$mode $level $base ($kind) $f: con LEERQR 1 «$(val "$idx" "$f")», con LEERQR 0 «$(val "$RUN/$mode-sinqr/cola/$base.idx" "$f")»")
        fi
      done
      for f in $qr_fields; do
        ocr_all=$((ocr_all + 1))
        field_right "$RUN/$mode-sinqr/cola/$base.idx" "$d" "$f" && ocr_ok=$((ocr_ok + 1))
      done
    done
    same=0 docs=0
    for d in "${DOCS[@]}"; do
      IFS='|' read -r doc _ <<<"$d"
      docs=$((docs + 1))
      cmp -s "$RUN/$mode/cola/$level-$doc.idx" "$RUN/$mode-sinqr/cola/$level-$doc.idx" && same=$((same + 1))
    done
    pct() { [ "$2" -gt 0 ] && echo "scale=1; 100 * $1 / $2" | bc || echo "-"; }
    printf '| %s | %s | %s de %s | %s %% (%s de %s) | %s / %s / %s de %s | %s %% (%s de %s) | %s de %s |\n' \
      "$mode" "$level" "$read_n" "$carrying" "$(pct "$qr_ok" "$qr_all")" "$qr_ok" "$qr_all" \
      "$oth_ok" "$off_ok" "$orig_ok" "$oth_all" "$(pct "$ocr_ok" "$ocr_all")" "$ocr_ok" "$ocr_all" "$same" "$docs"
  done
done
echo
for w in "${QR_WRONG[@]}"; do echo "$w"; done
echo "QR tributario con NIF erróneo ignorado con su motivo: $REFUSED de $REFUSING documentos."
for mode in $MODES; do
  lines=$(qr_cost_lines "$RUN/$mode/temp/qorscan.log")
  # cost LEVELS_PATTERN CODES_PATTERN
  cost() { LC_ALL=C grep -a "$1" <<<"$lines" | LC_ALL=C grep -a "$2" |
    LC_ALL=C sed -n 's/.* en \([0-9]*\) ms$/\1/p' | cost_summary; }
  for dpi in 300 200; do
    levels='[|]QR:\(limpio\|oficina\|aspero\)-'
    [ "$dpi" = 200 ] && levels='[|]QR:ppp200-'
    printf 'Coste del QR por página, modo %s, %s ppp: %s; con QR: %s; sin QR: %s.\n' "$mode" "$dpi" \
      "$(cost "$levels" .)" "$(cost "$levels" ': [1-9][0-9]* c.digos')" "$(cost "$levels" ': 0 c.digos')"
  done
  # A PDF page's line also says what drawing it cost: "... ms (página 1 del
  # PDF, dibujada en D ms)".
  printf 'Páginas PDF, modo %s: %s; de ello, dibujarlas: %s.\n' "$mode" \
    "$(LC_ALL=C grep -a ' del PDF, dibujada en ' <<<"$lines" |
      LC_ALL=C sed -n 's/.* en \([0-9]*\) ms (p.*/\1/p' | cost_summary)" \
    "$(LC_ALL=C grep -a ' del PDF, dibujada en ' <<<"$lines" |
      LC_ALL=C sed -n 's/.* dibujada en \([0-9]*\) ms)$/\1/p' | cost_summary)"
  printf 'Con LEERQR 0, modo %s: %s líneas QR en el registro.\n' "$mode" \
    "$(LC_ALL=C grep -ac '[|]QR:' "$RUN/$mode-sinqr/temp/qorscan.log" 2>/dev/null || true)"
done
