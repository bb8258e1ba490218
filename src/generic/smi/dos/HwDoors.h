// Hardware the program touches directly (PCI configuration, I/O ports, the two
// CMOS banks, CPUID) and the SMIs that are not interface function calls: the
// HDCP key door, the OEM door and the signature and callback doors. All of them
// work over the register image of the SMI call layer.
#pragma once

#include "KavritTypes.h"
#include "generic/smi/dos/SmiCall.h"

// "$PDR" in memory order: '$' in bits 0-7.
constexpr DWORD HDCP_SIGNATURE = DWORD{'R'} << 24 | DWORD{'D'} << 16 | DWORD{'P'} << 8 | DWORD{'$'};
// "$WOB" read from the most significant byte down, like OVRIX_SIGNATURE.
constexpr DWORD CALLBACK_SIGNATURE = DWORD{'$'} << 24 | DWORD{'W'} << 16 | DWORD{'O'} << 8 | DWORD{'B'};
constexpr BYTE HDCP_READ_COMMAND = 0x53;
constexpr BYTE HDCP_WRITE_COMMAND = 0x51;
constexpr BYTE HDCP_POST_CODE = 0x70;
constexpr DWORD HDCP_KEY_SIZE = 446;

constexpr WORD PCI_CONFIG_ADDRESS_PORT = 0xCF8;
constexpr WORD PCI_CONFIG_DATA_PORT = 0xCFC;
constexpr WORD CMOS_INDEX_PORT = 0x70;
constexpr WORD CMOS_DATA_PORT = 0x71;
constexpr WORD EXT_CMOS_INDEX_PORT = 0x72;
constexpr WORD EXT_CMOS_DATA_PORT = 0x73;
constexpr DWORD HW_ACCESS_WAIT_MS = 10;

DWORD ReadPciConfigDword(BYTE byBus, BYTE byDevice, BYTE byFunction, BYTE byRegister);
BYTE ReadIoByte(WORD wPort);
void WriteIoByte(WORD wPort, BYTE byValue);
BYTE ReadCmosByte(BYTE byIndex);
void WriteCmosByte(BYTE byIndex, BYTE byValue);
BYTE ReadExtCmosByte(BYTE byIndex);
void WriteExtCmosByte(BYTE byIndex, BYTE byValue);
// The machine answers by leaf; the sub-leaf is loaded into ECX but the
// simulated processor has no leaf that reads it.
void Cpuid(DWORD dwLeaf, DWORD dwSubLeaf, DWORD* pdwEax, DWORD* pdwEbx, DWORD* pdwEcx, DWORD* pdwEdx);
void CpuidRaw(DWORD dwLeaf, DWORD* pdwEax, DWORD* pdwEbx, DWORD* pdwEcx, DWORD* pdwEdx);
// CPUID into adwRegs (EAX, EBX, ECX, EDX); always 16: callers read the registers.
int ZYRCpuId(DWORD dwReserved, DWORD dwLeaf, DWORD dwSubLeaf, DWORD adwRegs[4]);
int ZYRCpuIdExt(DWORD dwReserved, DWORD dwLeaf, DWORD dwSubLeaf, DWORD adwRegs[4]);
void ReadMsr(DWORD dwIndex, DWORD* pdwLow, DWORD* pdwHigh);
void WriteMsr(DWORD dwIndex, DWORD dwLow, DWORD dwHigh);

// The HDCP key doors: command byte 53h or 51h, never inside the session.
BYTE HdcpReadSmi(DWORD dwPhysBuffer);
BYTE HdcpWriteSmi(DWORD dwPhysBuffer);
// The OEM door: AL, AH and the marker from the record's EAX; EAX, ECX and ESI
// come back into the record. 1 without an SMI when another program holds the lock.
DWORD SmiCallWithAuth(SMI_REGISTERS* pSmiRegisters);
BYTE SmiWithSignature(DWORD dwEbx, BYTE byAl, DWORD dwEsi);
BYTE CallbackSmi(DWORD dwEdi, DWORD dwEsi, DWORD dwEcx, BYTE byAl);

// Small routines of the module that no flow reaches.
// The flash device record's size: code FFh takes the 32-bit size at offset 68;
// codes 1 to 15 give 128 KB << (code - 1); any other code gives 0.
DWORD GetFlashSizeFromCode(const BYTE* pbyFlashDevice, DWORD dwRecordSize);
void ShowProgressSpinner(DWORD dwCounter);
