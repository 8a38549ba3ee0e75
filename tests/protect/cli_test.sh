#!/usr/bin/env bash
# End-to-end checks of `gorse pack`, `gorse crypt` and `gorse dict`: results, exit codes, corrupt
# files left alone, devices and FIFOs never replaced, a wrong or invalid key never written with,
# and settings never echoed. One row per case. Usage: cli_test.sh PATH_TO_GORSE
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
# An explicit key that breaks its rule is a usage error by name, never a silent built-in key.
echo '{"CRYPT_KEY":"short-and-secret"}' >bad-settings.json
check bad-key-refused 2 "$gorse" crypt back.lua y.lua --settings bad-settings.json
expect bad-key-named 'grep -q CRYPT_KEY err.txt'
expect bad-key-hidden '! grep -q short-and-secret out.txt err.txt'
expect bad-key-nothing-written '[[ ! -e y.lua ]]'
echo '{"DES_KEY":"1234567x"}' >bad-des.json
check bad-des-key-refused 2 "$gorse" dict show e.bin --encrypted --settings bad-des.json
expect bad-des-key-named 'grep -q DES_KEY err.txt && ! grep -q 1234567x out.txt err.txt'
GORSE_CRYPT_KEY=short check bad-env-key-refused 2 "$gorse" crypt back.lua y.lua
check plain-dict-ignores-des-key 0 "$gorse" dict get d.bin name --settings bad-des.json

# Devices, FIFOs and directories are never replaced by a regular file.
mkfifo fifo
check crypt-to-dev-full 2 "$gorse" crypt back.lua /dev/full
expect crypt-dev-full-kept '[[ -c /dev/full ]] && grep -q "is a device" err.txt'
check crypt-to-fifo 2 "$gorse" crypt back.lua fifo
expect crypt-fifo-kept '[[ -p fifo ]]'
mkdir adir
check crypt-to-dir 2 "$gorse" crypt back.lua adir
check crypt-from-dir 2 "$gorse" crypt adir x.bin
expect crypt-from-dir-named 'grep -q "is a directory" err.txt'
check dict-export-dev-full 2 "$gorse" dict export e.bin /dev/full --encrypted --settings settings.json
check dict-export-fifo 2 "$gorse" dict export e.bin fifo --encrypted --settings settings.json
expect dict-export-fifo-kept '[[ -p fifo ]]'
ln -s d.bin link.bin
check crypt-to-symlink 2 "$gorse" crypt back.lua link.bin
check dict-set-through-symlink 2 "$gorse" dict set link.bin k v
expect symlink-kept '[[ -L link.bin ]]'

# Temporaries of killed runs are removed by the next run; a live process's are left alone.
sh -c 'exit 0' & dead=$!; wait $dead
head -c 200000 /dev/urandom >big.bin
printf 'half' >"big.bin.tmp-$dead-0"
printf 'live' >"big.bin.tmp-$$-7"
printf 'other' >"big.bin.tmp-notes"
check crypt-after-kill 0 "$gorse" crypt big.bin big.bin
expect crypt-stale-temp-removed '[[ ! -e big.bin.tmp-$dead-0 && -e big.bin.tmp-$$-7 && -e big.bin.tmp-notes ]]'

# A valid but wrong DES_KEY: nothing shown as if it were the data, nothing written.
echo '{"DES_KEY":"11111111"}' >wrong-des.json
cp e.bin e-before.bin
check dict-wrong-key-show 1 "$gorse" dict show e.bin --encrypted --settings wrong-des.json
expect dict-wrong-key-said 'grep -q "wrong key?" err.txt && [[ ! -s out.txt ]]'
check dict-wrong-key-set 1 "$gorse" dict set e.bin k2 v2 --encrypted --settings wrong-des.json
check dict-wrong-key-import 1 "$gorse" dict import e.bin in.json --encrypted --settings wrong-des.json
expect dict-wrong-key-unchanged 'cmp -s e.bin e-before.bin'

# Imports report what the file holds, refuse what an encrypted file cannot store, and keep
# the entries the JSON does not name unless --replace.
printf '{"":"x","k":""}' >empties.json
check dict-import-empties 1 "$gorse" dict import e.bin empties.json --encrypted --settings settings.json
expect dict-import-empties-named 'grep -q "empty key" err.txt && grep -q "nothing imported" err.txt'
expect dict-import-empties-unchanged 'cmp -s e.bin e-before.bin'
check dict-set-empty-value 1 "$gorse" dict set e.bin k "" --encrypted --settings settings.json
printf '{"m":"1","k":"w"}' >more.json
check dict-import-merge 0 "$gorse" dict import e.bin more.json --encrypted --settings settings.json
expect dict-import-merge-report 'grep -q "imported 2 entries into .*: 3 in the file now (1 before, kept)" out.txt'
expect dict-import-merge-kept '"$gorse" dict get e.bin n --encrypted --settings settings.json | grep -qx 2'
check dict-import-replace 0 "$gorse" dict import e.bin more.json --encrypted --settings settings.json --replace
expect dict-import-replace-report 'grep -q "2 in the file now (3 before, replaced)" out.txt'
check dict-import-replace-dropped 1 "$gorse" dict get e.bin n --encrypted --settings settings.json
# A full disk (a file-size limit plays it) is a failed save, not a corrupt file; the old file stays.
cp d.bin d-before.bin
big=$(head -c 20000 /dev/zero | tr '\0' x)
check dict-set-disk-full 1 bash -c 'trap "" XFSZ; ulimit -f 8; exec "$0" dict set d.bin big "$1"' "$gorse" "$big"
expect dict-disk-full-logged 'grep -q "save file .*d.bin exception" out.txt err.txt && ! grep -q "parse file" out.txt err.txt'
expect dict-disk-full-kept 'cmp -s d.bin d-before.bin'

check dict-import-plain-empty-key 0 "$gorse" dict import p.bin empties.json
expect dict-import-plain-kept-both 'grep -q "imported 2 entries" out.txt'
exit $fail
