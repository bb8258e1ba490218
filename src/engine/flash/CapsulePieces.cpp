// The physical pieces of a capsule: extended memory blocks that the host
// keeps in place, each filled with its 64 KB of the image and listed by the
// address the firmware is given.
#include <vector>

#include "engine/flash/SecureCapsule.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxDpmi.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

// The address finds an entry, because that is what callers keep; the handle is what the host needs
// to release the block.
struct PIECE_ENTRY {
  DWORD dwHandle;
  DWORD dwSize;
  DWORD dwAddress;
};

// The piece registry, keyed by address; stays usable after releases.
std::vector<PIECE_ENTRY> g_asPieces;

}  // namespace

bool AllocPhysPiece(const BYTE* pbySource, DWORD dwSize, DWORD* pdwAddress) {
  if (pbySource == nullptr || pdwAddress == nullptr || dwSize == 0) return false;
  PIECE_ENTRY sEntry = {0, dwSize, 0};
  if (!DpmiAllocMemoryBlock(dwSize, &sEntry.dwHandle, &sEntry.dwAddress)) return false;
  // The block enters the registry only once it is filled. If the copy fails it is released here,
  // since no entry would exist to free it by later.
  if (!ZYRWritePhyMem(sEntry.dwAddress, 0, pbySource, dwSize)) {
    DpmiFreeMemoryBlock(sEntry.dwHandle);
    return false;
  }
  g_asPieces.push_back(sEntry);
  *pdwAddress = sEntry.dwAddress;
  return true;
}

bool FreePhysPiece(DWORD dwAddress) {
  for (auto it = g_asPieces.begin(); it != g_asPieces.end(); ++it) {
    if (it->dwAddress != dwAddress) continue;
    const bool bFreed = DpmiFreeMemoryBlock(it->dwHandle);
    // The entry goes even when the host refuses the release, so a second call for the same address
    // returns false instead of using the handle again. Erasing invalidates the iterator, hence the
    // return right after it.
    g_asPieces.erase(it);
    return bFreed;
  }
  return false;
}

void ForgetPhysPieces() { g_asPieces.clear(); }

// Releases the entries below dwCount, last one first; a count of 0 does nothing.
void FreeCapsulePieces(const CAPSULE_PIECE_LIST* pList, DWORD dwCount) {
  while (dwCount > 0) {
    --dwCount;
    FreePhysPiece(static_cast<DWORD>(pList->asPiece[dwCount].qwPhysicalAddress));
  }
}

bool CapsuleAllocPiece(const SECURE_FLASH_BUFFER* pBuffer, CAPSULE_PIECE_LIST* pList, DWORD dwOffset,
                       DWORD dwPieceSize, DWORD dwIndex, DWORD* pdwAddress) {
  const INI_SECURE_UPDATE& s = g_sIniValue.sSecureUpdate;
  // The setting counts retries after the first try: 2 gives three tries, 0 or less gives one.
  const int iTries = (s.iPhysicalMemoryAllocateFailRetryTimes > 0 ? s.iPhysicalMemoryAllocateFailRetryTimes : 0) + 1;
  for (int i = 0; i < iTries; ++i) {
    if (AllocPhysPiece(pBuffer->pbyData + dwOffset, dwPieceSize, pdwAddress)) return true;
    if (s.iPhysicalMemoryAllocateFailRetryDelay > 0) {
      ZYRDelayMs(static_cast<DWORD>(s.iPhysicalMemoryAllocateFailRetryDelay));
    }
  }
  // Giving up undoes the whole capsule: pieces 0 to dwIndex - 1 are released, so those list
  // entries must already be filled in, and their addresses are stale afterwards.
  FreeCapsulePieces(pList, dwIndex);
  ShowMessage(MESSAGE_ALLOC_PHY_MEM_FAILED, " (48h)");
  SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
  return false;
}
