// Keys: a scripted queue when a test has set one, standard input otherwise.
#pragma once

void SimKeysReset();
