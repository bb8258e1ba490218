// The wrappers of the firmware's own judgement of an update: the
// flash-by-firmware check (44h) and the conditional data check (45h).
#pragma once

#include "KavritTypes.h"

// 44h: the settings items in ESI, the switch list in EDI, in one buffer. On
// 00h the answer (dwOutputSize bytes, no larger than the switch area) is
// read from the start of the switch area. Raw status.
int ZYRPassFlashSettings(const BYTE* pbyFirst, DWORD dwFirstSize, const BYTE* pbySecond, DWORD dwSecondSize,
                         BYTE* pbyOutput, DWORD dwOutputSize);

// 45h: the request, then room for the answer, in one buffer whose start goes
// in ECX; on 00h the answer (dwAnswerSize bytes) is read from its start.
// Raw status.
int ZYRCheckConditionalData(const BYTE* pbyRequest, DWORD dwRequestSize, BYTE* pbyAnswer, DWORD dwAnswerSize);
