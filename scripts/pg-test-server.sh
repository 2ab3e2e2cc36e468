#!/usr/bin/env bash
# A throw-away PostgreSQL server on loopback for the database tests.
#
#   eval "$(scripts/pg-test-server.sh start)"   # starts it, prints the export line
#   scripts/pg-test-server.sh stop              # stops it and removes its folder
#
# start: initdb into a fresh temporary folder (owned by the "postgres" user when
# run as root, since the server refuses to run as root), password login
# (scram-sha-256) over TCP on 127.0.0.1 only, a free port, a test user that owns
# a test database, and a random password. It prints
#   export QORSCAN_PG_HOST=127.0.0.1 QORSCAN_PG_PORT=... QORSCAN_PG_USER=...
#          QORSCAN_PG_DB=... QORSCAN_PG_PASS=... QORSCAN_PG_DATA=...
# stop: stops the server named by QORSCAN_PG_DATA, or else the one that the
# last start of this user left in the state file.
# pause / resume: stops the server named by QORSCAN_PG_DATA and keeps its
# folder, then starts it again on QORSCAN_PG_PORT (tests of an outage).
set -euo pipefail

STATE_FILE="${TMPDIR:-/tmp}/qorscan-pg-test-server.$(id -u).last"

pg_bin() {
  local d
  for d in /usr/lib/postgresql/*/bin; do
    if [ -x "$d/initdb" ]; then BIN=$d; fi
  done
  if [ -z "${BIN:-}" ]; then
    if command -v initdb >/dev/null 2>&1; then BIN=$(dirname "$(command -v initdb)"); fi
  fi
  if [ -z "${BIN:-}" ]; then
    echo "pg-test-server: no se encuentra initdb de PostgreSQL" >&2
    exit 1
  fi
}

# Runs a command as the server's user (postgres when we are root).
as_owner() {
  if [ "$(id -u)" = 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# A port to try; a taken one makes the start fail and another is tried.
free_port() {
  echo $((20000 + RANDOM % 40000))
}

start() {
  pg_bin
  local data_root data port user db pass
  data_root=$(mktemp -d "${TMPDIR:-/tmp}/qorscan-pg.XXXXXX")
  data="$data_root/data"
  if [ "$(id -u)" = 0 ]; then chown postgres: "$data_root"; fi
  chmod 700 "$data_root"
  user=qorscan_test
  db=qorscan_test
  pass=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)

  # The superuser logs in only through the socket in the private folder; the
  # test user logs in over TCP with its password.
  as_owner "$BIN/initdb" -D "$data" -U postgres -E UTF8 --locale=C \
    --auth-local=trust --auth-host=scram-sha-256 >"$data_root/initdb.log" 2>&1 || {
    cat "$data_root/initdb.log" >&2; exit 1; }
  {
    echo "listen_addresses = '127.0.0.1'"
    echo "unix_socket_directories = '$data_root'"
    echo "password_encryption = scram-sha-256"
    echo "fsync = off"
    echo "synchronous_commit = off"
    echo "full_page_writes = off"
    echo "max_connections = 200"
  } >>"$data/postgresql.conf"

  local tries=0
  while :; do
    port=$(free_port)
    if as_owner "$BIN/pg_ctl" -D "$data" -o "-p $port" -l "$data_root/server.log" -w -t 30 start \
      >/dev/null 2>&1; then
      break
    fi
    tries=$((tries + 1))
    if [ $tries -ge 10 ]; then
      echo "pg-test-server: el servidor no ha arrancado" >&2
      cat "$data_root/server.log" >&2 || true
      exit 1
    fi
  done

  as_owner "$BIN/psql" -q -X -h "$data_root" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 \
    -v user="$user" -v db="$db" -v pass="$pass" >/dev/null <<'SQL'
CREATE ROLE :"user" LOGIN PASSWORD :'pass';
CREATE DATABASE :"db" OWNER :"user";
SQL
  printf '%s\n' "$data_root" >"$STATE_FILE"
  echo "export QORSCAN_PG_HOST=127.0.0.1 QORSCAN_PG_PORT=$port QORSCAN_PG_USER=$user" \
       "QORSCAN_PG_DB=$db QORSCAN_PG_PASS=$pass QORSCAN_PG_DATA=$data_root"
}

stop() {
  pg_bin
  local data_root="${QORSCAN_PG_DATA:-}"
  if [ -z "$data_root" ] && [ -f "$STATE_FILE" ]; then data_root=$(cat "$STATE_FILE"); fi
  if [ -z "$data_root" ] || [ ! -d "$data_root/data" ]; then return 0; fi
  case "$data_root" in
    */qorscan-pg.*) ;;
    *) echo "pg-test-server: carpeta inesperada: $data_root" >&2; exit 1 ;;
  esac
  as_owner "$BIN/pg_ctl" -D "$data_root/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$data_root"
  if [ -f "$STATE_FILE" ] && [ "$(cat "$STATE_FILE")" = "$data_root" ]; then rm -f "$STATE_FILE"; fi
}

# The folder of a running test server, named by QORSCAN_PG_DATA.
named_data() {
  case "${QORSCAN_PG_DATA:-}" in
    */qorscan-pg.*) [ -d "$QORSCAN_PG_DATA/data" ] && return 0 ;;
  esac
  echo "pg-test-server: QORSCAN_PG_DATA no nombra un servidor de prueba" >&2
  exit 1
}

pause() {
  pg_bin; named_data
  as_owner "$BIN/pg_ctl" -D "$QORSCAN_PG_DATA/data" -m fast -w stop >/dev/null
}

resume() {
  pg_bin; named_data
  as_owner "$BIN/pg_ctl" -D "$QORSCAN_PG_DATA/data" -o "-p ${QORSCAN_PG_PORT:?}" \
    -l "$QORSCAN_PG_DATA/server.log" -w -t 30 start >/dev/null
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  pause) pause ;;
  resume) resume ;;
  *) echo "uso: $0 start|stop|pause|resume" >&2; exit 2 ;;
esac
