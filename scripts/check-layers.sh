#!/usr/bin/env bash
# The layer check: every include of a source folder points to its own folder
# or to a folder of a lower layer. The layers, bottom to top (folders on one
# line are side by side and do not use each other):
LAYERS=(
  "platform"
  "runtime"
  "config"
  "database"
  "templates"
  "recognition"
  "tax_qr einvoice"
  "imaging ocr_engine qorscan_ocr"
  "work_queue"
  "shell probe"
  "workbench"
)
# src/testing/ holds helpers for tests only: tests (*_test.cc, *_bench.cc),
# the fuzz targets and the suites under tests/ may include it, and it may
# include any layer; no other source may.
#
# Usage: scripts/check-layers.sh [tree]  (default: this checkout). Lists each
# include that points upwards or sideways and exits 1 when there is one.
set -uo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$ROOT" || exit 2

declare -A rank
for i in "${!LAYERS[@]}"; do
  for f in ${LAYERS[$i]}; do rank[$f]=$i; done
done
top=${#LAYERS[@]}

# The sources: those git knows of in a checkout, else every file of the tree.
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
  files=$(git ls-files --cached --others --exclude-standard -- 'src/*' 'fuzz/*' 'tests/*')
else
  files=$(find src fuzz tests -type f 2>/dev/null)
fi
files=$(grep -E '\.(cc|h)$' <<<"$files")
if [ -z "$files" ]; then
  echo "Comprobación de capas: no hay fuentes en $ROOT/src"
  exit 2
fi

bad=0
while IFS= read -r file; do
  dir=${file#src/}
  dir=${dir%%/*}
  case $file in
    src/*/*) ;;
    *) dir="" ;;
  esac
  is_test=0
  case $file in
    *_test.cc | *_bench.cc | src/testing/* | fuzz/* | tests/*) is_test=1 ;;
  esac
  if [ -n "$dir" ] && [ "$dir" != testing ] && [ -z "${rank[$dir]+x}" ]; then
    echo "$file: la carpeta src/$dir no figura en las capas de scripts/check-layers.sh"
    bad=1
    continue
  fi
  # The rank of the including file: its folder's, or above every layer.
  own=$top
  [ -n "$dir" ] && [ "$dir" != testing ] && own=${rank[$dir]}
  while IFS=: read -r line target; do
    target=${target#*\"}
    target=${target%%/*}
    [ "$target" = "$dir" ] && continue
    if [ "$target" = testing ]; then
      if [ $is_test -eq 0 ]; then
        echo "$file:$line: incluye src/testing/, que solo usan las pruebas"
        bad=1
      fi
      continue
    fi
    [ -z "${rank[$target]+x}" ] && continue  # not a source folder (system headers)
    if [ "$dir" = testing ] || [ "${rank[$target]}" -lt "$own" ]; then continue; fi
    echo "$file:$line: src/$dir no puede incluir src/$target (capa igual o superior)"
    bad=1
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_0-9]+/' "$file" |
           sed -E 's/^([0-9]+):.*"(.*)".*/\1:"\2/')
done <<<"$files"

if [ $bad -ne 0 ]; then
  echo "Comprobación de capas: hay inclusiones hacia arriba"
  exit 1
fi
echo "Comprobación de capas: correcta"
