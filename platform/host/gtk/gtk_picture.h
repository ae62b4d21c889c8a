#pragma once
// The program's pictures (PNG bytes) as GDK pixbufs.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>
#include <span>

namespace lanternix::platform {

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, GObjectUnref>;

// Null when the bytes are not a whole PNG picture.
PixbufPtr LoadPicture(std::span<const std::uint8_t> png);

}  // namespace lanternix::platform
