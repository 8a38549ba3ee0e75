#!/usr/bin/env bash
# Runs every benchmark binary in the given directory (bench_* ), printing Google Benchmark's table.
set -euo pipefail
dir=${1:-build/release/bin}
shopt -s nullglob
found=0
for b in "$dir"/bench_*; do
  [[ -x $b ]] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.05 ${BENCH_ARGS:-}
done
((found)) || echo "bench: no benchmark binaries in $dir"
