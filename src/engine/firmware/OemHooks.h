// The points where an OEM's build of the program adds its own steps. This
// program adds none: each does nothing and lets the run go on.
#pragma once

void OemHookMainFlow2();
void OemHookEndProgram();
// 0 disables the mouse and keyboard, 1 enables them again; true.
bool EnableMouseKeyboard(bool bEnable);
// 1 shut down, 2 reboot: the action is handed back for the caller to take.
int DoOemPlatformAction(int iAction);
