#!/usr/bin/env bash
# The demo: builds the program folder, makes a demo installation and runs the
# server on it (grown into the whole pipeline as the server grows).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target qorscan
echo "El servidor aún no está completo en esta versión."
