// Typed passwords: one line read key by key without echo, and the wiping of
// every buffer that held one.
#pragma once

#include "KavritTypes.h"

// Zeroes a buffer that held a secret, in a way the compiler keeps.
void WipeSecret(void* pBuffer, DWORD dwSize);

enum PASSWORD_LINE : BYTE {
  PASSWORD_LINE_READ,          // a line, possibly empty, ended by Enter or by the end of input
  PASSWORD_LINE_END_OF_INPUT,  // no key came: the input had ended
};

// One typed line into pcBuffer (dwSize bytes with its NUL): at most dwSize - 1
// characters. The rest of a longer line is read and dropped, so that it never
// answers the next prompt. Backspace takes back the last character; other
// control keys are ignored. Keys typed before the call are dropped, and
// nothing typed is echoed on a terminal.
PASSWORD_LINE ReadPasswordLine(char* pcBuffer, DWORD dwSize);
