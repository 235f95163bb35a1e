#!/bin/sh
# Opens the sample page in nphost; without a display, on a private Xvfb with a snapshot.
set -eu
build=${1:-build}
page=$build/share/quelmar/examples/index.html
nphost=$build/bin/nphost
if [ ! -x "$nphost" ] || [ ! -f "$page" ]; then
  echo "no sample page yet"
  exit 0
fi
if [ -n "${DISPLAY:-}" ]; then
  exec "$nphost" "$page"
fi
dir=$(mktemp -d /tmp/qeldemo.XXXXXX)
tests/xvfb.sh start "$dir" >/dev/null
trap 'tests/xvfb.sh stop "$dir"' EXIT
shot=$PWD/$build/demo.png
DISPLAY=$(cat "$dir/display") "$nphost" --snapshot "$shot" --exit-after 30000 "$page"
echo "no display: the sample page was rendered on a private X server into $shot"
