#include "Pending.h"

// The block-walk index of update-block mode and the flash-data size of a
// single package, read by several rooms.
DWORD g_dwNewImgIndex = 0;
DWORD g_dwPackModeFdSize = 0;
