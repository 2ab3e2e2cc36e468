#!/usr/bin/env bash
# Runs README's two commands on a minimal Debian 12 root, as a new user of a
# fresh machine would, and prints each command's exit status and time.
#
#   scripts/fresh-machine-check.sh [CASE...]     (as root; default cases: root user)
#
# Cases:
#   root   README's commands as root, in /root/qorscan
#   user   README's commands as a user with sudo, in /home/ana/qorscan (sudo is
#          installed into the root first: it belongs to the user's machine)
#   stale  as root, after a configure that failed because the packages were
#          missing (a stale build/); runs README's first command only
#
# The minimal root (debootstrap --variant=minbase bookworm, from the mirror that
# this machine's apt sources name) is made once and kept in
# $QORSCAN_FRESH_DIR/base (default /var/cache/qorscan-fresh); every case runs in
# a fresh copy of it with a clone of the current commit (uncommitted changes are
# not part of it). Downloaded .deb files are kept in $QORSCAN_FRESH_DIR/debs-<case>
# so that a later run does not fetch them again; apt still decides what to
# install as on a fresh machine. Logs stay in $QORSCAN_FRESH_DIR/logs/.
# Everything mounted for a case is unmounted when it ends, whatever happens,
# and its copy is deleted only when nothing is mounted below it any more.
set -uo pipefail

if [ "$(id -u)" -ne 0 ]; then
  exec sudo -- "$0" "$@"
fi

REPO=$(cd "$(dirname "$0")/.." && pwd)
# apt_wait: apt-get waits for another one's locks (the host's, or those of the
# .deb folder that the cases share with earlier runs).
# shellcheck source=apt-wait.sh
. "$REPO/scripts/apt-wait.sh"
DIR=${QORSCAN_FRESH_DIR:-/var/cache/qorscan-fresh}
SUITE=bookworm
CASES=("$@")
[ ${#CASES[@]} -eq 0 ] && CASES=(root user)
for c in "${CASES[@]}"; do
  case "$c" in root | user | stale) ;; *) echo "uso: $0 [root|user|stale]..." >&2; exit 2 ;; esac
done

COMMIT=$(git -C "$REPO" rev-parse HEAD) || exit 1
if [ -n "$(git -C "$REPO" status --porcelain --untracked-files=no)" ]; then
  echo "Aviso: hay cambios sin confirmar en $REPO; se prueba la confirmación $COMMIT"
fi

