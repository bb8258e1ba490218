#include "generic/smi/dos/SmiPort.h"

WORD g_wSmiPort = SMI_DEFAULT_PORT;
WORD g_wSmiValue = SMI_DEFAULT_VALUE;

void SetSmiCmdPort(WORD wPort) { g_wSmiPort = wPort; }
void SetSmiCmdValue(WORD wValue) { g_wSmiValue = wValue; }
WORD GetSmiCmdPort() { return g_wSmiPort; }
WORD GetSmiCmdValue() { return g_wSmiValue; }
WORD GetSmiPort() { return GetSmiCmdPort(); }
WORD GetSmiValue() { return GetSmiCmdValue(); }
