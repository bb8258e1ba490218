// The image security database "db": a test ("QA") certificate in it is
// replaced by the database the settings name.
#pragma once

#include "KavritTypes.h"

constexpr int DB_UPDATE_NOTHING_TO_DO = 0;
constexpr int DB_UPDATE_WRITTEN = 1;
constexpr int DB_UPDATE_FAILED = 2;

// Reads "db" and looks for pcText inside its X.509 signature lists; a list
// whose size is below its header or past the data ends the search. 1 when "db"
// was read (*pbFound says whether the text is there), 0 when it could not be.
int FindDbCertificate(const char* pcText, BYTE* pbFound);

// With the QA certificate in "db", writes [Others] FileNameForUpdateVariableDB
// as "db", unchanged, as a time-based authenticated write (the firmware checks
// it). DB_UPDATE_NOTHING_TO_DO, DB_UPDATE_WRITTEN or DB_UPDATE_FAILED; the
// caller reports a failure.
int UpdateDbFromFile();
