/*
 * Defines the one global option record, zeroed at program start.
 */
#include "ArgValue.h"

ARG_VALUE g_sArgValue;
