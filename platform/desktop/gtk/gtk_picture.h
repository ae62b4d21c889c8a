#pragma once
// The program's pictures (PNG bytes) as GDK pixbufs.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace lanternix::platform {

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, GObjectUnref>;

// Null when the bytes are not a whole PNG picture.
PixbufPtr LoadPicture(std::span<const std::uint8_t> png);
// The main size of a picture that comes in several (the first); null when there is none.
PixbufPtr LoadPicture(const std::vector<std::span<const std::uint8_t>>& sizes);

}  // namespace lanternix::platform
