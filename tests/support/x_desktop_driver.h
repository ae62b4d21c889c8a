#pragma once
// Drives other programs' windows on a test's X display as a person would: finds them by their
// names with xdotool, and types and clicks through xdotool's XTEST input. It also reads the
// window tree, for menus whose entries carry no names of their own.
#include <optional>
#include <string>
#include <vector>

namespace lanternix::testing {

struct WindowBox {
  unsigned long id = 0;
  int x = 0, y = 0;  // on the screen
  int width = 0, height = 0;
};

class XDesktopDriver {
 public:
  // The display's name, e.g. ":120"; the last tool's output goes to logPath.
  XDesktopDriver(std::string display, std::string logPath);

  // The first shown window whose name matches the regular expression, once there is one.
  std::optional<WindowBox> WaitForWindow(const std::string& name, int timeoutMs = 30000);
  // Whether a shown window's name matches now.
  bool Shown(const std::string& name);
  // The shown windows inside a window that have no children of their own (a menu's entries),
  // in reading order down each column, columns from left to right.
  std::vector<WindowBox> Leaves(unsigned long window);

  // Moves the pointer to (x, y) on the screen and clicks the left button count times.
  bool Click(int x, int y, int count = 1);
  bool MovePointer(int x, int y);
  // Key names as xdotool takes them ("F8", "ctrl+r", "Down").
  bool Key(const std::vector<std::string>& keys);
  bool Type(const std::string& text);

 private:
  bool Run(std::vector<std::string> args);

  std::string display_;
  std::string log_;
};

}  // namespace lanternix::testing
