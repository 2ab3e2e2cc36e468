# shellcheck shell=bash
# Sourced by the scripts that install Debian packages.
#
#   apt_wait COMMAND...   (COMMAND runs apt-get and ends with its arguments)
#
# Runs an apt-get command line that waits, up to $QORSCAN_APT_WAIT seconds
# (default 600), for the locks that another apt-get or an unattended upgrade
# holds, instead of failing at once. apt waits for the dpkg lock itself
# (DPkg::Lock::Timeout); the lists lock of `apt-get update` and the archives
# lock, which that option does not cover in apt 2.6, are waited for by trying
# again every 5 seconds. Says in Spanish that it waits, and when it gives up.
apt_wait() {
  local bound=${QORSCAN_APT_WAIT:-600} end err status said=0
  end=$((SECONDS + bound))
  err=$(mktemp) || return 1
  while :; do
    status=0
    # apt-get takes options after its command too.
    "$@" -o DPkg::Lock::Timeout=$((end > SECONDS ? end - SECONDS : 0)) 2>"$err" || status=$?
    # The locks' paths name them in every language of apt's messages.
    if [ "$status" -eq 0 ] || ! grep -qE '(lists|archives|dpkg)/lock' "$err"; then
      cat "$err" >&2
      rm -f "$err"
      return "$status"
    fi
    if [ "$SECONDS" -ge "$end" ]; then
      cat "$err" >&2
      rm -f "$err"
      echo "apt-get lleva $bound s esperando a que otro apt-get o una actualización automática" \
        "suelte su bloqueo; se deja. Vuelva a intentarlo cuando termine." >&2
      return "$status"
    fi
    if [ "$said" -eq 0 ]; then
      echo "Otro apt-get o una actualización automática tiene apt bloqueado; se espera" \
        "hasta $bound s a que termine." >&2
      said=1
    fi
    sleep $((end - SECONDS < 5 ? end - SECONDS : 5))
  done
}
