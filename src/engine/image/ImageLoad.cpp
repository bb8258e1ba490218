#include "engine/image/ImageLoad.h"

#include <cstring>
#include <string>

#include "engine/firmware/BootGuard.h"
#include "base/CommFunc.h"
#include "engine/flash/FlashComplete.h"
#include "base/FileIoBrick.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/PreserveRegion.h"
#include "engine/image/RegionMap.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ArgValue.h"
#include "base/PackageMode.h"
#include "engine/firmware/FirmwareChecks.h"
#include "engine/flash/PfatImage.h"
#include "engine/flash/EcUpdate.h"
#include "engine/flash/MeUpdate.h"
#include "engine/flash/NormalFlash.h"
#include "engine/image/KtsImage.h"
#include "engine/image/UpdateBlock.h"
#include "engine/image/PlatformCheck.h"
#include "base/PlatformFacts.h"
#include "engine/firmware/PlatformModel.h"
#include "base/ReturnCode.h"
#include "base/Signature.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/RunBuffers.h"

// Set by a normal load from a file only; a dump or a single package leaves it alone.
DWORD g_dwFileImgDataSize = 0;
DWORD g_dwEcSize = 0;
DWORD g_dwMeImgSize = 0;
IMAGE_KIND g_eImageKind = IMAGE_KIND_PLAIN;

