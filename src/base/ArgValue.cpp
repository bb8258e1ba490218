#include "base/ArgValue.h"

ARG_VALUE g_sArgValue;
