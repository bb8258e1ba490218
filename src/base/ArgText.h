// Readers of option values and the masking of password tokens: text helpers
// that the parser and the rooms below it share.
#pragma once

#include <string>

#include "KavritTypes.h"

// Password options (-OPW:, -PWD:, -PASS:, either introducer, any case).
bool IsPasswordToken(const char* pcToken);
// The token as it may be logged or shown: a password value becomes "***"
// ("-opw:***"); any other token is copied as it is (cut at dwOutSize).
void MaskArgToken(const char* pcToken, char* pcOut, DWORD dwOutSize);
// The same, whole and never cut.
std::string MaskedArgToken(const char* pcToken);
// A token that starts with "-" or "/".
bool HasArgIntroducer(const char* pcToken);

bool IsStringMatch(const char* pcText, const char* pcWord, DWORD dwCount);
void GetArgStr(const char* pcToken, char* pcOut, DWORD dwOutSize);
// The decimal number after the first ":" (0 when there is none); false when it
// does not fit an int.
bool GetArgNum(const char* pcToken, int* piValue);
// Splits at ",", CR, LF and tab in place; each piece through HexStringToInt.
// The number of pieces, or -1 when there are more than iCapacity.
int GetArgMultiNumber(char* pcText, int* aiValues, int iCapacity);
// "offset,size,address" in hexadecimal; a missing or empty field is 0. False when a
// field given is not a hexadecimal number of 32 bits or a fourth one follows.
bool GetArgInCSV(const char* pcText, DWORD adwValues[3]);
bool ParseDashNumbers(const char* pcText, BYTE abyOut[4]);
bool ParseAccessSpec(const char* pcToken, BYTE* pbyType, BYTE* pbyFormat);
