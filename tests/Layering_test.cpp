// The source tree keeps its floors: a room includes only rooms on its own
// floor or below it, and the simulated machine sees nothing of the program
// but the machine interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Floors from the top; a path not listed (the standard library, a sibling
// header of the same folder) is not checked.
int FloorOf(const std::string& sPath) {
  if (sPath.rfind("front/", 0) == 0) return 5;
  if (sPath.rfind("engine/", 0) == 0) return 4;
  if (sPath.rfind("base/", 0) == 0) return 3;
  if (sPath.rfind("generic/", 0) == 0 || sPath.rfind("variable/", 0) == 0 || sPath.rfind("image/", 0) == 0) return 2;
  if (sPath.rfind("machine/", 0) == 0 || sPath == "KavritTypes.h") return 1;
  return 0;
}

// The quoted includes of a file, in order.
std::vector<std::string> IncludesOf(const fs::path& sFile) {
  constexpr char INCLUDE_TEXT[] = "#include \"";
  std::vector<std::string> asIncludes;
  std::ifstream sIn(sFile);
  std::string sLine;
  while (std::getline(sIn, sLine)) {
    const size_t nStart = sLine.find_first_not_of(" \t");
    if (nStart == std::string::npos || sLine.compare(nStart, sizeof(INCLUDE_TEXT) - 1, INCLUDE_TEXT) != 0) continue;
    const size_t nName = nStart + sizeof(INCLUDE_TEXT) - 1;
    const size_t nEnd = sLine.find('"', nName);
    if (nEnd != std::string::npos) asIncludes.push_back(sLine.substr(nName, nEnd - nName));
  }
  return asIncludes;
}

bool IsSource(const fs::path& sFile) { return sFile.extension() == ".cpp" || sFile.extension() == ".h"; }

}  // namespace

TEST(Layering, NoRoomIncludesAHigherFloor) {
  const fs::path sSrc = fs::path(KAVRIT_SOURCE_DIR) / "src";
  std::vector<std::string> asUpward;
  for (const auto& sEntry : fs::recursive_directory_iterator(sSrc)) {
    if (!sEntry.is_regular_file() || !IsSource(sEntry.path())) continue;
    const std::string sRoom = fs::relative(sEntry.path(), sSrc).generic_string();
    const int iFloor = FloorOf(sRoom);
    for (const std::string& sInclude : IncludesOf(sEntry.path())) {
      if (FloorOf(sInclude) > iFloor) asUpward.push_back(sRoom + " -> " + sInclude);
    }
  }
  EXPECT_TRUE(asUpward.empty()) << ::testing::PrintToString(asUpward);
}

TEST(Layering, TheSimulatedMachineSeesOnlyTheMachineInterface) {
  const fs::path sSim = fs::path(KAVRIT_SOURCE_DIR) / "sim";
  std::vector<std::string> asForeign;
  for (const auto& sEntry : fs::recursive_directory_iterator(sSim)) {
    if (!sEntry.is_regular_file() || !IsSource(sEntry.path())) continue;
    for (const std::string& sInclude : IncludesOf(sEntry.path())) {
      const bool bOwn = sInclude.rfind("Sim", 0) == 0;
      const bool bInterface = sInclude == "MachineIf.h" || sInclude == "MachineConst.h";
      if (!bOwn && !bInterface) asForeign.push_back(sEntry.path().filename().string() + " -> " + sInclude);
    }
  }
  EXPECT_TRUE(asForeign.empty()) << ::testing::PrintToString(asForeign);
}
