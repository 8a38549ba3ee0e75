#!/usr/bin/env bash
# Packs the example game and boots it headless with the gorse binary from BIN_DIR, keeping the
# build and the writable directory under WORK_DIR: the boot chain from the first scene to the
# scripts' Start, a first-boot restart, then frames until the time budget ends. Prints the log
# and, from the JSON log, the boot's key lines; the lobby's picture goes beside the binaries
# (BIN_DIR/../demo-game.png). Called by scripts/demo.sh (make demo).
set -euo pipefail
if [[ $# -ne 2 ]]; then
  echo "usage: $0 BIN_DIR WORK_DIR" >&2
  exit 2
fi
bin=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
# What `gorse pack` builds (scrambled scripts and data, bundles, catalogue) plus what ships with
# the app beside the content (build configuration, built-in resources).
"$bin/gorse" pack "$here/content" "$work/game"
cp -R "$here/app/." "$work/game/"
# The fonts the language configuration names, from the system (make deps installs them); a font
# that is missing is logged once and texts keep their own.
mkdir -p "$work/game/Resources/Fonts"
for f in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/wqy/wqy-microhei.ttc; do
  [[ -f $f ]] && cp "$f" "$work/game/Resources/Fonts/"
done
mkdir -p "$work/game-writable"
# Fixed step: the same boot, frame for frame, on every machine. A Japanese device: the first
# boot picks its language and restarts into the start-up scene once.
# Frame 150, well after the restart, leaves a picture of the lobby beside the binaries.
out=$(cd "$bin/.." && pwd)
status=0
"$bin/gorse" run "$work/game" --fixed-step 0.02 --quit-after-seconds 4 --writable "$work/game-writable" \
  --device-profile "$here/app/device-ja.json" --log-json "$work/game-log.jsonl" \
  --screenshot "$out/demo-game.png" --at-frame 150 2>&1 || status=$?
echo
echo "== the boot, from the JSON log (frame: text) =="
grep -E '"text":"(Log enabled\.|lua asset count:|\[LuaManager\]Initialize|\[game\] (Awake|Start|first boot|LuaDestroy)|gorse run: )' \
  "$work/game-log.jsonl" | sed -E 's/^\{"frame":([0-9]+),"level":"[a-z]+","text":"(.*)"\}$/  #\1: \2/' || true
echo "the lobby at frame 150: $out/demo-game.png"
exit $status
