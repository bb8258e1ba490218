#include "front/ArgParse.h"

#include <string>
#include <vector>

#include "base/ArgAlias.h"
#include "front/ArgWords.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "front/Usage.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/iniproc/IniReader.h"
#include "front/kavrit.h"

static_assert(ARG_LINE_OUT_SIZE == ARGUMENT_LINE_SIZE, "the option line fills the main flow's argument line");

namespace {

constexpr char NO_FILE_NAME[] = "No File.";

// ProcessArgv sets these anew at its start. A direct call of ParseArg works with whatever the last
// ProcessArgv left.
BYTE s_bPackageMode = 0;
BYTE s_bExitRequested = 0;
std::vector<std::string> s_asArgTokens;

// On Linux a "/" token is an option only when it names one and holds no
// further "/"; otherwise it is a path.
bool IsSlashOption(const char* pcToken) {
  // "/home/image.bin" fails on its second "/", and a single-slash path such as "/image.bin" fails
  // unless the word table knows the rest.
  return pcToken[0] == '/' && ZYRStrChr(pcToken + 1, '/') == nullptr && IsArgWordKnown(pcToken + 1);
}

// A leading "-" is enough even for an unknown word, so a mistyped option is reported as such and
// not taken for the image name.
bool IsOptionToken(const char* pcToken) { return pcToken[0] == '-' || IsSlashOption(pcToken); }

void ReportUnknownToken(const char* pcToken) {
  ShowBanner(false);
  ShowMessage(MessageNumber::MESSAGE_INVALID_COMMAND, " (%s)", MaskedArgToken(pcToken).c_str());
  SetReturnCode(RETURN_CODE_INVALID_COMMAND);
}

// Other local users can read a process's arguments: the values go once parsed.
void WipePasswordValue(char* pcToken) {
  if (!IsPasswordToken(pcToken)) return;
  char* pcValue = ZYRStrChr(pcToken, ':');
  if (pcValue == nullptr) return;
  for (char* pc = pcValue + 1; *pc != '\0'; ++pc) *pc = '*';
}

void WipeBuffer(std::vector<char>* pacBuffer) {
  // The writes go through a volatile pointer because the compiler could otherwise drop them for a
  // buffer that is about to be released.
  volatile char* pc = pacBuffer->data();
  for (size_t i = 0; i < pacBuffer->size(); ++i) pc[i] = '\0';
}

void SplitAtBlanks(const char* pcLine, std::vector<std::string>* pasTokens) {
  std::string sToken;
  for (const char* pc = pcLine;; ++pc) {
    // The terminator counts as a separator, so the last word is stored before the return. Runs of
    // blanks give no empty tokens, and quotes do not hold words together.
    if (*pc == ' ' || *pc == '\t' || *pc == '\0') {
      if (!sToken.empty()) pasTokens->push_back(sToken);
      sToken.clear();
      if (*pc == '\0') return;
    } else {
      sToken.push_back(*pc);
    }
  }
}

// The joined option line, for the log and the permission filter only.
void BuildArgumentLine(const std::vector<std::string>& asTokens, char* pcArgvOut) {
  std::string sLine;
  for (const std::string& sToken : asTokens) {
    sLine += ' ';
    sLine += MaskedArgToken(sToken.c_str());
  }
  std::vector<char> acLine(sLine.begin(), sLine.end());
  acLine.push_back('\0');
  TrimBlanksAndQuotes(acLine.data());
  ZYRStrCpy(pcArgvOut, ARG_LINE_OUT_SIZE, acLine.data());
  LogPrint("ProcessArgv", "[all argument] - (%s)\n", acLine.data());
  if (IsDebugMode()) TRACE_NAMED("pcArgvBuf=%s\n", acLine.data());
}

bool HasVariableOption(const ARG_VALUE* pArgValue) {
  return pArgValue->bReadVariable || pArgValue->bReadVariableToFile || pArgValue->bWriteVariable ||
         pArgValue->bWriteVariableUnicode || pArgValue->bWriteVariableFromFile || pArgValue->bEraseVariable ||
         pArgValue->bEraseVariableGuid;
}

// The variable options name their variable by the first argument, whatever
// it looks like (in a package too). A password token is never taken: the
// name is logged and shown.
void TakeVariableName(int iArgc, char** ppcArgv, ARG_VALUE* pArgValue) {
  if (iArgc <= 1 || !HasVariableOption(pArgValue) || IsPasswordToken(ppcArgv[1])) return;
  // A name that does not fit leaves acFileName with what it held before, which in a package is
  // NO_FILE_NAME.
  if (ZYRStrLen(ppcArgv[1]) >= sizeof(pArgValue->acFileName)) return;  // never cut a name
  ZYRStrCpy(pArgValue->acFileName, sizeof(pArgValue->acFileName), ppcArgv[1]);
}

bool ParseTokens(const std::vector<std::string>& asTokens, ARG_VALUE* pArgValue, GUID* pVariableGuid,
                 char* pcEraseVariableFile, char* pcIniDir) {
  for (const std::string& sToken : asTokens) {
    // Room for an alias longer than the token it replaces.
    std::vector<char> acToken(sToken.size() + VENDOR_ARG_TEXT_SIZE + 1, '\0');
    ZYRCopyMem(acToken.data(), sToken.data(), static_cast<DWORD>(sToken.size()));
    ReplaceVendorArg(acToken.data(), static_cast<DWORD>(acToken.size()));
    s_asArgTokens.push_back(MaskedArgToken(acToken.data()));
    bool bAccepted = ParseArg(acToken.data(), ARG_MODE_COMMAND_LINE, pArgValue, &pArgValue->sEdtArgument, pVariableGuid,
                              pcEraseVariableFile, pcIniDir);
    WipeBuffer(&acToken);
    if (!bAccepted) return false;
    if (s_bExitRequested) return true;
  }
  return true;
}

}  // namespace

