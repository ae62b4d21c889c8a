#include "platform/win32/win32_raw_frame_buffer.h"

#include "platform/win32/windows_api.h"

#include <cstddef>

namespace lanternix::platform {

namespace {

constexpr int kGetRawFrameBuffer = 0x00020001;

// The driver fills the record in the C layout of its own build: two 16-bit words, the
// pointer on its natural boundary, four 32-bit values (24 bytes with 32-bit pointers).
static_assert(offsetof(RawFrameBufferInfo, wBPP) == 2);
static_assert(offsetof(RawFrameBufferInfo, pFramePointer) == alignof(void*));
static_assert(offsetof(RawFrameBufferInfo, cxStride) == alignof(void*) + sizeof(void*));
static_assert(sizeof(RawFrameBufferInfo) == alignof(void*) + sizeof(void*) + 16);

// Gets the screen's context, issues the escape into info and releases the context.
EscapeResult Escape(RawFrameBufferInfo& info) {
  HDC screen = ::GetDC(nullptr);
  if (screen == nullptr) return EscapeResult::kNoDisplayContext;
  // Zero means the driver does not know the escape, a negative value that it failed.
  const int result = ::ExtEscape(screen, kGetRawFrameBuffer, 0, nullptr,
                                 static_cast<int>(sizeof info), reinterpret_cast<LPSTR>(&info));
  ::ReleaseDC(nullptr, screen);
  return result > 0 ? EscapeResult::kOk : EscapeResult::kEscapeFailed;
}

}  // namespace

EscapeResult Win32RawFrameBuffer::Describe(RawFrameBufferInfo& info) {
  RawFrameBufferInfo answer;
  const EscapeResult result = Escape(answer);
  if (result == EscapeResult::kOk) info = answer;
  return result;
}

EscapeResult Win32RawFrameBuffer::Refresh() {
  RawFrameBufferInfo ignored;
  return Escape(ignored);
}

}  // namespace lanternix::platform
