/*
 * Creates a never-shown window of the program's class and hands each of its messages to the
 * object's handler, falling back to default handling. The object's address travels in the creation
 * parameters and is stored in the window's user data on WM_NCCREATE. The destructor clears it
 * before destroying the window, so later messages never reach the object.
 */
#include "platform/win32/hidden_window.h"

#include "platform/win32/resource.h"

namespace lanternix::platform {

namespace {

// Registered once per process, whichever window comes first.
bool RegisterProgramClass(HINSTANCE instance, WNDPROC procedure) {
  // The static lambda runs once, so the class keeps the first caller's instance and procedure.
  // Every later call returns that first result, even a failure.
  static const bool registered = [&] {
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_PROGRAM));
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = kProgramWindowName;
    return RegisterClassW(&windowClass) != 0;
  }();
  return registered;
}

}  // namespace

HiddenWindow::HiddenWindow(HINSTANCE instance, const wchar_t* title, Handler handler)
    : handler_(std::move(handler)) {
  if (!RegisterProgramClass(instance, &HiddenWindow::Procedure)) return;
  // Set again by the first message (WM_NCCREATE), for the messages creation itself sends.
  window_ = CreateWindowExW(0, kProgramWindowName, title, 0, 0, 0, 0, 0, nullptr, nullptr,
                            instance, this);
}

HiddenWindow::~HiddenWindow() {
  if (window_ == nullptr) return;
  // With the user data cleared first, the messages DestroyWindow sends go to DefWindowProcW rather
  // than to this object.
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

LRESULT CALLBACK HiddenWindow::Procedure(HWND window, UINT message, WPARAM wParam,
                                         LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  // Messages sent before WM_NCCREATE find null here and get default handling.
  auto* self = reinterpret_cast<HiddenWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) {
    // WM_NCDESTROY is the window's last message. Forgetting the handle keeps the destructor from
    // destroying it a second time.
    if (message == WM_NCDESTROY) self->window_ = nullptr;
    if (const std::optional<LRESULT> result = self->handler_(message, wParam, lParam)) {
      return *result;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace lanternix::platform
