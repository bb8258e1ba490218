// The firmware variable commands: read (-RV, -RB:), write (-WV:, -WU:, -WB:),
// erase (-EV, -EVG:) and erase the variables a file lists (-FILE:). The
// variable is named by the first argument; failures show their message and
// record their code before false.
#pragma once

#include "KavritTypes.h"

// What a command-line write carries.
enum VARIABLE_WRITE_KIND : BYTE {
  VARIABLE_WRITE_TEXT,      // -WV: the text with its NUL ("Uuid": 16 bytes from 32 hex digits)
  VARIABLE_WRITE_UNICODE,   // -WU: the text in UCS-2 with its NUL
  VARIABLE_WRITE_FILE,      // -WB: the bytes loaded from the file
  VARIABLE_WRITE_ERASE,     // -EV, -EVG: and -FILE: nothing (size 0 erases)
};

// Writes the command line's data of that kind; the GUID from -LG: when given,
// else by name with the size limit of the table.
bool SMI_VariableWriteNG(const char* pcName, VARIABLE_WRITE_KIND eKind);

bool ReadVariable_QMT();
bool WriteVariable_QMT(const char* pcName);
// WriteVariable_QMT with the kind given rather than taken from the options.
bool WriteVariableOfKind(const char* pcName, VARIABLE_WRITE_KIND eKind);
bool EraseVariable();
// Erases each variable the file names ("NAME" or "NAME,GUID" a line); a
// failed line is reported and the next follows. 1, or -1 when the file cannot
// be opened.
int EraseVariablesFromFile(const char* pcPath);

// The read, write and erase rows of the dispatcher, the first asked of them:
// 0 done, -1 failed, 1 none asked.
int RunVariableCommand();
