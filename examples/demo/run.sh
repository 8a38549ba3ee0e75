#!/usr/bin/env bash
# Runs the demo content headless with the gorse binary from BIN_DIR, keeping the writable
# directory under WORK_DIR, and prints the log. Called by scripts/demo.sh (make demo).
set -euo pipefail
if [[ $# -ne 2 ]]; then
  echo "usage: $0 BIN_DIR WORK_DIR" >&2
  exit 2
fi
bin=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/writable"
# Fixed step: the same run, frame for frame, on every machine.
# input.json taps the buttons and sends the app to the background and back.
"$bin/gorse" run "$here/content" --frames 300 --fixed-step 0.02 --writable "$work/writable" \
  --input "$here/input.json" 2>&1
# The Lua demo: one entry script through the script console, inside the full host. It runs
# twice on the same writable directory: the second run continues from the encrypted save.
# The first run also leaves a picture of the lobby at frame 120 and a trace of the whole run
# (open it in Perfetto or chrome://tracing) beside the binaries.
out=$(cd "$bin/.." && pwd)
for run in 1 2; do
  capture=()
  [[ $run == 1 ]] && capture=(--screenshot "$out/demo-lobby.png" --at-frame 120 --trace "$out/demo-trace.json")
  "$bin/gorse" exec "$here/../demo-lua/main.lua" --frames 150 --fixed-step 0.02 --writable "$work/writable" \
    --input "$here/../demo-lua/input.json" "${capture[@]}" 2>&1
done
echo "demo: the lobby at frame 120 is $out/demo-lobby.png, the trace of that run $out/demo-trace.json"
# What the scripts stored, seen with the developer tools (the file itself is encrypted).
"$bin/gorse" db "$work/writable/demo_save.db" query "SELECT slot, state FROM save"
"$bin/gorse" dict show "$work/writable/demo_profile.dict" --encrypted
