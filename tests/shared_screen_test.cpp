#include "capture/shared_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/raw_frame_buffer.h"
#include "fakes/fake_display.h"
#include "support/trace_file.h"

namespace lanternix {
namespace {

using capture::SharedScreen;
using platform::EscapeResult;
using testing::FakeDisplay;
using testing::TestScreen;
using namespace std::chrono_literals;

bool Shows(const SharedScreen::FramePtr& frame, const std::vector<std::uint16_t>& screen) {
  return frame && std::memcmp(frame->pixels.get(), screen.data(), screen.size() * 2) == 0;
}

// Two viewers' own sources over one display, as the server makes them.
class SharedScreenTest : public ::testing::Test {
 protected:
  explicit SharedScreenTest(int width = 24, int height = 16, int rowPadding = 0)
      : display_(width, height, rowPadding) {
    EXPECT_TRUE(first_.Init(nullptr));
    EXPECT_TRUE(second_.Init(nullptr));
  }

  testing::TraceFile trace_;
  FakeDisplay display_;
  capture::RawFrameBuffer first_{display_, trace_.Log()};
  capture::RawFrameBuffer second_{display_, trace_.Log()};
  std::mutex capture_;
  SharedScreen::Reader a_, b_;
};

// In one interval the screen is read once, whichever viewer asks first; a viewer asking
// again starts the next read. Each viewer hears of a change once, whoever read it.
TEST_F(SharedScreenTest, ViewersOfOneIntervalShareItsReadAndEachHearsOfAChangeOnce) {
  SharedScreen screen(nullptr, capture_, 1h);
  SharedScreen::FramePtr a, b;
  EXPECT_TRUE(screen.Read(first_, a_, a));
  EXPECT_TRUE(screen.Read(second_, b_, b));
  EXPECT_EQ(display_.refreshes(), 1);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(Shows(a, TestScreen(24, 16, 0)));

  EXPECT_FALSE(screen.Read(second_, b_, b));  // b asks first this time
  EXPECT_FALSE(screen.Read(first_, a_, a));
  EXPECT_EQ(display_.refreshes(), 2);
  EXPECT_EQ(a, b);

  const auto next = TestScreen(24, 16, 1);
  display_.Paint(next);
  EXPECT_TRUE(screen.Read(first_, a_, a));
  EXPECT_TRUE(Shows(a, next));
  EXPECT_FALSE(screen.Read(first_, a_, a));
  // b missed the interval of the change: the read it shares is a later one, still new to it.
  EXPECT_TRUE(screen.Read(second_, b_, b));
  EXPECT_TRUE(Shows(b, next));
  EXPECT_EQ(display_.refreshes(), 4);
}

TEST_F(SharedScreenTest, AReadOlderThanTheIntervalIsReadAgain) {
  SharedScreen screen(nullptr, capture_, 0ms);
  SharedScreen::FramePtr a, b;
  EXPECT_TRUE(screen.Read(first_, a_, a));
  EXPECT_TRUE(screen.Read(second_, b_, b));
  EXPECT_EQ(display_.refreshes(), 2);
  EXPECT_EQ(a, b) << "an unchanged screen is the same frame";
}

// The screen's buffers are reused from read to read: one a viewer still holds (it may be
// encoding it) must keep its pixels while others read change after change.
TEST_F(SharedScreenTest, AFrameAViewerHoldsKeepsItsPixelsWhileTheScreenMovesOn) {
  SharedScreen screen(nullptr, capture_, 0ms);
  SharedScreen::FramePtr held;
  ASSERT_TRUE(screen.Read(first_, a_, held));
  for (int seed = 1; seed <= 6; ++seed) {
    display_.Paint(TestScreen(24, 16, seed));
    SharedScreen::FramePtr frame;
    EXPECT_TRUE(screen.Read(second_, b_, frame));
    EXPECT_TRUE(Shows(frame, TestScreen(24, 16, seed)));
    EXPECT_NE(frame, held);
  }
  EXPECT_TRUE(Shows(held, TestScreen(24, 16, 0)));
}

// Rows padded in display memory are compared row by row; a change below the first rows
// must still give a whole frame when it is read into a buffer that held an older one.
class PaddedSharedScreenTest : public SharedScreenTest {
 protected:
  PaddedSharedScreenTest() : SharedScreenTest(250, 10, 12) {}
};

TEST_F(PaddedSharedScreenTest, AChangeInTheLastRowGivesAWholeFrame) {
  SharedScreen screen(nullptr, capture_, 0ms);
  auto pixels = TestScreen(250, 10, 3);
  for (int change = 0; change < 4; ++change) {
    pixels[250 * 10 - 1] ^= static_cast<std::uint16_t>(1 << change);
    display_.Paint(pixels);
    SharedScreen::FramePtr frame;
    EXPECT_TRUE(screen.Read(first_, a_, frame));
    EXPECT_TRUE(Shows(frame, pixels)) << "change " << change;
  }
}

TEST_F(SharedScreenTest, AFailedReadHandsEveryViewerTheLastFrameAgainAsChanged) {
  SharedScreen screen(nullptr, capture_, 1h);
  SharedScreen::FramePtr a, b;
  ASSERT_TRUE(screen.Read(first_, a_, a));
  ASSERT_TRUE(screen.Read(second_, b_, b));
  display_.SetRefreshResult(EscapeResult::kEscapeFailed);
  display_.Paint(TestScreen(24, 16, 2));
  EXPECT_TRUE(screen.Read(first_, a_, a));
  EXPECT_TRUE(screen.Read(second_, b_, b));
  EXPECT_TRUE(Shows(a, TestScreen(24, 16, 0)));
  EXPECT_EQ(a, b);
}

TEST_F(SharedScreenTest, NoFrameYetMeansNothingToSend) {
  display_.SetRefreshResult(EscapeResult::kEscapeFailed);
  SharedScreen screen(nullptr, capture_, 1h);
  SharedScreen::FramePtr a;
  EXPECT_FALSE(screen.Read(first_, a_, a));
  EXPECT_EQ(a, nullptr);
}

// A watch that answers as the test says.
class ScriptedWatch : public platform::ScreenChangeWatch {
 public:
  explicit ScriptedWatch(const bool& answer) : answer_(answer) {}
  bool MayHaveChanged() override { return answer_; }

 private:
  const bool& answer_;
};

// The screen's one watch stands for all its viewers: nothing drawn, no read; a change whose
// read failed is read again whatever the watch says.
TEST_F(SharedScreenTest, TheWatchSparesReadsForEveryViewer) {
  bool mayHaveChanged = true;
  SharedScreen screen(std::make_unique<ScriptedWatch>(mayHaveChanged), capture_, 0ms);
  SharedScreen::FramePtr a, b;
  ASSERT_TRUE(screen.Read(first_, a_, a));
  mayHaveChanged = false;
  display_.Paint(TestScreen(24, 16, 1));
  EXPECT_TRUE(screen.Read(second_, b_, b));  // new to b, though not read again
  EXPECT_FALSE(screen.Read(first_, a_, a));
  EXPECT_EQ(display_.refreshes(), 1);

  mayHaveChanged = true;
  display_.SetRefreshResult(EscapeResult::kEscapeFailed);
  EXPECT_TRUE(screen.Read(first_, a_, a));
  display_.SetRefreshResult(EscapeResult::kOk);
  mayHaveChanged = false;
  EXPECT_TRUE(screen.Read(first_, a_, a));
  EXPECT_TRUE(Shows(a, TestScreen(24, 16, 1)));
}

}  // namespace
}  // namespace lanternix
