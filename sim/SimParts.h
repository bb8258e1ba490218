// Every room of the machine, in the order they attach.
#pragma once

#include <cstddef>

#include "SimMachine.h"

size_t SimPartCount();
const SIM_PART& SimPartAt(size_t nIndex);
