#pragma once
// The raw-framebuffer escape answered from a Linux framebuffer device (/dev/fbN): display
// memory is mapped read-only and described from the device's current mode.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/gdi/bgr_converter.h"
#include "platform/raw_frame_buffer_driver.h"

namespace lanternix::platform {

class FbdevDisplay : public RawFrameBufferDriver {
 public:
  // The parts of a framebuffer mode that decide how display memory is read, taken from
  // the device's variable and fixed screen information.
  struct Mode {
    std::uint32_t xres = 0;
    std::uint32_t yres = 0;
    std::uint32_t xoffset = 0;  // panning: first visible column
    std::uint32_t yoffset = 0;  // panning: first visible row
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t redOffset = 0;
    std::uint32_t redLength = 0;
    std::uint32_t greenOffset = 0;
    std::uint32_t greenLength = 0;
    std::uint32_t blueOffset = 0;
    std::uint32_t blueLength = 0;
    std::uint32_t lineLength = 0;  // bytes from one row of display memory to the next
    // Packed pixels whose colour channels are the bitfields above (not planar, not
    // grayscale, not a FOURCC layout).
    bool rgbPixels = true;
  };

  // Null when the device cannot be opened, described or mapped.
  static std::unique_ptr<FbdevDisplay> Open(const std::string& path = "/dev/fb0");

  // The escape's answer for a mode whose display memory is mapped at mapping. wFormat is
  // kFormat565 only for 16-bpp RGB565 whose visible area, cyPixels rows of cyStride bytes
  // from pFramePointer, lies inside the mapping; any other mode gets a format the raw
  // source refuses, and pFramePointer is null whenever that area would leave the mapping.
  static RawFrameBufferInfo DescribeMode(const Mode& mode, std::uint8_t* mapping,
                                         std::size_t mappingLength);

  // The visible screen of any depth, as the host GDI reads it.
  struct Screen {
    const std::uint8_t* first = nullptr;  // the first visible pixel
    int width = 0;
    int height = 0;
    std::size_t rowBytes = 0;  // from one row to the next
    PixelLayout layout;
  };

  // The visible screen of a mode whose display memory is mapped at mapping; nothing when
  // its pixels are not true-colour RGB or the visible area would leave the mapping.
  static std::optional<Screen> ScreenOf(const Mode& mode, std::uint8_t* mapping,
                                        std::size_t mappingLength);

  ~FbdevDisplay() override;
  FbdevDisplay(const FbdevDisplay&) = delete;
  FbdevDisplay& operator=(const FbdevDisplay&) = delete;

  // Reads the current mode, so a panned or changed display is described as it is now;
  // kEscapeFailed when the device no longer answers.
  EscapeResult Describe(RawFrameBufferInfo& info) override;
  // kEscapeFailed when the device no longer reports its mode.
  EscapeResult Refresh() override;

  // The visible screen in the device's current mode.
  std::optional<Screen> CurrentScreen();

  const std::string& Path() const { return path_; }

 private:
  FbdevDisplay(std::string path, int fd, std::uint8_t* mapping, std::size_t mappingLength,
               std::size_t memoryOffset);

  std::string path_;
  int fd_;
  std::uint8_t* mapping_;
  std::size_t mappingLength_;
  std::size_t memoryOffset_;  // where display memory begins within the mapping
};

}  // namespace lanternix::platform
