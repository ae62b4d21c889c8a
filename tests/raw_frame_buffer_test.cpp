/*
 * Tests capture::RawFrameBuffer against a FakeDisplay whose reports, pixels and escape results
 * each test sets. Init must refuse failed describes, formats 2 and 3, and geometry whose byte
 * sizes pass 32 bits. GetFrame always hands out the same packed buffer of two-byte pixels. It
 * returns true when the frame changed and, after a failed refresh, true again with the last good
 * frame. An optional ScreenChangeWatch lets it skip the read when nothing was drawn.
 */
#include "capture/raw_frame_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_display.h"
#include "platform/screen_changes.h"
#include "support/trace_file.h"

namespace lanternix {
namespace {

using platform::EscapeResult;
using testing::FakeDisplay;

// One trace file lives for the whole test, so each case takes the text's length before Init and
// checks only what that Init added.
class RawFrameBufferTest : public ::testing::Test {
 protected:
  testing::TraceFile trace_;
};

TEST_F(RawFrameBufferTest, InitRefusesWhatItCannotRead) {
  struct Case {
    EscapeResult result;
    std::uint16_t format;
    const char* trace;
  } cases[] = {
      {EscapeResult::kNoDisplayContext, 1, "#FB Framebuffer handle not opened!\n"},
      {EscapeResult::kEscapeFailed, 1, "#FB ExtEscape failed!\n"},
      {EscapeResult::kOk, 2, "#FB Framebuffer format not supported!\n"},
      {EscapeResult::kOk, 3, "#FB Framebuffer format not supported!\n"},
  };
  // Every refusal writes the Init line first, then one reason; formats 2 and 3 get the same
  // reason.
  for (const Case& c : cases) {
    FakeDisplay display(240, 320);
    display.SetDescribeResult(c.result);
    display.SetFormat(c.format);
    capture::RawFrameBuffer source(display, trace_.Log());
    const auto before = trace_.Text().size();
    EXPECT_FALSE(source.Init(nullptr));
    EXPECT_EQ(trace_.Text().substr(before),
              std::string("#FB -> Init Raw Framebuffer!\n") + c.trace);
  }
}

// Display memory must fit in 32 bits; rows must hold their pixels.
TEST_F(RawFrameBufferTest, InitRefusesGeometryWhoseSizesDoNotFit) {
  // Pixels take two bytes. "Last row that fits": kMax / 480 = 4473924 rows of 480 bytes make
  // 2147483520, within kMax; one row more makes 2147484000, past it.
  constexpr std::int32_t kMax = 0x7FFFFFFF;
  const struct {
    std::string name;
    std::int32_t width, height, stride;
    bool accepted;
  } cases[] = {
      {"row of 0x40000000 pixels", 0x40000000, 1, kMax, false},
      {"row of 0x40000000 pixels, small stride", 0x40000000, 1, 16, false},
      {"widest row", kMax, 1, kMax, false},
      {"frame past 32 bits", 240, 0x10000000, 480, false},
      {"memory past 32 bits", 240, 2, 0x40000000, false},
      {"last row that fits", 240, kMax / 480, 480, true},
      {"one row more", 240, kMax / 480 + 1, 480, false},
      {"largest row that fits", 0x3FFFFFFF, 1, 0x7FFFFFFE, true},
      {"stride short of the row", 240, 320, 479, false},
      {"negative stride", 240, 320, -480, false},
      {"no width", 0, 320, 480, false},
      {"negative width", -240, 320, 480, false},
      {"no height", 240, 0, 480, false},
      {"negative height", 240, -320, 480, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake holds 16 by 16 pixels but reports the case's geometry, and Init judges only what is
    // reported.
    FakeDisplay display(16, 16);
    display.SetReportedGeometry(c.width, c.height, c.stride);
    capture::RawFrameBuffer source(display, trace_.Log());
    const auto before = trace_.Text().size();
    EXPECT_EQ(source.Init(nullptr), c.accepted);
    EXPECT_EQ(trace_.Text().substr(before),
              std::string("#FB -> Init Raw Framebuffer!\n") +
                  (c.accepted ? "" : "#FB Framebuffer format not supported!\n"));
  }
}

// The first frame counts as changed, and every frame comes in the same buffer.
TEST_F(RawFrameBufferTest, ReportsChangesOfTheWholeFrameInOneBuffer) {
  FakeDisplay display(240, 320);
  capture::RawFrameBuffer source(display, trace_.Log());
  ASSERT_TRUE(source.Init(nullptr));
  EXPECT_EQ(source.width, 240);
  EXPECT_EQ(source.height, 320);

  auto screen = testing::TestScreen(240, 320, 0);
  const std::uint8_t* first = nullptr;
  EXPECT_TRUE(source.GetFrame(first));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::memcmp(first, screen.data(), screen.size() * 2), 0);

  const std::uint8_t* second = nullptr;
  EXPECT_FALSE(source.GetFrame(second));
  EXPECT_EQ(second, first);

  // Flipping one bit of the last pixel is enough to count as a change, so the compare reaches the
  // frame's final pixel.
  screen[240 * 320 - 1] ^= 1;
  display.Paint(screen);
  EXPECT_TRUE(source.GetFrame(second));
  EXPECT_EQ(second, first);
  EXPECT_EQ(std::memcmp(second, screen.data(), screen.size() * 2), 0);
}

// A failed refresh keeps the last good bytes and reports them as changed on every call.
TEST_F(RawFrameBufferTest, FailedRefreshHandsOutTheLastGoodFrameAsChanged) {
  FakeDisplay display(16, 16);
  capture::RawFrameBuffer source(display, trace_.Log());
  ASSERT_TRUE(source.Init(nullptr));
  const std::uint8_t* frame = nullptr;
  ASSERT_TRUE(source.GetFrame(frame));
  const std::vector<std::uint8_t> good(frame, frame + 16 * 16 * 2);

  display.SetRefreshResult(EscapeResult::kEscapeFailed);
  // The painted screen must not show, since its refresh fails.
  display.Paint(testing::TestScreen(16, 16, 5));
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(source.GetFrame(frame));
    EXPECT_EQ(std::vector<std::uint8_t>(frame, frame + good.size()), good);
  }
}

TEST_F(RawFrameBufferTest, NoFrameYetMeansNothingToSend) {
  FakeDisplay display(16, 16);
  display.SetRefreshResult(EscapeResult::kEscapeFailed);
  capture::RawFrameBuffer source(display, trace_.Log());
  ASSERT_TRUE(source.Init(nullptr));
  // Starts non-null so the test sees GetFrame clear the pointer when there is no frame yet.
  const std::uint8_t* frame = reinterpret_cast<const std::uint8_t*>(&display);
  EXPECT_FALSE(source.GetFrame(frame));
  EXPECT_EQ(frame, nullptr);
}

TEST_F(RawFrameBufferTest, PaddedRowsArePackedWithoutReadingPastTheDisplay) {
  // Rows of 500 bytes with 12 bytes of padding; the frame must come out packed, equal to the
  // unpadded screen.
  FakeDisplay display(250, 10, /*rowPadding=*/12);
  capture::RawFrameBuffer source(display, trace_.Log());
  ASSERT_TRUE(source.Init(nullptr));
  const auto screen = testing::TestScreen(250, 10, 3);
  display.Paint(screen);
  const std::uint8_t* frame = nullptr;
  ASSERT_TRUE(source.GetFrame(frame));
  EXPECT_EQ(std::memcmp(frame, screen.data(), screen.size() * 2), 0);
  EXPECT_FALSE(source.GetFrame(frame));
}

// A watch that answers as the test says, and counts how often it was asked.
class ScriptedWatch : public platform::ScreenChangeWatch {
 public:
  // Holds references so the test can change the answer between calls and read the count
  // afterwards.
  explicit ScriptedWatch(bool& answer, int& asked) : answer_(answer), asked_(asked) {}
  bool MayHaveChanged() override {
    ++asked_;
    return answer_;
  }

