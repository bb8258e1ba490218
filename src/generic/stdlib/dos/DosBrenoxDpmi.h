// The DPMI host's physical-mapping and descriptor services (0800h/0801h,
// 0000h/0001h, 0007h/0008h) as the program uses them to reach physical memory
// above 1 MB, and the conventional-memory selector for the first megabyte.
// Every access through a selector is checked against its base and limit and
// against a live mapping before it reaches the machine.
#pragma once

#include "KavritTypes.h"

// The run-time library's selector for the first megabyte (base 0).
constexpr WORD DPMI_CONVENTIONAL_SELECTOR = 0x0008;
constexpr DWORD DPMI_CONVENTIONAL_LIMIT = 0xFFFFF;

// 0800h / 0801h. The linear address is what the release is given.
bool DpmiMapPhysical(DWORD dwPhysical, DWORD dwSize, DWORD* pdwLinear);
bool DpmiUnmapPhysical(DWORD dwLinear);
// 0000h (one descriptor) / 0001h.
bool DpmiAllocDescriptor(WORD* pwSelector);
bool DpmiFreeDescriptor(WORD wSelector);
// 0007h / 0008h.
bool DpmiSetSegmentBase(WORD wSelector, DWORD dwLinearBase);
bool DpmiSetSegmentLimit(WORD wSelector, DWORD dwLimit);

// 0501h / 0502h: an extended memory block that stays in place until freed.
// Its base address is what the firmware is given; the handle frees it.
bool DpmiAllocMemoryBlock(DWORD dwSize, DWORD* pdwHandle, DWORD* pdwAddress);
bool DpmiFreeMemoryBlock(DWORD dwHandle);

// One byte through a selector at an offset; false when the offset passes the
// limit or the byte is not in mapped memory.
bool DpmiReadByte(WORD wSelector, DWORD dwOffset, BYTE* pbyValue);
bool DpmiWriteByte(WORD wSelector, DWORD dwOffset, BYTE byValue);
// A run of bytes through a selector, checked once for the whole run: false,
// with nothing copied, when any byte of it passes the limit or lies outside
// the one mapping its start is in.
bool DpmiReadBlock(WORD wSelector, DWORD dwOffset, BYTE* pbyBuffer, DWORD dwLength);
bool DpmiWriteBlock(WORD wSelector, DWORD dwOffset, const BYTE* pbyData, DWORD dwLength);

// --- For tests: the host's refusals and what is left open --------------------

enum DPMI_SERVICE { DPMI_MAP, DPMI_ALLOC_DESCRIPTOR, DPMI_SET_BASE, DPMI_SET_LIMIT, DPMI_SERVICE_COUNT };
// The next dwCount calls of the service are refused.
void DpmiRefuseNext(DPMI_SERVICE eService, DWORD dwCount);
DWORD DpmiOpenMappingCount();
DWORD DpmiOpenDescriptorCount();
// Calls of the service made so far.
DWORD DpmiCallCount(DPMI_SERVICE eService);
// Forgets mappings, descriptors, refusals and counts.
void DpmiResetHost();