namespace {

using namespace MessageNumber;

BYTE g_abyEcImgBuf[EC_IMAGE_BUFFER_SIZE];

constexpr DWORD LOAD_FILE_WAIT_MS = 500;
// Extra zeroed bytes allocated behind the ME image. They are not counted in g_dwMeImgSize.
constexpr DWORD ME_BUFFER_SLACK = 100;
constexpr int ME_ALLOC_FAILURE_NUMBER = 4617;
// The last version for which the EC and ME checks are skipped: 0x1805 still skips them, 0x1806
// runs them.
constexpr DWORD OVRIX_VERSION_EC_ME_CHECKS = 0x1805;

// The data to look at: a fresh load of the file, or the single package's flash data.
bool TakeLoadedData(BYTE** ppbyImageBuffer, bool bDump, DWORD* pdwLength) {
  if (IsSinglePackageMode()) {
    // A single package has its data in memory already, so nothing is loaded, and a dump, which
    // needs a fresh file, is refused.
    if (bDump || *ppbyImageBuffer == nullptr) return false;
    *pdwLength = g_dwPackModeFdSize;
    return true;
  }
  TRACE_LINE("Not single package\n");
  // The file goes into a separate buffer first. If loading fails, the caller's old buffer is still
  // whole; it is freed and replaced only after success.
  BYTE* pbyLoaded = nullptr;
  DWORD dwLength = 0;
  if (!LoadFileToBuffer(g_sIniValue.sFdFile.acFileName, &pbyLoaded, &dwLength)) {
    DebugMessage("open file failed\n", 0);
    LogLeaveFunction("LoadRomRegion", "open file failed");
    return false;
  }
  FreeMemAndNull(ppbyImageBuffer);
  *ppbyImageBuffer = pbyLoaded;
  *pdwLength = dwLength;
  if (!bDump) g_dwFileImgDataSize = dwLength;
  return true;
}

bool RefuseUnsupportedKind(IMAGE_KIND eKind) {
  char acLine[64];
  BoundedSnprintf(acLine, sizeof(acLine), "%s images are not supported yet", ImageKindName(eKind));
  ZYRPrintf("%s\n", acLine);
  SetReturnCodeByClass(ERROR_CLASS_ERROR_BEFORE_FLASH);
  LogLeaveFunction("LoadRomRegion", acLine);
  return false;
}

// A KTS payload is flashed in whole 512 KB units; what lies past the last
// whole unit (before the CRC values) is left out and the image flagged.
void TakeWholeKtsUnits(const BYTE* pbyData, DWORD dwLength, DWORD* pdwFlashImgSize) {
  // With 512 KB units a payload of 0x810000 bytes becomes 0x800000, the last 0x10000 are dropped
  // and the unaligned flag is set. A payload shorter than one unit becomes 0, which LoadRomRegion
  // then refuses as a zero size.
  DWORD dwPayload = 0;
  ParseKtsHeader(pbyData, dwLength, dwLength, nullptr, &dwPayload, &g_bKtsImage, &g_bKtsImageUnaligned);
  *pdwFlashImgSize = dwPayload;
}

// A PFAT image goes to the firmware as its structure says, or to the normal
// writer cut before its areas: a structure that does not hold together is
// refused before either, as the firmware would refuse a bad checksum.
bool CheckPfatStructure(const BYTE* pbyData, DWORD dwLength) {
  int iHeader = -1, iCertificate = -1;
  // Both signatures must be found, and both positions must be non-negative before they are cast to
  // unsigned offsets.
  const bool bAreas = FindNamedSignature(pbyData, dwLength, SIGNATURE_PFAT_HEADER, &iHeader, false) && iHeader >= 0 &&
                      FindNamedSignature(pbyData, dwLength, SIGNATURE_PFAT_CERT, &iCertificate, false) &&
                      iCertificate >= 0;
  if (bAreas && IsPfatStructureValid(pbyData, dwLength, static_cast<DWORD>(iHeader), static_cast<DWORD>(iCertificate))) {
    return true;
  }
  ShowMessage(MESSAGE_INVALID_PFAT_IMAGE, nullptr);
  SetReturnCodeByClass(ERROR_CLASS_ERROR_BEFORE_FLASH);
  LogLeaveFunction("LoadRomRegion", "PFAT structure not valid");
  return false;
}

// An image larger than the part carries the EC image in front of the BIOS
// image. The EC part is taken from where the flash image starts, so a header
// in front of it (KTS, secure section) never becomes EC data.
bool SplitEcPart(const BYTE* pbyData, ROM_IMAGE_INFO* psInfo) {
  LogPrint("LoadRomRegion", "EC + BIOS case\n");
  // Without an EC update request an image larger than the part is simply too big, so the surplus
  // is not taken for EC data.
  if (g_sIniValue.sUpdateEc.iFlag == 0) {
    LogLeaveFunction("LoadRomRegion", "Image size too big");
    return false;
  }
  // Cannot go below zero, because LoadRomRegion calls this only when the image is larger than the
  // part. An image of 0x1020000 for a part of 0x1000000 gives an EC part of 0x20000.
  const DWORD dwEcSize = psInfo->dwFlashImgSize - g_dwFlashPartSize;
  if (dwEcSize > EC_IMAGE_BUFFER_SIZE) {
    ShowMessage(MESSAGE_EC_SIZE_IS_LARGER, nullptr);
    SetReturnCode(RETURN_CODE_SIZE_ERROR);
    LogLeaveFunction("LoadRomRegion", "EC part larger than the EC buffer");
    return false;
  }
  g_dwEcSize = dwEcSize;
  ZYRCopyMem(g_pbyEcImgBuf, pbyData + psInfo->dwDataBufferOffset, dwEcSize);
  psInfo->dwFlashImgSize = g_dwFlashPartSize;
  // Size and offset have to change together: the BIOS image is now exactly the size of the part
  // and starts right behind the EC bytes.
  psInfo->dwDataBufferOffset += dwEcSize;
  TRACE_LINE("g_dwEcSize=0x%x\n", g_dwEcSize);
  return true;
}

// Function 17h reads at least the 4 KB descriptor: a smaller image is handed
// over in a zeroed 4 KB copy, so nothing past its end is read.
bool FetchRegionMaps(const BYTE* pbyImage, DWORD dwSize, EXTERNAL_ROM_MAP* psPlatformMap,
                     EXTERNAL_ROM_MAP* psImageMap) {
  if (dwSize >= REGION_MAP_MIN_IMAGE) return SMI_GetExternalRomMap(psPlatformMap, psImageMap, pbyImage, dwSize);
  BYTE* pbyPadded = static_cast<BYTE*>(AllocZeroMem(REGION_MAP_MIN_IMAGE));
  if (pbyPadded == nullptr) return false;
  ZYRCopyMem(pbyPadded, pbyImage, dwSize);
  bool bFetched = SMI_GetExternalRomMap(psPlatformMap, psImageMap, pbyPadded, REGION_MAP_MIN_IMAGE);
  FreeMemAndNull(&pbyPadded);
  return bFetched;
}

// Always returns false, so a caller can record the error, write the leave line and give up in one
// return statement.
bool RefuseBeforeFlash(const char* pcFunction, const char* pcNote) {
  SetReturnCodeByClass(ERROR_CLASS_ERROR_BEFORE_FLASH);
  LogLeaveFunction(pcFunction, pcNote);
  return false;
}

// The region checks tell their reason only in their leave line; a user who
// sees nothing but "Read file failed." cannot tell a wrong image from a
// broken file. A note of the form "Check (reason)" gives the reason alone.
void ShowReasonOfCheck(const char* pcCheck) {
  std::string sReason = LastLeaveNoteOf(pcCheck);
  const size_t nOpen = sReason.find(" (");
  if (nOpen != std::string::npos && !sReason.empty() && sReason.back() == ')') {
    // Cuts out the text between " (" and the final bracket. In "Check (reason)" the blank is at 5
    // and the length is 14, so 14 - 5 - 3 = 6 characters are taken from position 7. A note without
    // that form is shown unchanged.
    sReason = sReason.substr(nOpen + 2, sReason.size() - nOpen - 3);
  }
  if (!sReason.empty()) ZYRPrintf("%s\n", sReason.c_str());
}

bool RegionMapsAgree(const ROM_IMAGE_INFO& sInfo) {
  const bool bWholePart = sInfo.dwFlashImgSize == g_dwFlashPartSize;
  const bool bDescriptorSized =
      g_sIniValue.sRegion.iDesc == 1 && sInfo.dwFlashImgSize == g_sPlatformExtRomMap.asRegion[0].dwTotalSize;
  if (!bWholePart && !bDescriptorSized) return true;
  if (!HasImageRegionList(&g_sFileExtRomMap, g_pbyFileImgBuf + sInfo.dwDataBufferOffset, sInfo.dwFlashImgSize)) {
    return false;
  }
  return isSameRegionMap(&g_sFileExtRomMap, &g_sPlatformExtRomMap);
}

// Step 10: what the firmware must accept of the EC and ME parts.
bool CheckEcAndMePreconditions(const ARG_VALUE* pArgValue) {
  if (pArgValue->dwOvrixVersion <= OVRIX_VERSION_EC_ME_CHECKS) {
    if (pArgValue->bFlashCalpellaMe == 0) return true;
    // Such an interface has no ME special area: the ME file would be dropped
    // without a word while the BIOS is written.
    ZYRPrintf("ME update not possible: firmware interface %02Xh.%02Xh has no ME special area.\n",
              static_cast<unsigned>(pArgValue->dwOvrixVersion >> 8 & 0xFF),
              static_cast<unsigned>(pArgValue->dwOvrixVersion & 0xFF));
    return RefuseBeforeFlash("LoadFile", "ME update not supported by the interface");
  }
  if (g_sIniValue.sUpdateEc.iFlag != 0 && g_sIniValue.sUpdateEc.acEcPath[0] == '\0' && !SMI_EcIsSupport(g_dwEcSize)) {
    return RefuseBeforeFlash("LoadFile", "EC check failed");
  }
  if (pArgValue->bFlashCalpellaMe != 0 && (LoadExtraFile() != 0 || SMI_GetMeSpecialArea() != 1)) {
    return RefuseBeforeFlash("LoadFile", "ME special area check failed");
  }
  // Every ME call carries a whole block: one the call buffer cannot take
  // would fail after the BIOS was written, and every rerun the same way.
  if (pArgValue->bFlashCalpellaMe != 0 && !RefuseUnlessCallBufferTakes(ME_BLOCK_SIZE, "ME blocks")) {
    LogLeaveFunction("LoadFile", "ME blocks do not fit the call buffer");
    return false;
  }
  return true;
}

bool RunPlatformChecks(BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned, const ROM_IMAGE_INFO& sInfo,
                       const ARG_VALUE* pArgValue) {
  int iResult = CheckNewRomFVPlatformInfo(g_sIniValue.sFdFile.acFileName, sInfo.dwFileImgDataSize,
                                          g_pcOnboardModelName, pbKtsImage, pbKtsImageUnaligned);
  if (iResult >= 0) return true;
  // The refusal still stands in these cases; only the message is held back, after a cancel by the
  // user or for this vendor's board server option.
  if (!(IsVendorId(VENDOR_ID_KELM) && pArgValue->bBoardServer != 0) && g_bUserCancelled == 0) {
    ShowMessage(MESSAGE_IMAGE_NOT_SUPPORT_UTILITY, nullptr);
  }
  LogLeaveFunction("LoadFile", "platform check failed");
  return false;
}

// Steps 6 to 13 of LoadFile: the normal load of an image file.
bool LoadAndCheckImage(BYTE* pbyNewImgBuf, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned, ARG_VALUE* pArgValue,
                       BYTE bSpecialRegion) {
  ROM_IMAGE_INFO sInfo = {};
  // Must come first: it fills sInfo, both region maps and the EC size that the later steps read.
  if (!LoadRomRegion(&g_pbyFileImgBuf, &g_sPlatformExtRomMap, &g_sFileExtRomMap, &sInfo)) return false;
  if (!RegionMapsAgree(sInfo)) {
    ShowReasonOfCheck("isSameRegionMap");
    return false;
  }
  if (!NewRomFileCheck(&sInfo, &g_sPlatformExtRomMap, pbyNewImgBuf)) {
    ShowReasonOfCheck("NewRomFileCheck");
    return false;
  }
  if (!CheckBootGuardVersion()) {
    DebugMessage("Not allow flash.\nBoot Guard version verification failed.\r\n", 0);
    return false;
  }
  if (!CheckEcAndMePreconditions(pArgValue)) return false;
  // An image smaller than the part, with the BIOS region not selected, ends here as accepted. The
  // platform checks and the region move are both skipped for it.
  if (sInfo.dwFlashImgSize < g_dwFlashPartSize && g_sIniValue.sRegion.iBios == 0) return true;
  if (!RunPlatformChecks(pbKtsImage, pbKtsImageUnaligned, sInfo, pArgValue)) return false;
  // RegionMove comes last, after every check has passed, and reports success as 0.
  if (bSpecialRegion != 0 && RegionMove(g_dwFlashPartSize) != 0) {
    ShowMessage(MESSAGE_REGION_MOVE_FAILED, nullptr);
    return RefuseBeforeFlash("LoadFile", "region move failed");
  }
  return true;
}

// The length of an open file, when it fits 32 bits.
bool FileLength(FILE* pFile, DWORD* pdwLength) {
  // Leaves the file at its start on success, so callers can read straight away without another
  // seek.
  if (ZYRFseek(pFile, 0, SEEK_END) != 0) return false;
  long lLength = ZYRFtell(pFile);
  if (lLength < 0 || static_cast<unsigned long>(lLength) > 0xFFFFFFFFul || ZYRFseek(pFile, 0, SEEK_SET) != 0) {
    return false;
  }
  *pdwLength = static_cast<DWORD>(lLength);
  return true;
}

}  // namespace

