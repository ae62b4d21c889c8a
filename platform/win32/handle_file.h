#pragma once
// Open Win32 handles: one that closes itself, where it leads, and a device file over one.
#include <string>
#include <utility>

#include "platform/file_system.h"
#include "platform/win32/windows_api.h"

namespace lanternix::platform {

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Handle() {
    if (*this) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  // Gives the handle up to another owner.
  HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

 private:
  HANDLE handle_;
};

// The path the system resolved for an open handle ("\\\\?\\C:\\x\\y.txt"), every link on the
// way followed; empty when it cannot be had.
std::wstring FinalPath(HANDLE handle);

class HandleFile : public File {
 public:
  // path: the name a file for writing was created under; empty for a file for reading.
  HandleFile(Handle handle, std::wstring path) : handle_(std::move(handle)), path_(std::move(path)) {}

  std::optional<std::size_t> Read(std::span<std::uint8_t> buffer) override;
  bool Write(std::span<const std::uint8_t> data) override;
  std::optional<std::uint64_t> Size() override;
  // Nobody can rename a file held for writing (it is not shared), so its name still leads
  // to it. The name goes at once, to a hidden one beside it, and the file when it is closed.
  bool Remove() override;

 private:
  Handle handle_;
  std::wstring path_;
};

}  // namespace lanternix::platform
