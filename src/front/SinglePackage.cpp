#include "front/SinglePackage.h"

#include <string>

#include "front/ArgParse.h"
#include "base/CommFunc.h"
#include "base/Console.h"
#include "base/FileIoBrick.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "base/Signature.h"
#include "front/Usage.h"
#include "front/kavrit.h"
#include "generic/common/ByteFields.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

ROM_PACK_HEADER g_sRomPackHeader = {};
DWORD g_dwPackModeImageSize = 0;

namespace {

using namespace MessageNumber;

// Remembers a miss as well as a hit, so an absent signature is not searched for again. The path is
// not part of the entry, so results are valid for one file only.
struct PACK_CACHE_ENTRY {
  BYTE bSearched;
  BYTE bFound;
  DWORD dwOffset;
};
// Indexed directly by the pack index; the last slot, PACK_INDEX_EXT, belongs to the "$EXT_PACK"
// signature.
PACK_CACHE_ENTRY s_asPackCache[PACK_INDEX_EXT + 1] = {};

// Folds "not found" and "found at offset 0" into 0, which callers test as absent. A section can
// therefore never be recognised at the very start of the file.
DWORD PositionOf(const BYTE* pbyFile, DWORD dwSize, SIGNATURE_ID eId) {
  int iOffset = -1;
  if (!FindNamedSignature(pbyFile, dwSize, eId, &iOffset, false) || iOffset <= 0) return 0;
  return static_cast<DWORD>(iOffset);
}

// The header of dwHeaderSize bytes at dwPos lies within the file.
bool HeaderFits(DWORD dwPos, DWORD dwHeaderSize, DWORD dwFileSize) {
  // The sum is made in 64 bits. In 32 bits a position of FFFFFFF0h plus 20h would wrap to 10h and
  // pass.
  return dwPos != 0 && QWORD{dwPos} + dwHeaderSize <= dwFileSize;
}

BYTE ExtPackCount(const BYTE* pbyFile, DWORD dwSize, DWORD dwExtPos) {
  if (dwExtPos == 0) return 1;  // a package of one image needs no list of models
  // A list header cut off by the end of the file counts as 0 images, which makes CopyFirstImage
  // skip the copy and still succeed.
  if (!HeaderFits(dwExtPos, EXT_PACK_HEADER_SIZE, dwSize)) return 0;
  return pbyFile[dwExtPos + EXT_PACK_COUNT_AT];
}

// Returns false in every case, so a caller can report and leave in one statement. The code it
// records stands only if no earlier one was recorded.
bool RefuseMalformed(const char* pcWhy) {
  ShowMessage(MESSAGE_INVALID_PACKAGE, " (%s)", pcWhy);
  SetReturnCode(RETURN_CODE_PACKAGE_ERROR);
  LogLeaveFunction("SinglePackageCheckAndGetIni", pcWhy);
  return false;
}

// Phase 1 keeps the first image as stored; phase 3 replaces it by the chosen one.
bool CopyFirstImage(const BYTE* pbyFile, DWORD dwSize, DWORD dwRomPos, BYTE byCount) {
  // Read before any check in this function, so the caller must have established with HeaderFits
  // that the ROM header lies within the file.
  const DWORD dwOffset = ReadLe32(pbyFile + dwRomPos + PACK_PAYLOAD_OFFSET_AT);
  const DWORD dwPayload = ReadLe32(pbyFile + dwRomPos + PACK_PAYLOAD_SIZE_AT);
  if (IsDebugMode()) TRACE_LINE("byBiosCount=%d, dwRomSize=%d", byCount, static_cast<int>(dwPayload));
  // Tested before the bounds, so with an empty payload the stored offset does not matter, and the
  // previous image stays in place.
  if (dwPayload == 0 || byCount == 0) return true;
  if (!PackPayloadFits(dwRomPos, dwOffset, dwPayload, dwSize)) return false;
  BYTE* pbyImage = static_cast<BYTE*>(AllocZeroMem(dwPayload));
  if (pbyImage == nullptr) return false;
  ZYRCopyMem(pbyImage, pbyFile + dwRomPos + dwOffset, dwPayload);
  // The old image is released only once the new one is complete, so a failure above leaves
  // g_pbyFileImgBuf and its size as they were.
  FreeMemAndNull(&g_pbyFileImgBuf);
  g_pbyFileImgBuf = pbyImage;
  g_dwPackModeFdSize = dwPayload;
  return true;
}

// Password values never reach the screen or the log.
std::string MaskedCommandLine(const char* pcLine) {
  std::string sMasked, sToken;
  auto Flush = [&] {
    if (sToken.empty()) return;
    char acToken[256] = {};
    MaskArgToken(sToken.c_str(), acToken, sizeof(acToken));
    if (!sMasked.empty()) sMasked += ' ';
    sMasked += acToken;
    sToken.clear();
  };
  for (const char* pc = pcLine; *pc != '\0'; ++pc) {
    if (*pc == ' ' || *pc == '\t') {
      Flush();
    } else {
      sToken += *pc;
    }
  }
  // The last word has no blank behind it, so without this call it would be missing from the
  // result.
  Flush();
  return sMasked;
}

// Silent mode suppresses the screen line only; the log receives the masked text either way.
void ShowPackageCommandLine(const char* pcLine) {
  const std::string sMasked = MaskedCommandLine(pcLine);
  if (g_sIniValue.sUi.iSilent != 1) ZYRPrintf("Option : %s\n", sMasked.c_str());
  LogPrint("SinglePackageCheckAndGetIni", "Single package command=%s\n", sMasked.c_str());
}

// Changes A to Z only and leaves other bytes alone, so the comparison in ChkPkgFilterArg does not
// depend on the locale.
void LowerAscii(std::string* psText) {
  for (char& c : *psText) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// Makes a heap copy that outlives the caller's stack buffer. The extra byte becomes the
// terminator, which relies on the allocation being zero-filled. *ppcOut is written only on
// success.
bool TakeCommandLine(const char* pcLine, char** ppcOut) {
  const DWORD dwLength = static_cast<DWORD>(ZYRStrLen(pcLine));
  char* pcCopy = static_cast<char*>(AllocZeroMem(dwLength + 1));
  if (pcCopy == nullptr) return false;
  ZYRCopyMem(pcCopy, pcLine, dwLength);
  *ppcOut = pcCopy;
  return true;
}

// The settings are loaded first, so when the messages fail the settings text may already have been
// handed to the caller.
bool LoadPackageTexts(const BYTE* pbyFile, DWORD dwSize, DWORD dwIniPos, DWORD dwMsgPos, char** ppcIniText,
                      DWORD* pdwIniSize, char** ppcMessageText, DWORD* pdwMessageSize) {
  if (!LoadSinglePkgIni(pbyFile, dwSize, dwIniPos, ppcIniText, pdwIniSize)) return false;
  return LoadSinglePkgIni(pbyFile, dwSize, dwMsgPos, ppcMessageText, pdwMessageSize);
}

// The package's own part of phase 1 over the loaded program file.
bool TakePackage(int iArgc, char** ppcArgv, const BYTE* pbyFile, DWORD dwSize, char** ppcIniText, DWORD* pdwIniSize,
                 char** ppcMessageText, DWORD* pdwMessageSize, char** ppcPackageCmdLine) {
  DWORD dwExtPos = 0, dwRomPos = 0, dwIniPos = 0, dwMsgPos = 0;
  const bool bPackage = CheckSinglePackage(pbyFile, dwSize, &dwExtPos, &dwRomPos, &dwIniPos, &dwMsgPos);
  if (bPackage) {
    // Must come before the reads from the ROM header below: both payload fields, the command line
    // and the allowed list are addressed relative to dwRomPos.
    if (!HeaderFits(dwRomPos, ROM_PACK_HEADER_SIZE, dwSize)) return RefuseMalformed("ROM header outside the file");
    if (!CopyFirstImage(pbyFile, dwSize, dwRomPos, ExtPackCount(pbyFile, dwSize, dwExtPos))) {
      return RefuseMalformed("ROM data outside the file");
    }
  }
  // Set only after the image has been accepted, so a package refused above leaves the mode off. A
  // refusal further down leaves it on.
  SetSinglePackageMode(bPackage);
  if (!bPackage) return true;

  // One byte longer than the field, so a command line that fills the field without a NUL is kept
  // whole and still terminated.
  char acCommandLine[PACK_COMMAND_LINE_SIZE + 1] = {};
  CopyPackText(pbyFile + dwRomPos + ROM_PACK_COMMAND_LINE_AT, PACK_COMMAND_LINE_SIZE, acCommandLine,
               sizeof(acCommandLine));
  ShowPackageCommandLine(acCommandLine);
  std::string sRefused;
  // Gives the string real storage for ChkPkgFilterArg to write into. Its size stays 1024
  // afterwards, so the text is read through c_str() up to the NUL.
  sRefused.resize(1024);
  if (!ChkPkgFilterArg(iArgc, ppcArgv, reinterpret_cast<const char*>(pbyFile + dwRomPos + ROM_PACK_ALLOWED_AT),
                       PACK_ALLOWED_LIST_SIZE, sRefused.data(), static_cast<DWORD>(sRefused.size()))) {
    char acMasked[1024] = {};
    // The refused argument may hold a password value, so it passes through MaskArgToken before it
    // appears in the message.
    MaskArgToken(sRefused.c_str(), acMasked, sizeof(acMasked));
    ShowBanner(false);
    ShowMessage(MESSAGE_INVALID_COMMAND, " (%s)", acMasked);
    SetReturnCode(RETURN_CODE_INVALID_COMMAND);
    LogLeaveFunction("SinglePackageCheckAndGetIni", "argument not allowed");
    return false;
  }
  if (!LoadPackageTexts(pbyFile, dwSize, dwIniPos, dwMsgPos, ppcIniText, pdwIniSize, ppcMessageText,
                        pdwMessageSize)) {
    return RefuseMalformed("settings or messages outside the file");
  }
  if (!TakeCommandLine(acCommandLine, ppcPackageCmdLine)) {
    ShowMessage(MESSAGE_ALLOC_MEM_FAILED, "");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return false;
  }
  return true;
}

}  // namespace


// The end is computed in 64 bits and may equal the file size. Position 1000h, offset 200h and size
// FFFFFFFFh give 1000011FFh, which is refused for a file below 4 GB, whereas a 32-bit sum would
// wrap to 11FFh.
bool PackPayloadFits(QWORD qwSignaturePos, DWORD dwOffset, DWORD dwSize, QWORD qwFileSize) {
  return qwSignaturePos + dwOffset + dwSize <= qwFileSize;
}

// Stops at the field's end, its NUL or the last free output byte, whichever comes first: "ABCD"
// into 3 bytes gives "AB". The result is terminated unless dwOutSize is 0, when nothing is
// written.
void CopyPackText(const BYTE* pbyField, DWORD dwFieldSize, char* pcOut, DWORD dwOutSize) {
  if (dwOutSize == 0) return;
  DWORD i = 0;
  for (; i < dwFieldSize && i + 1 < dwOutSize && pbyField[i] != 0; ++i) pcOut[i] = static_cast<char>(pbyField[i]);
  pcOut[i] = '\0';
}

// Only the ROM section decides whether this is a package. The other three positions may be 0, and
// the code that uses them treats that as a section left out.
bool CheckSinglePackage(const BYTE* pbyFile, DWORD dwSize, DWORD* pdwExtPos, DWORD* pdwRomPos, DWORD* pdwIniPos,
                        DWORD* pdwMsgPos) {
  *pdwExtPos = PositionOf(pbyFile, dwSize, SIGNATURE_EXT_PACK);
  *pdwRomPos = PositionOf(pbyFile, dwSize, SIGNATURE_ROM_PACK);
  *pdwIniPos = PositionOf(pbyFile, dwSize, SIGNATURE_INI_PACK);
  *pdwMsgPos = PositionOf(pbyFile, dwSize, SIGNATURE_MSG_PACK);
  const bool bRom = *pdwRomPos != 0;
  LogPrint(__func__, "IsSinglePkg=%d, RomFileExist=%d, dwExtSignPos=0x%x, dwRomSignPos=0x%x, dwIniSignPos=0x%x\n",
           bRom ? 1 : 0, *pdwExtPos != 0 ? 1 : 0, *pdwExtPos, *pdwRomPos, *pdwIniPos);
  return bRom;
}

// Moves bit 0 of each byte to bit 7, undoing RotateBytesLeft: a stored 82h becomes 41h, "A". The
// cast drops the bits that the shift pushes above the byte.
bool RotateBytesRight(BYTE* pbyBuffer, DWORD dwSize) {
  if (pbyBuffer == nullptr || dwSize == 0) return false;
  for (DWORD i = 0; i < dwSize; ++i) pbyBuffer[i] = static_cast<BYTE>((pbyBuffer[i] >> 1) | (pbyBuffer[i] << 7));
  return true;
}

// The inverse of RotateBytesRight: 41h becomes 82h.
bool RotateBytesLeft(BYTE* pbyBuffer, DWORD dwSize) {
  if (pbyBuffer == nullptr || dwSize == 0) return false;
  for (DWORD i = 0; i < dwSize; ++i) pbyBuffer[i] = static_cast<BYTE>((pbyBuffer[i] << 1) | (pbyBuffer[i] >> 7));
  return true;
}

// Serves both the settings and the message section. An absent section or an empty payload is a
// success that leaves *ppcText and *pdwTextSize untouched, so the caller must initialise both.
bool LoadSinglePkgIni(const BYTE* pbyFile, DWORD dwSize, DWORD dwPos, char** ppcText, DWORD* pdwTextSize) {
  if (dwPos == 0) return true;
  if (!HeaderFits(dwPos, PACK_SECTION_HEADER_SIZE, dwSize)) return false;
  const DWORD dwOffset = ReadLe32(pbyFile + dwPos + PACK_PAYLOAD_OFFSET_AT);
  const DWORD dwPayload = ReadLe32(pbyFile + dwPos + PACK_PAYLOAD_SIZE_AT);
  if (!PackPayloadFits(dwPos, dwOffset, dwPayload, dwSize)) return false;
  if (dwPayload == 0) return true;
  BYTE* pbyText = static_cast<BYTE*>(AllocZeroMem(dwPayload));
  if (pbyText == nullptr) return false;
  // Exactly dwPayload bytes are kept and no NUL is added, so readers must go by *pdwTextSize. The
  // copy is needed because the rotation works in place and the file buffer is const.
  ZYRCopyMem(pbyText, pbyFile + dwPos + dwOffset, dwPayload);
  RotateBytesRight(pbyText, dwPayload);
  // *ppcText must be null or a block this function may free. It is replaced only after the new
  // text is ready.
  FreeMemAndNull(ppcText);
  *ppcText = reinterpret_cast<char*>(pbyText);
  *pdwTextSize = dwPayload;
  return true;
}

bool ChkPkgFilterArg(int iArgc, char** ppcArgv, const char* pcAllowed, DWORD dwListSize, char* pcRefused,
                     DWORD dwRefusedSize) {
  // The list comes straight from the file, so its length is bounded by the field size and it need
  // not end in a NUL.
  DWORD dwListLength = 0;
  while (dwListLength < dwListSize && pcAllowed[dwListLength] != '\0') ++dwListLength;
  std::string sList(pcAllowed, dwListLength);
  LowerAscii(&sList);
  // Blanks on both sides let the first and last list words match as whole words. With the list
  // "/bios /s", the argument "/S" is found as " /s ", while "/b" is refused because " /b " does
  // not occur. An empty list refuses every non-empty argument.
  const std::string sPadded = "  " + sList + "  ";
  for (int i = 1; i < iArgc; ++i) {
    if (ppcArgv[i] == nullptr || ppcArgv[i][0] == '\0') continue;
    std::string sWord = ppcArgv[i];
    LowerAscii(&sWord);
    // A word with a blank in it would match across two list words.
    const bool bAllowed = sWord.find_first_of(" \t") == std::string::npos &&
                          sPadded.find(" " + sWord + " ") != std::string::npos;
    if (!bAllowed) {
      // Hands back the first refused argument in the user's own spelling, not the lower-case copy.
      if (pcRefused != nullptr && dwRefusedSize > 0) BoundedStrCopy(pcRefused, ppcArgv[i], dwRefusedSize);
      return false;
    }
  }
  return true;
}

// Needed before another file is searched; otherwise the offsets of the previous one would be
// returned.
void ForgetPackSignatures() {
  for (PACK_CACHE_ENTRY& sEntry : s_asPackCache) sEntry = {};
}

bool FindPackSignatureInFile(const char* pcPath, BYTE byIndex, DWORD* pdwOffset) {
  if (byIndex > PACK_INDEX_EXT) return false;
  // The scan reads into this shared buffer and overwrites its contents. The check comes before the
  // cache lookup, so even a remembered result needs the buffer.
  if (g_pbyTempImgBuf == nullptr || g_dwImageBufferSize == 0) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return false;
  }
  PACK_CACHE_ENTRY& sCache = s_asPackCache[byIndex];
  if (sCache.bSearched) {
    *pdwOffset = sCache.dwOffset;
    return sCache.bFound != 0;
  }
  FILE* pFile = ZYRFopen(pcPath, "rb");
  // Nothing is cached when the file cannot be opened, so a later call tries again.
  if (pFile == nullptr) return false;
  QWORD qwChunkStart = 0;
  int iFound = -1;
  size_t nRead = 0;
  while (iFound < 0 && (nRead = ZYRFread(g_pbyTempImgBuf, 1, g_dwImageBufferSize, pFile)) > 0) {
    const DWORD dwRead = static_cast<DWORD>(nRead);
    const bool bHit = byIndex == PACK_INDEX_EXT
                          ? FindExtPackSignature(g_pbyTempImgBuf, dwRead, &iFound, nullptr)
                          : FindRomPackNSignature(g_pbyTempImgBuf, dwRead, byIndex, &iFound, nullptr);
    if (!bHit) {
      iFound = -1;
      // Advances only after a miss, so on a hit it still holds the start of the matching chunk.
      // With chunks of 10000h, a match at 20h in the third gives 20020h.
      qwChunkStart += dwRead;
    }
  }
  ZYRFclose(pFile);
  const QWORD qwOffset = qwChunkStart + static_cast<QWORD>(iFound < 0 ? 0 : iFound);
  sCache.bSearched = 1;
  // Offsets are handed out as 32-bit values, so a match beyond FFFFFFFFh is remembered as not
  // found.
  sCache.bFound = iFound >= 0 && qwOffset <= 0xFFFFFFFFu ? 1 : 0;
  sCache.dwOffset = sCache.bFound ? static_cast<DWORD>(qwOffset) : 0;
  *pdwOffset = sCache.dwOffset;
  return sCache.bFound != 0;
}

