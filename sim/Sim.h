// What tests (and the machine tool) see of the simulated machine, beyond the
// machine interface itself. Tests run many cases in one process: each opens a
// machine of its own and resets when done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MachineIf.h"

// --- The machine ---------------------------------------------------------

// Makes a machine directory: machine.ini from the defaults with "section.key=value"
// settings applied (flash.size=8M, dos.version=5.50), erased flash, zeroed CMOS.
// Refuses a directory that already holds a machine.
bool SimCreateMachine(const std::string& sDir, const std::vector<std::string>& asSettings, std::string* psError);
// Opens the machine in sDir (made with the defaults when it holds none); any
// machine open before is closed first.
bool SimOpenMachine(const std::string& sDir, std::string* psError);
// Closes the machine: its in-process state (memory, logs, clock) is gone, its
// files stay. The next machine call opens one again from KAVRIT_MACHINE.
void SimCloseMachine();
// Closes the machine and forgets scripted keys and the screen capture too.
void SimResetMachine();
bool SimIsMachineOpen();

// --- Keys ----------------------------------------------------------------

// Once a script is set, keys come from it alone; after its last key every
// read answers MACHINE_NO_KEY, as at the end of input.
void SimScriptKeys(const std::string& sKeys);
void SimScriptKey(int iKey);

// --- Screen --------------------------------------------------------------

// While capturing, screen text goes to the capture (as UTF-8), not to stdout.
void SimStartScreenCapture();
void SimStopScreenCapture();
const std::string& SimScreenText();
void SimClearScreenText();

// --- Time ----------------------------------------------------------------

uint64_t SimClockNowUs();
// Every wait in microseconds, in order.
const std::vector<uint32_t>& SimWaits();
void SimClearWaits();

// --- Ports ---------------------------------------------------------------

struct SIM_PORT_ACCESS {
  uint16_t wPort;
  int iWidth;
  bool bIn;
  uint32_t dwValue;  // written, or read back
};

// Every MachinePortIn and MachinePortOut, in order.
const std::vector<SIM_PORT_ACCESS>& SimPortLog();
// Every byte written to the POST code port 80h.
const std::vector<uint8_t>& SimPostCodes();
void SimClearPortLogs();

// --- SMI -----------------------------------------------------------------

struct SIM_SMI_RECORD {
  uint16_t wPort;
  uint8_t byValue;
  MACHINE_SMI_REGS sRegsIn;
  MACHINE_SMI_REGS sRegsOut;
  bool bTaken;  // false: no handler took it, the registers stayed as loaded
};

const std::vector<SIM_SMI_RECORD>& SimSmiLog();
void SimClearSmiLog();

// --- Flash ---------------------------------------------------------------

bool SimReadFlash(uint32_t dwOffset, void* pBuffer, uint32_t dwLength);
// Flash block writes since the machine was opened.
uint32_t SimFlashWriteCount();
// The process ends (a power cut) right after the n-th flash block write from
// now; 0 turns the fault off.
void SimSetPowerCutAfterFlashWrites(uint32_t dwWrites);
