// The 80-column screen: text in code page 437 goes to standard output as
// UTF-8, or into the capture while a test holds one.
#pragma once

#include <cstddef>
#include <string>

// The UTF-8 form of code page 437 text. Bytes below 80h pass unchanged, so the
// ANSI sequences the program emits reach the terminal as they are.
std::string SimCp437ToUtf8(const char* pcText, size_t nLength);

void SimScreenReset();
