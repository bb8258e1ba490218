// Questions asked of a text with a regular expression: does it match, where
// is the first match, what do its groups hold (for the first match or for all
// of them), how many matches are there, and a loop that hands each match to a
// handler. Every call compiles its pattern afresh (caseless, multi-line, the
// dot matching line feeds) and frees it on every way out; nothing is cached.
#pragma once

#include <functional>

#include "KavritTypes.h"

// Results of the layer.
constexpr int PCRE_LAYER_NO_MEMORY = -1;
constexpr int PCRE_LAYER_WRONG_ARGUMENTS = -2;
constexpr int PCRE_LAYER_COMPILE_FAILED = -3;
constexpr int PCRE_LAYER_MATCH_ERROR = -4;
constexpr int PCRE_LAYER_NO_MATCH = -5;
constexpr int PCRE_LAYER_VECTOR_TOO_SMALL = -6;
constexpr int PCRE_LAYER_NO_CAPTURED_GROUP = -7;

// Integers of the output vector: the whole match and 31 groups.
constexpr int PCRE_LAYER_VECTOR_SIZE = 96;

// Called for each match with the match result, the subject, its length, the
// output vector, the match number (from 0) and the caller's value; a non-zero
// return stops the loop and becomes its result.
using PCRE_HANDLER = std::function<int(int iResult, const char* pcSubject, int iLength, const int* piVector,
                                       int iMatch, void* pCallerValue)>;

// 1 match, 0 none, -2, -3.
int PcreIsMatch(const char* pcPattern, const char* pcSubject, int iLength);
// The match length (1 for an empty match) from *piStart (0 without it), whose
// start goes into *piStart; 0 no match; -2, -3.
int PcreMatchRange(const char* pcPattern, const char* pcSubject, int iLength, int* piStart);
// The number of matches; -5 none, -6, -2, -3.
int PcreMatchCount(const char* pcPattern, const char* pcSubject, int iLength);
// The groups of the first match from *piStart (0 without it) as heap strings
// (PcreFreeCaptures); the match start goes into *piStart. The match length;
// -1, -2, -3, -4 (no match included), -6, -7. Nothing is handed out on failure.
int PcreFetch(const char* pcPattern, const char* pcSubject, int iLength, int* piStart, int* piCount,
              char*** pppcGroups);
// The groups of every match, appended in order: 1; -1, -2, -3, -4, -5, -6, -7.
int PcreFetchAll(const char* pcPattern, const char* pcSubject, int iLength, int* piCount, char*** pppcGroups);
void PcreFreeCaptures(int iCount, char** ppcGroups);

// The last handler result (0 when all went well), -2, -3, -5 (no match).
int RunLoopRCRE(const char* pcPattern, const PCRE_HANDLER& fnHandler, const char* pcSubject, int iLength,
                void* pCallerValue);
// The handler's result for the first match (0 without a handler); -2, -3, -4.
int RunPcreOnce(const char* pcPattern, const PCRE_HANDLER& fnHandler, const char* pcSubject, int iLength,
                void* pCallerValue);

int PcreGetSubstring(const char* pcSubject, int* piVector, int iCount, int iNumber, const char** ppcText);
void PcreFreeSubstring(const char* pcText);

// Handlers.
int PcreHandlerNone(int iResult, const char* pcSubject, int iLength, const int* piVector, int iMatch,
                    void* pCallerValue);
// 0 when the match result equals iExpected, else 177; -2 without a caller value.
PCRE_HANDLER PcreHandlerCountEquals(int iExpected);
// Stores the match number + 1 in *piIndex; -2 without a caller value.
PCRE_HANDLER PcreHandlerStoreIndex(int* piIndex);

// The first match on the console and into the message log, alone or followed
// by " Format Error !"; 177 when there is none, -2, -3.
int PcrePrintMatch(const char* pcPattern, const char* pcSubject, int iLength);
int PcrePrintFormatError(const char* pcPattern, const char* pcSubject, int iLength);
