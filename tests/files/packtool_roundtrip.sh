#!/bin/sh
# packtool: a folder packed (plain and LZSS-coded) and unpacked again comes back byte for byte,
# Japanese names included; a damaged archive makes unpack fail.
set -eu
tool="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in/sub"
printf 'hello\n' > "$work/in/a.txt"
head -c 20000 /dev/zero > "$work/in/zeros.bin"
seq 1 3000 > "$work/in/numbers.txt"
printf 'music' > "$work/in/bgm.ogg"
printf 'deep' > "$work/in/sub/d.txt"
printf 'kanji' > "$work/in/表示.txt"
for flags in "" "-z"; do
  rm -rf "$work/out" "$work/a.bin"
  "$tool" pack $flags -r "$work/in" "$work/a.bin" > /dev/null
  "$tool" list "$work/a.bin" > "$work/list.txt"
  "$tool" unpack "$work/a.bin" "$work/out" > /dev/null
  diff -r "$work/in" "$work/out"
  grep -q 'sub\\d.txt' "$work/list.txt"
done
# With -z, text is coded but the streamed .ogg stays plain.
grep 'numbers.txt' "$work/list.txt" | grep -q lzss
if grep 'bgm.ogg' "$work/list.txt" | grep -q lzss; then echo "bgm.ogg was coded" >&2; exit 1; fi
# Flip the last byte: the entry's CRC no longer matches.
size=$(stat -c %s "$work/a.bin")
printf '\377' | dd of="$work/a.bin" bs=1 seek=$((size - 1)) conv=notrunc 2> /dev/null
if "$tool" unpack "$work/a.bin" "$work/bad" > /dev/null 2>&1; then echo "damaged archive unpacked" >&2; exit 1; fi
echo ok
