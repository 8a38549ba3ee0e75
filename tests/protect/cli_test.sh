#!/usr/bin/env bash
# End-to-end checks of `gorse pack`, `gorse crypt` and `gorse dict`: results, exit codes, corrupt
# files left alone, and settings never echoed. Usage: cli_test.sh PATH_TO_GORSE
set -u
gorse=$(realpath -m "$1")
[[ -x $gorse ]] || { echo "gorse not built: $gorse"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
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

secret='K3y!-not-to-be-printed-0123456789abcdefghijklmnopqrstuvwxyz{}'
printf '{"CRYPT_KEY":"%s","DES_KEY":"31415926"}' "$secret" >settings.json

mkdir -p src/ui
printf 'print("hi")\n' >src/main.lua
printf '{"a":1}' >src/ui/data.json
printf 'PNG' >src/icon.png
check pack 0 "$gorse" pack src out --settings settings.json
expect pack-files '[[ -f out/main.lua.bytes && -f out/ui/data.bytes && -f out/icon.png ]]'
expect pack-copied '[[ $(cat out/icon.png) == PNG ]]'
expect pack-scrambled '! cmp -s src/main.lua out/main.lua.bytes'
check pack-missing 2 "$gorse" pack nowhere out2
check pack-same-dir 2 "$gorse" pack src src

check crypt-back 0 "$gorse" crypt out/main.lua.bytes back.lua --settings settings.json
expect crypt-roundtrip 'cmp -s src/main.lua back.lua'
cp back.lua inplace.lua
check crypt-inplace 0 "$gorse" crypt inplace.lua inplace.lua
check crypt-inplace-back 0 "$gorse" crypt inplace.lua inplace.lua
expect crypt-inplace-roundtrip 'cmp -s src/main.lua inplace.lua'
check crypt-missing 2 "$gorse" crypt missing.lua x.lua
check crypt-bad-settings 2 "$gorse" crypt back.lua x.lua --settings nowhere.json

check dict-set 0 "$gorse" dict set d.bin name Ana
check dict-get 0 "$gorse" dict get d.bin name
expect dict-get-value '[[ $(cat out.txt) == Ana ]]'
check dict-get-absent 1 "$gorse" dict get d.bin nobody
check dict-show-missing 2 "$gorse" dict show nothing.bin
printf '{"k":"v","n":"2"}' >in.json
check dict-import-enc 0 "$gorse" dict import e.bin in.json --encrypted --settings settings.json
check dict-export-enc 0 "$gorse" dict export e.bin --encrypted --settings settings.json
expect dict-export-json '[[ $(cat out.txt) == "{\"k\":\"v\",\"n\":\"2\"}" ]]'
check dict-rm 0 "$gorse" dict rm e.bin k --encrypted --settings settings.json
check dict-rm-absent 1 "$gorse" dict rm e.bin k --encrypted --settings settings.json
printf '[1,2]' >list.json
check dict-import-bad 1 "$gorse" dict import e.bin list.json --encrypted --settings settings.json
expect dict-import-bad-unchanged '"$gorse" dict get e.bin n --encrypted --settings settings.json | grep -qx 2' 
head -c 10 e.bin >bad.bin
check dict-corrupt 1 "$gorse" dict show bad.bin --encrypted
expect dict-corrupt-kept '[[ $(stat -c %s bad.bin) == 10 ]]'
expect dict-corrupt-message 'grep -q "not a valid dictionary file" err.txt'

# No command ever prints a setting's value.
for f in out.txt err.txt; do expect "no-secret-$f" '! grep -qF "$secret" $f'; done
echo '{"CRYPT_KEY":"short-and-secret"}' >bad-settings.json
check bad-key-logged 0 "$gorse" crypt back.lua y.lua --settings bad-settings.json
expect bad-key-named 'grep -q CRYPT_KEY err.txt'
expect bad-key-hidden '! grep -q short-and-secret out.txt err.txt'
exit $fail