# README's commands: the lines of its first sh block, without their comments.
mapfile -t COMMANDS < <(awk '/^```sh$/ {inside = 1; next} inside && /^```/ {exit}
  inside {sub(/#.*/, ""); gsub(/^[ \t]+|[ \t]+$/, ""); if ($0 != "") print}' "$REPO/README.md")
if [ ${#COMMANDS[@]} -eq 0 ]; then
  echo "No se encuentran las órdenes del README" >&2
  exit 1
fi

# The Debian mirror that this machine's apt sources name for the release
# (deb822 .sources files first, then one-line .list files).
mirror() {
  local f m
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    m=$(awk -v suite="$SUITE" '
      function flush() { if (!done && types ~ /(^| )deb( |$)/ && enabled != "no" && (" " suites " ") ~ (" " suite " ") && uri != "") { print uri; done = 1; exit } types = suites = uri = enabled = "" }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); split($0, u, /[ \t]+/); uri = u[1] }
      /^Enabled:/ { sub(/^Enabled:[ \t]*/, ""); enabled = tolower($0) }
      END { flush() }' "$f")
    [ -n "$m" ] && { echo "$m"; return; }
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    m=$(awk -v suite="$SUITE" '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
      if ($(i + 1) == suite) { print $i; exit } }' "$f")
    [ -n "$m" ] && { echo "$m"; return; }
  done
  echo http://deb.debian.org/debian
}

# A new machine of this kind has this machine's apt sources (the release,
# its updates and its security updates), not debootstrap's single line.
base_sources() {
  local f have=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    have=1
    cp "$f" "$DIR/base/etc/apt/sources.list.d/"
  done
  [ "$have" -eq 1 ] && rm -f "$DIR/base/etc/apt/sources.list"
  [ "$have" -eq 1 ] || { [ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$DIR/base/etc/apt/sources.list"; }
  return 0
}

make_base() {
  [ -x "$DIR/base/bin/bash" ] && { base_sources; return 0; }
  if ! command -v debootstrap >/dev/null; then
    apt_wait apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt_wait apt-get install -y -qq debootstrap ||
      return 1
  fi
  local m
  m=$(mirror)
  echo "Creando la raíz mínima de Debian 12 en $DIR/base (réplica $m)"
  rm -rf "$DIR/base.new"
  if ! debootstrap --variant=minbase "$SUITE" "$DIR/base.new" "$m" >"$DIR/logs/debootstrap.log" 2>&1; then
    echo "debootstrap ha fallado:"; tail -20 "$DIR/logs/debootstrap.log"
    return 1
  fi
  mv "$DIR/base.new" "$DIR/base"
  base_sources
}

# Mount points below a folder, deepest first.
mounts_below() {
  awk -v root="$1" '{ gsub(/\\040/, " ", $5); if (index($5, root "/") == 1) print $5 }' /proc/self/mountinfo | sort -r
}

# Ends what still runs inside a case's root (started by this script), unmounts
# everything below it and deletes the copy once nothing is mounted there.
release_root() {
  local root=$1 p m pass
  [ -d "$root" ] || return 0
  for pass in TERM KILL; do
    for p in /proc/[0-9]*; do
      if [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ]; then kill -s "$pass" "${p#/proc/}" 2>/dev/null; fi
    done
    sleep 1
  done
  for m in $(mounts_below "$root"); do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || echo "No se ha podido desmontar $m"
  done
  if [ -n "$(mounts_below "$root")" ]; then
    echo "Queda algo montado en $root; no se borra"
    return 1
  fi
  rm -rf --one-file-system "$root"
}

RUNS=()
cleanup() {
  local r
  for r in "${RUNS[@]}"; do release_root "$r"; done
}
trap cleanup EXIT
trap 'echo "Interrumpido: se termina lo que corre en la raíz, se desmonta y se borra la copia"; exit 130' INT TERM HUP

in_root() {  # in_root ROOT COMMAND... : a command in the chroot, with a clean environment
  local root=$1; shift
  chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

prepare_root() {  # prepare_root CASE ROOT
  local name=$1 root=$2
  cp -a "$DIR/base" "$root" || return 1
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # No services start inside the chroot (there is no init); the tests start their own.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  mkdir -p "$DIR/debs-$name/partial"
  mount -t proc proc "$root/proc" &&
    mount -t sysfs sysfs "$root/sys" &&
    mount --bind /dev "$root/dev" &&
    mount --bind /dev/pts "$root/dev/pts" &&
    mount -t tmpfs -o mode=1777 shm "$root/dev/shm" &&
    mount --bind "$DIR/debs-$name" "$root/var/cache/apt/archives" || return 1
}

clone_into() {  # clone_into DEST OWNER
  git clone -q --no-hardlinks "$REPO" "$1" && git -C "$1" checkout -q --detach "$COMMIT" &&
    chown -R "$2" "$1"
}

# Runs one case; prints one line per command and returns non-zero when one fails.
run_case() {
  local name=$1 root="$DIR/run-$STAMP-$1" log="$DIR/logs/$STAMP-$1.log" home runner cmds
  RUNS+=("$root")
  prepare_root "$name" "$root" >>"$log" 2>&1 || { echo "$name: no se ha podido preparar la raíz (ver $log)"; return 1; }
  cmds=("${COMMANDS[@]}")
  case "$name" in
    root | stale)
      home=/root
      clone_into "$root/root/qorscan" root:root >>"$log" 2>&1 || return 1
      runner=(in_root "$root" /bin/bash -c)
      ;;
    user)
      home=/home/ana
      {
        apt_wait in_root "$root" apt-get update -qq &&
          apt_wait in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq sudo &&
          in_root "$root" useradd -m -s /bin/bash -G sudo ana &&
          echo 'ana ALL=(ALL:ALL) NOPASSWD: ALL' >"$root/etc/sudoers.d/ana" &&
          chmod 440 "$root/etc/sudoers.d/ana"
      } >>"$log" 2>&1 || { echo "$name: no se ha podido crear el usuario (ver $log)"; return 1; }
      clone_into "$root/home/ana/qorscan" "$(in_root "$root" id -u ana):$(in_root "$root" id -g ana)" \
        >>"$log" 2>&1 || return 1
      runner=(in_root "$root" runuser -l ana -c)
      ;;
  esac
  if [ "$name" = stale ]; then
    # A first run that failed at configure because the libraries were missing.
    {
      apt_wait in_root "$root" apt-get update -qq &&
        apt_wait in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
          --no-install-recommends \
          cmake g++ make pkg-config
      echo "== configuración que falla a propósito"
      in_root "$root" /bin/bash -c "cd $home/qorscan && cmake -S . -B build -DCMAKE_BUILD_TYPE=Release" &&
        echo "la configuración no ha fallado"
    } >>"$log" 2>&1
    [ -f "$root$home/qorscan/build/CMakeCache.txt" ] || { echo "$name: no ha quedado build/ de la configuración fallida"; return 1; }
    cmds=("${COMMANDS[0]}")
  fi
  local cmd start status=0 s secs
  for cmd in "${cmds[@]}"; do
    echo "== $cmd" >>"$log"
    start=$(date +%s)
    # In the background, so that a stop signal is handled at once (wait
    # returns for it) and the cleanup ends what runs in the root.
    "${runner[@]}" "cd $home/qorscan && $cmd" </dev/null >>"$log" 2>&1 &
    wait $!
    s=$?
    secs=$(($(date +%s) - start))
    printf '%-6s %-18s estado %3d  %3d min %02d s\n' "$name" "$cmd" "$s" $((secs / 60)) $((secs % 60))
    if [ "$s" -ne 0 ]; then
      status=1
      echo "--- últimas líneas de $log:"; tail -25 "$log" | sed 's/^/    /'
    fi
  done
  release_root "$root" >>"$log" 2>&1
  return $status
}

mkdir -p "$DIR/logs"
STAMP=$(date -u +%Y%m%d-%H%M%S)
echo "Confirmación $COMMIT; órdenes del README: ${COMMANDS[*]}"
make_base || exit 1
overall=0
for c in "${CASES[@]}"; do
  run_case "$c" || overall=1
done
exit $overall
