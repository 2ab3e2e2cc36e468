#!/usr/bin/env bash
# The layer check passes on this tree and fails, naming the file and line, on
# a copy of it with one planted upward or sideways include.
#   check_layers_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
src=$(cd "$1" && pwd -P)
work=$2
check=$src/scripts/check-layers.sh

fail() { echo "FAIL: $*" >&2; exit 1; }

"$check" "$src" || fail "the tree itself does not pass"

rm -rf "$work" && mkdir -p "$work" || fail "no work folder $work"
trap 'rm -rf "$work"' EXIT
cp -r "$src/src" "$src/fuzz" "$src/tests" "$work/" || fail "copy"
"$check" "$work" >"$work/out" || { cat "$work/out"; fail "the unchanged copy does not pass"; }

# file that gets the include | the include | what the report must say
cases=(
  "src/platform/clock.cc|shell/main.h|src/platform no puede incluir src/shell"
  "src/runtime/logs.cc|config/entorno.h|src/runtime no puede incluir src/config"
  "src/database/tcp_db.h|templates/genidx.h|src/database no puede incluir src/templates"
  "src/imaging/area_cut.cc|ocr_engine/hot_folder.h|src/imaging no puede incluir src/ocr_engine"
  "src/templates/doc_type.cc|testing/test_util.h|incluye src/testing/"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file include message <<<"$c"
  cp "$work/$file" "$work/saved"
  echo "#include \"$include\"" >>"$work/$file"
  line=$(wc -l <"$work/$file")
  "$check" "$work" >"$work/out"
  rc=$?
  cp "$work/saved" "$work/$file"
  [ $rc -eq 1 ] || { cat "$work/out"; fail "$file with $include: exit $rc, expected 1"; }
  grep -qF "$file:$line: " "$work/out" || { cat "$work/out"; fail "$file:$line not named"; }
  grep -qF "$message" "$work/out" || { cat "$work/out"; fail "$file: '$message' not said"; }
  [ "$(grep -c "^src/" "$work/out")" -eq 1 ] || { cat "$work/out"; fail "$file: more than one report"; }
done
echo "ok: ${#cases[@]} planted includes refused, the tree passes"