// The byte and the flags of the region options.
bool HasRegionOption() {
  const INI_REGION& s = g_sIniValue.sRegion;
  // Only the value 1 counts as a chosen region; any other value is treated as not chosen.
  if (s.iDesc == 1 || s.iBios == 1 || s.iMe == 1 || s.iGbe == 1 || s.iPlatformData == 1) return true;
  for (BYTE byRegion : g_sArgValue.abyChipsetRegion) {
    if (byRegion != INI_CHIPSET_REGION_FREE) return true;
  }
  return false;
}


BYTE* g_pbyEcImgBuf = g_abyEcImgBuf;

bool IsLoadFileAllowed() { return true; }

// Returns true when the chosen way accepted the image. The protected area way and the block update
// each return on their own, so LoadAndCheckImage runs only when neither was asked for. If both are
// set, the protected area is taken.
bool LoadFile(BYTE* pbyNewImgBuf, DWORD dwRomBaseAddr, DWORD dwPbiAddress, DWORD dwPbiSize, BYTE* pbKtsImage,
              BYTE* pbKtsImageUnaligned, ARG_VALUE* pArgValue, BYTE bFlashByBiosAnswered,
              BYTE byFlashByBiosResult, BYTE bRomWritten, DWORD* pdwEcSize, BYTE bSpecialRegion) {
  LogEnterFunction(__func__, "");
  if (pbyNewImgBuf == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    LogLeaveFunction(__func__, "no new image buffer");
    return false;
  }
  if (pArgValue == nullptr || !IsLoadFileAllowed()) return false;
  ZYRDelayMs(LOAD_FILE_WAIT_MS);
  if (pArgValue->bFlashProtectRegion != 0) {
    if (LoadOnlyProtectAreaFromFile(g_sIniValue.sFdFile.acFileName, pbyNewImgBuf, dwRomBaseAddr,
                                    pArgValue->dwProtectRegionType, dwPbiAddress, dwPbiSize, pbKtsImage,
                                    pbKtsImageUnaligned)) {
      LogLeaveFunction(__func__, "");
      return true;
    }
    return RefuseBeforeFlash(__func__, "load protect area failed");
  }
  if (g_sIniValue.sUpdateBlock.iPatchFv == 1) {
    if (UpdateBlockCheckNewFile(g_sIniValue.sUpdateBlock.acFileName, pbKtsImage, pbKtsImageUnaligned)) return true;
    // The completion call of this path does not take the written flag.
    (void)bRomWritten;
    // The completion call takes the flash-by-firmware record itself.
    (void)byFlashByBiosResult;
    // A refused block update still sends the completion call before false is returned, unlike a
    // failed normal load, which only returns.
    FlashComplete_QMT(1, pArgValue, bFlashByBiosAnswered, &g_sFlashByBiosResult);
    return false;
  }
  const bool bLoaded = LoadAndCheckImage(pbyNewImgBuf, pbKtsImage, pbKtsImageUnaligned, pArgValue, bSpecialRegion);
  // Handed back whether or not the load succeeded, so the caller must go by the return value and
  // not by this size.
  if (pdwEcSize != nullptr) *pdwEcSize = g_dwEcSize;
  if (bLoaded) LogLeaveFunction(__func__, "");
  return bLoaded;
}

