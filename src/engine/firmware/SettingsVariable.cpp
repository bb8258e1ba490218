/*
 * Hands the platform.ini settings that concern the firmware over to it as one variable.
 * SetVar_FlashINISettings takes the loaded file text, has FlashIniSettingsText drop comment lines
 * and this program's own sections, and writes the rest under the attributes the variable already
 * has. The reads and the write go through the firmware, and only the write decides the result.
 */
#include "engine/firmware/SettingsVariable.h"

#include <vector>

#include "engine/firmware/smi_QMT.h"
#include "front/CommFunc.h"
#include "front/LogFile.h"
#include "front/kavrit.h"
#include "generic/common/Strings.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr const char* VARIABLE_NAME = "FlashINISettings";
constexpr const char* VARIABLE_GUID = "382AF2BB-FFFF-ABCD-AAEE-CCE099338877";
constexpr DWORD DEFAULT_ATTRIBUTES = 7;  // non-volatile, boot service, runtime
constexpr size_t SECTION_MAX = 8191;
constexpr DWORD NAME_CHARS = 32;
constexpr DWORD VARIABLE_READ_MAX = 0x40000;

// The sections that only concern this program.
constexpr const char* EXCLUDED_SECTIONS[] = {
    "[Version]",        "[FDFile]",       "[BackupROM]",   "[UpdateBlock]",         "[FlashSecureBIOSOverride]",
    "[Others]",         "[Option]",       "[ReturnErrorCode]", "[UpdateExtraData]", "[UpdateOEMME]",
    "[ReturnCodeDefinition]", "[VARIABLE]", "[MULTI_FD]",    "[PermitFlashVersion]", "[PasswordCheck]",
};

// Each line with its line feed, unless it begins with ";"; a last line
// without a line feed is not kept.
std::string StripIniComments(const char* pcText, DWORD dwSize) {
  std::string sKept;
  DWORD dwStart = 0;
  for (DWORD i = 0; i < dwSize && pcText[i] != '\0'; ++i) {
    if (pcText[i] != '\n') continue;
    // Only a ";" in the first column makes a comment. From ";a\nb=1\nc" just "b=1\n" is kept.
    if (pcText[dwStart] != ';') sKept.append(pcText + dwStart, i - dwStart + 1);
    dwStart = i + 1;
  }
  return sKept;
}

bool IsExcluded(const std::string& sPiece) {
  for (const char* pcHeader : EXCLUDED_SECTIONS) {
    // The closing bracket is part of the comparison, so a section whose name merely begins like an
    // excluded one is kept.
    if (ZYRStrniCmp(sPiece.c_str(), pcHeader, static_cast<DWORD>(ZYRStrLen(pcHeader))) == 0) return true;
  }
  return false;
}

// The attributes the variable already has, or the default when it cannot be
// read: the firmware gives them only with the data, at the variable's size.
DWORD AttributesOf(const CHAR16* pwName, const GUID* pGuid) {
  DWORD dwSize = 0;
  // The first read passes no buffer and only asks for the size, so "too small" is a good answer
  // here. The size is bounded before it is used for an allocation.
  const int iSized = ZYRReadVariable(pwName, pGuid, nullptr, &dwSize, nullptr);
  if ((iSized != OVRIX_SUCCESS && iSized != OVRIX_OB_LEN_TOO_SMALL) || dwSize == 0 || dwSize > VARIABLE_READ_MAX) {
    return DEFAULT_ATTRIBUTES;
  }
  std::vector<BYTE> abyData(dwSize);
  DWORD dwAttributes = 0;
  if (ZYRReadVariable(pwName, pGuid, &dwAttributes, &dwSize, abyData.data()) != OVRIX_SUCCESS || dwAttributes == 0) {
    return DEFAULT_ATTRIBUTES;
  }
  return dwAttributes;
}

}  // namespace

std::string FlashIniSettingsText(const char* pcText, DWORD dwSize) {
  const std::string sLines = StripIniComments(pcText, dwSize);
  std::string sJoined;
  size_t nStart = 0;
  while (nStart < sLines.size()) {
    // Searching from nStart + 1 steps over the piece's own bracket, so each turn moves forward.
    // Any "[" starts a new piece, even one inside a line.
    size_t nNext = sLines.find('[', nStart + 1);
    if (nNext == std::string::npos) nNext = sLines.size();
    // A section longer than the work area is cut, as the firmware's reader would.
    std::string sPiece = sLines.substr(nStart, nNext - nStart);
    if (sPiece.size() > SECTION_MAX) sPiece.resize(SECTION_MAX);
    // Text before the first section has no header and is kept:
    // "x=1\n[Version]\ny=2\n[AC_Adapter]\nz=3\n" becomes "x=1\n[AC_Adapter]\nz=3\n".
    if (sPiece[0] != '[' || !IsExcluded(sPiece)) sJoined += sPiece;
    nStart = nNext;
  }
  return sJoined;
}

bool SetVar_FlashINISettings() {
  LogEnterFunction(__func__, "");
  if (g_pcPlatformIniBuf == nullptr || g_dwPlatformIniSize == 0) {
    LogLeaveFunction(__func__, " (no settings)");
    // Having nothing to hand over counts as success, and the variable is left as it is.
    return true;
  }
  const std::string sText = FlashIniSettingsText(g_pcPlatformIniBuf, g_dwPlatformIniSize);
  TRACE_LINE("pcTempBuffer=%s\n", sText.c_str());
  GUID sGuid = {};
  char acGuid[40];
  BoundedStrCopy(acGuid, VARIABLE_GUID, sizeof(acGuid));
  CHAR16 awName[NAME_CHARS] = {};
  if (GuidStringToStructure(acGuid, &sGuid) != 1 || AsciiToUcs2Write(VARIABLE_NAME, awName, NAME_CHARS) == nullptr) {
    LogLeaveFunction(__func__, " (name)");
    return false;
  }
  const DWORD dwAttributes = AttributesOf(awName, &sGuid);
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(0x01), [&]() {
    // The size is that of the text alone, without a NUL, so a reader of the variable must go by
    // its size.
    return ZYRWriteVariable(awName, &sGuid, dwAttributes, static_cast<DWORD>(sText.size()), sText.data());
  });
  const bool bWritten = sResult.byStatus == OVRIX_SUCCESS;
  LogLeaveFunction(__func__, bWritten ? "" : " (write failed)");
  return bWritten;
}
