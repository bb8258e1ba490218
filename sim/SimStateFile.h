// The machine directory's files. Small state files (CMOS, variables, what the
// firmware was told) are replaced whole: a run killed at any moment leaves
// either the old file or the new one, never a mix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes a temporary file in the same directory, syncs it, renames it over the
// target and syncs the directory.
bool SimReplaceFileAtomically(const std::string& sPath, const void* pData, size_t nLength, std::string* psError);

// Removes the temporary files that a run killed between write and rename left
// behind (those whose process is gone).
void SimRemoveStaleTempFiles(const std::string& sDir);

// False when the file is missing, unreadable or larger than nMaxBytes.
bool SimReadWholeFile(const std::string& sPath, size_t nMaxBytes, std::vector<uint8_t>* pabyData, std::string* psError);

bool SimFileExists(const std::string& sPath);
// Creates the directory and its parents.
bool SimMakeDirectories(const std::string& sPath, std::string* psError);
