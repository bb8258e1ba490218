// The feature function wrappers of the interface: EC, ME, extra data, the
// firmware's checks, OEM data, the secure and image functions and the
// tool-master hand-off.
#include "generic/smi/smi_func_feature.h"

#include "generic/smi/smi_func.h"
#include "generic/smi/smi_func_call.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"

using namespace smifunc;

namespace {

constexpr DWORD VALUE_AREA_SIZE = 4;

// Lets a wrapper trace and return the answer in one expression. The int holds the byte unchanged,
// so the casts back to BYTE in the callers lose nothing.
int Traced(BYTE byStatus) {
  TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  return byStatus;
}

// NULL with size 0 is allowed: an empty area needs no memory behind it.
bool IsMissing(const void* p, DWORD dwSize) { return p == nullptr && dwSize != 0; }

// Zeroes an area that held a secret, before the buffer is given up.
void WipeArea(CallBuffer& sBuffer, DWORD dwOffset, DWORD dwSize) {
  // The zeros are written in pieces of at most 256 bytes, so an area of any size needs no heap:
  // 600 bytes go as 256, 256 and 88.
  static const BYTE abyZeros[256] = {};
  while (dwSize > 0) {
    const DWORD dwPiece = dwSize < sizeof(abyZeros) ? dwSize : static_cast<DWORD>(sizeof(abyZeros));
    // A refused piece ends the wipe, and no status is passed on to the caller.
    if (!sBuffer.Write(dwOffset, abyZeros, dwPiece)) return;
    dwOffset += dwPiece;
    dwSize -= dwPiece;
  }
}

// 20h and 31h share their layout: the block in ESI, its size in EDI, mode and index in CL and CH.
int WriteBlock(BYTE (*pfnStub)(DWORD, DWORD, BYTE, BYTE), const BYTE* pbyBlock, DWORD dwSize, BYTE byMode,
               BYTE byIndex) {
  // The stub comes in as a function pointer, so the EC and ME writes share these checks and differ
  // only in the function called.
  if (IsMissing(pbyBlock, dwSize)) return STATUS_NULL_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(dwSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyBlock, dwSize)) return STATUS_INVALID_PARAMETER;
  // Nothing is read back: the answer byte is the whole result, and the caller's block stays const.
  return Traced(pfnStub(sBuffer.Address(0), dwSize, byMode, byIndex));
}

// 41h and 45h: the request, then room for the answer, in one buffer whose
// start alone goes to the firmware in ECX.
int RequestAnswer(BYTE (*pfnStub)(DWORD), const BYTE* pbyRequest, DWORD dwRequestSize, BYTE* pbyAnswer,
                  DWORD dwAnswerSize) {
  if (IsMissing(pbyRequest, dwRequestSize) || IsMissing(pbyAnswer, dwAnswerSize)) return STATUS_NULL_PARAMETER;
  CallBuffer sBuffer;
  // Adding in 64 bits keeps two large sizes from wrapping to a small total, which would leave the
  // buffer shorter than the copies.
  if (!sBuffer.Take(QWORD{dwRequestSize} + dwAnswerSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyRequest, dwRequestSize)) return STATUS_INVALID_PARAMETER;
  const BYTE byStatus = static_cast<BYTE>(Traced(pfnStub(sBuffer.Address(0))));
  // The answer is read from offset 0, where the request was, not from behind it. Since the buffer
  // holds both sizes together, an answer longer than the request still fits.
  if (byStatus == OVRIX_SUCCESS && !sBuffer.Read(0, pbyAnswer, dwAnswerSize)) return STATUS_INVALID_PARAMETER;
  return byStatus;
}

}  // namespace

int ZYREcWrite(const BYTE* pbyBlock, DWORD dwSize, BYTE byMode, BYTE byIndex) {
  return WriteBlock(OvrixSmi20h, pbyBlock, dwSize, byMode, byIndex);
}

// Both pointers work in two directions. The code byte is sent and comes back whatever the status;
// the record is sent and replaced only on 00h. The code pointer is needed even when the record is
// empty.
int ZYRGetEcPartInfo(BYTE* pbyCode, BYTE* pbyRecord, DWORD dwSize) {
  if (pbyCode == nullptr || IsMissing(pbyRecord, dwSize)) return STATUS_NULL_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(dwSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyRecord, dwSize)) return STATUS_INVALID_PARAMETER;
  BYTE byChCl = *pbyCode;
  const BYTE byStatus = static_cast<BYTE>(Traced(OvrixSmi21h(&byChCl, sBuffer.Address(0))));
  *pbyCode = byChCl;
  if (byStatus == OVRIX_SUCCESS && !sBuffer.Read(0, pbyRecord, dwSize)) return STATUS_INVALID_PARAMETER;
  return byStatus;
}

