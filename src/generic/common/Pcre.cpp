// The only file that speaks to the PCRE library: Compiled and Exec below are
// the whole adapter, so another version of the library replaces two classes.
#include "generic/common/Pcre.h"

#include <pcre.h>

#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

// With PCRE_MULTILINE, ^ and $ also match at line breaks inside the subject, and with PCRE_DOTALL
// a .* runs across lines.
constexpr int COMPILE_OPTIONS = PCRE_CASELESS | PCRE_MULTILINE | PCRE_DOTALL;
// When there is no full match but the subject ends in the middle of a possible one, pcre_exec
// returns PCRE_ERROR_PARTIAL instead of PCRE_ERROR_NOMATCH: "abc" sought in "xxab" does so. Both
// codes are negative, so callers that test only the sign treat them alike; PcreFetchAll tells them
// apart.
constexpr int EXEC_OPTIONS = PCRE_PARTIAL;

// A compiled pattern, released through the library's free hook.
class Compiled {
 public:
  // Failure is kept as a null m_pCode, so callers must ask Ok() before Exec. pcOperation names the
  // calling function in the trace, since the file and line given there are those of this
  // constructor.
  Compiled(const char* pcPattern, const char* pcOperation) {
    const char* pcError = nullptr;
    int iErrorOffset = 0;
    m_pCode = pcre_compile(pcPattern, COMPILE_OPTIONS, &pcError, &iErrorOffset, nullptr);
    if (!m_pCode) {
      TracePrintNamed(pcOperation, __FILE__, __LINE__, "PCRE compilation failed at offset %d: %s\n", iErrorOffset,
                      pcError ? pcError : "");
    }
  }
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() {
    if (m_pCode) pcre_free(m_pCode);
  }
  bool Ok() const { return m_pCode != nullptr; }
  // pcre_exec's result over the subject from iStart.
  int Exec(const char* pcSubject, int iLength, int iStart, int* piVector) const {
    // iStart is an offset into the whole subject, so ^ and look-behind still see what precedes it.
    // The library uses two thirds of the vector for results, 96 / 3 = 32 pairs, and returns 0 when
    // a match has more groups than fit. Otherwise the result is the highest group set plus one.
    return pcre_exec(m_pCode, nullptr, pcSubject, iLength, iStart, EXEC_OPTIONS, piVector, PCRE_LAYER_VECTOR_SIZE);
  }

 private:
  pcre* m_pCode = nullptr;
};

bool BadArguments(const char* pcPattern, const char* pcSubject, int iLength) {
  return !pcPattern || !pcSubject || iLength <= 0;
}

// Where the next search of a repeating operation starts: the match's end, or
// one character further after an empty match so that the loop ends.
int NextStart(const int* piVector) { return piVector[1] > piVector[0] ? piVector[1] : piVector[0] + 1; }

// A growing array of heap strings; frees whatever it still holds.
class Captures {
 public:
  Captures() = default;
  Captures(const Captures&) = delete;
  Captures& operator=(const Captures&) = delete;
  // Early returns of the fetching functions end here, which frees the strings gathered so far;
  // after HandOver the array is null and nothing is freed.
  ~Captures() { PcreFreeCaptures(m_iCount, m_ppcGroups); }

  // Groups 1 .. iResult - 1 of the match appended; false without memory
  // (what was fetched of this match is freed again).
  bool Append(const char* pcSubject, int* piVector, int iResult) {
    // A result of 3 stands for the whole match and groups 1 and 2, so two strings are added.
    // Callers turn away 0 and 1 beforehand.
    const int iNew = iResult - 1;
    const DWORD dwOld = static_cast<DWORD>(m_iCount) * sizeof(char*);
    const DWORD dwNew = static_cast<DWORD>(m_iCount + iNew) * sizeof(char*);
    char** ppcGrown = static_cast<char**>(m_ppcGroups ? ZYRReallocMem(m_ppcGroups, dwOld, dwNew) : ZYRMalloc(dwNew));
    if (!ppcGrown) return false;
    m_ppcGroups = ppcGrown;
    for (int i = 1; i <= iNew; i++) {
      const char* pcText = nullptr;
      // An unset group below iResult comes back as an empty string, so the group order within a
      // match has no gaps. m_iCount rises only after a successful fetch, so the destructor does
      // not meet an unfilled slot.
      if (pcre_get_substring(pcSubject, piVector, iResult, i, &pcText) < 0) return false;
      m_ppcGroups[m_iCount++] = const_cast<char*>(pcText);
    }
    return true;
  }
  bool Empty() const { return m_iCount == 0; }
  void HandOver(int* piCount, char*** pppcGroups) {
    *piCount = m_iCount;
    *pppcGroups = m_ppcGroups;
    // Without this reset the destructor would free what the caller now owns.
    m_iCount = 0;
    m_ppcGroups = nullptr;
  }

