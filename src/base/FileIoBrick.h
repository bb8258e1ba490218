// Whole-file loading (settings, messages, images, packages, certificates) and
// the matching writer.
#pragma once

#include "KavritTypes.h"

// Load flags.
constexpr BYTE LOAD_FILE_REPORT_FAILURE = 0x01;
constexpr BYTE LOAD_FILE_ANNOUNCE_SUCCESS = 0x02;

// Reads the whole file into a new heap buffer of exactly its size (no
// terminator added). The out parameters are written only on success; the
// caller frees the buffer.
bool LoadFileToBufferEx(const char* pcPath, BYTE** ppbyBuffer, DWORD* pdwSize, BYTE byFlags);
// A loaded buffer its caller is done with and has not changed: the next load
// takes it instead of reading the file again, when that load is of the same
// path and the file is unchanged since it was read (otherwise it is freed).
// The image checks and the update read one image file one after the other.
// Takes the buffer in every case; only a buffer this loader handed out is kept.
void OfferLoadedFile(BYTE* pbyBuffer);
// Frees an offered buffer no load took.
void DropOfferedFile();
// The offer dropped and the last load forgotten (its buffer is its owner's).
void ForgetLoadedFiles();

// LoadFileToBufferEx with failures reported.
bool LoadFileToBuffer(const char* pcPath, BYTE** ppbyBuffer, DWORD* pdwSize);

// The same for a text buffer.
inline bool LoadFileToBufferEx(const char* pcPath, char** ppcBuffer, DWORD* pdwSize, BYTE byFlags) {
  return LoadFileToBufferEx(pcPath, reinterpret_cast<BYTE**>(ppcBuffer), pdwSize, byFlags);
}
inline bool LoadFileToBuffer(const char* pcPath, char** ppcBuffer, DWORD* pdwSize) {
  return LoadFileToBuffer(pcPath, reinterpret_cast<BYTE**>(ppcBuffer), pdwSize);
}

// Replaces the file's content when bTruncate, else appends (creating the file).
// False unless every byte was written and the file closed cleanly.
bool WriteBufferToFile(const char* pcPath, const BYTE* pbyData, DWORD dwSize, bool bTruncate);
// Appends the source to the destination; the source is deleted only after a
// complete write.
bool CopyFileEx(const char* pcDestination, const char* pcSource, bool bDeleteSource);