int ZYREcRead(const BYTE* pbyRequest, DWORD dwRequestSize, BYTE* pbyOutput, DWORD dwOutputSize, DWORD* pdwEcx) {
  TRACE_ENTRY();
  // Stricter than IsMissing: either pointer being NULL is refused even when its size is 0.
  if (pbyRequest == nullptr || pbyOutput == nullptr) {
    TRACE_NAMED("pEcReadInfo or pbyOutBuffer is null\n");
    return STATUS_NULL_PARAMETER;
  }
  CallBuffer sBuffer;
  if (!sBuffer.Take(QWORD{dwRequestSize} + dwOutputSize)) return STATUS_OUT_OF_RESOURCES;
  // The present contents of the output area are sent too, right behind the request. With a request
  // of 16 bytes the output area starts at offset 16, and the answer is later read from that same
  // offset.
  if (!sBuffer.Write(0, pbyRequest, dwRequestSize) || !sBuffer.Write(dwRequestSize, pbyOutput, dwOutputSize)) {
    return STATUS_INVALID_PARAMETER;
  }
  DWORD dwEcx = 0;
  const BYTE byStatus = static_cast<BYTE>(Traced(OvrixSmi22h(sBuffer.Address(0), sBuffer.Address(dwRequestSize), &dwEcx)));
  // ECX is handed over before the status is looked at, so the caller gets it after a refusal as
  // well.
  if (pdwEcx != nullptr) *pdwEcx = dwEcx;
  if (byStatus == OVRIX_SUCCESS && !sBuffer.Read(dwRequestSize, pbyOutput, dwOutputSize)) {
    return STATUS_INVALID_PARAMETER;
  }
  return byStatus;
}

// The buffer is input and output: its contents go to the firmware first and are overwritten on
// 00h. CL is reported after any answer, and passing NULL for it drops it.
int ZYRGetMePartInfo(BYTE byCh, BYTE* pbyBuffer, DWORD dwSize, BYTE* pbyCl) {
  if (IsMissing(pbyBuffer, dwSize)) return STATUS_NULL_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(dwSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyBuffer, dwSize)) return STATUS_INVALID_PARAMETER;
  BYTE byCl = 0;
  const BYTE byStatus = static_cast<BYTE>(Traced(OvrixSmi30h(byCh, sBuffer.Address(0), &byCl)));
  if (pbyCl != nullptr) *pbyCl = byCl;
  if (byStatus == OVRIX_SUCCESS && !sBuffer.Read(0, pbyBuffer, dwSize)) return STATUS_INVALID_PARAMETER;
  return byStatus;
}

int ZYRMeWrite(const BYTE* pbyBlock, DWORD dwSize, BYTE byMode, BYTE byIndex) {
  return WriteBlock(OvrixSmi31h, pbyBlock, dwSize, byMode, byIndex);
}

// The caller's request is const and stays intact, although the answer takes its place inside the
// physical buffer.
int ZYRExtraDataCommunication(const BYTE* pbyRequest, DWORD dwRequestSize, BYTE* pbyAnswer, DWORD dwAnswerSize) {
  return RequestAnswer(OvrixSmi41h, pbyRequest, dwRequestSize, pbyAnswer, dwAnswerSize);
}

int ZYRExtraDataWrite(BYTE byCommand, DWORD dwSize, const BYTE* pbyData, BYTE byIndex) {
  if (IsMissing(pbyData, dwSize)) return STATUS_NULL_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(dwSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyData, dwSize)) return STATUS_INVALID_PARAMETER;
  // The data only goes in; the command, size and index travel beside it as arguments of the stub.
  return Traced(OvrixSmi42h(byCommand, dwSize, sBuffer.Address(0), byIndex));
}

// The buffer holds the data area and then a four-byte value at offset dwSize. That value carries
// the size offered on the way in and the firmware's value on the way out. For dwSize = 100h the
// buffer is 104h bytes, with the value at 100h.
int ZYRExtraDataRead(BYTE* pbyOutput, DWORD dwSize, DWORD* pdwValue) {
  if (IsMissing(pbyOutput, dwSize) || pdwValue == nullptr) return STATUS_NULL_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(QWORD{dwSize} + VALUE_AREA_SIZE)) return STATUS_OUT_OF_RESOURCES;
  // Built byte by byte, lowest first, so the layout does not depend on the alignment of offset
  // dwSize: 12345678h is stored as 78h, 56h, 34h, 12h.
  const BYTE abySize[VALUE_AREA_SIZE] = {static_cast<BYTE>(dwSize), static_cast<BYTE>(dwSize >> 8),
                                         static_cast<BYTE>(dwSize >> 16), static_cast<BYTE>(dwSize >> 24)};
  if (!sBuffer.Write(dwSize, abySize, VALUE_AREA_SIZE)) return STATUS_INVALID_PARAMETER;
  const BYTE byStatus = static_cast<BYTE>(Traced(OvrixSmi47h(sBuffer.Address(0), sBuffer.Address(dwSize))));
  // Leaving here keeps both the output and *pdwValue as the caller had them.
  if (byStatus != OVRIX_SUCCESS) return byStatus;
  BYTE abyValue[VALUE_AREA_SIZE] = {};
  // Both reads must succeed before *pdwValue is set. If the second fails, pbyOutput may already
  // hold the data, so its contents count only together with a 00h status.
  if (!sBuffer.Read(0, pbyOutput, dwSize) || !sBuffer.Read(dwSize, abyValue, VALUE_AREA_SIZE)) {
    return STATUS_INVALID_PARAMETER;
  }
  *pdwValue = DWORD{abyValue[0]} | DWORD{abyValue[1]} << 8 | DWORD{abyValue[2]} << 16 | DWORD{abyValue[3]} << 24;
  return byStatus;
}

