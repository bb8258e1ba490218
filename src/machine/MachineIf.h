// The one narrow interface between the program and the machine it runs on.
// Everything the program needs of DOS, DPMI, the BIOS services, the hardware and
// the firmware's SMI handler goes through these calls and nothing else; the
// wrapper layer (ZYR operations) is their only caller in the program.
#pragma once

#include <cstddef>
#include <cstdint>

// Registers handed to the firmware with an SMI and read back after it.
struct MACHINE_SMI_REGS {
  uint32_t dwEsi;
  uint32_t dwEdi;
  uint32_t dwEcx;
  uint32_t dwEdx;
  uint32_t dwEax;
  uint32_t dwEbx;
};

// Physical memory of the 4 GB address space. False when any part of the range
// lies at or above 4 GB; nothing is transferred then.
bool MachineReadPhys(uint64_t qwAddress, void* pBuffer, uint32_t dwLength);
bool MachineWritePhys(uint64_t qwAddress, const void* pBuffer, uint32_t dwLength);

// DOS memory below 1 MB (DPMI 0100h/0101h): a block of paragraphs (16 bytes).
// The segment is the block's real-mode segment; its physical address is seg*16.
bool MachineDosAlloc(uint16_t wParagraphs, uint16_t* pwSegment);
bool MachineDosFree(uint16_t wSegment);

// Extended memory blocks (DPMI 0501h/0502h) that stay at their physical
// address until freed, so the firmware can be told where they are. False when
// the host has no room or refuses; the address is what the free is given.
bool MachineExtAlloc(uint32_t dwSize, uint32_t* pdwAddress);
bool MachineExtFree(uint32_t dwAddress);

// The host directory that stands for the root of the current drive (the
// drive that holds "\EFI"), without a trailing separator; "." when the machine
// names none. False when it does not fit nSize bytes.
bool MachineDriveRoot(char* pcPath, size_t nSize);

// Port I/O; iWidth is 1, 2 or 4 bytes.
uint32_t MachinePortIn(uint16_t wPort, int iWidth);
void MachinePortOut(uint16_t wPort, uint32_t dwValue, int iWidth);

// An OUT of byValue to the SMI command port wPort with the six registers
// loaded; the registers as the firmware left them are stored back.
void MachineSmi(uint16_t wPort, uint8_t byValue, MACHINE_SMI_REGS* pRegs);

// A wait of the given number of microseconds.
void MachineDelayUs(uint32_t dwMicroseconds);

// One key without echo; MACHINE_NO_KEY when no more input will come.
int MachineGetKey();
// Drops the keys typed on the keyboard and not yet read, so that a prompt
// waits for a key pressed after it is shown.
void MachineDropTypedKeys();
// While held, a terminal stays in key mode (no echo) between MachineGetKey
// calls too, so that keys typed faster than they are read are never echoed:
// a password is read key by key under one hold.
void MachineHoldKeyMode(bool bHold);

// Text for the 80-column screen, in code page 437.
void MachineScreenWrite(const char* pcText, size_t nLength);
// True when the screen is an interactive terminal (colours and cursor moves).
bool MachineScreenIsTerminal();

// CPUID: EAX, EBX, ECX, EDX for the leaf.
void MachineCpuid(uint32_t dwLeaf, uint32_t adwOut[4]);

// The true DOS version: major in the high byte, minor in the low byte (5.50 is 0x0532).
uint16_t MachineDosVersion();

constexpr int MACHINE_NO_KEY = -1;
