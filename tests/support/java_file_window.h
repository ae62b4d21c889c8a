#pragma once
// Where things are in ssvnc's Java file-transfer window (ultraftp.jar): a local pane on the
// left, the device's on the right, buttons between. The window cannot be resized and lays its
// buttons out at fixed places, so they are found from its corner, and list rows from the top
// of their list; the rows' order follows from the folder listed.
#include <string>
#include <utility>

#include "support/x_desktop_driver.h"

namespace lanternix::testing {

struct JavaWindow {
  WindowBox box;
  static constexpr int kPaneWidth = 325;
  static constexpr int kListTop = 40;  // below the drive bar and the location line
  static constexpr int kRowHeight = 17;
  static constexpr int kVisibleRows = 22;

  // Points on the screen, each in the middle of its control.
  std::pair<int, int> LocalRow(int row) const;
  std::pair<int, int> RemoteRow(int row) const;
  std::pair<int, int> Send() const { return Button(30); }
  std::pair<int, int> Receive() const { return Button(60); }
  std::pair<int, int> Delete() const { return Button(110); }
  std::pair<int, int> NewFolder() const { return Button(140); }

 private:
  // A button of the middle column, by its top edge there.
  std::pair<int, int> Button(int top) const;
};

// Where a name stands in the window's list of a folder: the folders, then the files, each
// group in case-blind order, below a "[..]" row in the local pane; -1 when it is not there.
int JavaRow(const std::string& folder, const std::string& name, bool parentRow);

}  // namespace lanternix::testing