// Loads the data, works out the kind and position of the flash image, splits off an EC part and
// reads the region maps. A null psPlatformMap selects a dump, which skips the KTS trimming, the
// PFAT check, the EC split and the region options. On success psInfo describes the BIOS image
// alone, as an offset and size within *ppbyImageBuffer.
bool LoadRomRegion(BYTE** ppbyImageBuffer, EXTERNAL_ROM_MAP* psPlatformMap, EXTERNAL_ROM_MAP* psImageMap,
                   ROM_IMAGE_INFO* psInfo) {
  if (ppbyImageBuffer == nullptr || psInfo == nullptr || g_sIniValue.sFdFile.acFileName[0] == '\0') return false;
  LogEnterFunction(__func__, "");
  const bool bDump = psPlatformMap == nullptr;
  *psInfo = ROM_IMAGE_INFO{};
  DWORD dwLength = 0;
  if (!TakeLoadedData(ppbyImageBuffer, bDump, &dwLength)) return false;
  // Read only after TakeLoadedData, which may have freed the old buffer and put a new one in its
  // place.
  const BYTE* pbyData = *ppbyImageBuffer;
  psInfo->dwFileImgDataSize = dwLength;

  IMAGE_KIND eKind = IMAGE_KIND_PLAIN;
  // The result is kept rather than acted on at once, so that a bad PFAT image gets its own message
  // before the general integrity message below.
  const bool bLaidOut = FindFlashImage(pbyData, dwLength, &eKind, &psInfo->dwDataBufferOffset, &psInfo->dwFlashImgSize);
  g_eImageKind = eKind;
  TRACE_LINE("dwFlashImgSize=0x%x, dwDataBufferOffset=0x%x\n", psInfo->dwFlashImgSize, psInfo->dwDataBufferOffset);
  if (!bDump && eKind != IMAGE_KIND_PLAIN && eKind != IMAGE_KIND_KTS && eKind != IMAGE_KIND_PFAT &&
      eKind != IMAGE_KIND_SECURE) {
    return RefuseUnsupportedKind(eKind);
  }
  // FindFlashImage gives the full payload between header and trailer; this reduces it to whole
  // units and so must come after it.
  if (!bDump && eKind == IMAGE_KIND_KTS && bLaidOut) TakeWholeKtsUnits(pbyData, dwLength, &psInfo->dwFlashImgSize);
  if (!bDump && eKind == IMAGE_KIND_PFAT && !CheckPfatStructure(pbyData, dwLength)) return false;
  if (!bLaidOut) {
    ShowMessage(MESSAGE_INTEGRITY_CHECK_FAILED, nullptr);
    SetReturnCode(RETURN_CODE_INVALID_IMAGE);
    LogLeaveFunction(__func__, "image runs past the loaded data");
    return false;
  }
  if (psInfo->dwFlashImgSize == 0) {
    ShowMessage(MESSAGE_ZERO_FLASH_SIZE, nullptr);
    SetReturnCode(RETURN_CODE_INVALID_IMAGE);
    DebugMessage("BIOS image size is ZERO\n", 0);
    LogLeaveFunction(__func__, "BIOS image size is ZERO\n");
    return false;
  }
  if (!bDump) {
    // The dual ROM option lets an image stay larger than the part. Otherwise a larger image is
    // either split or refused here.
    if (psInfo->dwFlashImgSize > g_dwFlashPartSize && g_sIniValue.sSelectFlashRom.bAmdDualRom == 0 &&
        !SplitEcPart(pbyData, psInfo)) {
      return false;
    }
    psInfo->bRegionOption = HasRegionOption() ? 1 : 0;
  }
  // Uses the offset after the split, so the maps are read from the BIOS image and not from the EC
  // bytes. A failed read matters only for a dump or when regions were chosen; a plain flash goes
  // on without it.
  if (!FetchRegionMaps(pbyData + psInfo->dwDataBufferOffset, psInfo->dwFlashImgSize, psPlatformMap, psImageMap) &&
      (psInfo->bRegionOption != 0 || bDump)) {
    DebugMessage("Get external rom map failed.", 0);
    LogLeaveFunction(__func__, "Get external rom map failed.");
    return false;
  }
  LogLeaveFunction(__func__, "");
  return true;
}

