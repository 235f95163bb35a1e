#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
# Runs apt-get through sudo when not root.
set -eu
PKGS="build-essential cmake ninja-build pkg-config
libmotif-dev libglw1-mesa-dev libglu1-mesa-dev libgl-dev libgl1-mesa-dri libjpeg62-turbo-dev
libtiff-dev libxmu-dev libxtst-dev libxfixes-dev libxcomposite-dev libxml2-dev libcurl4-openssl-dev libpng-dev
libfreetype-dev fonts-liberation2 xfonts-base libgtest-dev libgmock-dev libbenchmark-dev clang
libclang-rt-14-dev xvfb xauth x11-utils mesa-utils xdotool imagemagick netpbm libtiff-tools
libjpeg-turbo-progs libxft-dev man-db groff-base"
missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done
if [ -z "$missing" ]; then
  echo "deps: all packages present"
  exit 0
fi
echo "deps: installing$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
