// The anti-theft state of the platform (function 1Ch): whether an enrolled
// platform lets the update go on.
#pragma once

// 1 when flashing may go on. A failed query gives 0; a state that refuses
// gives the state byte (never 1: bit 7 is set in it). The reason is shown.
int SMI_IsATpSupport();