// Returns 0 when the ME file was loaded and -1 otherwise. The buffer belongs to the global
// g_pbyMeImgBuf, and a new load frees the one before it.
int LoadExtraFile() {
  const char* pcPath = g_sArgValue.acArgFileName;
  FILE* pFile = ZYRFopen(pcPath, "rb");
  if (pFile == nullptr) {
    SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
    ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", pcPath);
    return -1;
  }
  DWORD dwLength = 0;
  // Leaves room for the slack, so the allocation size cannot wrap: the longest file accepted is
  // 0xFFFFFF9B bytes.
  const bool bSized = FileLength(pFile, &dwLength) && dwLength <= 0xFFFFFFFFu - ME_BUFFER_SLACK;
  if (!bSized || dwLength == 0) {
    ZYRFclose(pFile);
    ShowMessage(MESSAGE_ZERO_FILE_SIZE, nullptr);
    SetReturnCode(RETURN_CODE_INVALID_IMAGE);
    return -1;
  }
  FreeMemAndNull(&g_pbyMeImgBuf);
  g_dwMeImgSize = dwLength;
  g_pbyMeImgBuf = static_cast<BYTE*>(AllocZeroMem(dwLength + ME_BUFFER_SLACK));
  if (g_pbyMeImgBuf == nullptr) {
    ZYRFclose(pFile);
    ShowMessage(MESSAGE_ALLOC_MEM_FAILED, " (%d)", ME_ALLOC_FAILURE_NUMBER);
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return -1;
  }
  const size_t nRead = ZYRFread(g_pbyMeImgBuf, 1, dwLength, pFile);
  ZYRFclose(pFile);
  if (nRead != dwLength) {
    ShowMessage(MESSAGE_READ_FAILED, " (path=\"%s\")", pcPath);
    SetReturnCode(RETURN_CODE_LOAD_FILE_FAILED);
    return -1;
  }
  return 0;
}

