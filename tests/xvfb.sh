#!/bin/sh
# Starts or stops the private X server of the test run.
#   xvfb.sh start DIR   starts Xvfb on a free display, writes DIR/display (":N") and DIR/pid
#   xvfb.sh stop DIR    stops the server started by "start"
set -u
cmd=$1 dir=$2
case $cmd in
start)
  mkdir -p "$dir"
  if [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
    kill "$(cat "$dir/pid")" 2>/dev/null
  fi
  rm -f "$dir/display" "$dir/pid" "$dir/fd"
  # -displayfd makes the server choose a free display number and write it to the descriptor.
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset +extension GLX \
       3>"$dir/fd" >"$dir/log" 2>&1 &
  echo $! >"$dir/pid"
  i=0
  while [ $i -lt 200 ]; do
    n=$(cat "$dir/fd" 2>/dev/null | tr -d '\n')
    if [ -n "$n" ] && xdpyinfo -display ":$n" >/dev/null 2>&1; then
      echo ":$n" >"$dir/display"
      echo "Xvfb on :$n (pid $(cat "$dir/pid"))"
      exit 0
    fi
    if ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then break; fi
    sleep 0.05
    i=$((i + 1))
  done
  echo "Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
  ;;
stop)
  if [ -f "$dir/pid" ]; then
    kill "$(cat "$dir/pid")" 2>/dev/null
    rm -f "$dir/pid" "$dir/display" "$dir/fd"
  fi
  exit 0
  ;;
esac
echo "usage: xvfb.sh start|stop DIR" >&2
exit 2
