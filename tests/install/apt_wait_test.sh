#!/usr/bin/env bash
# scripts/apt-wait.sh against a real apt-get on folders of its own, while this
# test holds apt's locks as another apt-get would: `apt-get update` waits for
# the lists lock and goes on once it is free; an install gives up on the dpkg
# lock after its bound with the Spanish line.
#   apt_wait_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
src=$1 work=$2
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/dpkg" "$work/parts"
touch "$work/dpkg/status" "$work/sources.list"
APT=(apt-get -o "Dir::State::Lists=$work/lists" -o "Dir::Etc::sourcelist=$work/sources.list"
  -o "Dir::Etc::sourceparts=$work/parts" -o "Dir::Cache=$work/cache"
  -o "Dir::State::status=$work/dpkg/status")
# shellcheck source=../../scripts/apt-wait.sh
. "$src/scripts/apt-wait.sh"
fail() { echo "FALLO: $*" >&2; exit 1; }

# Holds the lock FILE (as apt does, with fcntl) until it is killed; says so in FILE.held.
hold() {
  python3 -c 'import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(fd, fcntl.LOCK_EX)
open(sys.argv[1] + ".held", "w").close()
time.sleep(3600)' "$1" &
  holder=$!
  for _ in $(seq 1 600); do
    [ -e "$1.held" ] && return 0
    sleep 0.1
  done
  fail "no se ha tomado el bloqueo $1"
}
trap '[ -n "${holder:-}" ] && kill "$holder" 2>/dev/null' EXIT

# The lists lock is held: update waits, and ends well once it is released.
hold "$work/lists/lock"
QORSCAN_APT_WAIT=300 apt_wait "${APT[@]}" update -qq 2>"$work/update.err" &
waiter=$!
for _ in $(seq 1 600); do
  grep -q "se espera hasta 300 s" "$work/update.err" && break
  sleep 0.1
done
grep -q "se espera hasta 300 s" "$work/update.err" || fail "no dice que espera: $(cat "$work/update.err")"
kill "$holder"
wait "$holder" 2>/dev/null
status=0
wait "$waiter" || status=$?
[ "$status" -eq 0 ] || fail "update, estado $status tras soltarse el bloqueo: $(cat "$work/update.err")"

# The dpkg lock stays held: the install gives up after its bound and says so.
hold "$work/dpkg/lock-frontend"
status=0
QORSCAN_APT_WAIT=2 apt_wait "${APT[@]}" install -y -qq no-such-package 2>"$work/install.err" ||
  status=$?
[ "$status" -ne 0 ] || fail "la instalación no ha fallado con el bloqueo tomado"
grep -q "^apt-get lleva 2 s esperando .* se deja" "$work/install.err" ||
  fail "no dice que lo deja: $(cat "$work/install.err")"
grep -q "lock-frontend" "$work/install.err" || fail "no muestra el error de apt-get"
echo "apt_wait: bien"
