// The firmware's ACPI tables: the root pointer found in the BIOS area, the root
// table (XSDT or RSDT), heap copies of every table it lists plus the FACS and
// DSDT the FACP names, and the OVRI table that names the interface's buffer.
#pragma once

#include "KavritTypes.h"

constexpr DWORD ACPI_HEADER_SIZE = 36;
constexpr DWORD ACPI_RSDP_V1_SIZE = 20;
constexpr DWORD ACPI_RSDP_V2_SIZE = 36;
constexpr DWORD ACPI_BIOS_AREA_BASE = 0xE0000;
constexpr DWORD ACPI_BIOS_AREA_SIZE = 0x20000;
// No table is taken whose Length claims more than this.
constexpr DWORD ACPI_TABLE_MAX_LENGTH = 4 * 1024 * 1024;
constexpr DWORD OVRI_TABLE_MIN_LENGTH = 56;
constexpr BYTE ACPI_CHECKSUM_8BIT = 1;
constexpr BYTE ACPI_CHECKSUM_16BIT = 2;

struct ACPI_TABLE_ENTRY {
  DWORD dwAddress;
  char acSignature[10];
  DWORD dwLength;
  BYTE* pbyData;
};

struct ACPI_INFO {
  DWORD dwRsdpAddress;
  BYTE* pbyRsdp;
  DWORD dwRsdpSize;  // 20 or 36
  BYTE* pbyRsdt;
  BYTE* pbyXsdt;
  int Count;
  DWORD dwEntryCapacity;
  ACPI_TABLE_ENTRY* pEntries;
};

int GetReservedMemAcpi(DWORD* pdwAddress, DWORD* pdwSize);
ACPI_INFO* InitACPITables();
void FreeACPITables(ACPI_INFO* pAcpiInfo);
BYTE* GetAcpiTableRawData(ACPI_INFO* pAcpiInfo, const char* pcSignature, DWORD* pdwLength);
bool AcpiChecksum(const BYTE* pbyData, DWORD dwLength, BYTE byType);

int GetAcpiTableCount(const ACPI_INFO* pAcpiInfo);
const char* GetAcpiTableSignature(const ACPI_INFO* pAcpiInfo, int iIndex);
DWORD GetAcpiTableAddress(const ACPI_INFO* pAcpiInfo, int iIndex);
bool GetAcpiSleepTypeValue(const BYTE* pbyTable, DWORD dwLength, const char* pcName, BYTE* pbySlpTyp);

// The platform's side (src/generic/sys/dos/DosBrenoxAcpi.cpp): the root pointer.
BYTE* ZYRGetAcpiEntryLegacy(QWORD* pqwRsdpAddress);
BYTE* GetAcpiEntryFromSystem();
// The table walk (src/generic/sys/AcpiScatter.cpp).
BYTE* GetTableByAddr(DWORD dwAddress);
int GetXsdtRsdtTblFromPhy(ACPI_INFO* pAcpiInfo);
int GetAllEntryTables(ACPI_INFO* pAcpiInfo);
// A little-endian field of a table copy; 0 when it lies past dwLength.
DWORD AcpiReadField32(const BYTE* pbyTable, DWORD dwLength, DWORD dwOffset);
