#!/usr/bin/env bash
# Runs each libFuzzer target (fuzz_*) for a while with its own corpus folder; stops at the first crash.
set -euo pipefail
dir=${1:-build/fuzz/bin}
seconds=${2:-60}
shopt -s nullglob
for f in "$dir"/fuzz_*; do
  [[ -x $f ]] || continue
  name=$(basename "$f")
  corpus=fuzz/corpus-$name
  mkdir -p "$corpus"
  seeds=fuzz/${name#fuzz_}/seeds
  [[ -d $seeds ]] || seeds=""
  echo "== $name (${seconds}s)"
  "$f" -max_total_time="$seconds" -print_final_stats=1 "$corpus" $seeds 2>&1 | grep -E 'stat::number_of_executed_units|ERROR|SUMMARY|Done' || true
done
