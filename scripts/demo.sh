#!/bin/sh
# Opens the sample page in nphost; without a display, on a private Xvfb with a snapshot.
# The page's streamed sample plays from a qnpserver started here on the loopback address
# its script names, serving the frames of a turning pyramid.
#   demo.sh [BUILD-DIR]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
page=$build/share/quelmar/examples/index.html
nphost=$build/bin/nphost
qnpserver=$build/bin/qnpserver
qnpframes=$build/bin/qnpframes
stream_address=127.0.0.181
for f in "$nphost" "$page" "$qnpserver" "$qnpframes"; do
  if [ ! -e "$f" ]; then
    echo "demo: $f is missing; build first (make)" >&2
    exit 1
  fi
done

dir=$(mktemp -d /tmp/qeldemo.XXXXXX)
server=
xvfb=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then "$here/tests/xvfb.sh" stop "$dir" || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# With a display the stream starts again after its last frame; without one it ends, so that
# the picture comes to rest and can be taken.
repeat=
if [ -n "${DISPLAY:-}" ]; then repeat=--repeat; fi
mkdir "$dir/frames"
"$qnpframes" "$dir/frames" 72
# The steering sample's parameters, as its script names them.
"$qnpserver" --address "$stream_address" --dir "$dir/frames" $repeat \
  --gui 1,1,64,8,resolution --gui 2,0.01,100,1,viscosity >"$dir/qnpserver.log" 2>&1 &
server=$!
tries=0
until grep -q listening "$dir/qnpserver.log" 2>/dev/null; do
  tries=$((tries + 1))
  if [ $tries -gt 50 ] || ! kill -0 "$server" 2>/dev/null; then
    echo "demo: the streaming sample's server did not start:" >&2
    cat "$dir/qnpserver.log" >&2
    server=
    break
  fi
  sleep 0.1
done

# The plug-in reads and writes its configuration in the working directory, and reads the
# label fonts beside it.
cp "$build"/share/quelmar/*.glf "$dir"/
cd "$dir"
# The report pages of the Info entries are kept here.
pages=$build/demo-pages
mkdir -p "$pages"
if [ -n "${DISPLAY:-}" ]; then
  "$nphost" --pages-dir "$pages" "$page"
  exit $?
fi
"$here/tests/xvfb.sh" start "$dir" >/dev/null
xvfb=1
shot=$build/demo.png
rm -f "$shot"
DISPLAY=$(cat "$dir/display") "$nphost" --pages-dir "$pages" --snapshot "$shot" --exit-after 30000 "$page" || true
if [ ! -s "$shot" ]; then
  echo "demo: the sample page gave no picture" >&2
  exit 1
fi
echo "demo: no display, so the sample page was shown on a private X server."
echo "demo: the picture of the whole page is $shot"
echo "demo: from the top, each embed should show what the text before it says:"
# The first sentence of the paragraph before each embed, taken from the page itself.
awk 'BEGIN { RS = "<" }
  /^p[ >]/ { sub(/^[^>]*>/, ""); text = $0; next }
  /^embed/ {
    src = $0
    sub(/.*src="/, "", src)
    sub(/".*/, "", src)
    t = text
    gsub(/[ \t\n]+/, " ", t)
    sub(/\. .*/, ".", t)
    printf "  %-12s %s\n", src, t
  }' "$page"
