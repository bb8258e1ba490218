/*
 * Defines the one global option record, zero-filled before main runs.
 */
#include "front/ArgValue.h"

ARG_VALUE g_sArgValue;
