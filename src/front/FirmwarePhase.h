// Phase 2 of a run, once the firmware interface is open: who and what the
// platform is, the permission filter over the options, and then either a
// command that ends the run or on to the image checks.
#pragma once

#include "KavritTypes.h"

// Sizes of the identity texts the phase shows.
constexpr DWORD BIOS_INFO_MODEL_SIZE = 1024;
constexpr DWORD BIOS_INFO_VERSION_SIZE = 256;
constexpr DWORD BIOS_INFO_BUILD_SIZE = 64;
// The command part of the reserved buffer when the image window is split off.
constexpr DWORD FIRMWARE_PHASE_COMMAND_PART_SIZE = 0x8011;
// The phase's lines are indented by this many blanks.
constexpr int BIOS_INFO_INDENT = 24;


// 1 stops the run, 0 goes on to phase 3; *piStatus is -1 on an error, 0 for a
// normal end (a command done, or a refusal whose code is recorded).
int MainFlow2_InitAndFunctionWithOVRIX(char* pcArgumentLine, int* piStatus);

// The texts are copied (1024, 256 and 64 bytes) and shown as plain text; the
// build line is left out when the build is "N/A". Nothing in silent mode.
void ShowCurrentBiosInfo(const char* pcModelName, const char* pcVersion, const char* pcBuild);
void ShowNewBiosInfo(const char* pcModelName, const char* pcVersion, const char* pcDate);
