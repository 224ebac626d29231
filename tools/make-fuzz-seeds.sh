#!/usr/bin/env bash
# Writes the fuzz targets' seed inputs (fuzz/seeds/TARGET/) from real
# archives that the built program makes of small files of this project.
#   tools/make-fuzz-seeds.sh [TOLVY]      (default build/tolvy)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$(readlink -f "${1:-$top/build/tolvy}")
seeds="$top/fuzz/seeds"
d=$(mktemp -d); trap 'rm -rf "$d"' EXIT
cd "$d"
head -c 2500 "$top/README.md" > text.txt
head -c 400 "$bin" | tail -c 300 > small.bin
{ printf 'MZ'; for i in $(seq 1 40); do printf '\x55\x89\xe5\xe8\x10\x00\x00\x00\x90\x90\xe9\xf0\xff\xff\xff'; done; } > prog.exe
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8)))"; }
# Bytes of a file's coded data in a level-0 archive holding only it, after its type byte.
stream() { rm -f s.tlv; "$bin" -0 s.tlv "$1" >/dev/null; tail -c +$(( $(grep -abo $'\x1a' s.tlv | head -1 | cut -d: -f1) + 3 )) s.tlv; }
rm -rf "${seeds:?}"/*/
mkdir -p "$seeds"/{archive_fuzz,list_fuzz,x86_decoder_fuzz,text_decoder_fuzz,dictionary_fuzz,text_encoder_fuzz,roundtrip_fuzz}
for level in 0 1 2 3; do
  rm -f a.tlv; "$bin" -$level a.tlv text.txt small.bin prog.exe >/dev/null
  { printf "\\x$(printf %02x $level)"; tail -c +11 a.tlv; } > "$seeds/archive_fuzz/level$level"
done
rm -f a.tlv; "$bin" -1 a.tlv small.bin >/dev/null
{ printf '\x01'; tail -c +11 a.tlv; } > "$seeds/archive_fuzz/one-file"
head -c $(( $(grep -abo $'\x1a' a.tlv | head -1 | cut -d: -f1) + 1 )) a.tlv > "$seeds/list_fuzz/list"
printf 'tolvy -5\r\n12\ta\r\n0\tb c\r\n  +7\td\te\r\n\x1a' > "$seeds/list_fuzz/forms"
{ le16 $(stat -c %s prog.exe); stream prog.exe; } > "$seeds/x86_decoder_fuzz/prog"
{ le16 $(stat -c %s text.txt); stream text.txt; } > "$seeds/text_decoder_fuzz/text"
cp text.txt "$seeds/text_encoder_fuzz/text"
head -c 300 small.bin > "$seeds/text_encoder_fuzz/binary"
head -n 60 "$top/data/builtin_dictionary.dic" > "$seeds/dictionary_fuzz/dictionary"
# roundtrip_fuzz: byte 0 (level, number of files, --adaptive), a shape byte
# per file, a share byte per file but the last, then the files' bytes (see
# fuzz/roundtrip_fuzz.cpp). The random bytes are the same at every run.
for i in $(seq 1 20); do printf '%s' "$i" | sha256sum | cut -c1-64 | xxd -r -p; done > random.bin
rt="$seeds/roundtrip_fuzz"
{ printf '\x01\x00'; cat text.txt; } > "$rt/text"                  # -1, the text as it is
{ printf '\x02\x01'; tail -c +3 prog.exe; } > "$rt/pe"              # -2, "MZ" and E8 calls
{ printf '\x0b\x00\x06\x03\x60\x80'; cat random.bin; } > "$rt/three"  # -3: bytes, letters, words
{ printf '\x14\x00\x0b\x80'; cat random.bin; } > "$rt/adaptive"     # -0 --adaptive: bytes, words
ls -l "$seeds"/*
