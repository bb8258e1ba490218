// The banner the program introduces itself with, and the paged usage text.
#pragma once

constexpr char TOOL_NAME_TEXT[] = "Brenox ZYRQMT (Quill Module Tender) Version (RVN)";
constexpr char TOOL_VERSION_TEXT[] = "200.01.00.05";
constexpr char TOOL_RIGHTS_TEXT[] = "Copyright (C) the kavrit authors.";

// Usage pages hold this many screen lines, the header's six included.
constexpr int USAGE_PAGE_LINES = 23;
constexpr int USAGE_HEADER_LINES = 6;

// Nothing in silent mode. The AC band shows when forced, or with [AC_Adapter]
// Flag 1 and no -DAM.
void ShowBanner(bool bForce);
void ShowUsageHeader();
// Header and every entry; each page break waits for a key, silent or not.
void DisplayUsage();

// The entries as shown, for tests and the help of other front ends.
struct USAGE_ENTRY {
  const char* pcText;  // null ends the table
  int iLines;          // screen lines counted for paging
};
extern const USAGE_ENTRY g_asUsageTable[];
