#pragma once
// A desktop that records what the shell shows: the headless message loop, with settings forms
// a test can click, and the status icon's changes and the message boxes kept as text.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop/headless/headless_shell_ui.h"
#include "platform/memory_dialog.h"

namespace lanternix::testing {

class RecordingShellUi;

class RecordedDialog : public platform::MemoryDialog {
 public:
  RecordedDialog(RecordingShellUi& ui, const platform::DialogTemplate& dialogTemplate,
                 platform::DialogCommandHandler onCommand);
  ~RecordedDialog() override;

  void Show() override { visible = true; }
  void Hide() override { visible = false; }
  // A click on the button or check box with that id.
  void Click(int id) { onCommand_(id); }

  bool visible = false;

 private:
  RecordingShellUi& ui_;
  platform::DialogCommandHandler onCommand_;
};

class RecordingShellUi : public platform::HeadlessShellUi {
 public:
  RecordingShellUi() : HeadlessShellUi({}) {}

  std::unique_ptr<platform::Dialog> CreateDialog(const platform::DialogTemplate& dialogTemplate,
                                                 platform::DialogCommandHandler onCommand) override;
  platform::IconResult NotifyIcon(platform::IconOperation operation, int imageId,
                                  std::wstring_view tip) override;
  void Show(std::wstring_view text, std::wstring_view caption) override;
  bool Attended() const override { return attended; }

  // Any thread but the GUI thread: runs task on the GUI thread and waits for it.
  void Run(const std::function<void()>& task);

  // GUI thread only (reach them through Run).
  RecordedDialog* form = nullptr;  // the settings form while it exists
  int formsCreated = 0;
  bool failDialogs = false;
  bool failImages = false;
  bool attended = false;           // set before the shell starts
  std::vector<std::string> icons;  // "add 112", "modify 113", "delete"
  // Any thread.
  std::vector<std::wstring> Boxes();

 private:
  std::mutex mutex_;
  std::vector<std::wstring> boxes_;
};

}  // namespace lanternix::testing
