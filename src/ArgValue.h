// The option record: what the command line (and vendor.opt) asked for.
#pragma once

#include "KavritTypes.h"

constexpr int EDT_ARGUMENT_MAX = 9;

// The customize-data options; the value copies are owned by the record.
struct EDT_ARGUMENT {
  int iCount;
  BYTE abyType[EDT_ARGUMENT_MAX];
  BYTE abyFormat[EDT_ARGUMENT_MAX];
  char* apcValue[EDT_ARGUMENT_MAX];
};

struct ARG_VALUE {
  EDT_ARGUMENT sEdtArgument;
  BYTE bPauseOnError;
  char acOvrixPassword[128];
  // Defaults written with the settings defaults.
  BYTE bPlatformVersionFromIni;
  BYTE byReservedDefault3;  // set to 3; not read
  BYTE bCheckAc;
  BYTE bCheckBattery;
};

extern ARG_VALUE g_sArgValue;