void InitArgRecord(void** ppExtraDataBuffers, ARG_VALUE* pArgValue) {
  if (ppExtraDataBuffers != nullptr) {
    // The pointers are only set to null, not freed, so buffers still held in the table must be
    // released beforehand.
    for (int i = 0; i < EXTRA_DATA_BUFFER_COUNT; ++i) ppExtraDataBuffers[i] = nullptr;
  }
  ZYRSetMem(&pArgValue->sEdtArgument, 0, sizeof(pArgValue->sEdtArgument));
  ZYRSetMem(pArgValue, 0, sizeof(*pArgValue));
  // This has to follow the clearing of the whole record, which would otherwise set the slots back
  // to 0.
  ZYRSetMem(pArgValue->abyChipsetRegion, 0xFF, sizeof(pArgValue->abyChipsetRegion));
  g_iChipsetRegionArgCount = 0;
}

bool ProcessArgv(int iArgc, char** ppcArgv, bool bPackage, const char* pcPackageCmdLine, char* pcArgvOut,
                 ARG_VALUE* pArgValue, GUID* pVariableGuid, char* pcEraseVariableFile, char* pcIniDir) {
  LogEnterFunction(__func__, "");
  s_bPackageMode = bPackage ? 1 : 0;
  s_bExitRequested = 0;
  s_asArgTokens.clear();
  pcArgvOut[0] = '\0';

  std::vector<std::string> asTokens;
  int iFirstOption = 1;
  if (bPackage) {
    ZYRStrCpy(pArgValue->acFileName, sizeof(pArgValue->acFileName), NO_FILE_NAME);
    if (pcPackageCmdLine != nullptr) SplitAtBlanks(pcPackageCmdLine, &asTokens);
  } else {
    // Without arguments the parse succeeds with an empty option line, and the record stays as
    // InitArgRecord left it.
    if (iArgc <= 1) {
      LogLeaveFunction(__func__, "no argument");
      return true;
    }
    // Unless it is an option, the first argument names the image (or the
    // variable); it keeps its case and separators.
    if (!IsOptionToken(ppcArgv[1])) {
      // The comparison includes equality because the terminator needs the last byte of the member.
      if (ZYRStrLen(ppcArgv[1]) >= sizeof(pArgValue->acFileName)) {
        ReportUnknownToken(ppcArgv[1]);
        LogLeaveFunction(__func__, "file name too long");
        return false;
      }
      ZYRStrCpy(pArgValue->acFileName, sizeof(pArgValue->acFileName), ppcArgv[1]);
      iFirstOption = 2;
    }
  }
  // Package words are already in the list, so command-line words come after them and are parsed
  // later. Outside a package, "image.bin -x" leaves only "-x" here; in a package, the first
  // argument is parsed as a token too.
  for (int i = iFirstOption; i < iArgc; ++i) asTokens.emplace_back(ppcArgv[i]);

  BuildArgumentLine(asTokens, pcArgvOut);
  bool bResult = ParseTokens(asTokens, pArgValue, pVariableGuid, pcEraseVariableFile, pcIniDir);
  // This must wait until the tokens are parsed, since the variable flags it tests are set by the
  // options.
  TakeVariableName(iArgc, ppcArgv, pArgValue);
  for (std::string& sToken : asTokens) {
    for (char& c : sToken) c = '\0';
  }
  // Covers the whole vector, so password values behind a refused or exiting token are overwritten
  // too.
  for (int i = 1; i < iArgc; ++i) WipePasswordValue(ppcArgv[i]);

  LogPrint(__func__, "[File/Variable name Argument] - (%s)\n", pArgValue->acFileName);
  LogLeaveFunction(__func__, bResult ? "" : "argument refused");
  return bResult;
}

