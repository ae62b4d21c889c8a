/*
 * Reads rectangles of an X display's root window and hands them over as BGR rows. Open opens its
 * own connection, refuses colour-mapped visuals and tries to set up a shared memory image with a
 * converter built from that image's layout. Each CopyBgr first fetches the whole root window into
 * the shared image and converts the asked rectangle out of it. When there is no shared image or
 * its fetch fails, it asks the server over the socket for just that rectangle, with a converter
 * built from each returned image.
 */
#include "platform/x11/x_screen_capture.h"

#include "platform/x11/x_connection.h"

namespace lanternix::platform {

std::unique_ptr<XScreenCapture> XScreenCapture::Open(std::shared_ptr<const XLibrary> library,
                                                     const std::string& displayName) {
  std::shared_ptr<XConnection> connection = XConnection::Open(std::move(library), displayName);
  if (!connection) return nullptr;
  const XLibrary& x = connection->Library();
  Display* display = connection->Get();
  const Visual* visual = x.defaultVisual(display, x.defaultScreen(display));
  // Colour-mapped pixels would need the colour map; their masks mean nothing.
  if (visual == nullptr || (visual->c_class != TrueColor && visual->c_class != DirectColor)) {
    return nullptr;
  }
  std::unique_ptr<XScreenCapture> capture(new XScreenCapture(connection));
  // Shared memory is optional: a null image leaves the capture reading over the socket.
  capture->shared_ = XShmImage::Create(connection);
  if (capture->shared_) {
    capture->sharedConverter_ = ConverterFor(capture->shared_->Image());
    // An image whose layout has no converter is dropped, so CopyBgr never meets a shared image
    // without the converter it dereferences.
    if (!capture->sharedConverter_) capture->shared_.reset();
  }
  return capture;
}

bool XScreenCapture::Size(int& width, int& height) {
  unsigned rootWidth = 0;
  unsigned rootHeight = 0;
  unsigned depth = 0;
  if (!connection_->RootGeometry(rootWidth, rootHeight, depth)) return false;
  width = static_cast<int>(rootWidth);
  height = static_cast<int>(rootHeight);
  return true;
}

std::optional<BgrConverter> XScreenCapture::ConverterFor(const XImage& image) {
  return BgrConverter::For(PixelLayout{image.bits_per_pixel, image.byte_order == MSBFirst,
                                       static_cast<std::uint32_t>(image.red_mask),
                                       static_cast<std::uint32_t>(image.green_mask),
                                       static_cast<std::uint32_t>(image.blue_mask)});
}

bool XScreenCapture::ConvertRect(const XImage& image, const BgrConverter& converter, int x,
                                 int y, int width, int height, std::uint8_t* target,
                                 std::ptrdiff_t rowStride) {
  // Only the right and bottom edges are checked here; CopyBgr has already refused negative origins
  // and empty sizes.
  if (x + width > image.width || y + height > image.height) return false;
  const auto* data = reinterpret_cast<const std::uint8_t*>(image.data);
  // Offsets are in whole bytes per pixel: for a 32-bit image and x = 10 the rectangle starts 40
  // bytes into each row.
  const std::ptrdiff_t pixelOffset = std::ptrdiff_t{x} * (image.bits_per_pixel / 8);
  for (int row = 0; row < height; ++row) {
    // Image rows are bytes_per_line apart, which may include padding past the last pixel, while
    // target rows advance by the caller's rowStride.
    converter.ConvertRow(data + std::ptrdiff_t{image.bytes_per_line} * (y + row) + pixelOffset,
                         width, target + rowStride * row);
  }
  return true;
}

bool XScreenCapture::CopyBgr(int x, int y, int width, int height, std::uint8_t* target,
                             std::ptrdiff_t rowStride) {
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || connection_->Broken()) return false;
  // A shared image that no longer fits the root window fails to fetch; the socket still
  // reads what is there.
  if (shared_ && shared_->Fetch()) {
    return ConvertRect(shared_->Image(), *sharedConverter_, x, y, width, height, target,
                       rowStride);
  }
  // Reached without a shared image or when its fetch fails; each such call asks the server again.
  return CopyBgrOverSocket(x, y, width, height, target, rowStride);
}

bool XScreenCapture::CopyBgrOverSocket(int x, int y, int width, int height,
                                       std::uint8_t* target, std::ptrdiff_t rowStride) {
  const XLibrary& lib = connection_->Library();
  // A rectangle that leaves the root window fails here with BadMatch.
  XImage* image = lib.getImage(connection_->Get(), connection_->Root(), x, y,
                               static_cast<unsigned>(width), static_cast<unsigned>(height),
                               AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  // The layout is read from each returned image rather than taken from the shared one.
  const std::optional<BgrConverter> converter = ConverterFor(*image);
  const bool copied =
      converter && ConvertRect(*image, *converter, 0, 0, width, height, target, rowStride);
  // The image is destroyed whether or not the conversion succeeded.
  XDestroyImage(image);
  return copied;
}

}  // namespace lanternix::platform