bool SinglePackageCheckAndGetIni(int iArgc, char** ppcArgv, const char* pcProgramPath, char** ppcIniText,
                                 DWORD* pdwIniSize, char** ppcMessageText, DWORD* pdwMessageSize,
                                 char** ppcPackageCmdLine) {
  LogEnterFunction(__func__, "");
  // Mode, cache and chosen entry are cleared before the file is loaded, so a failed load leaves no
  // trace of an earlier run.
  SetSinglePackageMode(false);
  ForgetPackSignatures();
  g_sPackChosenEntry = {};
  if (IsDebugMode()) TRACE_LINE("pcPackageFilename=%s", pcProgramPath);
  BYTE* pbyFile = nullptr;
  DWORD dwSize = 0;
  if (!LoadFileToBuffer(pcProgramPath, &pbyFile, &dwSize)) {
    ShowBanner(false);
    LogLeaveFunction(__func__, "Load program file failed");
    return false;
  }
  LogPrint(__func__, "Single package is: %s\n", pcProgramPath);
  const bool bResult = TakePackage(iArgc, ppcArgv, pbyFile, dwSize, ppcIniText, pdwIniSize, ppcMessageText,
                                   pdwMessageSize, ppcPackageCmdLine);
  // Freed on success and on refusal alike, so what TakePackage hands out must be copies and never
  // pointers into this buffer.
  FreeMemAndNull(&pbyFile);
  if (bResult) LogLeaveFunction(__func__, "");
  return bResult;
}
