// Single packages: the program's own file with the update appended to it as
// sections (images with their model names, the settings and message texts,
// a built-in command line and the arguments a user may add).
#pragma once

#include "KavritTypes.h"
#include "base/ArgValue.h"
#include "base/PackageMode.h"

constexpr DWORD PACK_SIGNATURE_LENGTH = 9;
constexpr DWORD PACK_MODEL_NAME_SIZE = 32;
constexpr DWORD PACK_COMMAND_LINE_SIZE = 49;
constexpr DWORD PACK_ALLOWED_LIST_SIZE = 256;
constexpr DWORD EXT_PACK_HEADER_SIZE = 46;
constexpr DWORD ROM_PACK_HEADER_SIZE = 322;
constexpr DWORD ROM_PN_PACK_HEADER_SIZE = 49;
constexpr DWORD PACK_SECTION_HEADER_SIZE = 17;
// Offsets within the headers.
constexpr DWORD PACK_PAYLOAD_OFFSET_AT = 9;
constexpr DWORD PACK_PAYLOAD_SIZE_AT = 13;
constexpr DWORD EXT_PACK_COUNT_AT = 13;
constexpr DWORD EXT_PACK_MODEL_AT = 14;
constexpr DWORD ROM_PACK_COMMAND_LINE_AT = 17;
constexpr DWORD ROM_PACK_ALLOWED_AT = 66;
constexpr DWORD ROM_PN_MODEL_AT = 17;

// The signature cache's indexes: 0 the first image, 1-99 the numbered images.
constexpr BYTE PACK_INDEX_ROM = 0;
constexpr BYTE PACK_INDEX_LAST_NUMBERED = 99;
constexpr BYTE PACK_INDEX_EXT = 100;

struct ROM_PACK_HEADER {
  BYTE abyRaw[ROM_PACK_HEADER_SIZE];
};
extern ROM_PACK_HEADER g_sRomPackHeader;
// The size of the chosen image with its "$KTS" header.
extern DWORD g_dwPackModeImageSize;

// Phase 1: recognises a package in the program file and takes its settings
// text, message text and command line. False after a refusal (shown and
// recorded).
bool SinglePackageCheckAndGetIni(int iArgc, char** ppcArgv, const char* pcProgramPath, char** ppcIniText,
                                 DWORD* pdwIniSize, char** ppcMessageText, DWORD* pdwMessageSize,
                                 char** ppcPackageCmdLine);

// Section positions in a file image (0 when absent; a section never starts
// at 0, where the program's own code lies). True when "$ROM_PACK" is there.
bool CheckSinglePackage(const BYTE* pbyFile, DWORD dwSize, DWORD* pdwExtPos, DWORD* pdwRomPos, DWORD* pdwIniPos,
                        DWORD* pdwMsgPos);
// The payload of the section at dwPos, rotated back; true and nothing loaded
// for position 0; false when its offset or size leaves the file.
bool LoadSinglePkgIni(const BYTE* pbyFile, DWORD dwSize, DWORD dwPos, char** ppcText, DWORD* pdwTextSize);
bool RotateBytesRight(BYTE* pbyBuffer, DWORD dwSize);
bool RotateBytesLeft(BYTE* pbyBuffer, DWORD dwSize);
// Every user argument (from ppcArgv[1]) must be a word of the allowed list
// (dwListSize bytes, read up to its first NUL), letter case aside. The first
// one that is not is copied to pcRefused (dwRefusedSize bytes).
bool ChkPkgFilterArg(int iArgc, char** ppcArgv, const char* pcAllowed, DWORD dwListSize, char* pcRefused,
                     DWORD dwRefusedSize);

// The file offset of a package section (index 0-100), searched once per run.
bool FindPackSignatureInFile(const char* pcPath, BYTE byIndex, DWORD* pdwOffset);
void ForgetPackSignatures();

// A section header's payload: whether it lies within a file of qwFileSize
// bytes; the position is the signature's plus the offset.
bool PackPayloadFits(QWORD qwSignaturePos, DWORD dwOffset, DWORD dwSize, QWORD qwFileSize);
// A text field of a header, read within its field and ended.
void CopyPackText(const BYTE* pbyField, DWORD dwFieldSize, char* pcOut, DWORD dwOutSize);

// Phase 3: the package's image for pcModelName (the multi-image record's
// image name) into a new *ppbyImage without its "$KTS" header. A package of
// one image gives it whatever the name; in one of several the name must be
// the first image's or a numbered image's model name, so an empty name, or
// one the package does not hold, fails.
bool PrepareSinglePackageImage(const char* pcPackagePath, const char* pcModelName, DWORD* pdwImageSize,
                               BYTE** ppbyImage, DWORD* pdwDataSize, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned);
// writehdrfile: the chosen image with its header beside the package, as
// NAME.hdr; psHeader receives the package's "$ROM_PACK" header. pbyWork is
// the run's work buffer (its absence is an allocation failure).
bool SaveHdrFile(const char* pcPackagePath, BYTE* pbyWork, ROM_PACK_HEADER* psHeader);
// The header file's name: the last path component's extension becomes "hdr".
void MakeHdrFileName(const char* pcPackagePath, char* pcOut, DWORD dwOutSize);

// -extrfd FOLDER: noted and taken out of the arguments; always 0.
int CheckAndSetCommand_extrfd(int iArgc, char** ppcArgv, ARG_VALUE* psArgValue);
bool IsCommandFound(int iArgc, char** ppcArgv, const char* pcWord, int* piIndex);
// Writes each image of the program's package into the folder.
void FuncCommand_extrfd();
const char* GetExtractFolder();
// The -extrfd folder back to the default.
void ResetExtractFolder();
// A model name that may name a file: no separator, "..", ":" or control
// character, not empty and not ".".
bool IsPlainFileName(const char* pcName);
// Loads the program file and returns; kept for packaging tools.
bool ExportSinglePkg1stPackedBiosFd();
