#!/usr/bin/env bash
# Prepares an installed program folder to run as the systemd service
# "qorscan": the service user, the rights on the program folder and on
# ENTORNO.INI, the work folders that ENTORNO.INI names and that are missing,
# the unit, /etc/default/qorscan and the log rotation. Run it as root after
# `cmake --install`; running it again changes nothing that is already right.
#   <prefix>/share/install-service.sh
# Packagers and tests may redirect it: QORSCAN_USER, QORSCAN_GROUP (service
# user and group), QORSCAN_UNIT_DIR, QORSCAN_DEFAULT_FILE, QORSCAN_LOGROTATE_DIR.
set -euo pipefail

prefix=$(cd "$(dirname "$0")/.." && pwd -P)
user=${QORSCAN_USER:-qorscan}
group=${QORSCAN_GROUP:-$user}
unit_dir=${QORSCAN_UNIT_DIR:-/etc/systemd/system}
default_file=${QORSCAN_DEFAULT_FILE:-/etc/default/qorscan}
logrotate_dir=${QORSCAN_LOGROTATE_DIR:-/etc/logrotate.d}

say() { printf 'install-service: %s\n' "$*"; }
die() { printf 'install-service: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || die "hay que ejecutarlo como root."
[ -x "$prefix/qorscan" ] || die "no se encuentra el servidor $prefix/qorscan."
[ -f "$prefix/share/systemd/qorscan.service" ] || die "falta $prefix/share/systemd/qorscan.service."
# Names go into the unit and into chown: nothing but a plain account name.
for n in "$user" "$group"; do
  [[ $n =~ ^[a-z_][a-z0-9_-]*$ ]] || die "nombre de usuario o grupo no válido: $n"
done

# The service user: a system account without login.
if ! getent passwd "$user" >/dev/null; then
  useradd --system --user-group --home-dir /var/lib/qorscan --no-create-home \
    --shell /usr/sbin/nologin --comment "Servidor QORScan" "$user"
  say "usuario de sistema $user creado."
fi
getent group "$group" >/dev/null || die "no existe el grupo $group."

# The program folder stays root's, but the service writes files into it (the
# resampled separator images): group-writable with the sticky bit, so the
# service may add files and never replace or delete root's programs.
chown root:"$group" "$prefix"
chmod 1775 "$prefix"
# Templates fetched from the central database are written below IND/.
find "$prefix/IND/" -type d -exec chown root:"$group" {} + -exec chmod 2775 {} +
if [ -f "$prefix/ENTORNO.INI" ]; then
  # It may hold the database password.
  chown root:"$group" "$prefix/ENTORNO.INI"
  chmod 0640 "$prefix/ENTORNO.INI"
else
  say "falta $prefix/ENTORNO.INI: copie $prefix/ENTORNO.INI.example, adáptelo y vuelva a ejecutar este programa para crear las carpetas."
fi

# Value of a key of ENTORNO.INI (key in columns 1 to 10, value from 11; the
# last line of a key counts).
ini_value() {
  tr -d '\r' <"$prefix/ENTORNO.INI" | awk -v k="$1" '
    /^#/ { next }
    { key = substr($0, 1, 10); sub(/ +$/, "", key)
      if (toupper(key) == k) { v = substr($0, 11); sub(/^ +/, "", v); sub(/ +$/, "", v) } }
    END { print v }'
}

# The work folders: the server creates none. Missing ones are made for the
# service user and the share's group; existing ones are only checked.
if [ -f "$prefix/ENTORNO.INI" ]; then
  ocr=$(ini_value GS_OCRDIR)
  sesion=$(ini_value OCRSESION)
  queue=$(ini_value DSCAN2PDF)
  bd=$(ini_value DSCAN2BD)
  folders=()
  if [ -n "$ocr" ]; then
    folders+=("$ocr" "$ocr/${sesion:-1}_QORSCAN" "$ocr/TEST")
  fi
  [ -n "$queue" ] && folders+=("$queue")
  [ -n "$bd" ] && folders+=("$bd" "$bd/LOG")
  while IFS= read -r d; do
    [ -n "$d" ] || continue
    case "$d" in
      /*) ;;
      *) say "carpeta no absoluta en ENTORNO.INI, no se crea: $d"; continue ;;
    esac
    if [ -d "$d" ]; then
      runuser -u "$user" -- test -w "$d" ||
        say "aviso: el usuario $user no puede escribir en $d."
    else
      install -d -o "$user" -g "$group" -m 2775 -- "$d"
      say "carpeta creada: $d"
    fi
  # Parents before their sub-folders; trailing separators dropped.
  done < <(printf '%s\n' "${folders[@]}" | sed 's:[/\\]*$::' | LC_ALL=C sort -u)
fi

# The unit, with the service user filled in.
install -d -m 0755 "$unit_dir"
sed -e "s/^User=.*/User=$user/" -e "s/^Group=.*/Group=$group/" \
  "$prefix/share/systemd/qorscan.service" >"$unit_dir/qorscan.service.tmp"
chmod 0644 "$unit_dir/qorscan.service.tmp"
mv -f "$unit_dir/qorscan.service.tmp" "$unit_dir/qorscan.service"
say "unidad instalada: $unit_dir/qorscan.service"

if [ ! -e "$default_file" ]; then
  install -d -m 0755 "$(dirname "$default_file")"
  cat >"$default_file" <<'EOF'
# Modo de funcionamiento del servidor QORScan (servicio qorscan):
#   ALL  OCR de páginas e indexado por plantillas (lo habitual)
#   OCR  peticiones de OCR, selección de plantillas y ciclo del motor OCR
#   OCRX solo el ciclo del motor OCR
#   (vacío) solo el montaje de textos y el indexado de áreas
QORSCAN_MODE=ALL
EOF
  say "modo de funcionamiento en $default_file (QORSCAN_MODE=ALL)."
fi

if [ -d "$logrotate_dir" ]; then
  sed "s/^\(\s*su\) .*/\1 $user $group/" "$prefix/share/logrotate/qorscan" \
    >"$logrotate_dir/qorscan"
  chmod 0644 "$logrotate_dir/qorscan"
fi

if [ -z "${QORSCAN_UNIT_DIR:-}" ] && [ -d /run/systemd/system ]; then
  systemctl daemon-reload
  say "listo. Arranque: systemctl enable --now qorscan   Registro: /var/log/qorscan/qorscan.log"
else
  say "listo (systemd no está activo: no se ha recargado)."
fi
