#include "input/keyboard_injector.h"

#include "input/key_tables.h"
#include "input/send_key.h"
#include "platform/virtual_keys.h"

namespace lanternix::input {

namespace vk = platform::vk;

bool KeyboardInjector::IsDown(std::uint8_t virtualKey) {
  return (device_.GetAsyncKeyState(virtualKey) & platform::kKeyStateDown) != 0;
}

void KeyboardInjector::InjectKey(std::uint32_t keysym, bool down) {
  if (IsIgnoredKeysym(keysym)) return;
  if (const auto key = SpecialKey(keysym)) {
    SendKey(device_, *key, down);
    return;
  }
  const auto entry = CharToKey(keysym);
  if (!entry) return;
  const auto key = static_cast<std::uint8_t>(*entry & 0xFF);
  std::uint16_t modifiers = *entry & 0xFF00;
  if (IsDown(vk::kCapital)) modifiers ^= kModShift;

  // Each state is read after the previous modifier's event has gone out. Shift stands for the
  // left Shift alone, so a held right Shift is let go first and pressed again last: it would
  // otherwise keep shifting a character that needs Shift up.
  const bool rightShiftWas = IsDown(vk::kRightShift);
  if (rightShiftWas) SendKey(device_, vk::kRightShift, false);
  const bool shiftWas = IsDown(vk::kShift);
  SendKey(device_, vk::kShift, (modifiers & kModShift) != 0);
  const bool controlWas = IsDown(vk::kControl);
  if (!controlWas) SendKey(device_, vk::kControl, (modifiers & kModControl) != 0);
  const bool altWas = IsDown(vk::kMenu);
  if (!altWas) SendKey(device_, vk::kMenu, (modifiers & kModAlt) != 0);

  SendKey(device_, key, down);

  SendKey(device_, vk::kShift, shiftWas);
  SendKey(device_, vk::kControl, controlWas);
  SendKey(device_, vk::kMenu, altWas);
  if (rightShiftWas) SendKey(device_, vk::kRightShift, true);
}

}  // namespace lanternix::input
