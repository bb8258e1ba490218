#include "SimParts.h"

// Each room's attach and detach, declared in its own file.
bool SimFlashAttach(std::string* psError);
void SimFlashDetach();
bool SimMemoryAttach(std::string* psError);
void SimMemoryDetach();
bool SimDosMemoryAttach(std::string* psError);
void SimDosMemoryDetach();
bool SimPortsAttach(std::string* psError);
void SimPortsDetach();
bool SimCmosAttach(std::string* psError);
void SimCmosDetach();
bool SimPciAttach(std::string* psError);
void SimPciDetach();
bool SimSmiAttach(std::string* psError);
void SimSmiDetach();
bool SimProbesAttach(std::string* psError);
void SimProbesDetach();
bool SimClockAttach(std::string* psError);
void SimClockDetach();
bool SimAcpiAttach(std::string* psError);
void SimAcpiDetach();
bool SimHdcpAttach(std::string* psError);
void SimHdcpDetach();
bool SimOemPasswordAttach(std::string* psError);
void SimOemPasswordDetach();
bool SimSessionAttach(std::string* psError);
void SimSessionDetach();
bool SimFirmwareAttach(std::string* psError);
void SimFirmwareDetach();
bool SimIdentityAttach(std::string* psError);
void SimIdentityDetach();
bool SimFirmwareFlashAttach(std::string* psError);
void SimFirmwareFlashDetach();
bool SimFirmwareMapsAttach(std::string* psError);
void SimFirmwareMapsDetach();
bool SimFirmwareProtectAttach(std::string* psError);
void SimFirmwareProtectDetach();
bool SimFirmwareBoardAttach(std::string* psError);
void SimFirmwareBoardDetach();
bool SimFirmwareVariablesAttach(std::string* psError);
void SimFirmwareVariablesDetach();
bool SimFirmwareRecordAttach(std::string* psError);
void SimFirmwareRecordDetach();
bool SimFirmwareChecksAttach(std::string* psError);
void SimFirmwareChecksDetach();
bool SimFirmwareImageChecksAttach(std::string* psError);
void SimFirmwareImageChecksDetach();
bool SimHostMemoryAttach(std::string* psError);
void SimHostMemoryDetach();
bool SimFirmwareCapsuleAttach(std::string* psError);
void SimFirmwareCapsuleDetach();
bool SimFirmwareOemSecureAttach(std::string* psError);
void SimFirmwareOemSecureDetach();
bool SimFirmwareMiscAttach(std::string* psError);
void SimFirmwareMiscDetach();
bool SimFirmwareEcAttach(std::string* psError);
void SimFirmwareEcDetach();
bool SimFirmwareMeAttach(std::string* psError);
void SimFirmwareMeDetach();
bool SimFirmwarePasswordAttach(std::string* psError);
void SimFirmwarePasswordDetach();
bool SimFirmwareBootGuardAttach(std::string* psError);
void SimFirmwareBootGuardDetach();
bool SimFirmwareExtraDataAttach(std::string* psError);
void SimFirmwareExtraDataDetach();
bool SimFirmwareToolMasterAttach(std::string* psError);
void SimFirmwareToolMasterDetach();

namespace {

// The core first: the firmware parts below it register SMI handlers, memory
// regions and port devices on attach, and may rely on the core being there.
const SIM_PART g_asParts[] = {
    {"flash", SimFlashAttach, SimFlashDetach},
    {"memory", SimMemoryAttach, SimMemoryDetach},
    {"dos-memory", SimDosMemoryAttach, SimDosMemoryDetach},
    {"host-memory", SimHostMemoryAttach, SimHostMemoryDetach},
    {"ports", SimPortsAttach, SimPortsDetach},
    {"cmos", SimCmosAttach, SimCmosDetach},
    {"pci", SimPciAttach, SimPciDetach},
    {"smi", SimSmiAttach, SimSmiDetach},
    {"clock", SimClockAttach, SimClockDetach},
    {"probes", SimProbesAttach, SimProbesDetach},
    // Firmware parts: one line each, with its attach and detach declared above.
    // Attach registers the part's SMI handlers (SimRegisterSmiHandler), places
    // its tables in memory (SimPhysWrite, SimReserveFirmwareMemory), loads its
    // state file and reads its settings and faults (SimMachineSetting); detach
    // forgets whatever the part keeps in-process.
    {"acpi", SimAcpiAttach, SimAcpiDetach},
    {"hdcp", SimHdcpAttach, SimHdcpDetach},
    {"oem-password", SimOemPasswordAttach, SimOemPasswordDetach},
    {"session", SimSessionAttach, SimSessionDetach},
    // The interface functions: the shared faults and state first.
    {"firmware", SimFirmwareAttach, SimFirmwareDetach},
    {"record", SimFirmwareRecordAttach, SimFirmwareRecordDetach},
    {"identity", SimIdentityAttach, SimIdentityDetach},
    {"firmware-flash", SimFirmwareFlashAttach, SimFirmwareFlashDetach},
    {"firmware-maps", SimFirmwareMapsAttach, SimFirmwareMapsDetach},
    {"firmware-protect", SimFirmwareProtectAttach, SimFirmwareProtectDetach},
    {"board", SimFirmwareBoardAttach, SimFirmwareBoardDetach},
    {"variables", SimFirmwareVariablesAttach, SimFirmwareVariablesDetach},
    {"image-checks", SimFirmwareImageChecksAttach, SimFirmwareImageChecksDetach},
    {"firmware-checks", SimFirmwareChecksAttach, SimFirmwareChecksDetach},
    {"ec", SimFirmwareEcAttach, SimFirmwareEcDetach},
    {"me", SimFirmwareMeAttach, SimFirmwareMeDetach},
    {"bios-password", SimFirmwarePasswordAttach, SimFirmwarePasswordDetach},
    {"boot-guard", SimFirmwareBootGuardAttach, SimFirmwareBootGuardDetach},
    {"extra-data", SimFirmwareExtraDataAttach, SimFirmwareExtraDataDetach},
    {"tool-master", SimFirmwareToolMasterAttach, SimFirmwareToolMasterDetach},
    {"capsule", SimFirmwareCapsuleAttach, SimFirmwareCapsuleDetach},
    {"oem-secure", SimFirmwareOemSecureAttach, SimFirmwareOemSecureDetach},
    // Last: the services no flow calls yield to any part that serves the same call.
    {"misc", SimFirmwareMiscAttach, SimFirmwareMiscDetach},
};

}  // namespace

size_t SimPartCount() { return sizeof(g_asParts) / sizeof(g_asParts[0]); }

const SIM_PART& SimPartAt(size_t nIndex) { return g_asParts[nIndex]; }