 private:
  int m_iCount = 0;
  char** m_ppcGroups = nullptr;
};

void ClearOutputs(int* piCount, char*** pppcGroups) {
  *piCount = 0;
  *pppcGroups = nullptr;
}

int PrintFirstMatch(const char* pcPattern, const char* pcSubject, int iLength, const char* pcSuffix) {
  if (BadArguments(pcPattern, pcSubject, iLength)) return PCRE_LAYER_WRONG_ARGUMENTS;
  Compiled sCode(pcPattern, __func__);
  if (!sCode.Ok()) return PCRE_LAYER_COMPILE_FAILED;
  int aiVector[PCRE_LAYER_VECTOR_SIZE] = {};
  // A partial match counts as none here. A result of 0 is accepted, because the first pair of the
  // vector, the only one used, is filled even when the groups do not fit.
  if (sCode.Exec(pcSubject, iLength, 0, aiVector) < 0) return STATUS_GENERAL_FAILURE;
  const int iMatchLength = aiVector[1] - aiVector[0];
  ZYRPrintf("%.*s%s", iMatchLength, pcSubject + aiVector[0], pcSuffix);
  AppendMsgLog("%.*s%s", iMatchLength, pcSubject + aiVector[0], pcSuffix);
  return STATUS_SUCCESS;
}

}  // namespace

int PcreIsMatch(const char* pcPattern, const char* pcSubject, int iLength) {
  if (BadArguments(pcPattern, pcSubject, iLength)) return PCRE_LAYER_WRONG_ARGUMENTS;
  Compiled sCode(pcPattern, __func__);
  if (!sCode.Ok()) return PCRE_LAYER_COMPILE_FAILED;
  int aiVector[PCRE_LAYER_VECTOR_SIZE] = {};
  return sCode.Exec(pcSubject, iLength, 0, aiVector) >= 0 ? 1 : 0;
}

int PcreMatchRange(const char* pcPattern, const char* pcSubject, int iLength, int* piStart) {
  if (BadArguments(pcPattern, pcSubject, iLength)) return PCRE_LAYER_WRONG_ARGUMENTS;
  const int iFrom = piStart ? *piStart : 0;
  if (iFrom < 0 || iFrom > iLength) return PCRE_LAYER_WRONG_ARGUMENTS;
  Compiled sCode(pcPattern, __func__);
  if (!sCode.Ok()) return PCRE_LAYER_COMPILE_FAILED;
  int aiVector[PCRE_LAYER_VECTOR_SIZE] = {};
  if (sCode.Exec(pcSubject, iLength, iFrom, aiVector) < 0) return 0;
  if (piStart) *piStart = aiVector[0];
  // An empty match is reported as 1 because 0 already means no match.
  return aiVector[1] > aiVector[0] ? aiVector[1] - aiVector[0] : 1;
}

int PcreMatchCount(const char* pcPattern, const char* pcSubject, int iLength) {
  if (BadArguments(pcPattern, pcSubject, iLength)) return PCRE_LAYER_WRONG_ARGUMENTS;
  Compiled sCode(pcPattern, __func__);
  if (!sCode.Ok()) return PCRE_LAYER_COMPILE_FAILED;
  int aiVector[PCRE_LAYER_VECTOR_SIZE] = {};
  int iCount = 0;
  // Traced with "a*" over "baaac": an empty match at 0, then 1 to 4, then an empty one at 4, so
  // the count is 3. The next start is 5, the length, and the loop ends.
  for (int iStart = 0; iStart < iLength; iStart = NextStart(aiVector)) {
    const int iResult = sCode.Exec(pcSubject, iLength, iStart, aiVector);
    if (iResult == 0) return PCRE_LAYER_VECTOR_TOO_SMALL;
    if (iResult < 0) break;
    iCount++;
  }
  return iCount > 0 ? iCount : PCRE_LAYER_NO_MATCH;
}