// Returns 1 on success, not 0, and -1 on failure. The caller owns the buffer, and an empty file is
// accepted with an update size of 0.
int ReadExternalBinaryFile(const char* pcPath, BYTE* pbyBuffer, DWORD dwBufferSize) {
  if (pcPath == nullptr || pbyBuffer == nullptr) return -1;
  FILE* pFile = ZYRFopen(pcPath, "rb");
  if (pFile == nullptr) {
    ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", pcPath);
    SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
    return -1;
  }
  DWORD dwLength = 0;
  // The smaller of the caller's buffer and the fixed maximum applies, so the read below cannot run
  // past the buffer.
  const DWORD dwLimit = dwBufferSize < EXTERNAL_BINARY_FILE_MAX ? dwBufferSize : EXTERNAL_BINARY_FILE_MAX;
  if (!FileLength(pFile, &dwLength) || dwLength > dwLimit) {
    ZYRFclose(pFile);
    ShowMessage(MESSAGE_VARIABLE_BUFFER_SIZE, nullptr, dwLimit, dwLength);
    return -1;
  }
  const size_t nRead = ZYRFread(pbyBuffer, 1, dwLength, pFile);
  ZYRFclose(pFile);
  if (nRead != dwLength) {
    ShowMessage(MESSAGE_READ_FAILED, " (path=\"%s\")", pcPath);
    return -1;
  }
  // Recorded only after a complete read, so a failed call leaves the earlier update size in place.
  g_sArgValue.dwUpdateSize = dwLength;
  return 1;
}

