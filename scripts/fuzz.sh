#!/bin/sh
# Runs every fuzz target of the fuzz build for a bounded time on its generated seed corpus.
#   scripts/fuzz.sh [build-dir] [seconds per target]
# Everything a target prints (libFuzzer's progress and the plug-in's own "Quelmar: " lines)
# goes to <build>/fuzz-logs/<target>.log; inputs that crash, leak or take longer than 10 s
# go to <build>/fuzz-findings/<target>/. At the end one line per target gives its runs,
# corpus and findings; the script fails when any target found something.
set -u
build=${1:-build-fuzz}
seconds=${2:-60}
logs="$build/fuzz-logs"
findings="$build/fuzz-findings"
mkdir -p "$logs" "$findings"
summary=""
total=0
targets=0
for f in "$build"/bin/fuzz_*; do
  [ -x "$f" ] || continue
  targets=$((targets + 1))
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  art="$findings/$name"
  log="$logs/$name.log"
  mkdir -p "$corpus" "$art"
  rm -f "$art"/*
  seed="$build/bin/seed_${name#fuzz_}"
  if [ -x "$seed" ] && ! "$seed" "$corpus" >"$log" 2>&1; then
    echo "fuzz: $seed failed, see $log"
    exit 1
  fi
  echo "fuzz: $name for $seconds s (output in $log)"
  "$f" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$art/" \
    "$corpus" >>"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  units=$(find "$corpus" -type f | wc -l)
  found=$(find "$art" -type f | wc -l)
  # A target that failed without leaving an input still counts as a finding.
  if [ "$status" -ne 0 ] && [ "$found" -eq 0 ]; then found=1; fi
  total=$((total + found))
  line=$(printf '%-14s %9s runs, corpus %5d, findings %d' "$name:" "${runs:-?}" "$units" "$found")
  if [ "$found" -ne 0 ]; then line="$line (see $log and $art)"; fi
  summary="$summary$line
"
done
if [ "$targets" -eq 0 ]; then
  echo "fuzz: no fuzz targets built in $build"
  exit 1
fi
printf '%s' "$summary"
if [ "$total" -ne 0 ]; then
  echo "fuzz: $total finding(s)"
  exit 1
fi
