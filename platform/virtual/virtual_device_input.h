#pragma once
// The virtual device's keyboard and pointer. Keys go to its text line as a US keyboard types
// them (Backspace deletes, Return and other keys without a character do nothing, nothing is
// typed while Ctrl or Alt is down); the pointer draws on its pad while the left button is
// down. Every key and pointer event is also written down in a journal, for tests.
#include <bitset>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/input_device.h"
#include "platform/virtual/virtual_device.h"

namespace lanternix::platform {

class VirtualDeviceInput final : public InputDevice {
 public:
  struct JournalEntry {
    enum class Kind { kKey, kPointer };
    Kind kind;
    std::uint32_t flags;
    std::uint8_t virtualKey;  // keys only
    std::uint8_t scanCode;    // keys only
    std::uint32_t dx;         // pointer only
    std::uint32_t dy;         // pointer only
    bool operator==(const JournalEntry&) const = default;
  };
  // The journal keeps the latest events only, so a long-running device does not grow.
  static constexpr std::size_t kJournalLimit = 4096;

  // The device must outlive this object.
  explicit VirtualDeviceInput(VirtualDevice& device) : device_(device) {}

  void KeybdEvent(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags) override;
  std::uint32_t MapVirtualKey(std::uint32_t code, std::uint32_t mapType) override;
  std::uint16_t GetAsyncKeyState(int virtualKey) override;
  void MouseEvent(std::uint32_t flags, std::uint32_t dx, std::uint32_t dy) override;

  std::vector<JournalEntry> Journal();

 private:
  void Record(const JournalEntry& entry);
  bool IsDown(std::uint8_t virtualKey) const;
  void Type(std::uint8_t virtualKey);

  VirtualDevice& device_;
  std::mutex mutex_;           // guards everything below
  std::bitset<256> keysDown_;  // by physical key
  bool capsLock_ = false;
  bool leftDown_ = false;
  int x_ = 0;
  int y_ = 0;
  std::deque<JournalEntry> journal_;
};

}  // namespace lanternix::platform
