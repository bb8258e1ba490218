// The 80-column console: progress bar, one-key prompts, red boxes and bands,
// centred and indented lines. Everything obeys the silent setting ([UI] Silent):
// no text, and prompts answer yes at once, while boxes still paint their band
// and those that wait for a key still wait.
//
// On a terminal the bands are red (ANSI colours) and the bar redraws in place;
// otherwise the same texts come as plain lines without control codes.
#pragma once

#include <functional>

#include "KavritTypes.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

bool IsSilentMode();

// Title line, scale line and a 50-cell bar with the percentage at column 65;
// every call after the first redraws the same three lines. An address of 0 is
// not shown.
void ShowProgressBar(const char* pcTitle, DWORD dwAddress, int iPercent);

// bOn: a white-on-red band of iLines lines from the cursor; text printed
// afterwards shows white on red. Off: the current line back to normal.
void SetTextAttribute(bool bOn, int iLines);

// The prompt is printed as it stands (it is not a format). True for Y or y; false
// for any other key and at the end of input.
bool AskYesNo(const char* pcPrompt);
// True for C or c.
bool AskContinue(const char* pcPrompt);
// Prints the text as it stands and waits for one key; returns at the end of input.
void WaitAnyKey(const char* pcText);

void PrintCentered(const char* pcFormat, ...) ZYR_PRINTF_LIKE(1, 2);
void PrintIndented(int iBlanks, const char* pcFormat, ...) ZYR_PRINTF_LIKE(2, 3);

// The red ERROR boxes of the model and power checks.
void ShowPlatformMismatchBox(const char* pcFileModel, const WORD* pwPlatformModel);
void ShowAcAdapterBox();
void ShowBatteryMissingBox();
void ShowBatteryLowBox();
void ShowAcCordBox();
void ShowAcCordBoxNoAc();
void ShowAcCordBoxNoBattery();
void ShowAcCordBoxLowBattery();

// A red band of five lines around what printMessage prints (the power messages).
void ShowInMessageBand(const std::function<void()>& printMessage);

int OemHookAfterOvrixInit(DWORD dwAddress, DWORD dwSize);

// Present for OEM builds; no flow calls it.
void ShowBatteryTooLowBox();

// Forgets the progress bar, for a fresh run in the same process.
void ResetConsoleState();
