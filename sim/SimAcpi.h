// The firmware's ACPI tables and the interface's "$OVRIX" structure in the BIOS
// area, as machine.ini [Acpi] describes them: root pointer, RSDT, optional XSDT,
// FACP with the SMI port, FACS, DSDT and the optional OVRI table naming a buffer.
#pragma once

#include <cstdint>
#include <string>

// The PM1a control register block the FACP names (offset 64).
constexpr uint16_t SIM_PM1A_CNT_PORT = 0x1804;

// Where a table was placed (its signature: "RSDT", "XSDT", "FACP", "FACS",
// "DSDT", "OVRI"), or 0 when the machine has none. "RSD PTR " gives the root pointer.
uint32_t SimAcpiTableAddress(const std::string& sSignature);
// The buffer the OVRI table names (address and size as placed), or 0.
uint32_t SimAcpiOvriBufferAddress();
uint32_t SimAcpiOvriBufferSize();
