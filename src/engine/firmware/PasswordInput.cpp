#include "engine/firmware/PasswordInput.h"

#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr int KEY_BACKSPACE = 0x08;
constexpr int KEY_DELETE = 0x7F;  // what a terminal's backspace key sends
constexpr int KEY_LINE_FEED = 0x0A;
constexpr int KEY_ENTER = 0x0D;
constexpr int KEY_FIRST_PRINTABLE = 0x20;
constexpr int KEY_LAST_CHARACTER = 0xFF;

// The keyboard stays without echo for the whole line, and returns to its own
// state whichever way the line ends.
class KeyModeHold {
 public:
  KeyModeHold() { ZYRHoldKeyMode(true); }
  ~KeyModeHold() { ZYRHoldKeyMode(false); }
  KeyModeHold(const KeyModeHold&) = delete;
  KeyModeHold& operator=(const KeyModeHold&) = delete;
};

}  // namespace

void WipeSecret(void* pBuffer, DWORD dwSize) {
  if (pBuffer == nullptr) return;
  volatile BYTE* pby = static_cast<volatile BYTE*>(pBuffer);
  for (DWORD i = 0; i < dwSize; ++i) pby[i] = 0;
}

PASSWORD_LINE ReadPasswordLine(char* pcBuffer, DWORD dwSize) {
  if (pcBuffer == nullptr || dwSize == 0) return PASSWORD_LINE_END_OF_INPUT;
  WipeSecret(pcBuffer, dwSize);
  KeyModeHold sHold;
  ZYRDropTypedKeys();
  DWORD dwLength = 0;
  DWORD dwDropped = 0;  // typed past the room: a backspace takes these back first
  bool bAnyKey = false;
  for (;;) {
    const int iKey = ZYRGetch();
    if (iKey == ZYR_NO_KEY) break;
    bAnyKey = true;
    if (iKey == KEY_ENTER || iKey == KEY_LINE_FEED) break;
    if (iKey == KEY_BACKSPACE || iKey == KEY_DELETE) {
      if (dwDropped > 0) {
        --dwDropped;
      } else if (dwLength > 0) {
        pcBuffer[--dwLength] = '\0';
      }
      continue;
    }
    if (iKey < KEY_FIRST_PRINTABLE || iKey > KEY_LAST_CHARACTER) continue;
    if (dwLength + 1 < dwSize && dwDropped == 0) {
      pcBuffer[dwLength++] = static_cast<char>(iKey);
    } else if (dwDropped < 0xFFFFFFFFu) {
      ++dwDropped;
    }
  }
  return bAnyKey ? PASSWORD_LINE_READ : PASSWORD_LINE_END_OF_INPUT;
}
