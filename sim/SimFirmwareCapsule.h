// The signed image the simulated firmware was handed, by the capsule function
// (48h) or the OEM secure function (4Ch): the bytes in capsule.bin and how
// they came in capsule.state, both replaced whole once an image is complete.
// The firmware would check the signature and update the flash part after the
// next restart; the simulation keeps the image for the user and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SIM_CAPSULE_RECEIPT {
  std::string sRoute;   // "memory", "esp" or "oem"
  uint32_t dwCalls;     // the calls that carried it (one per piece on the reserved-buffer route)
  uint32_t dwPieces;    // list entries over all those calls
  uint8_t byMode;       // the after-flash mode answered (CL)
};

bool SimKeepCapsule(const std::vector<uint8_t>& abyImage, const SIM_CAPSULE_RECEIPT& sReceipt);