int ZYRCheckPasswordByBios(BYTE* pbyRecord, DWORD dwSize) {
  if (IsMissing(pbyRecord, dwSize)) return STATUS_NULL_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(dwSize)) return STATUS_OUT_OF_RESOURCES;
  // This is the result if the copy into the buffer is refused. After Take there is no early
  // return, so that the wipe at the end is reached on each path.
  int iStatus = STATUS_INVALID_PARAMETER;
  if (sBuffer.Write(0, pbyRecord, dwSize)) {
    iStatus = Traced(OvrixSmi43h(sBuffer.Address(0)));
    if (iStatus == OVRIX_SUCCESS && !sBuffer.Read(0, pbyRecord, dwSize)) iStatus = STATUS_INVALID_PARAMETER;
  }
  // This must come before the return, while the buffer is still held: the destructor then gives up
  // memory that no longer carries the record.
  WipeArea(sBuffer, 0, dwSize);
  return iStatus;
}

int ZYRPassFlashSettings(const BYTE* pbyFirst, DWORD dwFirstSize, const BYTE* pbySecond, DWORD dwSecondSize,
                         BYTE* pbyOutput, DWORD dwOutputSize) {
  TRACE_ENTRY();
  if (IsMissing(pbyFirst, dwFirstSize) || IsMissing(pbySecond, dwSecondSize) || IsMissing(pbyOutput, dwOutputSize)) {
    return STATUS_NULL_PARAMETER;
  }
  CallBuffer sBuffer;
  // Both inputs lie back to back, and the second one's offset is the size of the first, which is
  // why the same dwFirstSize appears in the write, the address and the read.
  if (!sBuffer.Take(QWORD{dwFirstSize} + dwSecondSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyFirst, dwFirstSize) || !sBuffer.Write(dwFirstSize, pbySecond, dwSecondSize)) {
    return STATUS_INVALID_PARAMETER;
  }
  const BYTE byStatus = static_cast<BYTE>(Traced(OvrixSmi44h(sBuffer.Address(0), sBuffer.Address(dwFirstSize))));
  // An output larger than the second input passes the buffer's end: refused, nothing given back.
  if (byStatus == OVRIX_SUCCESS && !sBuffer.Read(dwFirstSize, pbyOutput, dwOutputSize)) {
    return STATUS_INVALID_PARAMETER;
  }
  return byStatus;
}

int ZYRCheckConditionalData(const BYTE* pbyRequest, DWORD dwRequestSize, BYTE* pbyAnswer, DWORD dwAnswerSize) {
  return RequestAnswer(OvrixSmi45h, pbyRequest, dwRequestSize, pbyAnswer, dwAnswerSize);
}

// Nothing is copied in: both areas are for the firmware to fill. The second starts at offset
// dwFirstSize.
int ZYRGetOem1InfoExt(DWORD* pdwEcx, BYTE* pbyFirst, DWORD dwFirstSize, BYTE* pbySecond, DWORD dwSecondSize) {
  TRACE_ENTRY();
  if (IsMissing(pbyFirst, dwFirstSize) || IsMissing(pbySecond, dwSecondSize)) return STATUS_NULL_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(QWORD{dwFirstSize} + dwSecondSize)) return STATUS_OUT_OF_RESOURCES;
  DWORD dwEcx = 0;
  const BYTE byStatus =
      static_cast<BYTE>(Traced(OvrixSmi46h(sBuffer.Address(0), sBuffer.Address(dwFirstSize), &dwEcx)));
  if (pdwEcx != nullptr) *pdwEcx = dwEcx;
  // The areas are copied back in order, so a failure on the second leaves the first already filled
  // while the status says 179.
  if (byStatus == OVRIX_SUCCESS &&
      (!sBuffer.Read(0, pbyFirst, dwFirstSize) || !sBuffer.Read(dwFirstSize, pbySecond, dwSecondSize))) {
    return STATUS_INVALID_PARAMETER;
  }
  return byStatus;
}

