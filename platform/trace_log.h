#pragma once
// The program's diagnostic trace: short wide texts appended unchanged to one file while
// the trace switch is on. Safe to call from any thread.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace lanternix::platform {

class TraceLog {
 public:
  // The file is created in the current directory unless a path is given.
  explicit TraceLog(std::string path = "lanternix2.txt");
  ~TraceLog();
  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;

  void SetSwitch(bool on) { switch_.store(on); }
  bool Switch() const { return switch_.load(); }

  // When the switch is on: opens the file afresh (emptying it). False when it cannot be made
  // (see CreateTextFile): the caller tells the user, with no lock of the trace held.
  bool Open();
  // Appends the text unchanged (stored as UTF-8) when the switch is on and the file is open.
  void Write(std::wstring_view text);
  // printf-style convenience; the caller's format carries its own line ending.
  void Writef(const wchar_t* format, ...);
  // Pushes buffered text to the file (for readers of a running trace).
  void Flush();
  // When the switch is on and the file is open: closes it.
  void Close();

 private:
  const std::string path_;
  std::atomic<bool> switch_{false};
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

}  // namespace lanternix::platform
