// The files the non-flash commands save to and read from. A save is all or
// nothing: a file that could not be written whole is not left behind looking
// like a good copy.
#pragma once

#include "KavritTypes.h"

enum COMMAND_FILE_ACCESS : BYTE {
  COMMAND_FILE_SHARED,   // the usual mode for a new file
  COMMAND_FILE_PRIVATE,  // key material: mode 0600
};

// The bytes as the whole file. A failed open, a short write or a failed close
// shows message 0 with the path, records error class 3 and removes what was
// written (a regular file only: a device named as the file is left alone).
bool WriteCommandFile(const char* pcPath, const BYTE* pbyData, DWORD dwSize, COMMAND_FILE_ACCESS eAccess);

// Up to dwRoom bytes from the start of the file into pbyData; *pdwRead says
// how many came. A failed open shows message 0 with the path and records
// error class 3.
bool ReadCommandFile(const char* pcPath, BYTE* pbyData, DWORD dwRoom, DWORD* pdwRead);

// Message 4 with the path and error class 3: the file holds fewer bytes than
// the command needs.
void ReportShortCommandFile(const char* pcPath);
