#!/usr/bin/env bash
# The script test of the SDK layer, run as game teams run content: a Lua script signs in, watches
# a rewarded video and receives the install referrer through Tandem.SDKManager's events, with the
# phone SDKs answering as tests/sdk/lua/sdk_flow.json says. Usage: lua_flow_test.sh GORSE
set -euo pipefail
gorse=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo '{"PLATFORM_VARIANT": "android", "IS_LOG_ENABLED": true}' > "$work/settings.json"

run() {
  "$gorse" exec "$here/lua/sdk_flow.lua" --fixed-step 0.02 --frames 300 --writable "$work/w$1" \
    --settings "$work/settings.json" --sdk-scenario "$here/lua/sdk_flow.json" > "$work/out.txt" 2>&1
}
if ! run 1; then
  cat "$work/out.txt"
  echo "lua_flow_test: the script did not finish"
  exit 1
fi
expect() {
  grep -qF -- "$1" "$work/out.txt" || { cat "$work/out.txt"; echo "lua_flow_test: missing: $1"; exit 1; }
}
expect "sdk flow: login true 10001 Ada ada@example.org"
expect "sdk flow: refusal false Not Support."
expect "sdk flow: logins 2 signed in true"
expect "sdk flow: ad ready 1 close reward 5 message ''"
expect "sdk flow: referrer 0 utm_source=spring_campaign"
if grep -q '^\[error' "$work/out.txt"; then grep '^\[error' "$work/out.txt"; echo "lua_flow_test: error lines"; exit 1; fi
# The same scenario gives the same run, frame for frame.
first=$(grep -F "sdk flow: done after" "$work/out.txt")
run 2
second=$(grep -F "sdk flow: done after" "$work/out.txt")
[[ "$first" == "$second" ]] || { echo "lua_flow_test: runs differ: $first / $second"; exit 1; }
# Neither the token nor the whole e-mail address reaches the log.
if grep -v "^.*sdk flow: login" "$work/out.txt" | grep -qE "EAAGflowtoken|ada@example.org"; then
  grep -nE "EAAGflowtoken|ada@example.org" "$work/out.txt"
  echo "lua_flow_test: a credential or a whole e-mail address was logged"
  exit 1
fi
# The same flow in shipped content: the example game packed with the flow as its test hooks, run
# by `gorse run` through its start-up chain (which restarts once on a first boot).
game=$(cd "$here/../../examples/game" && pwd)
mkdir -p "$work/src"
cp -R "$game/content/." "$work/src/"
cp "$here/lua/debug_hooks.lua" "$work/src/Scripts/Lua/game/debug_hooks.lua"
"$gorse" pack "$work/src" "$work/game" > /dev/null
cp -R "$game/app/." "$work/game/"
if ! "$gorse" run "$work/game" --fixed-step 0.02 --quit-after-seconds 2 --writable "$work/gw" \
    --settings "$work/settings.json" --sdk-scenario "$here/lua/sdk_flow.json" > "$work/out.txt" 2>&1; then
  cat "$work/out.txt"
  echo "lua_flow_test: gorse run failed"
  exit 1
fi
expect "sdk flow: login true 10001 Ada ada@example.org"
expect "sdk flow: refusal false Not Support."
expect "sdk flow: ad ready 1 close reward 5 message ''"
expect "sdk flow: referrer 0 utm_source=spring_campaign"
[[ $(grep -c "sdk flow: done" "$work/out.txt") == 1 ]] || { cat "$work/out.txt"; echo "lua_flow_test: one summary"; exit 1; }

# A scenario with an unknown outcome is a usage error naming it.
echo '{"login":[{"outcome":"sucess"}]}' > "$work/bad.json"
set +e
"$gorse" exec "$here/lua/sdk_flow.lua" --sdk-scenario "$work/bad.json" > "$work/bad.txt" 2>&1
status=$?
set -e
[[ $status == 2 ]] || { cat "$work/bad.txt"; echo "lua_flow_test: bad scenario exit $status, want 2"; exit 1; }
grep -qF 'login[0].outcome: unknown name "sucess"' "$work/bad.txt" || { cat "$work/bad.txt"; exit 1; }
echo "lua_flow_test: ok"
