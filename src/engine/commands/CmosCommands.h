// -CR and -CW: both 128-byte banks of the real-time-clock CMOS to a 256-byte
// file (the first bank first) and back, through the CMOS ports directly.
#pragma once

#include "KavritTypes.h"

constexpr int DO_FUNC_CMOS_DONE = 0;
constexpr int DO_FUNC_CMOS_NONE_ASKED = 1;
constexpr int DO_FUNC_CMOS_NO_FILE_NAME = -1;
constexpr DWORD CMOS_BANK_SIZE = 128;
constexpr DWORD CMOS_FILE_SIZE = 2 * CMOS_BANK_SIZE;

// 0 when a CMOS command ran (a file error is recorded, the command still
// counts as done), 1 when none was asked, -1 without a file name. With both
// asked only the read runs.
int DoFuncCMOS(BYTE bReadCmos, BYTE bWriteCmos, const char* pcPath);
void CMOSRead(const char* pcPath);
// A file shorter than 256 bytes is refused before anything is written.
void CMOSWrite(const char* pcPath);
