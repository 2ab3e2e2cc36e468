#!/usr/bin/env bash
# The format check: clang-format --dry-run -Werror over the tracked C++
# sources with the project's .clang-format. Lists the files that would
# change and exits 1 when there is one.
#   scripts/check-format.sh            # the whole tree
#   scripts/check-format.sh FILE...    # only those files
set -uo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
  echo "Comprobación de formato: falta clang-format (apt-get install clang-format)"
  exit 2
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.cc' '*.h')
fi
bad=0
for f in "${files[@]}"; do
  if ! clang-format --style=file --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "$f: no sigue el formato del proyecto (clang-format -i $f)"
    bad=1
  fi
done
if [ $bad -ne 0 ]; then
  echo "Comprobación de formato: hay archivos sin formato"
  exit 1
fi
echo "Comprobación de formato: correcta (${#files[@]} archivos)"
