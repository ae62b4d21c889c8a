#pragma once
// A top-level window of the program's class "Lanternix" that is never shown: a later start
// finds the running program by it, and it receives the program's own window messages.
#include <functional>
#include <optional>

#include "platform/win32/windows_api.h"

namespace lanternix::platform {

class HiddenWindow {
 public:
  // A message's result, or nullopt for the default handling.
  using Handler = std::function<std::optional<LRESULT>(UINT message, WPARAM, LPARAM)>;

  // Created on the calling thread, which receives its messages; Handle() is null when it
  // cannot be created.
  HiddenWindow(HINSTANCE instance, const wchar_t* title, Handler handler);
  // On the thread that created it.
  ~HiddenWindow();
  HiddenWindow(const HiddenWindow&) = delete;
  HiddenWindow& operator=(const HiddenWindow&) = delete;

  HWND Handle() const { return window_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  Handler handler_;
  HWND window_ = nullptr;
};

// The class of the program's windows, and the title of the one a later start asks.
inline constexpr wchar_t kProgramWindowName[] = L"Lanternix";

}  // namespace lanternix::platform
