#pragma once
// The program's diagnostic trace: short wide texts appended unchanged to one file while
// the trace switch is on, up to a bound. Safe to call from any thread.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace lanternix::platform {

// How large the trace file grows: what viewers send can be traced without end.
inline constexpr std::uint64_t kTraceLimit = 64ull << 20;
// The trace's file name, in the current directory.
inline constexpr char kTraceFileName[] = "lanternix2.txt";
// The last line of a trace that has reached its bound.
inline constexpr char kTraceFullLine[] = "# The trace is full: nothing more is written.\n";

class TraceLog {
 public:
  // The file is created in the current directory unless a path is given; once it holds
  // limit bytes, a last line says so and it grows no more until it is opened afresh.
  explicit TraceLog(std::string path = kTraceFileName, std::uint64_t limit = kTraceLimit);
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
  // printf's formatting (the C library's own); the text is taken as UTF-8, or as ISO 8859-1
  // where it is not UTF-8. The caller's format carries its own line ending.
  [[gnu::format(printf, 2, 3)]] void Writef(const char* format, ...);
  // Pushes buffered text to the file (for readers of a running trace).
  void Flush();
  // When the switch is on and the file is open: closes it.
  void Close();

 private:
  // Under mutex_: the bytes as they go to the file, and the last line once they would pass
  // the bound.
  void Append(std::string_view bytes);

  const std::string path_;
  const std::uint64_t limit_;
  std::atomic<bool> switch_{false};
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::uint64_t written_ = 0;
  bool full_ = false;
  bool lineEnded_ = true;  // the last bytes written ended a line
};

}  // namespace lanternix::platform
