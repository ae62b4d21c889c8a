#pragma once
// A temporary folder for a Windows test's files, gone with everything in it afterwards.
#include <atomic>
#include <filesystem>
#include <string>

#include "platform/win32/windows_api.h"

namespace lanternix::testing {

class WinScratch {
 public:
  WinScratch() {
    static std::atomic<unsigned> count{0};
    path_ = std::filesystem::temp_directory_path() /
            (L"lanternix-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             std::to_wstring(++count));
    std::filesystem::create_directories(path_);
  }
  ~WinScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WinScratch(const WinScratch&) = delete;
  WinScratch& operator=(const WinScratch&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace lanternix::testing
