#pragma once
#include "platform/message_box.h"

namespace lanternix::platform {

// Without a desktop to show a box on, the message goes to standard error.
class ConsoleMessageBox : public MessageBox {
 public:
  void Show(std::wstring_view text, std::wstring_view caption) override;
};

}  // namespace lanternix::platform
