#!/bin/sh
# Installs the Debian 12 packages korvana-conf needs to build, run and test.
set -e
PKGS="cmake g++ make pkg-config qt6-base-dev qt6-serialport-dev qt6-5compat-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libhidapi-dev libgl-dev xvfb xauth qt6-translations-l10n librsvg2-bin desktop-file-utils appstream dpkg-dev file fonts-dejavu-core"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi
