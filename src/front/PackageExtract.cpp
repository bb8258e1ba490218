// -extrfd FOLDER: every image of the program's package written into a folder,
// each as stored (with its "$KTS" header) and named after its model.
#include <string>

#include "front/ArgParse.h"
#include "front/ArgWords.h"
#include "base/CommFunc.h"
#include "base/Console.h"
#include "base/FileIoBrick.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "base/Signature.h"
#include "front/SinglePackage.h"
#include "front/StartupPhase.h"
#include "generic/common/ByteFields.h"
#include "generic/common/Strings.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr const char* EXTRACT = "FuncCommand_extrfd";
constexpr char DEFAULT_FOLDER = '.';

// CheckAndSetCommand_extrfd sets this folder and FuncCommand_extrfd reads it later in the run, so
// parsing has to come first. It has no trailing slash, apart from a bare root.
std::string s_sExtractFolder(1, DEFAULT_FOLDER);

// An option word such as "/bios" is not a folder; "/tmp/x" is.
bool NamesFolder(const char* pcArgument) {
  // A leading "-" marks an option word, so a folder with such a name has to be given with a path
  // in front, as "./-x".
  if (pcArgument[0] == '\0' || pcArgument[0] == '-') return false;
  // "/tmp" has no second slash and could be either an option or a folder. The word table decides:
  // it is refused as a folder when the table knows "tmp", and taken otherwise.
  if (pcArgument[0] == '/' && ZYRStrChr(pcArgument + 1, '/') == nullptr && IsArgWordKnown(pcArgument + 1)) {
    return false;
  }
  return true;
}

// Gives the folder in one form, so that ExtractEntry can add "/" and a name to it. "out\roms\"
// becomes "./out/roms", while "C:\roms" keeps its drive and becomes "C:/roms".
std::string FolderFrom(const char* pcArgument) {
  std::string sFolder = pcArgument[0] == '/' || ZYRStrChr(pcArgument, ':') != nullptr
                            ? std::string(pcArgument)
                            : std::string("./") + pcArgument;
  for (char& c : sFolder) {
    if (c == '\\') c = '/';
  }
  // The length test keeps the root "/" from becoming an empty string.
  if (sFolder.size() > 1 && sFolder.back() == '/') sFolder.pop_back();
  return sFolder;
}

// Each failure is recorded before the key wait: the run must not end as a success.
void FailExtract(const char* pcText, const char* pcNote) {
  SetReturnCode(RETURN_CODE_PACKAGE_ERROR);
  // A null note puts the screen text into the log too; a given note replaces it in the log alone.
  LogLeaveFunction(EXTRACT, pcNote != nullptr ? pcNote : pcText);
  WaitAnyKey(pcText);
}

// The model name field as a plain file name; a name that would leave the
// folder or name a device is refused.
bool TakeModelName(const BYTE* pbyField, std::string* psName) {
  // The extra byte leaves room for the terminator when a name fills the whole field.
  char acName[PACK_MODEL_NAME_SIZE + 1] = {};
  CopyPackText(pbyField, PACK_MODEL_NAME_SIZE, acName, sizeof(acName));
  *psName = acName;
  if (IsPlainFileName(acName)) return true;
  std::string sShown;
  for (char c : *psName) {
    // Through unsigned char, bytes from 0x80 up stay large numbers. As negative chars they would
    // fall below 0x20 and be shown as control codes.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char acHex[8];
      // A control byte is shown as text, a line feed as \x0A, so that the refused name stays
      // readable on one line.
      BoundedSnprintf(acHex, sizeof(acHex), "\\x%02X", u);
      sShown += acHex;
    } else {
      sShown += c;
    }
  }
  ZYRPrintf("The model name \"%s\" is not a plain file name.\n", sShown.c_str());
  return false;
}

bool WriteEntry(const std::string& sPath, const BYTE* pbyData, DWORD dwSize, const char** ppcWhy) {
  FILE* pFile = ZYRFopen(sPath.c_str(), "wb+");
  if (pFile == nullptr) {
    *ppcWhy = "-extrfd failed(create rom file failed)";
    return false;
  }
  const bool bWritten = ZYRFwrite(pbyData, 1, dwSize, pFile) == dwSize;
  // The close stands first in the condition so that it also runs after a short write. Its result
  // counts because buffered bytes may reach the disk only then.
  if (ZYRFclose(pFile) != 0 || !bWritten) {
    *ppcWhy = "-extrfd failed(write rom file failed)";
    return false;
  }
  return true;
}

// One image: its header at dwPos (dwHeaderSize bytes), its model name at dwNameAt.
bool ExtractEntry(const BYTE* pbyFile, DWORD dwFileSize, DWORD dwPos, DWORD dwHeaderSize, const BYTE* pbyNameField,
                  const char* pcOutside, const char** ppcWhy) {
  // The sum is taken in 64 bits. In 32 bits a position near the top of the range would wrap to a
  // small number and pass the test.
  if (QWORD{dwPos} + dwHeaderSize > dwFileSize) {
    *ppcWhy = pcOutside;
    return false;
  }
  const DWORD dwOffset = ReadLe32(pbyFile + dwPos + PACK_PAYLOAD_OFFSET_AT);
  const DWORD dwSize = ReadLe32(pbyFile + dwPos + PACK_PAYLOAD_SIZE_AT);
  // The payload offset counts from the entry's header, not from the start of the file, so the
  // position takes part in the check.
  if (!PackPayloadFits(dwPos, dwOffset, dwSize, dwFileSize)) {
    *ppcWhy = pcOutside;
    return false;
  }
  std::string sName;
  if (!TakeModelName(pbyNameField, &sName)) {
    *ppcWhy = "-extrfd failed(create rom file failed)";
    return false;
  }
  return WriteEntry(s_sExtractFolder + "/" + sName, pbyFile + dwPos + dwOffset, dwSize, ppcWhy);
}

// Hides that the "$EXT_PACK" header has a search function of its own. Callers get one offset, or
// -1 when the signature is not found.
int FindOffset(const BYTE* pbyFile, DWORD dwSize, BYTE byIndex) {
  int iOffset = -1;
  if (byIndex == PACK_INDEX_EXT) {
    if (!FindExtPackSignature(pbyFile, dwSize, &iOffset, nullptr)) return -1;
  } else if (!FindRomPackNSignature(pbyFile, dwSize, byIndex, &iOffset, nullptr)) {
    return -1;
  }
  return iOffset;
}

// Writes the "$ROM_PACK" image first, then the numbered ones, and stops at the first failure.
// Images written before the failure stay in the folder.
void ExtractAll(const BYTE* pbyFile, DWORD dwSize) {
  const char* pcWhy = nullptr;
  const int iExt = FindOffset(pbyFile, dwSize, PACK_INDEX_EXT);
  if (iExt < 0) return FailExtract("-extrfd failed(ext_package signature not found)", nullptr);
  const int iRom = FindOffset(pbyFile, dwSize, PACK_INDEX_ROM);
  if (iRom < 0) return FailExtract("-extrfd failed(rom signature not found)", nullptr);
  const DWORD dwExt = static_cast<DWORD>(iExt);
  if (QWORD{dwExt} + EXT_PACK_HEADER_SIZE > dwSize) {
    return FailExtract("-extrfd failed(ext_package header outside the package)", nullptr);
  }
  const DWORD dwRom = static_cast<DWORD>(iRom);
  // The name of this image comes from the "$EXT_PACK" header, while its offset and size come from
  // its own "$ROM_PACK" header. Both headers are therefore located before anything is written.
  if (!ExtractEntry(pbyFile, dwSize, dwRom, ROM_PACK_HEADER_SIZE, pbyFile + dwExt + EXT_PACK_MODEL_AT,
                    "-extrfd failed(rom data outside the package)", &pcWhy)) {
    return FailExtract(pcWhy, nullptr);
  }
  const BYTE byCount = pbyFile[dwExt + EXT_PACK_COUNT_AT];
  // The count includes the "$ROM_PACK" image: a count of 3 means that one plus the numbers 1 and
  // 2, and a count of 0 or 1 leaves this loop empty. The second limit keeps n from running into
  // the index that stands for "$EXT_PACK".
  for (DWORD n = 1; n < byCount && n <= PACK_INDEX_LAST_NUMBERED; ++n) {
    const int iPos = FindOffset(pbyFile, dwSize, static_cast<BYTE>(n));
    char acText[80];
    if (iPos < 0) {
      char acNote[80];
      BoundedSnprintf(acText, sizeof(acText), "-extrfd failed(ext_rom#%02u signature not found)", n);
      BoundedSnprintf(acNote, sizeof(acNote), "FuncCommand_extrfd(ext_rom#%02u signature not found)", n);
      return FailExtract(acText, acNote);
    }
    const DWORD dwPos = static_cast<DWORD>(iPos);
    BoundedSnprintf(acText, sizeof(acText), "-extrfd failed(ext_rom#%02u data outside the package)", n);
    // The header must fit before a pointer into it is formed. ExtractEntry repeats the test, but
    // it receives the name pointer ready made.
    const BYTE* pbyName = QWORD{dwPos} + ROM_PN_PACK_HEADER_SIZE <= dwSize ? pbyFile + dwPos + ROM_PN_MODEL_AT : nullptr;
    if (pbyName == nullptr) return FailExtract(acText, nullptr);
    if (!ExtractEntry(pbyFile, dwSize, dwPos, ROM_PN_PACK_HEADER_SIZE, pbyName, acText, &pcWhy)) {
      return FailExtract(pcWhy, nullptr);
    }
  }
  LogLeaveFunction(EXTRACT, "");
}

}  // namespace

// Used on names that come out of the package. Any ".." is refused, even inside a name such as
// "a..b", and ":" is refused because it can introduce a drive or follow a device name. Spaces and
// bytes above 0x7F pass.
bool IsPlainFileName(const char* pcName) {
  if (pcName == nullptr || pcName[0] == '\0') return false;
  const std::string sName = pcName;
  if (sName == "." || sName.find("..") != std::string::npos) return false;
  for (char c : sName) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

const char* GetExtractFolder() { return s_sExtractFolder.c_str(); }

void ResetExtractFolder() { s_sExtractFolder.assign(1, DEFAULT_FOLDER); }

// Looks for a whole argument equal to pcWord, starting at *piIndex, with both sides put through
// the same normalisation. *piIndex changes only on a match, and null entries are skipped.
bool IsCommandFound(int iArgc, char** ppcArgv, const char* pcWord, int* piIndex) {
  std::string sWord = pcWord;
  StrToLowerUnderscore(sWord.data());
  for (int i = *piIndex; i < iArgc; ++i) {
    if (ppcArgv[i] == nullptr) continue;
    std::string sArgument = ppcArgv[i];
    StrToLowerUnderscore(sArgument.data());
    if (sArgument == sWord) {
      *piIndex = i;
      return true;
    }
  }
  return false;
}

int CheckAndSetCommand_extrfd(int iArgc, char** ppcArgv, ARG_VALUE* psArgValue) {
  if (IsDebugMode()) TRACE_LINE("[%s:%d] %s() \n", __FILE__, __LINE__, __func__);
  // Back to the default first, so that a folder from an earlier parse does not carry over.
  s_sExtractFolder.assign(1, DEFAULT_FOLDER);
  // Entry 0 is the program's own name, so the search begins behind it.
  int iIndex = 1;
  if (!IsCommandFound(iArgc, ppcArgv, "-extrfd", &iIndex)) {
    iIndex = 1;
    if (!IsCommandFound(iArgc, ppcArgv, "/extrfd", &iIndex)) return 0;
  }
  psArgValue->bExtractFd = 1;
  // The word is emptied in place, which needs writable argument strings. Whoever walks the
  // arguments afterwards finds an empty word here.
  ppcArgv[iIndex][0] = '\0';
  // With "-extrfd out" both words are consumed. With "-extrfd -x" the second word is left for the
  // parser and the folder stays ".".
  if (iIndex + 1 < iArgc && ppcArgv[iIndex + 1] != nullptr && NamesFolder(ppcArgv[iIndex + 1])) {
    s_sExtractFolder = FolderFrom(ppcArgv[iIndex + 1]);
    ppcArgv[iIndex + 1][0] = '\0';
  }
  return 0;
}

void FuncCommand_extrfd() {
  LogEnterFunction(EXTRACT, "");
  // The second test catches a path that exists but is a plain file. It comes before the load, so a
  // bad folder costs no read of the package.
  if (ZYRMakeDirectory(s_sExtractFolder.c_str()) < 0 || !ZYRIsDirectory(s_sExtractFolder.c_str())) {
    return FailExtract("-extrfd failed(mkdir failed)", nullptr);
  }
  BYTE* pbyFile = nullptr;
  DWORD dwSize = 0;
  if (!LoadFileToBufferEx(g_pcProgramPath, &pbyFile, &dwSize, 0)) {
    return FailExtract("-extrfd failed(load package into buffer failed)", nullptr);
  }
  ExtractAll(pbyFile, dwSize);
  // ExtractAll reports its own failures and returns nothing, so the buffer is released here for
  // success and failure alike.
  FreeMemAndNull(&pbyFile);
}

bool ExportSinglePkg1stPackedBiosFd() {
  BYTE* pbyFile = nullptr;
  DWORD dwSize = 0;
  if (!LoadFileToBufferEx(g_pcProgramPath, &pbyFile, &dwSize, 0)) {
    WaitAnyKey("-extrfd failed(load package into buffer failed)");
    return false;
  }
  FreeMemAndNull(&pbyFile);
  return true;
}
