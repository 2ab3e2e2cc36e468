#!/usr/bin/env bash
# The demo: installs what is missing, builds the program folder, makes a demo
# installation, runs the whole pipeline on a handful of supplier invoices and
# prints what the server found beside what is printed on them.
set -euo pipefail
exec "$(dirname "$0")/demo/run.sh" "$@"
