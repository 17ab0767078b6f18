#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Tarvane need.
# Idempotent: only missing packages are installed, and the package lists are
# refreshed at most once per run.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  libqt6sql6-sqlite libqt6sql6-psql libsqlite3-dev libpq-dev
  zlib1g-dev libsodium-dev libzip-dev libssl-dev openssl libcurl4-openssl-dev unzip
  libsane-dev
  postgresql-15 postgresql-client-15
  nginx
  fonts-dejavu-core fonts-noto-core fonts-kacst
  libzint-dev libpoppler-qt6-dev poppler-utils libzxing-dev
  libreoffice-writer-nogui libreoffice-calc-nogui
  xvfb xauth openbox x11-utils
  libx11-dev x11-xkb-utils xkb-data
  python3-aiosmtpd wamerican
  tango-icon-theme shared-mime-info
  sane-utils libtiff-dev libtiff-tools libgif-dev libjpeg-dev
  qt6-multimedia-dev qt6-translations-l10n
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi
