#!/usr/bin/env bash
# End-to-end checks of the content tools: `gorse pack` building bundles and the catalogue
# reproducibly, `gorse pack --diff`, `gorse serve` (ranges, ETag, confinement) and
# `gorse content`. Usage: cli_test.sh PATH_TO_GORSE
set -u
gorse=$(realpath -m "$1")
[[ -x $gorse ]] || { echo "gorse not built: $gorse"; exit 77; }
dir=$(mktemp -d)
server=""
trap '[[ -n $server ]] && kill "$server" 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail=0
check() {  # check NAME EXPECTED_STATUS COMMAND...
  local name=$1 want=$2; shift 2
  "$@" >out.txt 2>err.txt
  local got=$?
  if [[ $got != "$want" ]]; then
    echo "FAIL $name: exit $got, wanted $want"; cat out.txt err.txt; fail=1
  fi
}
expect() {  # expect NAME CONDITION...
  if ! eval "$2"; then echo "FAIL $1: $2"; fail=1; fi
}

mkdir -p src/Lua src/UI src/Data src/DataConfig
printf 'print("hi")\n' >src/Lua/main.lua
printf '{"a":1}' >src/Data/items.json
printf '{"name":"Bag"}' >src/UI/Bag.prefab.json
printf '{"resConfigList":[]}' >src/DataConfig/UIPrefabConfig.asset.json
cat >src/labels.json <<'JSON'
{"version":"1","bundles":[{"name":"lua.bundle","include":["Lua/"],"labels":["Lua"]},
 {"name":"ui.bundle","include":["UI/","DataConfig/"],"labels":["Default"],"deps":["lua.bundle"]}]}
JSON
check pack 0 "$gorse" pack src out
check pack-again 0 "$gorse" pack src out2
expect reproducible 'diff -r out out2 >/dev/null'
expect catalogue '[[ -f out/content/catalog.json && -f out/content/lua.bundle && -f out/content/ui.bundle ]]'
expect keys 'grep -q "Assets/Lua/main.lua.bytes" out/content/catalog.json && grep -q "Assets/DataConfig/UIPrefabConfig.asset" out/content/catalog.json'
expect scrambled '! grep -q "print" out/content/lua.bundle'
expect no-labels-bytes '[[ ! -e out/labels.bytes ]]'

printf 'print("v2")\n' >src/Lua/main.lua
check pack-v2 0 "$gorse" pack src out3
check diff 0 "$gorse" pack --diff out out3
expect diff-lists-changed 'grep -q "^+ lua.bundle .*changed" out.txt && ! grep -q "ui.bundle" out.txt'
check diff-missing 2 "$gorse" pack --diff nowhere out3

# A key given but unusable stops the build by name; nothing is written with the built-in key.
echo '{"CRYPT_KEY":"short-and-secret"}' >bad-settings.json
check pack-bad-key 2 "$gorse" pack src out6 --settings bad-settings.json
expect pack-bad-key-named 'grep -q CRYPT_KEY err.txt && ! grep -q short-and-secret out.txt err.txt'
expect pack-bad-key-nothing-written '[[ ! -e out6 ]]'
GORSE_CRYPT_KEY=short check pack-bad-env-key 2 "$gorse" pack src out6
check diff-ignores-key 0 "$gorse" pack --diff out out3 --settings bad-settings.json

printf 'secret' >outside.txt
ln -s "$dir/outside.txt" src/UI/leak.txt
check pack-link-out 1 "$gorse" pack src out5
rm src/UI/leak.txt

printf '{"bundles":[{"name":"../x"}]}' >src/labels.json
check pack-traversal 1 "$gorse" pack src out4

"$gorse" serve out3/content --port 0 >serve.txt 2>&1 &
server=$!
for _ in $(seq 100); do grep -q serving serve.txt && break; sleep 0.05; done
port=$(grep -o '127\.0\.0\.1:[0-9]*' serve.txt | cut -d: -f2)
expect serve-started '[[ -n $port ]]'
if [[ -n $port ]]; then
  code=$(curl -s -o part.bin -w '%{http_code}' -r 4-9 "http://127.0.0.1:$port/lua.bundle")
  expect range-206 '[[ $code == 206 && $(stat -c %s part.bin) == 6 ]]'
  etag=$(curl -s -D - -o /dev/null "http://127.0.0.1:$port/lua.bundle" | tr -d '\r' | sed -n 's/^ETag: //p')
  code=$(curl -s -o /dev/null -w '%{http_code}' -H "If-None-Match: $etag" "http://127.0.0.1:$port/lua.bundle")
  expect etag-304 '[[ -n $etag && $code == 304 ]]'
  code=$(curl -s -o /dev/null -w '%{http_code}' -H 'If-Range: "stale"' -r 4-9 "http://127.0.0.1:$port/lua.bundle")
  expect if-range-200 '[[ $code == 200 ]]'
  code=$(curl -s -o /dev/null -w '%{http_code}' --path-as-is "http://127.0.0.1:$port/../serve.txt")
  expect traversal-404 '[[ $code == 404 ]]'
  kill -TERM "$server"; wait "$server"; status=$?
  expect serve-sigterm '[[ $status == 143 ]]'
  server=""
fi

mkdir -p cache/bundles
cp out/content/catalog.json out/content/catalog.hash cache/
cp out/content/lua.bundle cache/bundles/
check content 0 "$gorse" content cache --against out3
expect content-verified 'grep -q "bundle lua.bundle .* verified" out.txt && grep -q "bundle ui.bundle .* not downloaded" out.txt'
expect content-against 'grep -q "would download lua.bundle" out.txt'
printf 'X' >>cache/bundles/lua.bundle
check content-corrupt 1 "$gorse" content cache
expect content-corrupt-shown 'grep -q "lua.bundle .*corrupt" out.txt'
exit $fail
