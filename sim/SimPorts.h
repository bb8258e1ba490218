// The port bus: devices claim port ranges; any other port reads all ones and
// ignores writes. Every access through the machine interface is recorded.
#pragma once

#include <cstdint>
#include <functional>

using SIM_PORT_IN = std::function<uint32_t(uint16_t wPort, int iWidth)>;
using SIM_PORT_OUT = std::function<void(uint16_t wPort, uint32_t dwValue, int iWidth)>;

// An access is routed by its first port; the device sees the access whole.
void SimAddPortDevice(uint16_t wFirst, uint16_t wCount, SIM_PORT_IN pfnIn, SIM_PORT_OUT pfnOut);

// The bus without recording, for devices and firmware parts.
uint32_t SimPortRead(uint16_t wPort, int iWidth);
void SimPortWrite(uint16_t wPort, uint32_t dwValue, int iWidth);

uint32_t SimAllOnes(int iWidth);

constexpr uint16_t SIM_POST_PORT = 0x80;
constexpr uint16_t SIM_APM_STATUS_PORT = 0xB3;
