#!/bin/sh
# make_seeds.sh IMAGE_BUILDER SOURCE_CORPUS OUT PACKAGE_BUILDER: the seed
# corpora, one folder per target: the texts kept in SOURCE_CORPUS (for the
# argument vectors a line is a token and becomes a NUL-separated one), images
# and packages from the builders, and small pictures for the decoders
# (make_image_seeds.py).
set -e
BUILD="$1"
SRC="$2"
OUT="$3"
PACK="$4"
rm -rf "$OUT"
for t in ini platform_ini message_ini args bvdt image region_map protect firmware_answers machine_ini \
  boot_guard db file_list multi_fd package ec_me secure_ini secure_answers; do
  mkdir -p "$OUT/$t"
done
for t in ini platform_ini message_ini machine_ini bvdt file_list multi_fd; do
  cp "$SRC/$t"/* "$OUT/$t/"
done
for f in "$SRC"/args/*; do tr '\n' '\000' <"$f" >"$OUT/args/$(basename "$f")"; done
T="$OUT/tmp"
mkdir -p "$T"

# Images: a plain one, version tables of several shapes, descriptors, the
# secure and KTS wraps, an SMBIOS area.
"$BUILD" "$T/plain.bin" --size 4K --pattern inc
"$BUILD" "$T/bvdt.bin" --kind bvdt --size 4K --at 0x100 --date 24/05/17 --time 12:30:00 --version 1.02.03 \
  --product KAVRIT-SIM --ccb 0001 --ovrix 0xFE:0xFFF00000:0x1000:0,2:0xFFF10000:0x2000:1 --msc-ver 1900 \
  --verex 1.02.03,1.02.04 --prodex KAVRIT-SIM,KAVRIT-OTHER --ccbvex 0001,0002 --rdate 24/05/18 --oplabel opt-1
"$BUILD" "$T/bvdt_broken.bin" --kind bvdt --size 4K --at 0x80 --no-marker date,product --no-nul version,prodex \
  --prodex A,B,C --end no
"$BUILD" "$T/bvdt_cut.bin" --kind bvdt --size 4K --at end --ovrix 2:0x1000:0x100:0 --truncate 120
"$BUILD" "$T/desc.bin" --kind descriptor --size 8K --regions desc=0+4K,bios=4K+4K
"$BUILD" "$T/desc_me.bin" --kind descriptor --size 16K --regions desc=0+4K,me=4K+4K,bios=8K+8K --access me=r
"$BUILD" "$T/secure.bin" --kind secure --from "$T/bvdt.bin"
"$BUILD" "$T/secure_cut.bin" --kind secure --from "$T/bvdt.bin" --truncate 64
"$BUILD" "$T/kts.bin" --kind kts --from "$T/bvdt.bin"
"$BUILD" "$T/kts_short.bin" --kind kts --from "$T/plain.bin" --length-field 9999
"$BUILD" "$T/pfat.bin" --kind pfat --from "$T/bvdt.bin" --block-size 1K
"$BUILD" "$T/pfat2.bin" --kind pfat --from "$T/bvdt.bin" --block-sizes 1K,3K --cert-record 12
"$BUILD" "$T/dmi.bin" --kind dmi --size 4K --at 0x200 --records 1:0xFF:27,2:0:15:0x41,4:0xFF:40
"$BUILD" "$T/dmi_open.bin" --kind dmi --size 4K --at 0x100 --records 1:0xFF:27 --end no
for f in plain bvdt bvdt_broken bvdt_cut desc desc_me secure secure_cut kts kts_short pfat pfat2 dmi dmi_open; do
  cp "$T/$f.bin" "$OUT/image/$f.bin"
done
for f in bvdt bvdt_broken bvdt_cut secure kts; do
  { printf 'XX.XX.XX\n1.02.04\nKAVRIT-OTHER\n'; cat "$T/$f.bin"; } >"$OUT/bvdt/$f.bin"
done
# Region maps: mode 1 hands an image head to the firmware; mode 0 two raw lists.
for f in desc desc_me plain; do { printf '1'; cat "$T/$f.bin"; } >"$OUT/region_map/$f.bin"; done
{ printf '0'; head -c 256 "$T/desc.bin"; head -c 256 "$T/desc_me.bin"; } >"$OUT/region_map/raw.bin"
# Protected areas: the split byte (64 = 4K of current image), then the images.
{ printf '@'; cat "$T/bvdt.bin" "$T/bvdt_cut.bin"; } >"$OUT/protect/moved.bin"
{ printf '@'; cat "$T/dmi.bin" "$T/dmi.bin"; } >"$OUT/protect/dmi.bin"
{ printf '\000'; cat "$T/bvdt.bin"; } >"$OUT/protect/new_only.bin"
# Firmware answers: the first byte chooses the answer (see the target).
# '2' a 10h answer with "$CMDFILT" (total 16: 4 bitmap bytes).
printf '20ABC$CMDFILT\020\000\000\000\377\177\000\001' >"$OUT/firmware_answers/cmdfilt.bin"
printf '21$CMDFILT\377\377\000\000\001' >"$OUT/firmware_answers/cmdfilt_long.bin"
# '3' a 256-byte 11h extension: "$EXTINFO", two items, the second the build text.
printf '31$EXTINFO\002\000\000\000\001\003\000\000\000abc\002\006\000\000\000B1234\000' >"$OUT/firmware_answers/extinfo.bin"
# '4' 12h: flags, type for -PBI:, split/16, private list, ROM map (9-byte form).
printf '4\001\012\001\000\000\360\377\000\020\000\000\377\377\377\377\377\377\377\377\002\000\000\361\377\000\040\000\000\012\000\200\361\377\000\010\000\000\377\377\377\377\377\377\377\377\377' \
  >"$OUT/firmware_answers/protect_map.bin"
# '0' 1Eh: capacity, then 13-byte records.
printf '0\010\002\000\000\360\377\000\020\000\000\001\000\000\000\377\377\377\377\377\377\377\377\377\377\377\377\377' \
  >"$OUT/firmware_answers/whole_map.bin"
# '1' 17h: the platform list and the image list, as the raw image head seeds have them.
{ printf '1'; head -c 512 "$T/desc_me.bin"; } >"$OUT/firmware_answers/region_maps.bin"
# The image check (4Dh): the part and image shape, the refusal mask, then the
# firmware's answers (each AL, ECX, EDI, ESI): a 64 KB part at FFFF0000h.
printf '\104\001\000\050\000\020\000\000\000\000\377\377\000\000\000\000\000' >"$OUT/boot_guard/one_block.bin"
printf '\104\001\000\050\000\020\000\000\000\000\377\377\000\000\000\000\050\000\000\001\000\000\200\377\377\000\000\000\000' \
  >"$OUT/boot_guard/past_image.bin"
printf '\104\001\000\050\001\000\001\000\000\000\377\377\000\000\000\000' >"$OUT/boot_guard/too_large.bin"
printf '\104\001\000\040\000\000\000\000\000\000\000\000\001\000\000\000' >"$OUT/boot_guard/refused.bin"
# "db": the text looked for, the replacement's size and bytes, then the lists.
X509='\241\131\300\245\344\224\247\112\207\265\253\025\134\053\360\162'
{ printf 'QA Certificate.\n\004NEWD'; printf "$X509"; printf '\055\000\000\000\000\000\000\000\021\000\000\000xxQA Certificate.'; } \
  >"$OUT/db/qa.bin"
{ printf 'QA Certificate.\n\000'; printf "$X509"; printf '\034\000\000\000\000\000\000\000\000\000\000\000'; printf "$X509"; \
  printf '\377\377\000\000\000\000\000\000\000\000\000\000QA Certificate.'; } >"$OUT/db/cut_list.bin"
{ printf 'Other\n\002AB'; printf "$X509"; printf '\033\000\000\000QA Certificate.'; } >"$OUT/db/short_list.bin"
# Single packages: the model name line and the user's arguments line, then
# the package the package builder makes of a small program file.
printf 'MZ kavrit program stand-in\n' >"$T/program"
"$PACK" "$T/one.exe" --program "$T/program" --images "$T/plain.bin" --models MODEL-A --cmdline "-bios -n" \
  --allowed "-p -all /n"
"$PACK" "$T/two.exe" --program "$T/program" --images "$T/kts.bin,$T/bvdt.bin" --models MODEL-A,MODEL-B \
  --ini "$SRC/platform_ini/basic.txt" --msg "$SRC/message_ini/$(ls "$SRC/message_ini" | head -1)" --cmdline "-all" \
  --allowed "-p"
"$PACK" "$T/bad_names.exe" --program "$T/program" --images "$T/plain.bin,$T/plain.bin,$T/plain.bin" \
  --models '..,a/b,\x01x'
"$PACK" "$T/outside.exe" --program "$T/program" --images "$T/plain.bin,$T/bvdt.bin" --models A,B --offset 1=99999 \
  --size ini=7777 --ini "$SRC/platform_ini/basic.txt"
"$PACK" "$T/no_ext.exe" --program "$T/program" --images "$T/kts_short.bin" --no-ext yes --count 3
{ printf 'MODEL-A\n-p\n'; cat "$T/one.exe"; } >"$OUT/package/one.bin"
{ printf 'MODEL-B\n-P -x\n'; cat "$T/two.exe"; } >"$OUT/package/two.bin"
{ printf 'a/b\n\n'; cat "$T/bad_names.exe"; } >"$OUT/package/bad_names.bin"
{ printf 'B\n-all\n'; cat "$T/outside.exe"; } >"$OUT/package/outside.bin"
{ printf '\n\n'; cat "$T/no_ext.exe"; } >"$OUT/package/no_ext.bin"
# Secure images with their settings text: whole, with a size past the end, of size 0.
"$BUILD" "$OUT/secure_ini/whole.bin" --kind secure --from "$T/bvdt.bin" --ini "$SRC/platform_ini/basic.txt"
"$BUILD" "$OUT/secure_ini/past_end.bin" --kind secure --from "$T/plain.bin" --ini "$SRC/platform_ini/checks.txt" \
  --ini-size 99999
"$BUILD" "$OUT/secure_ini/empty.bin" --kind secure --from "$T/plain.bin" --ini "$SRC/platform_ini/basic.txt" --ini-size 0
{ printf '$_ZUPACK_INI_IMG\000\000\000\000'; printf '\010\000\000\000'; printf '[FDFile]'; } >"$OUT/secure_ini/bare.bin"
# EC and ME files: the mode (even EC, odd ME; the rest picks the file size),
# the length of the file's own bytes, those bytes, then the firmware's answers
# (flags, AL, then ECX and the record as the flags say; see FuzzAnswers.h).
{ printf '\000\000\001'; head -c 256 "$T/bvdt.bin"; printf '\042\000\002\000\000\000\015$BUFFER_'; head -c 44 /dev/zero; } \
  >"$OUT/ec_me/ec_fits.bin"
{ printf '\010\000\001'; head -c 256 "$T/bvdt.bin"; printf '\042\000\377\000\000\000\015$BUFFER_\002\000\000\000\000\000\000\000'; \
  printf '\000\000\001\000\000\000\001\000'; head -c 28 /dev/zero; } >"$OUT/ec_me/ec_blocks.bin"
{ printf '\003\000\001'; head -c 256 "$T/bvdt.bin"; printf '\002\000\001\000\000\000\000\000\000'; } >"$OUT/ec_me/me_fits.bin"
{ printf '\011\000\001'; head -c 256 "$T/plain.bin"; printf '\002\000\000\000\000\000'; } >"$OUT/ec_me/me_larger.bin"
# Capsule and OEM secure answers: flags (1 via ESP, 2 the OEM writer, 4 a
# 64 KB larger image), "SecureFlashInfo" (its size, the address), the image
# size, then the answers of 48h and 4Ch.
printf '\000\014\001\000\040\000\000\020\040\000$EXT\011\000\000\000\000\000\000' >"$OUT/secure_answers/capsule.bin"
printf '\005\014\001\000\040\000\000\020\140\000\000\000\000\000\011\000\000\000\001\000\000' >"$OUT/secure_answers/esp.bin"
printf '\002\014\001\000\040\000\000\020\000\357\000\001\020\000\007\020\000\007' >"$OUT/secure_answers/oem.bin"
printf '\002\014\001\000\040\000\000\020\000\357\000\001\020\040\000\000\000' >"$OUT/secure_answers/oem_denied.bin"
printf '\002\010\000\000\000\000\000\001\000\357\000\001' >"$OUT/secure_answers/oem_short_info.bin"
rm -rf "$T"
# Pictures for the decoders; Python's own interpreter, where Pillow lives when
# python3-pil is installed.
PYTHON=python3
[ -x /usr/bin/python3 ] && PYTHON=/usr/bin/python3
"$PYTHON" "$(dirname "$0")/make_image_seeds.py" "$OUT"
# The format probe starts from every decoder's pictures.
mkdir -p "$OUT/image_format"
for t in bmp pcx tga gif jpeg; do
  for f in "$OUT/$t"/*; do cp "$f" "$OUT/image_format/$t-$(basename "$f")"; done
done
