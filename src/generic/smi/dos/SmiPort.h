// The SMI command port and command value: the defaults until the firmware's
// own are found in its tables below 1 MB.
#pragma once

#include "KavritTypes.h"

constexpr WORD SMI_DEFAULT_PORT = 0xB2;
constexpr WORD SMI_DEFAULT_VALUE = 0xEF;
// The BIOS area the port search covers, up to 0FFFFFh.
constexpr DWORD BIOS_F_AREA_BASE = 0xF0000;

// The stubs and doors read these two directly.
extern WORD g_wSmiPort;
extern WORD g_wSmiValue;

// 0 when both were found and set, -1 otherwise (both stay as they were).
int ZYRSearchSMI();
int SearchSmiPort();

void SetSmiCmdPort(WORD wPort);
void SetSmiCmdValue(WORD wValue);
WORD GetSmiCmdPort();
WORD GetSmiCmdValue();
WORD GetSmiPort();
WORD GetSmiValue();
