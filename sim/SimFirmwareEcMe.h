// What the EC and ME parts share in the simulated firmware: the size codes of
// their part functions and the faults both read.
#pragma once

#include <cstdint>
#include <string>

// 0-9 for 64 KB << code, FFh for any other size.
uint8_t SimPartSizeCode(uint32_t dwSize);
// The bytes a code stands for; 0 for codes above 9.
uint32_t SimPartSizeOfCode(uint8_t byCode);
// A [Faults] number, or dwDefault when absent; false with a message when malformed.
bool SimFaultNumber(const char* pcKey, uint32_t dwDefault, uint32_t* pdwValue, std::string* psError);
// [Ec] or [Me] AnswerCode: empty gives byDefault.
bool SimAnswerCode(const char* pcSection, uint8_t byDefault, uint8_t* pbyCode, std::string* psError);
