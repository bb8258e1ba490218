// The table of option words and what each one does; shared by the parser's
// token loop (ArgParse.cpp) and nothing else.
#pragma once

#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "KavritTypes.h"

enum ARG_OUTCOME {
  ARG_ACCEPTED,
  ARG_UNKNOWN,   // the caller shows the banner and message 1
  ARG_FAILED,    // already reported
  ARG_EXIT_NOW,  // a command that ends the run has run
};

struct ARG_CONTEXT {
  const char* pcToken;  // as typed
  const char* pcWord;   // after the introducer
  const char* pcValue;  // after the first ":", or null
  ARG_VALUE* pArgValue;
  EDT_ARGUMENT* pEdt;
  GUID* pVariableGuid;
  char* pcEraseVariableFile;
  char* pcIniDir;
  bool bPackage;
};

// Runs the word the token names; ARG_UNKNOWN when no word of its group does.
ARG_OUTCOME RunArgWord(ARG_CONTEXT* pContext);
// True when the text after an introducer names an option word (values unchecked).
bool IsArgWordKnown(const char* pcWord);
