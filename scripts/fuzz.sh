#!/bin/sh
# Runs every fuzz target of the fuzz build for a bounded time on its generated seed corpus.
set -eu
build=${1:-build-fuzz}
seconds=${2:-60}
found=0
for f in "$build"/bin/fuzz_*; do
  [ -x "$f" ] || continue
  found=1
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seed="$build/bin/seed_${name#fuzz_}"
  if [ -x "$seed" ]; then "$seed" "$corpus"; fi
  echo "== $name ($seconds s)"
  "$f" -max_total_time="$seconds" -print_final_stats=1 "$corpus"
done
[ $found -eq 1 ] || echo "no fuzz targets built"
