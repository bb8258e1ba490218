// Lists the command line can bring in: the model names of the "-PMCAF:" file,
// and the OEM option aliases of VENDOR.ARG (read by nothing, so always empty).
#pragma once

#include "KavritTypes.h"

constexpr DWORD PLATFORM_NAME_SIZE = 256;
constexpr DWORD VENDOR_ARG_TEXT_SIZE = 16;

struct PLATFORM_NAME_NODE {
  char acName[PLATFORM_NAME_SIZE];
  PLATFORM_NAME_NODE* pNext;
};

struct VENDOR_ARG_NODE {
  char acReplacement[VENDOR_ARG_TEXT_SIZE];
  char acOption[VENDOR_ARG_TEXT_SIZE];
  VENDOR_ARG_NODE* pNext;
};

extern PLATFORM_NAME_NODE* g_pPlatformNameList;
extern VENDOR_ARG_NODE* g_pVendorArgList;

// The file named in g_sArgValue.acPlatformModelName: 1, or -1 (message 0, class 3)
// when it cannot be opened.
int ReadPlatformNameList();
int ReadPlatformNameListFrom(const char* pcFileName);
void FreePlatformNameList();

// The alias of the token, copied over it in place when it fits dwTokenSize.
void ReplaceVendorArg(char* pcToken, DWORD dwTokenSize);
void FreeVendorArgList();
// Reads VENDOR.ARG from the current directory; no flow calls it.
void ReadVendorArgFile();
