#pragma once
// The root window of an X display of any true-colour depth for the host GDI, over a
// connection of its own: read through a shared memory image made once at the start, or with
// XGetImage where the display refuses shared memory (a remote display).
#include <memory>
#include <optional>
#include <string>

#include "platform/gdi/bgr_converter.h"
#include "platform/gdi/screen_capture.h"
#include "platform/x11/x_library.h"
#include "platform/x11/x_shm_image.h"

namespace lanternix::platform {

class XConnection;

class XScreenCapture : public ScreenCapture {
 public:
  // Null when the display does not open or its pixels are not true colour.
  static std::unique_ptr<XScreenCapture> Open(std::shared_ptr<const XLibrary> library,
                                              const std::string& displayName);

  bool Size(int& width, int& height) override;
  bool CopyBgr(int x, int y, int width, int height, std::uint8_t* target,
               std::ptrdiff_t rowStride) override;

  // Whether the screen is read through shared memory.
  bool SharesMemory() const { return shared_ != nullptr; }

 private:
  explicit XScreenCapture(std::shared_ptr<XConnection> connection)
      : connection_(std::move(connection)) {}
  // The layout of an image's pixels; nothing when they cannot be read.
  static std::optional<BgrConverter> ConverterFor(const XImage& image);
  // Converts the rectangle (x, y, width, height) of image; false when it is not all there.
  static bool ConvertRect(const XImage& image, const BgrConverter& converter, int x, int y,
                          int width, int height, std::uint8_t* target,
                          std::ptrdiff_t rowStride);
  bool CopyBgrOverSocket(int x, int y, int width, int height, std::uint8_t* target,
                         std::ptrdiff_t rowStride);

  std::shared_ptr<XConnection> connection_;
  std::unique_ptr<XShmImage> shared_;
  std::optional<BgrConverter> sharedConverter_;
};

}  // namespace lanternix::platform
