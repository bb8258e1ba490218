// -RH and -WH: the platform's 446-byte HDCP key through its own SMI doors
// (53h read, 51h write, "$PDR"), to a file and back with a read-back check.
// The key is a secret: its file is mode 0600, it never reaches the log or the
// screen, and every buffer that held it is wiped.
#pragma once

#include "KavritTypes.h"
#include "generic/smi/dos/HwDoors.h"

// 0 with the key in pbyKey (HDCP_KEY_SIZE bytes), -1 after the report (code 29).
int SMI_ReadHdcpKey(BYTE* pbyKey);
bool SMI_ReadHdcpKeyToFile(const char* pcPath);
// The first HDCP_KEY_SIZE bytes of the file, written and read back. A shorter
// file is refused before the firmware is asked anything. 0 on success, -1.
int SMI_WriteHdcpKey(const char* pcPath);

// The command entries: an empty file name is message 114 and code 20.
int WriteHdcpKeyCommand(const char* pcPath);
bool ReadHdcpKeyCommand(const char* pcPath);