int PcreFetch(const char* pcPattern, const char* pcSubject, int iLength, int* piStart, int* piCount,
              char*** pppcGroups) {
  if (BadArguments(pcPattern, pcSubject, iLength) || !piCount || !pppcGroups) return PCRE_LAYER_WRONG_ARGUMENTS;
  // Cleared before the remaining checks, so later failures leave a zero count and a null array; an
  // argument error found above leaves the outputs untouched.
  ClearOutputs(piCount, pppcGroups);
  const int iFrom = piStart ? *piStart : 0;
  if (iFrom < 0 || iFrom > iLength) return PCRE_LAYER_WRONG_ARGUMENTS;
  Compiled sCode(pcPattern, __func__);
  if (!sCode.Ok()) return PCRE_LAYER_COMPILE_FAILED;
  int aiVector[PCRE_LAYER_VECTOR_SIZE] = {};
  const int iResult = sCode.Exec(pcSubject, iLength, iFrom, aiVector);
  if (iResult < 0) return PCRE_LAYER_MATCH_ERROR;
  if (iResult == 0) return PCRE_LAYER_VECTOR_TOO_SMALL;
  if (iResult == 1) return PCRE_LAYER_NO_CAPTURED_GROUP;
  Captures sGroups;
  if (!sGroups.Append(pcSubject, aiVector, iResult)) return PCRE_LAYER_NO_MEMORY;
  sGroups.HandOver(piCount, pppcGroups);
  if (piStart) *piStart = aiVector[0];
  // Unlike in PcreMatchRange, an empty match gives 0 here, so a caller looping over this function
  // has to step forward itself.
  return aiVector[1] - aiVector[0];
}

int PcreFetchAll(const char* pcPattern, const char* pcSubject, int iLength, int* piCount, char*** pppcGroups) {
  if (BadArguments(pcPattern, pcSubject, iLength) || !piCount || !pppcGroups) return PCRE_LAYER_WRONG_ARGUMENTS;
  ClearOutputs(piCount, pppcGroups);
  Compiled sCode(pcPattern, __func__);
  if (!sCode.Ok()) return PCRE_LAYER_COMPILE_FAILED;
  int aiVector[PCRE_LAYER_VECTOR_SIZE] = {};
  Captures sGroups;
  // The strings of all matches go into one flat array without marks between matches. Trailing
  // groups that were not set are not counted in iResult, so matches of one pattern can add
  // different numbers of strings.
  for (int iStart = 0; iStart < iLength; iStart = NextStart(aiVector)) {
    const int iResult = sCode.Exec(pcSubject, iLength, iStart, aiVector);
    // A partial match at the subject's end is an error here: what was
    // gathered goes with it.
    if (iResult < PCRE_ERROR_NOMATCH) return PCRE_LAYER_MATCH_ERROR;
    if (iResult == PCRE_ERROR_NOMATCH) break;
    if (iResult == 0) return PCRE_LAYER_VECTOR_TOO_SMALL;
    if (iResult == 1) {
      TRACE_NAMED("RUN_PCRE_NO_CPATURED\n");
      return PCRE_LAYER_NO_CAPTURED_GROUP;
    }
    if (!sGroups.Append(pcSubject, aiVector, iResult)) return PCRE_LAYER_NO_MEMORY;
  }
  if (sGroups.Empty()) return PCRE_LAYER_NO_MATCH;
  sGroups.HandOver(piCount, pppcGroups);
  return 1;
}

void PcreFreeCaptures(int iCount, char** ppcGroups) {
  if (!ppcGroups) return;
  // The strings come from the library's allocator and the array from ZYRMalloc, so each level
  // needs its own release.
  for (int i = 0; i < iCount; i++) pcre_free_substring(ppcGroups[i]);
  ZYRFree(ppcGroups);
}

