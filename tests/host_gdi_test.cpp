// The host GDI: pixel layouts turned into 24-bit blue-green-red, the DIB sections it makes,
// BitBlt's clipping, and the GDI source over the virtual device.
#include "platform/gdi/host_gdi.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "capture/dev_cpy_frame_buffer.h"
#include "capture/raw_frame_buffer.h"
#include "platform/gdi/bgr_converter.h"
#include "platform/gdi/dib_section.h"
#include "platform/virtual/virtual_device.h"
#include "platform/virtual/virtual_screen_capture.h"
#include "support/trace_file.h"

namespace lanternix::platform {
namespace {

using Bgr = std::array<std::uint8_t, 3>;

// Returns an all-zero blue-green-red pixel when BgrConverter::For refuses the layout, so a refused
// layout reads as black; the tests that must tell the two apart assert For first.
Bgr Convert(const PixelLayout& layout, const std::vector<std::uint8_t>& pixel) {
  const auto converter = BgrConverter::For(layout);
  Bgr bgr{};
  // One pixel in, three bytes out in blue, green, red order; for example RGB565 bytes {0x00, 0xF8}
  // give {0, 0, 255}.
  if (converter) converter->ConvertRow(pixel.data(), 1, bgr.data());
  return bgr;
}

// Each channel is scaled to eight bits: in "RGB565 one step", 0x0821 holds 1 in each channel,
// giving 5-bit 1 -> 8 and 6-bit 1 -> 4; in "10 bits a channel", red 0x200 keeps its top eight
// bits, 0x80.
TEST(BgrConverter, ReadsEachLayoutsChannels) {
  struct Case {
    const char* name;
    PixelLayout layout;
    // Little-endian unless the layout's big-endian flag is set, as the paired cases show.
    std::vector<std::uint8_t> pixel;  // as stored in memory
    Bgr expected;
  } cases[] = {
      {"RGB565", {16, false, 0xF800, 0x07E0, 0x001F}, {0x00, 0xF8}, {0, 0, 255}},
      {"RGB565 green", {16, false, 0xF800, 0x07E0, 0x001F}, {0xE0, 0x07}, {0, 255, 0}},
      {"RGB565 blue", {16, false, 0xF800, 0x07E0, 0x001F}, {0x1F, 0x00}, {255, 0, 0}},
      {"RGB565 one step", {16, false, 0xF800, 0x07E0, 0x001F}, {0x21, 0x08}, {8, 4, 8}},
      {"RGB565 big-endian", {16, true, 0xF800, 0x07E0, 0x001F}, {0xF8, 0x00}, {0, 0, 255}},
      {"RGB555", {16, false, 0x7C00, 0x03E0, 0x001F}, {0x00, 0x7C}, {0, 0, 255}},
      {"XRGB8888", {32, false, 0xFF0000, 0xFF00, 0xFF}, {0x33, 0x66, 0x99, 0x00}, {0x33, 0x66, 0x99}},
      {"XBGR8888", {32, false, 0xFF, 0xFF00, 0xFF0000}, {0x11, 0x22, 0x33, 0x00}, {0x33, 0x22, 0x11}},
      {"XRGB8888 big-endian", {32, true, 0xFF0000, 0xFF00, 0xFF}, {0x00, 0x99, 0x66, 0x33},
       {0x33, 0x66, 0x99}},
      {"RGB888", {24, false, 0xFF0000, 0xFF00, 0xFF}, {0x01, 0x02, 0x03}, {0x01, 0x02, 0x03}},
      {"10 bits a channel", {32, false, 0x3FF00000, 0xFFC00, 0x3FF}, {0xFF, 0x03, 0x00, 0x20},
       {0xFF, 0x00, 0x80}},
      {"RGB332", {8, false, 0xE0, 0x1C, 0x03}, {0xE3}, {255, 0, 255}},
  };
  // The trace names the failing case, and asserting For first keeps a refused layout from passing
  // as a black pixel.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(BgrConverter::For(c.layout));
    EXPECT_EQ(Convert(c.layout, c.pixel), c.expected);
  }
}

// Each layout is refused for one reason: a width that is not whole bytes, a missing channel, a
// mask in two runs, or a mask wider than the pixel.
TEST(BgrConverter, RefusesLayoutsItCannotRead) {
  const PixelLayout layouts[] = {
      {12, false, 0xF00, 0x0F0, 0x00F},      // no whole bytes
      {16, false, 0, 0x07E0, 0x001F},        // no red
      {16, false, 0xF00F, 0x07E0, 0x001F},   // red in two runs
      {16, false, 0xFF0000, 0xFF00, 0xFF},   // red beyond the pixel
  };
  for (const PixelLayout& layout : layouts) EXPECT_FALSE(BgrConverter::For(layout));
}

// Every 5- and 6-bit value survives the way through eight bits and back.
TEST(BgrConverter, Rgb565ComesBackWhole) {
  // Builds all 65536 pixels in little-endian order and checks that cutting each 8-bit channel back
  // to 5, 6 and 5 bits gives the pixel again; for example 0x0821 -> {8, 4, 8} -> (8 & 0xF8) << 8 |
  // (4 & 0xFC) << 3 | 8 >> 3 = 0x0821.
  const auto converter = BgrConverter::For({16, false, 0xF800, 0x07E0, 0x001F});
  ASSERT_TRUE(converter);
  std::vector<std::uint8_t> row;
  for (unsigned p = 0; p < 0x10000; ++p) {
    row.push_back(static_cast<std::uint8_t>(p));
    row.push_back(static_cast<std::uint8_t>(p >> 8));
  }
  std::vector<std::uint8_t> bgr(0x10000 * 3);
  converter->ConvertRow(row.data(), 0x10000, bgr.data());
  for (unsigned p = 0; p < 0x10000; ++p) {
    const std::uint8_t* c = &bgr[p * 3];
    ASSERT_EQ((c[2] & 0xF8u) << 8 | (c[1] & 0xFCu) << 3 | c[0] >> 3, p);
  }
}

// A 40-byte info header, one plane, 24 bits; the other fields keep the struct's defaults. A
// positive height is a bottom-up DIB, a negative one top-down.
BitmapInfoHeader Header24(std::int32_t width, std::int32_t height) {
  BitmapInfoHeader header;
  header.biSize = 40;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  return header;
}

TEST(DibSection, MakesOnlyUncompressed24BitBitmapsItCanHold) {
  struct Case {
    const char* name;
    BitmapInfoHeader header;
  } refused[] = {
      {"32 bits", [] { auto h = Header24(8, 8); h.biBitCount = 32; return h; }()},
      {"compressed", [] { auto h = Header24(8, 8); h.biCompression = 3; return h; }()},
      {"two planes", [] { auto h = Header24(8, 8); h.biPlanes = 2; return h; }()},
      {"short header", [] { auto h = Header24(8, 8); h.biSize = 12; return h; }()},
      {"no width", Header24(0, 8)},
      {"no height", Header24(8, 0)},
      {"negative width", Header24(-8, 8)},
      {"too wide", Header24(40000, 1)},
      {"too tall", Header24(1, -40000)},
  };
  // None of these headers may yield a section: a bit count other than 24, a compressed bitmap,
  // more than one plane, a short header, a width or height that is zero or negative, or a size too
  // large to hold.
  for (const Case& c : refused) EXPECT_FALSE(DibSection::Create(c.header)) << c.name;

  auto bottomUp = DibSection::Create(Header24(250, 3));
  ASSERT_TRUE(bottomUp);
  // 250 pixels at three bytes are 750 bytes, padded to a multiple of four: 752. Bottom-up, the top
  // row of three is the last in memory, at 752 * 2, and going down the screen steps back 752.
  EXPECT_EQ(bottomUp->TopDownRow(0), bottomUp->Bits() + 752 * 2);
  EXPECT_EQ(bottomUp->TopDownStride(), -752);
  auto topDown = DibSection::Create(Header24(250, -3));
  ASSERT_TRUE(topDown);
  // A top-down section reports its height as positive.
  EXPECT_EQ(topDown->Height(), 3);
  EXPECT_EQ(topDown->TopDownRow(1), topDown->Bits() + 752);
  EXPECT_EQ(topDown->TopDownStride(), 752);
}

class VirtualGdiTest : public ::testing::Test {
 protected:
  // The device takes a callable for the time; this one always returns 10:00 on day 1, all other
  // fields zero.
  VirtualDevice device_{[] {
    std::tm time{};
    time.tm_hour = 10;
    time.tm_mday = 1;
    return time;
  }};
  // device_ is declared before gdi_, so it is built first; the factory reads it through this each
  // time a capture is made.
  HostGdi gdi_{[this] { return std::make_unique<VirtualScreenCapture>(device_); }};
};

// The virtual device's pixels are RGB565 already, so the GDI source must give exactly what
// the raw source reads from display memory, also once input has been drawn.
TEST_F(VirtualGdiTest, TheGdiSourceShowsWhatTheRawSourceShows) {
  testing::TraceFile trace;
  capture::RawFrameBuffer raw(device_, trace.Log());
  capture::DevCpyFrameBuffer devCpy(gdi_, trace.Log());
  ASSERT_TRUE(raw.Init(nullptr));
  ASSERT_TRUE(devCpy.Init(nullptr));
  ASSERT_EQ(devCpy.width, VirtualDevice::kWidth);
  ASSERT_EQ(devCpy.height, VirtualDevice::kHeight);
  // Two bytes a pixel: 240 * 320 * 2 = 153600 bytes.
  const std::size_t size = VirtualDevice::kWidth * VirtualDevice::kHeight * 2;

  // Step 0 compares the first frames; step 1 compares them after a character and a pointer press
  // have been drawn.
  for (int step = 0; step < 2; ++step) {
    const std::uint8_t* gdiFrame = nullptr;
    ASSERT_TRUE(devCpy.GetFrame(gdiFrame));
    const std::uint8_t* rawFrame = nullptr;
    raw.GetFrame(rawFrame);
    EXPECT_EQ(std::memcmp(gdiFrame, rawFrame, size), 0) << "step " << step;
    // Drawn by the next frame, whichever source asks first.
    device_.AppendChar(U'x');
    device_.PointerAt(100, 200, true);
  }
}

TEST_F(VirtualGdiTest, BitBltCopiesOnlyWhatLiesOnBothTheBitmapAndTheScreen) {
  std::unique_ptr<DeviceContext> screen = gdi_.GetDC();
  std::unique_ptr<DeviceContext> memory = gdi_.CreateCompatibleDC();
  ASSERT_TRUE(screen && memory);
  GdiRect box;
  ASSERT_TRUE(screen->GetClipBox(box));
  EXPECT_EQ(box.right, 240);
  EXPECT_EQ(box.bottom, 320);

  BitmapInfo info;
  info.bmiHeader = Header24(20, 10);
  std::uint8_t* bits = nullptr;
  std::unique_ptr<GdiBitmap> bitmap = memory->CreateDIBSection(info, bits);
  ASSERT_TRUE(bitmap && bits);
  // A memory DC refuses to blit until a bitmap is selected into it.
  EXPECT_FALSE(memory->BitBlt(0, 0, 20, 10, *screen, 0, 0, kSrcCopy)) << "nothing selected";
  ASSERT_TRUE(memory->SelectObject(*bitmap));
  // The screen DC takes no bitmap.
  EXPECT_FALSE(screen->SelectObject(*bitmap));
  EXPECT_FALSE(memory->BitBlt(0, 0, 20, 10, *screen, 0, 0, 0x00EE0086)) << "not SRCCOPY";
  EXPECT_FALSE(memory->BitBlt(0, 0, 20, 10, *memory, 0, 0, kSrcCopy)) << "not the screen";
  // Source x 230 plus width 20 reaches 250, past the screen's 240; unlike the destination, this is
  // refused rather than clipped.
  EXPECT_FALSE(memory->BitBlt(0, 0, 20, 10, *screen, 230, 0, kSrcCopy)) << "off the screen";

  // The screen's top-left corner (the title bar) lands at (5, 3) of the bitmap; the rest of
  // the bitmap stays as it was.
  const std::size_t rowBytes = 60;
  // 20 pixels * 3 = 60 bytes, already a multiple of four. 0x5A marks bytes the blit must leave
  // alone.
  std::memset(bits, 0x5A, rowBytes * 10);
  // 40 x 40 at (5, 3) on a 20 x 10 bitmap is clipped to 15 x 7.
  ASSERT_TRUE(memory->BitBlt(5, 3, 40, 40, *screen, 0, 0, kSrcCopy));
  auto pixel = [&](int x, int y) {
    const std::uint8_t* p = bits + rowBytes * (9 - y) + x * 3;  // bottom row first
    return Bgr{p[0], p[1], p[2]};
  };
  const Bgr untouched{0x5A, 0x5A, 0x5A};
  const Bgr titleBar = pixel(5, 3);
  EXPECT_NE(titleBar, untouched);
  // (6, 4) comes from screen (1, 1), still in the title bar.
  EXPECT_EQ(pixel(6, 4), titleBar);
  EXPECT_EQ(pixel(4, 3), untouched);
  EXPECT_EQ(pixel(5, 2), untouched);

  // Left of and above the bitmap: both corners move by what is cut off, so screen (3, 2)
  // goes to (0, 0), and only the two pixels inside are written.
  ASSERT_TRUE(memory->BitBlt(-3, -2, 5, 3, *screen, 0, 0, kSrcCopy));
  // Cut-off sizes: 3 columns and 2 rows leave 2 x 1, written from screen (3, 2) and (4, 2).
  EXPECT_EQ(pixel(0, 0), titleBar);
  EXPECT_EQ(pixel(1, 0), titleBar);
  EXPECT_EQ(pixel(2, 0), untouched);
  EXPECT_EQ(pixel(0, 1), untouched);
}

}  // namespace
}  // namespace lanternix::platform
