// The regular-expression layer: matches, groups and counts checked against
// PCRE's own pcregrep on a table of patterns, then the layer's own rules
// (partial matches, empty matches, handlers, errors) on small subjects.
#include "generic/common/Pcre.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Sim.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "sim/SimTestMachine.h"
#include "support/TempDir.h"

namespace {

int Length(const std::string& s) { return static_cast<int>(s.size()); }

// The exit code stays -1 when the command could not be started or did not end normally, which sets
// it apart from pcregrep's own codes.
struct GREP_RESULT {
  int iExit = -1;
  std::vector<std::string> asLines;
};

// pcregrep over the subject with the layer's options written into the
// pattern; -M lets it see the subject whole rather than line by line.
GREP_RESULT Pcregrep(const std::string& sArguments, const std::string& sPattern, const std::string& sSubject) {
  TempDir sDir;
  const std::string sFile = sDir.Path() + "/subject.txt";
  std::ofstream(sFile, std::ios::binary) << sSubject;
  // The prefix sets the layer's options: letter case ignored, anchors at each line, and a dot that
  // matches line feeds.
  std::string sQuoted = "'(?ims)";
  // A single quote cannot stand inside a single-quoted shell word, so each one closes the word,
  // adds an escaped quote and opens it again.
  for (char c : sPattern) sQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  sQuoted += "'";
  // Error output is merged into the normal output, so that a message about a bad pattern arrives
  // in asLines.
  const std::string sCommand = "pcregrep -M " + sArguments + " -- " + sQuoted + " " + sFile + " 2>&1";
  GREP_RESULT sResult;
  FILE* pPipe = popen(sCommand.c_str(), "r");
  if (!pPipe) return sResult;
  char acLine[512];
  // A line longer than the buffer would be split over several entries, so subjects have to stay
  // short for the entries to match the lines.
  while (std::fgets(acLine, sizeof(acLine), pPipe)) {
    std::string sLine = acLine;
    if (!sLine.empty() && sLine.back() == '\n') sLine.pop_back();
    sResult.asLines.push_back(sLine);
  }
  int iStatus = pclose(pPipe);
  // pcregrep exits with 0 for a match, 1 for none and 2 for an error.
  sResult.iExit = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
  return sResult;
}

bool HavePcregrep() { return std::system("pcregrep -V >/dev/null 2>&1") == 0; }

// Returns copies of the gathered groups and puts the layer's result into piResult. The captures
// can then be freed here, and no test has to care for them.
std::vector<std::string> FetchAll(const std::string& sPattern, const std::string& sSubject, int* piResult) {
  int iCount = -1;
  char** ppcGroups = nullptr;
  *piResult = PcreFetchAll(sPattern.c_str(), sSubject.c_str(), Length(sSubject), &iCount, &ppcGroups);
  std::vector<std::string> as;
  // The texts are copied before PcreFreeCaptures, which takes back both the array and its strings.
  // A count of 0 or less skips the loop.
  for (int i = 0; i < iCount; i++) as.push_back(ppcGroups[i]);
  PcreFreeCaptures(iCount, ppcGroups);
  return as;
}

// Single-group patterns whose matches stay inside a line, so that pcregrep's
// output lines are the matches one for one.
struct CROSS_CASE {
  const char* pcPattern;
  const char* pcSubject;
};
// The first subject, for example, gives the groups 12, 3 and 45: three matches for the count, and
// three entries in the list that PcreFetchAll gathers.
const CROSS_CASE CROSS_CASES[] = {
    {"fw(\\d+)", "FW12 fw3\nfW45 none"},           // letter case ignored
    {"^ver=(\\w+)$", "ver=a\nx ver=b\nVER=c\n"},    // anchors at every line start and end
    {"(a)", "aaa"},                                 // three matches of one letter
    {"\\$(BVDT|RDATE)\\$", "..$BVDT$....$rdate$.."},
    {"#(\\*{3})", "#*** x #** y #****"},
    {"(zz)", "no such text here"},                  // no match at all
    {"(?:id:)?([0-9a-f]{4})-", "id:beef- cafe- 12-"},
};

TEST(PcreTest, MatchesCountsAndGroupsAgreeWithPcregrep) {
  if (!HavePcregrep()) GTEST_SKIP() << "pcregrep is not installed (tools/setup.sh installs it)";
  for (const CROSS_CASE& c : CROSS_CASES) {
    SCOPED_TRACE(c.pcPattern);
    const std::string sSubject = c.pcSubject;
    // With -o pcregrep prints each whole match, with -o1 the first group of each match. The first
    // run checks counts and ranges, the second the gathered groups.
    const GREP_RESULT sWhole = Pcregrep("-o", c.pcPattern, sSubject);
    const GREP_RESULT sGroup = Pcregrep("-o1", c.pcPattern, sSubject);
    // Any other exit code means that pcregrep itself failed; its first line of output then tells
    // why.
    ASSERT_TRUE(sWhole.iExit == 0 || sWhole.iExit == 1) << (sWhole.asLines.empty() ? "" : sWhole.asLines[0]);

    EXPECT_EQ(PcreIsMatch(c.pcPattern, sSubject.c_str(), Length(sSubject)), sWhole.iExit == 0 ? 1 : 0);
    const int iCount = PcreMatchCount(c.pcPattern, sSubject.c_str(), Length(sSubject));
    int iFetched = 0;
    const std::vector<std::string> asGroups = FetchAll(c.pcPattern, sSubject, &iFetched);
    // Without a match both calls answer with a code of their own, not with a count of 0, and there
    // is no first match for the checks further down.
    if (sWhole.iExit == 1) {
      EXPECT_EQ(iCount, PCRE_LAYER_NO_MATCH);
      EXPECT_EQ(iFetched, PCRE_LAYER_NO_MATCH);
      continue;
    }
    EXPECT_EQ(iCount, static_cast<int>(sWhole.asLines.size()));
    EXPECT_EQ(iFetched, 1);
    EXPECT_EQ(asGroups, sGroup.asLines);

    // The first match: where it starts, how long it is, and its group.
    int iStart = 0;
    const int iRange = PcreMatchRange(c.pcPattern, sSubject.c_str(), Length(sSubject), &iStart);
    EXPECT_EQ(sSubject.substr(iStart, iRange), sWhole.asLines[0]);
    int iGroups = 0;
    char** ppcGroups = nullptr;
    // PcreMatchRange has moved the offset to the match, so it is set back for a search from the
    // start.
    iStart = 0;
    EXPECT_EQ(PcreFetch(c.pcPattern, sSubject.c_str(), Length(sSubject), &iStart, &iGroups, &ppcGroups), iRange);
    ASSERT_EQ(iGroups, 1);
    EXPECT_EQ(std::string(ppcGroups[0]), sGroup.asLines[0]);
    PcreFreeCaptures(iGroups, ppcGroups);
  }
}

TEST(PcreTest, DotMatchesALineFeed) {
  const std::string sSubject = "begin\nmiddle\nend";
  int iResult = 0;
  // The group keeps both line feeds, and the capitals of the pattern still match the small letters
  // of the subject.
  EXPECT_EQ(FetchAll("BEGIN(.*)END", sSubject, &iResult), std::vector<std::string>{"\nmiddle\n"});
  EXPECT_EQ(iResult, 1);
}

TEST(PcreTest, FetchFromAnOffsetAndItsRefusals) {
  const std::string sSubject = "k1=v1;k2=v2";
  // Offset 3 lies inside the first pair, so the search passes it and finds "k2=v2" at 6 with a
  // length of 5.
  int iStart = 3, iCount = 0;
  char** ppcGroups = nullptr;
  EXPECT_EQ(PcreFetch("(k\\d)=(v\\d)", sSubject.c_str(), Length(sSubject), &iStart, &iCount, &ppcGroups), 5);
  EXPECT_EQ(iStart, 6);
  ASSERT_EQ(iCount, 2);
  EXPECT_STREQ(ppcGroups[0], "k2");
  EXPECT_STREQ(ppcGroups[1], "v2");
  PcreFreeCaptures(iCount, ppcGroups);

  struct CASE {
    const char* pcPattern;
    int iResult;
  } const asCases[] = {
      {"k\\d=v\\d", PCRE_LAYER_NO_CAPTURED_GROUP},
      {"(zz)", PCRE_LAYER_MATCH_ERROR},  // no match is a failed match here
      {"(k", PCRE_LAYER_COMPILE_FAILED},
      // More groups than the 96-integer vector holds.
      {"(k)(\\d)(=)(v)(\\d)()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()", PCRE_LAYER_VECTOR_TOO_SMALL},
  };
  for (const CASE& c : asCases) {
    SCOPED_TRACE(c.pcPattern);
    // The count and the pointer start with wrong values on purpose, to prove that every refusal
    // clears them and leaves nothing to free.
    iCount = 7;
    ppcGroups = reinterpret_cast<char**>(&iCount);
    EXPECT_EQ(PcreFetch(c.pcPattern, sSubject.c_str(), Length(sSubject), nullptr, &iCount, &ppcGroups), c.iResult);
    EXPECT_EQ(iCount, 0);
    EXPECT_EQ(ppcGroups, nullptr);
    // The same pattern without a match gives a match error from PcreFetch but a plain "no match"
    // from PcreFetchAll; the other codes agree.
    EXPECT_EQ(PcreFetchAll(c.pcPattern, sSubject.c_str(), Length(sSubject), &iCount, &ppcGroups),
              c.iResult == PCRE_LAYER_MATCH_ERROR ? PCRE_LAYER_NO_MATCH : c.iResult);
    EXPECT_EQ(ppcGroups, nullptr);
  }
  // A length of 0 is a wrong argument even with a valid subject, so callers have to treat empty
  // text themselves.
  EXPECT_EQ(PcreFetch("(k)", sSubject.c_str(), 0, nullptr, &iCount, &ppcGroups), PCRE_LAYER_WRONG_ARGUMENTS);
  EXPECT_EQ(PcreFetch("(k)", nullptr, 3, nullptr, &iCount, &ppcGroups), PCRE_LAYER_WRONG_ARGUMENTS);
  EXPECT_EQ(PcreFetchAll("(k)", sSubject.c_str(), Length(sSubject), nullptr, &ppcGroups), PCRE_LAYER_WRONG_ARGUMENTS);
  EXPECT_EQ(PcreIsMatch(nullptr, "a", 1), PCRE_LAYER_WRONG_ARGUMENTS);
}

// A match cut off by the subject's end ends the gathering with an error and
// drops what was gathered, though pcregrep would report the complete match.
TEST(PcreTest, PartialMatchAtTheEndDropsTheGroups) {
  // The first match is complete. "fw2" at the end could still become "fw2x" if more text followed,
  // and that counts as a partial match.
  const std::string sSubject = "fw1x fw2";
  int iResult = 0;
  EXPECT_TRUE(FetchAll("fw(\\d)x", sSubject, &iResult).empty());
  EXPECT_EQ(iResult, PCRE_LAYER_MATCH_ERROR);
  // Counting keeps the one complete match where gathering drops it, so the two can disagree on the
  // same subject.
  EXPECT_EQ(PcreMatchCount("fw(\\d)x", sSubject.c_str(), Length(sSubject)), 1);
  EXPECT_EQ(PcreIsMatch("fw2x", sSubject.c_str(), Length(sSubject)), 0);
}

TEST(PcreTest, EmptyMatchesMoveOnSoThatTheLoopsEnd) {
  const std::string sSubject = "abc";
  // "x*" matches the empty text at 0, 1 and 2. Each time the search moves on by one character, and
  // it stops at the end, so the count is 3 and not 4.
  EXPECT_EQ(PcreMatchCount("x*", sSubject.c_str(), 3), 3);
  int iResult = 0;
  EXPECT_EQ(FetchAll("(x*)", sSubject, &iResult), (std::vector<std::string>{"", "", ""}));
  int iStart = 1;
  // An empty match is reported with length 1, which keeps it apart from the 0 for no match at all.
  // The caller cannot take this 1 as the true length of the text.
  EXPECT_EQ(PcreMatchRange("x*", sSubject.c_str(), 3, &iStart), 1);
  EXPECT_EQ(iStart, 1);
  EXPECT_EQ(PcreMatchRange("zz", sSubject.c_str(), 3, &iStart), 0);
  int iMatches = 0;
  EXPECT_EQ(RunLoopRCRE("x*", PcreHandlerStoreIndex(&iMatches), sSubject.c_str(), 3, &iMatches), 0);
  EXPECT_EQ(iMatches, 3);
}

TEST(PcreTest, HandlersDecideTheLoopsResult) {
  const std::string sSubject = "a1 b2 c3";
  const int iLength = Length(sSubject);
  int iLast = 0;
  EXPECT_EQ(RunLoopRCRE("[a-c]\\d", PcreHandlerStoreIndex(&iLast), sSubject.c_str(), iLength, &iLast), 0);
  // The stored index counts from 1, so after the loop it equals the number of matches.
  EXPECT_EQ(iLast, 3);
  // The storing handler needs a place to store to; without one the loop ends with an error. The
  // calls below show that a null handler does without it.
  EXPECT_EQ(RunLoopRCRE("[a-c]\\d", PcreHandlerStoreIndex(&iLast), sSubject.c_str(), iLength, nullptr),
            PCRE_LAYER_WRONG_ARGUMENTS);
  // The match result of a pattern with one group is 2.
  int iValue = 1;
  EXPECT_EQ(RunLoopRCRE("([a-c])\\d", PcreHandlerCountEquals(2), sSubject.c_str(), iLength, &iValue), 0);
  // Without a group the match result is 1, so the handler that expects 2 turns it into 177.
  EXPECT_EQ(RunLoopRCRE("[a-c]\\d", PcreHandlerCountEquals(2), sSubject.c_str(), iLength, &iValue), 177);
  EXPECT_EQ(RunLoopRCRE("[a-c]\\d", nullptr, sSubject.c_str(), iLength, nullptr), 0);
  EXPECT_EQ(RunLoopRCRE("zz", PcreHandlerNone, sSubject.c_str(), iLength, nullptr), PCRE_LAYER_NO_MATCH);
  EXPECT_EQ(RunLoopRCRE("[a-c]\\d", PcreHandlerNone, sSubject.c_str(), 0, nullptr), PCRE_LAYER_WRONG_ARGUMENTS);

  int iSeen = -1;
  // The first entry of the vector is where the match starts: "b2" stands at 3.
  auto fnFirst = [&iSeen](int, const char*, int, const int* piVector, int, void*) {
    iSeen = piVector[0];
    return 9;
  };
  // The handler's own return value is passed on unchanged as the result of RunPcreOnce.
  EXPECT_EQ(RunPcreOnce("b\\d", fnFirst, sSubject.c_str(), iLength, nullptr), 9);
  EXPECT_EQ(iSeen, 3);
  // Here a missing match is a match error, while RunLoopRCRE calls the same thing "no match".
  EXPECT_EQ(RunPcreOnce("zz", fnFirst, sSubject.c_str(), iLength, nullptr), PCRE_LAYER_MATCH_ERROR);
  EXPECT_EQ(RunPcreOnce("(", fnFirst, sSubject.c_str(), iLength, nullptr), PCRE_LAYER_COMPILE_FAILED);
}

class PcreScreenTest : public SimTestMachine {};

TEST_F(PcreScreenTest, BadPatternTellsItsOffsetAsPcregrepDoes) {
  Open();
  TempDir sCwd(true);  // debug mode opens debug.log in the current directory
  SimStartScreenCapture();
  SimClearScreenText();
  // Debug mode is on just around the one failing call, so the screen text holds the output of that
  // call.
  SetDebugMode(1);
  const std::string sSubject = "abc";
  EXPECT_EQ(PcreIsMatch("ab(c", sSubject.c_str(), 3), PCRE_LAYER_COMPILE_FAILED);
  SetDebugMode(0);
  const std::string sScreen = SimScreenText();
  EXPECT_NE(sScreen.find("PcreIsMatch ["), std::string::npos) << sScreen;
  EXPECT_NE(sScreen.find("PCRE compilation failed at offset 4: missing )"), std::string::npos) << sScreen;
  // The comparison is an extra: the checks above hold on their own where pcregrep is not
  // installed.
  if (HavePcregrep()) {
    const GREP_RESULT sGrep = Pcregrep("", "ab(c", sSubject);
    ASSERT_FALSE(sGrep.asLines.empty());
    // pcregrep counts the "(?ims)" the helper puts in front of the pattern.
    EXPECT_NE(sGrep.asLines[0].find("at offset 10: missing )"), std::string::npos) << sGrep.asLines[0];
  }
  SimStopScreenCapture();
}

TEST_F(PcreScreenTest, FirstMatchPrinted) {
  Open();
  SimStartScreenCapture();
  SimClearScreenText();
  const std::string sSubject = "Version: 1.02.03 (build)";
  EXPECT_EQ(PcrePrintMatch("\\d+\\.\\d+\\.\\d+", sSubject.c_str(), Length(sSubject)), 0);
  // Letter case is ignored, so "version" finds the first word. The call prints the match followed
  // by the error text and a line feed.
  EXPECT_EQ(PcrePrintFormatError("version", sSubject.c_str(), Length(sSubject)), 0);
  EXPECT_EQ(PcrePrintMatch("zz", sSubject.c_str(), Length(sSubject)), 177);
  SimStopScreenCapture();
  // PcrePrintMatch adds no line feed, so the two outputs run together, and the search for "zz"
  // leaves no trace.
  EXPECT_EQ(SimScreenText(), "1.02.03Version Format Error !\n");
}

}  // namespace
