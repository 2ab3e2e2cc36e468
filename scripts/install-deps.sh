#!/usr/bin/env bash
# Installs the Debian packages that building, the demo and the tests need,
# only when something is missing (apt-get update first, as a fresh machine needs).
set -euo pipefail
# shellcheck source=apt-wait.sh
. "$(dirname "$0")/apt-wait.sh"

PACKAGES=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  tesseract-ocr tesseract-ocr-spa tesseract-ocr-cat libtesseract-dev libleptonica-dev
  libpoppler-cpp-dev poppler-utils
  imagemagick libmagick++-6.q16-dev libjpeg-dev fonts-dejavu-core fonts-liberation
  libfltk1.3-dev libx11-dev libxext-dev libxft-dev libxinerama-dev libxfixes-dev libxcursor-dev
  xvfb xdotool x11-apps xauth
  libpq-dev postgresql postgresql-client libsqlite3-dev sqlite3
  util-linux procps psmisc netpbm python3
  libcpp-httplib-dev nlohmann-json3-dev chromium chromium-driver python3-selenium
  libzxing-dev qrencode python3-stdnum
  libpugixml-dev libxml2-utils xz-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Instalando paquetes: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Faltan paquetes y no hay sudo para instalarlos. Como administrador:" >&2
      echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
    SUDO="sudo"
  fi
  # Another apt-get (two of README's commands at once, an unattended upgrade)
  # is waited for.
  apt_wait $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt_wait $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
