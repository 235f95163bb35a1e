#!/bin/sh
# Runs every benchmark program of the build, then prints one closing table of all their lines.
#   scripts/bench.sh [BUILD]
# The programs are the ones the build defines (BUILD/bench/programs.txt, written by CMake
# from the bench/ folders; without it every BUILD/bin/bench_*). Each prints its lines as it
# measures them (bench/common/benchratio.h says how) and appends them to a results file,
# from which the table is made; a program that fails or reports nothing gets a FAILED line.
# Everything draws on a private X server started for the run. The log lines of the plug-in
# and of the processes it starts go to BUILD/bench.log, not into this output.
# Exit status 1 when any line could not be measured; goals not met do not change it.
set -u
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
log=$build/bench.log
results=$(mktemp /tmp/qelbench.results.XXXXXX)
xdir=$(mktemp -d /tmp/qelbench.x.XXXXXX)
cleanup() {
  sh "$here/tests/xvfb.sh" stop "$xdir" >/dev/null 2>&1
  rm -rf "$xdir" "$results"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

: >"$log"
if sh "$here/tests/xvfb.sh" start "$xdir" >>"$log" 2>&1; then
  DISPLAY=$(cat "$xdir/display")
  export DISPLAY
else
  unset DISPLAY  # each drawing program then tries a private server of its own
fi
export QEL_BENCH_RESULTS="$results" QEL_BENCH_LOG="$log"

if [ -f "$build/bench/programs.txt" ]; then
  programs=$(cat "$build/bench/programs.txt")
else
  programs=$(for b in "$build"/bin/bench_*; do [ -x "$b" ] && basename "$b"; done)
fi
[ -n "$programs" ] || { echo "no benchmarks built"; exit 1; }

for name in $programs; do
  echo "== $name"
  echo "== $name" >>"$log"
  before=$(wc -l <"$results")
  if [ -x "$build/bin/$name" ]; then
    "$build/bin/$name"
    rc=$?
  else
    rc=127
  fi
  after=$(wc -l <"$results")
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ]; then
    printf '%s\t(the program)\t-\t-\t-\t-\t-\tFAILED\texit status %s\n' "$name" "$rc" >>"$results"
    echo "$name: FAILED (exit status $rc)"
  elif [ "$after" -eq "$before" ]; then
    printf '%s\t(the program)\t-\t-\t-\t-\t-\tFAILED\treported no line\n' "$name" >>"$results"
    echo "$name: FAILED (reported no line)"
  fi
done

colour=0
if [ -t 1 ] && [ -z "${NO_COLOR:-}" ] && [ "${TERM:-dumb}" != dumb ]; then colour=1; fi
echo
echo "== Closing table: time ratio path / baseline, the median of the pairs (min-max)"
awk -F '\t' -v colour="$colour" '
  { n++; for (i = 1; i <= 9; i++) cell[n, i] = $i
    r = ($4 == "-") ? "-" : $4 " (" $5 "-" $6 ")"; cell[n, 10] = r
    for (i = 1; i <= 10; i++) if (length(cell[n, i]) > w[i]) w[i] = length(cell[n, i]) }
  END {
    if (length("program") > w[1]) w[1] = length("program")
    printf "%-" w[1] "s  %-" w[2] "s  %-" w[3] "s  %-" w[10] "s  %-" w[7] "s  %s\n", \
      "program", "path", "baseline", "ratio", "goal", "result"
    for (k = 1; k <= n; k++) {
      v = cell[k, 8]; on = ""; off = ""
      if (colour && v != "-") { on = (v == "met") ? "\033[32m" : "\033[31m"; off = "\033[0m" }
      printf "%-" w[1] "s  %-" w[2] "s  %-" w[3] "s  %-" w[10] "s  %-" w[7] "s  %s%s%s\n", \
        cell[k, 1], cell[k, 2], cell[k, 3], cell[k, 10], cell[k, 7], on, v, off
    }
  }' "$results"
echo "(log lines of the plug-in and its helpers: $log)"
! grep -q "	FAILED	" "$results"
