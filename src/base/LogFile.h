// The log file, the error file and the lines every operation writes.
#pragma once

#include <cstdio>
#include <string>

#include "KavritTypes.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

extern BYTE g_bLogFileFlag;
extern BYTE g_bErrorOutMode;
extern BYTE g_bLogFileOpened;
extern FILE* g_pLogFile;

constexpr const char* LOG_DEFAULT_FILE_NAME = "BrenoxFlash.Log";
constexpr const char* ERROR_OUT_FILE_NAME = "error.out";

bool OpenLogFile(bool bLogFileFlag, bool bErrorOutMode, FILE** ppLogFile);
void LogPrint(const char* pcFunction, const char* pcFormat, ...) ZYR_PRINTF_LIKE(2, 3);
void LogEnterFunction(const char* pcFunction, const char* pcNote);
void LogLeaveFunction(const char* pcFunction, const char* pcNote);
// The note of the last leave line when pcFunction wrote it, else empty.
std::string LastLeaveNoteOf(const char* pcFunction);
void DebugMessage(const char* pcText, BYTE byUnused);
bool CloseLogFile();
void FlushStdStreams();
// Back to the start-up state (no log open, switches at their initial values).
void ResetLogState();
