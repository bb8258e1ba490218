// The program's name, version and rights, and the banner that shows them.
#pragma once

constexpr char TOOL_NAME_TEXT[] = "Brenox ZYRQMT (Quill Module Tender) Version (RVN)";
constexpr char TOOL_VERSION_TEXT[] = "200.01.00.05";
constexpr char TOOL_RIGHTS_TEXT[] = "Copyright (C) the kavrit authors.";

// The banner; nothing in silent mode. The AC band shows first when forced, or
// with [AC_Adapter] Flag 1 and no -DAM.
void ShowBanner(bool bForce);
