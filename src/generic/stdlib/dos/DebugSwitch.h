// The debug switch, the trace lines it enables, the message log and hex dumps.
#pragma once

#include <cstdio>

#include "KavritTypes.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

void SetDebugMode(BYTE bOn);
BYTE IsDebugMode();
// Debug mode off (its log closed) and the message log off, under its default name.
void ResetDebugSwitch();
int OpenDebugLog(const char* pcPath);
void CloseDebugLog();
void EnableMsgLog(const char* pcName);
void AppendMsgLog(const char* pcFormat, ...) ZYR_PRINTF_LIKE(1, 2);
void DumpHexToStream(FILE* pFile, const BYTE* pbyData, int iLength);
void DumpHexToScreen(const BYTE* pbyData, int iLength);
int SaveBufferToFile(const BYTE* pbyData, DWORD dwSize, const char* pcPath);

// Trace lines, printed only in debug mode, to the screen only:
// "[file:line] Operation() text\n" and "Operation [file:line] text".
void TracePrint(const char* pcFile, int iLine, const char* pcFunction, const char* pcFormat, ...)
    ZYR_PRINTF_LIKE(4, 5);
void TracePrintNamed(const char* pcFunction, const char* pcFile, int iLine, const char* pcFormat, ...)
    ZYR_PRINTF_LIKE(4, 5);

#define TRACE_LINE(...) TracePrint(__FILE__, __LINE__, __func__, __VA_ARGS__)
#define TRACE_NAMED(...) TracePrintNamed(__func__, __FILE__, __LINE__, __VA_ARGS__)
