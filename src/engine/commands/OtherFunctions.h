// The commands that need the firmware but write no image: each ends the run.
#pragma once

constexpr int OTHER_FUNCTION_DONE = 0;
constexpr int OTHER_FUNCTION_FAILED = -1;
constexpr int OTHER_FUNCTION_NONE = 1;

// Runs the first command the options ask for. 0 done, -1 failed (message and
// code recorded), 1 none asked: the run goes on to the update. iArgument is
// the caller's, for the version display.
int CheckOtherFunctions(int iArgument);
