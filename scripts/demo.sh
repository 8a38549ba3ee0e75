#!/usr/bin/env bash
# The demo: the demo content run headless by the freshly built gorse, with the game's log.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
work=$(mktemp -d "${TMPDIR:-/tmp}/gorse-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The example game's boot first (packed content, the start-up chain, the scripts), then the
# engine and script demos.
echo "== examples/game: the boot of packed content =="
examples/game/run.sh "$bin" "$work"
echo
echo "== examples/demo =="
if [[ -x examples/demo/run.sh ]]; then
  exec examples/demo/run.sh "$bin" "$work"
fi
"$bin/gorse" --version