bool ParseArg(const char* pcToken, int iMode, ARG_VALUE* pArgValue, EDT_ARGUMENT* pEdtArgument, GUID* pVariableGuid,
              char* pcEraseVariableFile, char* pcIniDir) {
  if (pcToken == nullptr) return true;
  LogEnterFunction(__func__, "");
  if (!IsOptionToken(pcToken)) {
    // A bare word starting with "cus" is passed on only if bOemCustom is already set, so the
    // option that sets it has to come earlier.
    bool bCustomWord = pArgValue->bOemCustom && IsStringMatch(pcToken, "cus", 3);
    if (!bCustomWord) {
      if (iMode == ARG_MODE_VENDOR_OPT) {
        LogLeaveFunction(__func__, "bare word skipped");
        return true;
      }
      ShowMessage(MessageNumber::MESSAGE_FIRST_ARGUMENT, "");
      SetReturnCode(RETURN_CODE_BAD_ARGUMENT);
      LogLeaveFunction(__func__, "bare word");
      return false;
    }
  }
  // Both flags are written before RunArgWord: a token it refuses still counts as an option, and an
  // action can set bSwOption again after it is cleared here.
  pArgValue->bHasOption = 1;
  pArgValue->bSwOption = 0;  // -SW counts only as the last token

  // Only the first colon divides: "-x:a:b" has the value "a:b". "-x:" gives an empty value, while
  // "-x" gives null.
  const char* pcColon = ZYRStrChr(pcToken, ':');
  // The values are matched to the members by position, so this list has to follow the member order
  // of ARG_CONTEXT.
  ARG_CONTEXT sContext = {pcToken,
                          pcToken + 1,
                          pcColon != nullptr ? pcColon + 1 : nullptr,
                          pArgValue,
                          pEdtArgument,
                          pVariableGuid,
                          pcEraseVariableFile,
                          pcIniDir,
                          s_bPackageMode != 0};
  switch (RunArgWord(&sContext)) {
    case ARG_ACCEPTED:
      LogLeaveFunction(__func__, "");
      return true;
    case ARG_EXIT_NOW:
      s_bExitRequested = 1;
      LogLeaveFunction(__func__, "exit now");
      return true;
    // No message or return code is set here, unlike for an unknown word; that is left to the code
    // that refused the value.
    case ARG_FAILED:
      LogLeaveFunction(__func__, "option value refused");
      return false;
    case ARG_UNKNOWN:
      break;
  }
  ReportUnknownToken(pcToken);
  LogLeaveFunction(__func__, "unknown option");
  return false;
}

bool ArgExitRequested() { return s_bExitRequested != 0; }

void ResetArgParseState() {
  ZYRSetMem(g_pcIniDir, 0, sizeof(g_pcIniDir));
  ZYRSetMem(g_pcEraseVariableFile, 0, sizeof(g_pcEraseVariableFile));
  g_sVariableGuid = GUID{};
  g_iChipsetRegionArgCount = 0;
  s_bPackageMode = 0;
  s_bExitRequested = 0;
  s_asArgTokens.clear();
}

int GetArgTokenCount() { return static_cast<int>(s_asArgTokens.size()); }

// The pointer belongs to the token list and is valid only until the next ProcessArgv clears it. An
// index out of range gives null.
const char* GetArgToken(int iIndex) {
  if (iIndex < 0 || iIndex >= GetArgTokenCount()) return nullptr;
  return s_asArgTokens[static_cast<size_t>(iIndex)].c_str();
}