int ZYROemSecureFlash(const BYTE* pbyList, DWORD dwListSize, DWORD dwEcx, DWORD dwEdi, DWORD* pdwEcx, BYTE* pbyAh) {
  if (IsMissing(pbyList, dwListSize)) return STATUS_NULL_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(dwListSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyList, dwListSize)) return STATUS_INVALID_PARAMETER;
  // Starts as the caller's own ECX, so if the stub leaves it alone the caller gets back what it
  // sent. Both outputs are set after any answer; the list itself is not read back.
  DWORD dwEcxOut = dwEcx;
  BYTE byAh = 0;
  const BYTE byStatus = static_cast<BYTE>(Traced(OvrixSmi4Ch(sBuffer.Address(0), dwEcx, dwEdi, &dwEcxOut, &byAh)));
  if (pdwEcx != nullptr) *pdwEcx = dwEcxOut;
  if (pbyAh != nullptr) *pbyAh = byAh;
  return byStatus;
}

// The size is input and output: it is replaced by the firmware's ECX after the call, whatever the
// status. A caller that repeats the call must load *pdwSize again. When a check before the call
// refuses, the three values stay untouched.
int ZYRPassingImageSpecificCheck(DWORD* pdwSize, const BYTE* pbyBlock, DWORD* pdwEdi, DWORD* pdwEsi) {
  TRACE_ENTRY();
  if (pdwSize == nullptr || pbyBlock == nullptr || pdwEdi == nullptr || pdwEsi == nullptr) {
    return STATUS_NULL_PARAMETER;
  }
  // Tested before the buffer is taken, so an oversized block costs neither memory nor an SMI. A
  // block of exactly the limit passes.
  if (*pdwSize > IMAGE_CHECK_BLOCK_MAX) {
    TRACE_NAMED("Request image block size (0x%x), max size is 64KB (0x10000).\n", *pdwSize);
    return STATUS_INVALID_PARAMETER;
  }
  CallBuffer sBuffer;
  if (!sBuffer.Take(*pdwSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyBlock, *pdwSize)) return STATUS_INVALID_PARAMETER;
  DWORD dwEcx = *pdwSize, dwEdi = 0, dwEsi = 0;
  const BYTE byStatus = OvrixSmi4Dh(sBuffer.Address(0), &dwEcx, &dwEdi, &dwEsi);
  *pdwSize = dwEcx;
  *pdwEdi = dwEdi;
  *pdwEsi = dwEsi;
  TRACE_NAMED("return ECX=0x%x, EDI=0x%x, ESI=0x%x\n", dwEcx, dwEdi, dwEsi);
  return Traced(byStatus);
}

// The answer is two register values, so no buffer is taken. They are handed over even on failure:
// look at the status before using the address.
int ZYRGetReserveMemory(DWORD* pdwAddress, DWORD* pdwSize) {
  DWORD dwEsi = 0, dwEcx = 0;
  const BYTE byStatus = OvrixSmi4Eh(&dwEsi, &dwEcx);
  if (pdwAddress != nullptr) *pdwAddress = dwEsi;
  if (pdwSize != nullptr) *pdwSize = dwEcx;
  return Traced(byStatus);
}

int ZYRToolMasterPassImage(const BYTE* pbyData, DWORD dwSize, DWORD* pdwEcx) {
  DWORD dwEcx = dwSize;
  BYTE byStatus;
  // NULL is a valid form of this call, not an error: address 0 is sent with dwSize unchanged and
  // no buffer is taken.
  if (pbyData == nullptr) {
    byStatus = OvrixSmi50h(0, dwSize, &dwEcx);
  } else {
    // The buffer lives only inside this block and is freed as soon as the stub returns, before the
    // trace and before ECX is handed over.
    CallBuffer sBuffer;
    if (!sBuffer.Take(dwSize)) return STATUS_OUT_OF_RESOURCES;
    if (!sBuffer.Write(0, pbyData, dwSize)) return STATUS_INVALID_PARAMETER;
    byStatus = OvrixSmi50h(sBuffer.Address(0), dwSize, &dwEcx);
  }
  if (pdwEcx != nullptr) *pdwEcx = dwEcx;
  return Traced(byStatus);
}

// The three register values go out as given, with no buffer and no range check. CL starts at zero
// and is reported after any answer if the caller wants it.
int ZYRInformBiosWriteImage(DWORD dwEsi, DWORD dwEcx, DWORD dwEdi, BYTE* pbyCl) {
  BYTE byCl = 0;
  const BYTE byStatus = OvrixSmi51h(dwEsi, dwEcx, dwEdi, &byCl);
  if (pbyCl != nullptr) *pbyCl = byCl;
  return Traced(byStatus);
}