// Returns the payload size and leaves the file standing at the payload's first byte, ready to be
// read; 0 means failure or nothing usable. The unaligned flag is only ever set to 1 here and never
// cleared, so the caller has to clear it.
DWORD GetImageFileDataSize(FILE* pFile, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned) {
  constexpr DWORD HEAD_SIZE = 1024;
  if (pbKtsImage != nullptr) *pbKtsImage = 0;
  DWORD dwLength = 0;
  if (pFile == nullptr || !FileLength(pFile, &dwLength)) return 0;
  // The header's fields lie within its first 262 bytes (a length byte, then a
  // "$BIS" block at most 255 bytes on), so the head read covers them.
  BYTE abyHead[HEAD_SIZE] = {};
  const DWORD dwRead = static_cast<DWORD>(ZYRFread(abyHead, 1, HEAD_SIZE, pFile));
  DWORD dwHeader = 0, dwPayload = dwLength;
  // The header is parsed from the bytes just read but measured against the full file length. Data
  // without a KTS signature gives header 0 and the whole length as payload.
  ParseKtsHeader(abyHead, dwRead, dwLength, &dwHeader, &dwPayload, pbKtsImage, pbKtsImageUnaligned);
  // Also needed when there is no header, since reading the head has moved the file position.
  if (ZYRFseek(pFile, static_cast<long>(dwHeader), SEEK_SET) != 0) return 0;
  return dwPayload;
}
