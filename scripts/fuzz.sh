#!/usr/bin/env bash
# Runs each libFuzzer target (fuzz_*) for a while on its own corpus folder (seeded from
# fuzz/<name>/seeds when present) and prints the exec count; runs them all, fails if any crashed.
# One input may take at most 25 s: a hang is a finding, not a stalled CI run.
set -uo pipefail
dir=${1:-build/fuzz/bin}
seconds=${2:-60}
shopt -s nullglob
status=0
ran=0
for f in "$dir"/fuzz_*; do
  [[ -x $f ]] || continue
  ran=$((ran + 1))
  name=$(basename "$f")
  corpus=fuzz/corpus-$name
  mkdir -p "$corpus"
  seeds=fuzz/${name#fuzz_}/seeds
  [[ -d $seeds ]] || seeds=""
  log=$(mktemp)
  echo "== $name (${seconds}s)"
  "$f" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 "$corpus" $seeds >"$log" 2>&1
  rc=$?
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$log"
  if ((rc != 0)); then
    echo "$name: failed (exit $rc)"; tail -40 "$log"; status=1
  fi
  rm -f "$log"
done
if ((ran == 0)); then echo "no fuzz targets in $dir"; exit 1; fi
exit $status
