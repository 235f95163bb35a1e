#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
# Runs apt-get through sudo when not root.
#   scripts/deps.sh           install what is missing
#   scripts/deps.sh --check   only name what is missing (and how to install it)
set -eu
PKGS="build-essential cmake ninja-build pkg-config
libmotif-dev libglw1-mesa-dev libglu1-mesa-dev libgl-dev libgl1-mesa-dri libjpeg62-turbo-dev
libtiff-dev libxmu-dev libxtst-dev libxfixes-dev libxcomposite-dev libxml2-dev libcurl4-openssl-dev libpng-dev
libfreetype-dev fonts-liberation2 xfonts-base libgtest-dev libgmock-dev libbenchmark-dev clang
libclang-rt-14-dev xvfb xauth x11-utils mesa-utils xdotool imagemagick netpbm libtiff-tools
libjpeg-turbo-progs libxft-dev man-db groff-base
libx11-dev libxt-dev libxext-dev
chromium"
check=0
if [ "${1:-}" = "--check" ]; then check=1; fi
if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "deps: no dpkg-query here: cannot tell which of these Debian packages are missing:" $PKGS
  [ $check -eq 1 ] && exit 0
  exit 1
fi
# One query for all: the packages whose status is "installed".
# shellcheck disable=SC2086
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' $PKGS 2>/dev/null |
  awk '$NF == "installed" && $(NF-1) == "ok" { print $1 }' | tr '\n' ' ')"
missing=""
for p in $PKGS; do
  case "$installed" in
    *" $p "*) ;;
    *) missing="$missing $p" ;;
  esac
done
if [ -z "$missing" ]; then
  [ $check -eq 1 ] || echo "deps: all packages present"
  exit 0
fi
if [ $check -eq 1 ]; then
  echo "deps: missing Debian packages:$missing"
  echo "deps: run \`make deps\` to install them (through sudo when not root)"
  exit 0
fi
echo "deps: installing$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