 private:
  bool& answer_;
  int& asked_;
};

// The source trusts the watch's "nothing drawn": no refresh, no compare, the last frame as
// unchanged. The first frame, and a change whose read failed, are read whatever it says.
TEST_F(RawFrameBufferTest, AWatchThatSeesNoDrawingSparesTheRead) {
  FakeDisplay display(16, 16);
  capture::RawFrameBuffer source(display, trace_.Log());
  ASSERT_TRUE(source.Init(nullptr));
  bool mayHaveChanged = false;
  int asked = 0;
  source.WatchChanges(std::make_unique<ScriptedWatch>(mayHaveChanged, asked));
  const auto frameIs = [](const std::uint8_t* frame, const std::vector<std::uint16_t>& screen) {
    return std::memcmp(frame, screen.data(), screen.size() * 2) == 0;
  };
  const std::uint8_t* frame = nullptr;
  EXPECT_TRUE(source.GetFrame(frame));
  EXPECT_TRUE(frameIs(frame, testing::TestScreen(16, 16, 0)));

  // Painted screens land at the next refresh: while none runs, the old frame stays.
  const auto second = testing::TestScreen(16, 16, 1);
  display.Paint(second);
  // The watch says nothing was drawn, so the painted screen is not read and the frame stays as it
  // was.
  EXPECT_FALSE(source.GetFrame(frame));
  EXPECT_TRUE(frameIs(frame, testing::TestScreen(16, 16, 0)));
  mayHaveChanged = true;
  EXPECT_TRUE(source.GetFrame(frame));
  EXPECT_TRUE(frameIs(frame, second));

  const auto third = testing::TestScreen(16, 16, 2);
  display.Paint(third);
  display.SetRefreshResult(EscapeResult::kEscapeFailed);
  // The watch allows a read but the refresh fails, so the last good frame comes back as changed.
  EXPECT_TRUE(source.GetFrame(frame));
  EXPECT_TRUE(frameIs(frame, second));
  display.SetRefreshResult(EscapeResult::kOk);
  // The last read failed, so this call reads even though the watch says nothing was drawn.
  mayHaveChanged = false;
  EXPECT_TRUE(source.GetFrame(frame));
  EXPECT_TRUE(frameIs(frame, third));
  EXPECT_FALSE(source.GetFrame(frame));
  // Six GetFrame calls and six questions: the watch is asked even on the first frame and after the
  // failed read.
  EXPECT_EQ(asked, 6);
}

}  // namespace
}  // namespace lanternix
