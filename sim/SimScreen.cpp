/*
 * Turns the program's code page 437 text into UTF-8 and sends it either to standard output or to a
 * string in memory. MachineScreenWrite converts first and then looks at g_bCapturing, so both ways
 * carry the same bytes, and captured text never reaches standard output. Starting a capture
 * discards the text of the one before; stopping it keeps the text readable until it is cleared,
 * reset or captured anew.
 */
#include "SimScreen.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "MachineIf.h"
#include "Sim.h"
#include "SimMachine.h"

namespace {

// Code page 437, bytes 80h to FFh.
constexpr uint16_t g_awCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

bool g_bCapturing = false;
std::string g_sCaptured;

// Three bytes are the longest form needed, as the table holds 16-bit values. Byte 81h maps to
// 00FCh and becomes C3 BC; the line character B3h maps to 2502h and becomes E2 94 82.
void AppendUtf8(std::string* psOut, uint32_t dwCodePoint) {
  if (dwCodePoint < 0x80) {
    psOut->push_back(static_cast<char>(dwCodePoint));
  } else if (dwCodePoint < 0x800) {
    psOut->push_back(static_cast<char>(0xC0 | (dwCodePoint >> 6)));
    psOut->push_back(static_cast<char>(0x80 | (dwCodePoint & 0x3F)));
  } else {
    psOut->push_back(static_cast<char>(0xE0 | (dwCodePoint >> 12)));
    psOut->push_back(static_cast<char>(0x80 | ((dwCodePoint >> 6) & 0x3F)));
    psOut->push_back(static_cast<char>(0x80 | (dwCodePoint & 0x3F)));
  }
}

}  // namespace

// The cast to unsigned matters where char is signed: a byte such as B3h would otherwise be
// negative and miss the table. Each byte is converted by itself, so text may be split between
// calls anywhere, and a NUL within nLength is kept.
std::string SimCp437ToUtf8(const char* pcText, size_t nLength) {
  std::string sOut;
  sOut.reserve(nLength);
  for (size_t i = 0; i < nLength; i++) {
    uint8_t byChar = static_cast<uint8_t>(pcText[i]);
    AppendUtf8(&sOut, byChar < 0x80 ? byChar : g_awCp437High[byChar - 0x80]);
  }
  return sOut;
}

void SimScreenReset() {
  g_bCapturing = false;
  g_sCaptured.clear();
}

void SimStartScreenCapture() {
  g_bCapturing = true;
  g_sCaptured.clear();
}

void SimStopScreenCapture() { g_bCapturing = false; }

// A reference to the live string, which further captured writes extend; copy it to compare before
// and after.
const std::string& SimScreenText() { return g_sCaptured; }

void SimClearScreenText() { g_sCaptured.clear(); }

// Null or empty text writes nothing, though the machine is still opened.
void MachineScreenWrite(const char* pcText, size_t nLength) {
  SimEnsureOpen();
  if (!pcText || nLength == 0) return;
  std::string sUtf8 = SimCp437ToUtf8(pcText, nLength);
  if (g_bCapturing) {
    g_sCaptured += sUtf8;
    return;
  }
  // The flush brings out text without a line end, such as a prompt, at once, even when standard
  // output is buffered.
  std::fwrite(sUtf8.data(), 1, sUtf8.size(), stdout);
  std::fflush(stdout);
}

// Asks about standard output itself, so a running capture does not change the answer.
bool MachineScreenIsTerminal() {
  SimEnsureOpen();
  return isatty(STDOUT_FILENO) == 1;
}
