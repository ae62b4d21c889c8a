#include "platform/desktop/headless/console_message_box.h"

#include <cstdio>
#include <string>

namespace lanternix::platform {

void ConsoleMessageBox::Show(std::wstring_view text, std::wstring_view caption) {
  // Texts are ASCII; anything else is shown as '?' rather than mangled.
  auto narrow = [](std::wstring_view wide) {
    std::string out;
    for (wchar_t c : wide) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return out;
  };
  std::fprintf(stderr, "%s: %s\n", narrow(caption).c_str(), narrow(text).c_str());
}

}  // namespace lanternix::platform
