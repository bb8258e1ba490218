// The block walk OEM builds show their progress with.
#include "engine/flash/FlashBlockWalk.h"

#include <gtest/gtest.h>

#include "engine/flash/FlashFixture.h"

namespace {

using FlashBlockWalkTest = FlashTest;

// Steps through a two-row table that fills a 0x3000-byte part, with the caller holding the running
// position between the calls.
TEST_F(FlashBlockWalkTest, EachRowIsShownAsItIsPassedAndTheEndOfThePartOnce) {
  OpenFresh();
  g_dwFlashPartSize = 0x3000;
  g_sBlockTable[0] = {0xFFFFD000, 0x1000, 0};
  g_sBlockTable[1] = {0xFFFFE000, 0x2000, 1};
  g_dwBlockCount = 2;
  DWORD dwPosition = 0;
  FlashBlockWalkStep(0, &dwPosition);
  EXPECT_EQ(Screen(), "[Flash] Addr: FFFFD000 Size: 1000\n");
  FlashBlockWalkStep(1, &dwPosition);
  // 0x1000 plus 0x2000 reaches the part size, which brings out the completion text.
  EXPECT_EQ(dwPosition, 0x3000u);
  EXPECT_EQ(Screen(), "[Flash] Addr: FFFFD000 Size: 1000\n[Protect] Addr: FFFFE000 Size: 2000\n"
                      "\n                        Flash complete!\n");
  SimClearScreenText();
  // Index 2 is past the last row, so neither position nor screen changes.
  FlashBlockWalkStep(2, &dwPosition);
  EXPECT_EQ(Screen(), "");
  EXPECT_EQ(dwPosition, 0x3000u);
}

}  // namespace
