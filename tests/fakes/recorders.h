#pragma once
// Recording stand-ins for the user-facing edges: message boxes and the shell's event sink.
#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/report.h"
#include "server/server_event_sink.h"

namespace lanternix::testing {

class RecordingMessageBox : public platform::MessageBox {
 public:
  void Show(std::wstring_view text, std::wstring_view caption) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(std::wstring(caption) + L": " + std::wstring(text));
  }
  std::vector<std::wstring> Shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::wstring> shown_;
};

// Notes for the user, kept as one text with a line each.
class RecordingReport : public platform::Report {
 public:
  void Say(std::string_view text) override {
    std::lock_guard lock(mutex_);
    said_ += std::string(text) + "\n";
  }
  std::string Said() {
    std::lock_guard lock(mutex_);
    return said_;
  }

 private:
  std::mutex mutex_;
  std::string said_;
};

class RecordingEventSink : public server::ServerEventSink {
 public:
  enum class Call { kNone, kAdded, kAllGone };
  friend void PrintTo(Call call, std::ostream* os) {
    *os << (call == Call::kAdded ? "added" : call == Call::kAllGone ? "all gone" : "nothing");
  }

  // The hook runs first, on the server's thread, so a test can hold the call there.
  void OnConnectionAdded() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook = addedHook_;
    }
    if (hook) hook();
    Record(Call::kAdded, added);
  }
  void OnAllConnectionsGone() override { Record(Call::kAllGone, allGone); }
  void SetAddedHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    addedHook_ = std::move(hook);
  }

  std::atomic<int> added{0};
  std::atomic<int> allGone{0};
  // Set before its count goes up: whoever sees the count sees this call or a later one.
  std::atomic<Call> last{Call::kNone};

 private:
  void Record(Call call, std::atomic<int>& count) {
    last = call;
    ++count;
  }

  std::mutex mutex_;
  std::function<void()> addedHook_;
};

}  // namespace lanternix::testing
