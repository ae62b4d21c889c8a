#pragma once
// One instance per Windows session. The instance holds a named mutex for as long as it runs
// (the system drops it when the process ends, however it ends), and answers later starts on
// a hidden window of the program's class with the program's name as its title: a later start
// finds it with FindWindowW and sends it WM_USER.
#include <thread>

#include "platform/single_instance.h"
#include "platform/win32/windows_api.h"

namespace lanternix::platform {

class Win32SingleInstance : public SingleInstance {
 public:
  explicit Win32SingleInstance(HINSTANCE instance);
  ~Win32SingleInstance() override;
  Win32SingleInstance(const Win32SingleInstance&) = delete;
  Win32SingleInstance& operator=(const Win32SingleInstance&) = delete;

  InstanceClaim Claim() override;
  void Listen(std::function<void()> onRequest) override;

 private:
  enum class Taking { kTaken, kHeld, kNowhere };
  Taking TakeClaim();
  InstanceClaim AskRunning();

  const HINSTANCE instance_;
  HANDLE claim_ = nullptr;
  std::thread listener_;
  HWND listening_ = nullptr;  // the listener's window, once it is made
};

}  // namespace lanternix::platform
