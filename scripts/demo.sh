#!/bin/sh
# Opens the sample page in nphost; without a display, on a private Xvfb with a snapshot.
#   demo.sh [BUILD-DIR]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
page=$build/share/quelmar/examples/index.html
nphost=$build/bin/nphost
for f in "$nphost" "$page"; do
  if [ ! -e "$f" ]; then
    echo "demo: $f is missing; build first (make)" >&2
    exit 1
  fi
done
if [ -n "${DISPLAY:-}" ]; then
  exec "$nphost" "$page"
fi
dir=$(mktemp -d /tmp/qeldemo.XXXXXX)
"$here/tests/xvfb.sh" start "$dir" >/dev/null
trap '"$here/tests/xvfb.sh" stop "$dir"; rm -rf "$dir"' EXIT
shot=$build/demo.png
# The plug-in reads and writes its configuration in the working directory.
cd "$dir"
DISPLAY=$(cat "$dir/display") "$nphost" --snapshot "$shot" --exit-after 30000 "$page"
echo "demo: no display, so the sample page was shown on a private X server; picture: $shot"
