/*
 * Does nothing: true and the unchanged action let callers carry on.
 */
#include "engine/firmware/OemHooks.h"

void OemHookMainFlow2() {}

void OemHookEndProgram() {}

bool EnableMouseKeyboard(bool) { return true; }

int DoOemPlatformAction(int iAction) { return iAction; }
