#include "platform/desktop/gtk/gtk_picture.h"

namespace lanternix::platform {

PixbufPtr LoadPicture(std::span<const std::uint8_t> png) {
  if (png.empty()) return nullptr;
  // Only PNG: bytes of any other format are a broken resource, not a picture to guess at.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  // A failed write closes the loader itself; closing it again would be an error.
  const bool loaded = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* picture = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (picture != nullptr) g_object_ref(picture);
  g_object_unref(loader);
  return PixbufPtr(picture);
}

PixbufPtr LoadPicture(const std::vector<std::span<const std::uint8_t>>& sizes) {
  return sizes.empty() ? nullptr : LoadPicture(sizes.front());
}

}  // namespace lanternix::platform
