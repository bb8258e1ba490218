// The version-table image: a "$BVDT" block placed in a plain image (or in an
// image read from a file, such as one with a descriptor).
//
// The block, offsets from its '$':
//   0 "$BVDT"   5 '$' + build date (YY MM DD, packed BCD)   9 '$' + build time (HH MM SS, BCD)
//   13 '$' + BIOS version, NUL   38 '$' + product name, NUL   64 '$' + CCB version, NUL
// then, from offset 96 (or right after a longer CCB text), the tags in this order:
//   "$OVRIX" 10-byte entries {type, u32 address, u32 size, action} and an end entry of type FFh,
//   "$_MSC_VER=" u16, "$VEREX" text, "$PRODEX" text, "$CCBVEX" text, "$RDATE" BCD date,
//   "$OPLABEL=" text; and last "$ENDOFBVDT". Numbers little-endian.
// A text longer than its slot runs on over the fields after it, which are then
// left out: that is how an overlong field is built.
#include <cstdio>
#include <cstring>

#include "image_builder.h"

namespace {

using BYTES = std::vector<uint8_t>;

// Builds the image in four steps chained by BuildBvdt: the base image, the block in a buffer of
// its own, the copy of the block into the image, and the poke. Each step returns false with a
// reason in *psError, and the first failure stops the rest. The block grows by appending, so its
// current size is also the offset of the next byte; the fixed fields use this to see whether an
// earlier text has run over them. Options are looked up by name, so their order on the command
// line does not matter.
constexpr uint32_t TAGS_OFFSET = 96;
// Distance from the image's end to the block when --at is not given.
constexpr uint32_t DEFAULT_TAIL_ROOM = 0x10000;

// dwMarker is the offset of the field's '$', and the value starts one byte later. bText chooses
// between an escaped text and three BCD bytes.
struct FIXED_FIELD {
  const char* pcName;   // for --no-marker and --no-nul
  uint32_t dwMarker;
  bool bText;
  const char* pcOption;
  const char* pcDefault;
};

// Rows must stay in ascending offset order: the block only grows, so a row placed after one with a
// higher offset would be skipped as already run over.
const FIXED_FIELD g_asFixedFields[] = {
    {"date", 5, false, "date", "24/01/15"},  {"time", 9, false, "time", "12:34:56"},
    {"version", 13, true, "version", "1.00"}, {"product", 38, true, "product", "KAVRIT"},
    {"ccb", 64, true, "ccb", "CCB01"},
};

bool Has(const IMAGE_OPTIONS& mOptions, const char* pcName) { return mOptions.count(pcName) != 0; }

// Items are compared whole, so "ver" does not select "version".
bool InList(const IMAGE_OPTIONS& mOptions, const char* pcOption, const char* pcName) {
  for (const std::string& s : ImageSplit(ImageOption(mOptions, pcOption, ""), ',')) {
    if (s == pcName) return true;
  }
  return false;
}

// Texts may hold any byte: \xNN, \0, \n and \\ stand for themselves.
bool Unescape(const std::string& sText, BYTES* pab, std::string* psError) {
  for (size_t i = 0; i < sText.size(); ++i) {
    if (sText[i] != '\\') {
      pab->push_back(static_cast<uint8_t>(sText[i]));
      continue;
    }
    // A backslash at the very end gives a NUL character here, which matches no escape and ends in
    // the error below.
    char cNext = i + 1 < sText.size() ? sText[i + 1] : '\0';
    uint64_t qw = 0;
    // Both hex digits must be present. Bad digits also reach the error, because 'x' is not among
    // the single-letter escapes. In "A\x00B" the backslash is at index 1, so i moves to 4 and the
    // loop goes on at 'B'.
    if (cNext == 'x' && i + 3 < sText.size() && ImageParseNumber("0x" + sText.substr(i + 2, 2), 0xFF, &qw)) {
      pab->push_back(static_cast<uint8_t>(qw));
      i += 3;
    } else if (cNext == '0' || cNext == 'n' || cNext == '\\') {
      pab->push_back(cNext == '0' ? 0 : (cNext == 'n' ? '\n' : '\\'));
      i += 1;
    } else {
      *psError = "text \"" + sText + "\": expected \\xNN, \\0, \\n or \\\\ after a backslash";
      return false;
    }
  }
  return true;
}

// 59 becomes 5 << 4 | 9 = 0x59. The value must be at most 99 for both digits to fit, which
// ParseBcdTriple ensures.
uint8_t ToBcd(uint64_t qwValue) { return static_cast<uint8_t>((qwValue / 10) << 4 | (qwValue % 10)); }

// "AA/BB/CC" (or with ':'), each 0-99, as three BCD bytes.
bool ParseBcdTriple(const std::string& sText, char cSeparator, BYTES* pab, std::string* psError) {
  std::vector<std::string> as = ImageSplit(sText, cSeparator);
  uint64_t qw = 0;
  bool bGood = as.size() == 3;
  // Only the range 0-99 is checked, not the calendar, so a month of 13 can be built. Bytes parsed
  // before a bad number stay in the buffer, and the caller gives up the build.
  for (size_t i = 0; bGood && i < 3; ++i) {
    bGood = ImageParseNumber(as[i], 99, &qw);
    if (bGood) pab->push_back(ToBcd(qw));
  }
  if (!bGood) *psError = "\"" + sText + "\": expected three numbers 0-99 separated by '" + cSeparator + "'";
  return bGood;
}

// Low byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
void PutU32(BYTES* pab, uint32_t dw) {
  for (int i = 0; i < 4; ++i) pab->push_back(static_cast<uint8_t>(dw >> (8 * i)));
}

void PutText(BYTES* pab, const std::string& s) { pab->insert(pab->end(), s.begin(), s.end()); }

// "TYPE:ADDRESS:SIZE:ACTION,..." and, unless --ovrix-end no, the end entry.
bool BuildProtectList(const IMAGE_OPTIONS& mOptions, BYTES* pab, std::string* psError) {
  PutText(pab, "$OVRIX");
  for (const std::string& sEntry : ImageSplit(mOptions.at("ovrix"), ',')) {
    std::vector<std::string> as = ImageSplit(sEntry, ':');
    uint64_t aqw[4] = {};
    // The count is tested first because the other terms index the items. The upper bounds make the
    // narrowing casts below lossless.
    bool bGood = as.size() == 4 && ImageParseNumber(as[0], 0xFF, &aqw[0]) && ImageParseNumber(as[1], UINT32_MAX, &aqw[1]) &&
                 ImageParseNumber(as[2], UINT32_MAX, &aqw[2]) && ImageParseNumber(as[3], 0xFF, &aqw[3]);
    if (!bGood) {
      *psError = "--ovrix entry \"" + sEntry + "\": expected TYPE:ADDRESS:SIZE:ACTION";
      return false;
    }
    pab->push_back(static_cast<uint8_t>(aqw[0]));
    PutU32(pab, static_cast<uint32_t>(aqw[1]));
    PutU32(pab, static_cast<uint32_t>(aqw[2]));
    pab->push_back(static_cast<uint8_t>(aqw[3]));
  }
  // Ten FFh bytes make one whole entry whose type is FFh.
  if (ImageOption(mOptions, "ovrix-end", "yes") != "no") pab->insert(pab->end(), 10, 0xFF);
  return true;
}

bool AppendTextTag(const IMAGE_OPTIONS& mOptions, const char* pcOption, const char* pcTag, BYTES* pab,
                   std::string* psError) {
  // A tag that was not asked for is no error; nothing is appended.
  if (!Has(mOptions, pcOption)) return true;
  PutText(pab, pcTag);
  if (!Unescape(mOptions.at(pcOption), pab, psError)) return false;
  // For these tags the option's own name is also the name used in --no-nul.
  if (!InList(mOptions, "no-nul", pcOption)) pab->push_back(0);
  return true;
}

// The order of the calls here fixes the order of the tags in the block.
bool BuildTags(const IMAGE_OPTIONS& mOptions, BYTES* pab, std::string* psError) {
  if (Has(mOptions, "ovrix") && !BuildProtectList(mOptions, pab, psError)) return false;
  if (Has(mOptions, "msc-ver")) {
    uint64_t qw = 0;
    if (!ImageParseNumber(mOptions.at("msc-ver"), 0xFFFF, &qw)) {
      *psError = "--msc-ver: expected a number 0-65535";
      return false;
    }
    PutText(pab, "$_MSC_VER=");
    // Low byte first: 0x076C is stored as 6C 07.
    pab->push_back(static_cast<uint8_t>(qw));
    pab->push_back(static_cast<uint8_t>(qw >> 8));
  }
  if (!AppendTextTag(mOptions, "verex", "$VEREX", pab, psError) ||
      !AppendTextTag(mOptions, "prodex", "$PRODEX", pab, psError) ||
      !AppendTextTag(mOptions, "ccbvex", "$CCBVEX", pab, psError)) {
    return false;
  }
  if (Has(mOptions, "rdate")) {
    PutText(pab, "$RDATE");
    if (!ParseBcdTriple(mOptions.at("rdate"), '/', pab, psError)) return false;
  }
  return AppendTextTag(mOptions, "oplabel", "$OPLABEL=", pab, psError);
}

bool FieldValue(const IMAGE_OPTIONS& mOptions, const FIXED_FIELD& sField, BYTES* pab, std::string* psError) {
  std::string sValue = ImageOption(mOptions, sField.pcOption, sField.pcDefault);
  // Only date and time are not texts, so the first letter is enough to choose '/' for the date and
  // ':' for the time.
  if (!sField.bText) return ParseBcdTriple(sValue, sField.pcName[0] == 'd' ? '/' : ':', pab, psError);
  if (!Unescape(sValue, pab, psError)) return false;
  if (!InList(mOptions, "no-nul", sField.pcName)) pab->push_back(0);
  return true;
}

// The fixed fields into a block that already holds "$BVDT". Returns the end
// of what was written.
bool BuildFixedFields(const IMAGE_OPTIONS& mOptions, uint8_t byFill, BYTES* pabBlock, std::string* psError) {
  for (const FIXED_FIELD& sField : g_asFixedFields) {
    // A version of 23 characters fills 14 to 36 and its NUL 37, so the size is 38 and the product
    // still gets its marker there. One more character makes the size 39, and the product is left
    // out, while the CCB at 64 is still written.
    if (sField.dwMarker < pabBlock->size()) continue;  // run over by the text before it
    // Only ever grows the block, since the check above has dropped fields that start before its
    // end.
    pabBlock->resize(sField.dwMarker, byFill);
    // A marker left out is replaced by one filler byte, so the value and all later fields keep
    // their offsets.
    pabBlock->push_back(InList(mOptions, "no-marker", sField.pcName) ? byFill : '$');
    if (!FieldValue(mOptions, sField, pabBlock, psError)) return false;
  }
  return true;
}

bool BuildBlock(const IMAGE_OPTIONS& mOptions, BYTES* pabBlock, std::string* psError) {
  uint64_t qwFill = 0;
  if (!ImageParseNumber(ImageOption(mOptions, "fill", "0"), 0xFF, &qwFill)) {
    *psError = "--fill: expected a byte value";
    return false;
  }
  const uint8_t byFill = static_cast<uint8_t>(qwFill);
  PutText(pabBlock, "$BVDT");
  if (!BuildFixedFields(mOptions, byFill, pabBlock, psError)) return false;
  // Pads only a short block. A CCB text of 31 characters ends with its NUL at 96, so the tags then
  // start at 97 and nothing is cut.
  if (pabBlock->size() < TAGS_OFFSET) pabBlock->resize(TAGS_OFFSET, byFill);
  if (!Unescape(ImageOption(mOptions, "extra", ""), pabBlock, psError) || !BuildTags(mOptions, pabBlock, psError) ||
      !Unescape(ImageOption(mOptions, "extra-after", ""), pabBlock, psError)) {
    return false;
  }
  if (ImageOption(mOptions, "end", "yes") != "no") PutText(pabBlock, "$ENDOFBVDT");
  // Comes last so that the count covers the tags and the end tag. The bound is the finished size,
  // so the block can be shortened but not extended: with no tags it has 96 + 10 = 106 bytes.
  if (Has(mOptions, "truncate")) {
    uint64_t qwKeep = 0;
    if (!ImageParseNumber(mOptions.at("truncate"), pabBlock->size(), &qwKeep)) {
      *psError = "--truncate: expected a byte count up to the block's " + std::to_string(pabBlock->size());
      return false;
    }
    pabBlock->resize(qwKeep);
  }
  return true;
}

bool BuildBase(const IMAGE_OPTIONS& mOptions, BYTES* pabImage, std::string* psError) {
  if (Has(mOptions, "from")) {
    // An image read from a file brings its own size and contents, so options that would set them
    // are refused, not ignored.
    if (Has(mOptions, "size") || Has(mOptions, "pattern")) {
      *psError = "--from takes the image as it is: no --size or --pattern";
      return false;
    }
    return ImageReadFile(mOptions.at("from"), pabImage, psError);
  }
  if (!Has(mOptions, "size")) {
    *psError = "--size or --from is required";
    return false;
  }
  uint32_t dwSize = 0;
  if (!ImageParseSize(mOptions.at("size"), &dwSize, psError)) return false;
  // The buffer gets its length here because ImageFillPattern is not told a size.
  pabImage->assign(dwSize, 0xFF);
  return ImageFillPattern(ImageOption(mOptions, "pattern", "ff"), pabImage, psError);
}

bool PlaceBlock(const IMAGE_OPTIONS& mOptions, const BYTES& abBlock, BYTES* pabImage, std::string* psError) {
  const uint64_t qwSize = pabImage->size();
  // Must precede the subtractions below, which are unsigned and would wrap for a block larger than
  // the image.
  if (abBlock.size() > qwSize) {
    *psError = "the block (" + std::to_string(abBlock.size()) + " bytes) does not fit the image";
    return false;
  }
  std::string sAt = ImageOption(mOptions, "at", "");
  // A 1M image gives 0xF0000; one of 64K or less has the block at its start.
  uint64_t qwAt = qwSize > DEFAULT_TAIL_ROOM ? qwSize - DEFAULT_TAIL_ROOM : 0;
  if (sAt == "end") {
    qwAt = qwSize - abBlock.size();
  } else if (!sAt.empty() && !ImageParseNumber(sAt, qwSize - abBlock.size(), &qwAt)) {
    *psError = "--at " + sAt + ": expected an offset that leaves room for the block, or end";
    return false;
  }
  // Matters only for the default place, when the block is longer than 64K: 70000 bytes in a 128K
  // image would start at 65536 and pass the end, so the start moves back to 61072.
  if (qwAt + abBlock.size() > qwSize) qwAt = qwSize - abBlock.size();
  std::copy(abBlock.begin(), abBlock.end(), pabImage->begin() + static_cast<long>(qwAt));
  return true;
}

// "OFFSET:TEXT": raw bytes anywhere in the image, after the block is placed.
bool Poke(const IMAGE_OPTIONS& mOptions, BYTES* pabImage, std::string* psError) {
  if (!Has(mOptions, "poke")) return true;
  const std::string& sPoke = mOptions.at("poke");
  // Only the first colon separates, so the text may hold more of them.
  size_t nColon = sPoke.find(':');
  uint64_t qwAt = 0;
  BYTES abBytes;
  // The order matters: the offset is known to be within the image before it is subtracted from the
  // size, so the room left cannot wrap. An offset equal to the size passes only with an empty
  // text.
  if (nColon == std::string::npos || !ImageParseNumber(sPoke.substr(0, nColon), pabImage->size(), &qwAt) ||
      !Unescape(sPoke.substr(nColon + 1), &abBytes, psError) || abBytes.size() > pabImage->size() - qwAt) {
    // Unescape gives its own reason for a bad escape; the general message is used when there is
    // none yet.
    if (psError->empty()) *psError = "--poke " + sPoke + ": expected OFFSET:TEXT within the image";
    return false;
  }
  std::copy(abBytes.begin(), abBytes.end(), pabImage->begin() + static_cast<long>(qwAt));
  return true;
}

// The poke runs last, so it can also change bytes inside the block.
bool BuildBvdt(const IMAGE_OPTIONS& mOptions, std::vector<uint8_t>* pabImage, std::string* psError) {
  BYTES abBlock;
  return BuildBase(mOptions, pabImage, psError) && BuildBlock(mOptions, &abBlock, psError) &&
         PlaceBlock(mOptions, abBlock, pabImage, psError) && Poke(mOptions, pabImage, psError);
}

}  // namespace