int RunLoopRCRE(const char* pcPattern, const PCRE_HANDLER& fnHandler, const char* pcSubject, int iLength,
                void* pCallerValue) {
  if (BadArguments(pcPattern, pcSubject, iLength)) {
    TRACE_NAMED("Wrong Arguments\n");
    return PCRE_LAYER_WRONG_ARGUMENTS;
  }
  Compiled sCode(pcPattern, __func__);
  if (!sCode.Ok()) return PCRE_LAYER_COMPILE_FAILED;
  int aiVector[PCRE_LAYER_VECTOR_SIZE] = {};
  int iMatch = 0;
  for (int iStart = 0; iStart < iLength; iStart = NextStart(aiVector), iMatch++) {
    const int iResult = sCode.Exec(pcSubject, iLength, iStart, aiVector);
    // Any negative result, a partial match included, simply ends the loop; a result of 0 still
    // goes to the handler.
    if (iResult < 0) break;
    const int iHandled = fnHandler ? fnHandler(iResult, pcSubject, iLength, aiVector, iMatch, pCallerValue) : 0;
    if (iHandled != 0) {
      TRACE_NAMED("PCRE result handler failed\n");
      return iHandled;
    }
  }
  if (iMatch == 0) {
    TRACE_NAMED("No matched item\n");
    return PCRE_LAYER_NO_MATCH;
  }
  return 0;
}

int RunPcreOnce(const char* pcPattern, const PCRE_HANDLER& fnHandler, const char* pcSubject, int iLength,
                void* pCallerValue) {
  if (BadArguments(pcPattern, pcSubject, iLength)) return PCRE_LAYER_WRONG_ARGUMENTS;
  Compiled sCode(pcPattern, __func__);
  if (!sCode.Ok()) return PCRE_LAYER_COMPILE_FAILED;
  int aiVector[PCRE_LAYER_VECTOR_SIZE] = {};
  const int iResult = sCode.Exec(pcSubject, iLength, 0, aiVector);
  if (iResult < 0) return PCRE_LAYER_MATCH_ERROR;
  return fnHandler ? fnHandler(iResult, pcSubject, iLength, aiVector, 0, pCallerValue) : 0;
}

int PcreGetSubstring(const char* pcSubject, int* piVector, int iCount, int iNumber, const char** ppcText) {
  return pcre_get_substring(pcSubject, piVector, iCount, iNumber, ppcText);
}

void PcreFreeSubstring(const char* pcText) { pcre_free_substring(pcText); }

int PcreHandlerNone(int, const char*, int, const int*, int, void*) { return 0; }

PCRE_HANDLER PcreHandlerCountEquals(int iExpected) {
  // A pattern whose two groups both matched arrives with a result of 3. pCallerValue only has to
  // be non-null; it is not read.
  return [iExpected](int iResult, const char*, int, const int*, int, void* pCallerValue) {
    if (!pCallerValue) return PCRE_LAYER_WRONG_ARGUMENTS;
    return iResult == iExpected ? 0 : STATUS_GENERAL_FAILURE;
  };
}

PCRE_HANDLER PcreHandlerStoreIndex(int* piIndex) {
  // Under RunLoopRCRE each match overwrites the last, so *piIndex ends as the number of matches;
  // without a match it keeps its old value. The pointer is captured, so its target must outlive
  // the handler.
  return [piIndex](int, const char*, int, const int*, int iMatch, void* pCallerValue) {
    if (!pCallerValue || !piIndex) return PCRE_LAYER_WRONG_ARGUMENTS;
    *piIndex = iMatch + 1;
    return 0;
  };
}

int PcrePrintMatch(const char* pcPattern, const char* pcSubject, int iLength) {
  return PrintFirstMatch(pcPattern, pcSubject, iLength, "");
}

int PcrePrintFormatError(const char* pcPattern, const char* pcSubject, int iLength) {
  return PrintFirstMatch(pcPattern, pcSubject, iLength, " Format Error !\n");
}
