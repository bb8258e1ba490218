// The paged usage text (the banner lives with the run's services).
#pragma once

#include "base/Banner.h"

// Usage pages hold this many screen lines, the header's six included.
constexpr int USAGE_PAGE_LINES = 23;
constexpr int USAGE_HEADER_LINES = 6;

// Nothing in silent mode.
void ShowUsageHeader();
// Header and every entry; each page break waits for a key, silent or not.
void DisplayUsage();

// The entries as shown, for tests and the help of other front ends.
struct USAGE_ENTRY {
  const char* pcText;  // null ends the table
  int iLines;          // screen lines counted for paging
};
extern const USAGE_ENTRY g_asUsageTable[];
