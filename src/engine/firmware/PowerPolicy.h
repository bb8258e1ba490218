// The [AC_Adapter] policy over the function-10h answer: whether the run may go
// on without AC power, without a battery, or with too little charge.
#pragma once

#include "base/ArgValue.h"
#include "engine/firmware/FirmwareIdentity.h"
#include "KavritTypes.h"

constexpr int POWER_POLICY_PASS = 0;
constexpr int POWER_POLICY_REFUSED = -4;

// 0 to go on, -4 when the policy refuses (the box or band is shown and the
// return code recorded). Fills the power status from the answer, then from a
// fresh reading. The interface version is recorded by the caller, right after
// function 10h, so that it does not depend on the policy being configured.
int CheckAcDcPower(OVRIX_SUPPORT_INFO* pSupportInfo, POWER_STATUS* pPowerStatus, ARG_VALUE* pArgValue,
                   const BYTE* pbyAnswer);
