// A Windows program for tests: one focused window over the whole screen that appends what it
// receives to the file named by its argument, a line each, flushed at once:
//   ready WIDTH HEIGHT        once it is shown and has the focus
//   keydown VK / keyup VK     WM_(SYS)KEYDOWN / WM_(SYS)KEYUP, the virtual key in hex, with
//                             " extended" after it for a key away from the numeric keypad
//   char CODE                 WM_CHAR, the character code in hex
//   ldown X Y / lup X Y / rdown X Y / rup X Y    a button, at that pixel of the screen
// It paints the screen with PatternColour, so that a test can tell where every pixel
// it reads came from, and ends when the window is closed or after ten minutes.
#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace {

std::FILE* output = nullptr;

[[gnu::format(printf, 1, 2)]] void Record(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(output, format, arguments);
  va_end(arguments);
  std::fflush(output);
}

const char* Extended(LPARAM keyData) { return (keyData & (1 << 24)) != 0 ? " extended" : ""; }

// Red follows x, green y and blue both, in steps that a 16-bit screen keeps apart.
COLORREF PatternColour(int x, int y) {
  return RGB((x * 8) & 0xFF, (y * 4) & 0xFF, ((x + y) * 8) & 0xFF);
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC context = ::BeginPaint(window, &paint);
  RECT client;
  ::GetClientRect(window, &client);
  const int width = client.right, height = client.bottom;
  BITMAPINFO info{};
  info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(context, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    auto* pixels = static_cast<DWORD*>(bits);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const COLORREF colour = PatternColour(x, y);
        pixels[y * width + x] = GetRValue(colour) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
      }
    }
    ::SetDIBitsToDevice(context, 0, 0, width, height, 0, 0, 0, height, bits, &info,
                        DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
  }
  ::EndPaint(window, &paint);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  const int x = static_cast<short>(LOWORD(l)), y = static_cast<short>(HIWORD(l));
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      Record("keydown %02x%s\n", static_cast<unsigned>(w), Extended(l));
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      Record("keyup %02x%s\n", static_cast<unsigned>(w), Extended(l));
      return 0;
    case WM_CHAR:
      Record("char %02x\n", static_cast<unsigned>(w));
      return 0;
    case WM_LBUTTONDOWN:
      Record("ldown %d %d\n", x, y);
      return 0;
    case WM_LBUTTONUP:
      Record("lup %d %d\n", x, y);
      return 0;
    case WM_RBUTTONDOWN:
      Record("rdown %d %d\n", x, y);
      return 0;
    case WM_RBUTTONUP:
      Record("rup %d %d\n", x, y);
      return 0;
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_TIMER:
      ::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, w, l);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: input_window OUTPUT-FILE\n", stderr);
    return 2;
  }
  output = ::_wfopen(argv[1], L"ab");  // binary: lines end in \n alone
  if (output == nullptr) return 1;
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = L"LanternixInputWindow";
  if (::RegisterClassW(&windowClass) == 0) return 1;
  const int width = ::GetSystemMetrics(SM_CXSCREEN), height = ::GetSystemMetrics(SM_CYSCREEN);
  HWND window = ::CreateWindowExW(WS_EX_TOPMOST, windowClass.lpszClassName, L"input window",
                                  WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                                  instance, nullptr);
  if (window == nullptr) return 1;
  ::SetForegroundWindow(window);
  ::SetFocus(window);
  ::UpdateWindow(window);
  ::SetTimer(window, 1, 10 * 60 * 1000, nullptr);
  Record("ready %d %d\n", width, height);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  std::fclose(output);
  return 0;
}