// An option read by the functions above must also be in the name list, because CheckOptionsKnown
// refuses unlisted ones before BuildBvdt is called.
const IMAGE_KIND g_sImageKindBvdt = {
    "bvdt",
    "a \"$BVDT\" version table in an image\n"
    "             (--size N[K|M] [--pattern P] | --from FILE)  [--at OFFSET|end]  (default: 64K before the end)\n"
    "             fixed fields: --date YY/MM/DD --time HH:MM:SS --version T --product T --ccb T\n"
    "             tags (present when given): --ovrix TYPE:ADDR:SIZE:ACT,... [--ovrix-end no] --msc-ver N\n"
    "               --verex T --prodex T --ccbvex T (comma lists) --rdate YY/MM/DD --oplabel T\n"
    "             raw bytes: --extra T (before the tags) --extra-after T (after them) --poke OFFSET:T\n"
    "             broken forms: --no-marker date,time,version,product,ccb  --no-nul version,product,ccb,\n"
    "               verex,prodex,ccbvex,oplabel  --end no  --truncate N (keep N bytes of the block)\n"
    "               --fill BYTE (block filler, default 0); a text longer than its slot runs over the\n"
    "               fields after it, which are left out. Texts take \\xNN, \\0, \\n, \\\\.",
    {"size", "pattern", "from", "at", "fill", "date", "time", "version", "product", "ccb", "no-marker", "no-nul",
     "ovrix", "ovrix-end", "msc-ver", "verex", "prodex", "ccbvex", "rdate", "oplabel", "extra", "extra-after", "end",
     "truncate", "poke"},
    BuildBvdt};
