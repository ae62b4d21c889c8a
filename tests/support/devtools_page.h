#pragma once
// A page in headless Chromium that keeps running and is driven as a person would drive it,
// through Chromium's DevTools protocol on loopback: script evaluated in the page, keys typed
// and the mouse used in it. Chromium is ended when this object goes.
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch.h"
#include "support/websocket_client.h"

namespace lanternix::testing {

class DevToolsPage {
 public:
  // Starts Chromium on url, its profile and log in the scratch folder (a profile an earlier
  // page used there is taken on); flags go before the page.
  DevToolsPage(const std::string& url, const Scratch& scratch,
               const std::vector<std::string>& flags = {});

  // Connects to the page's DevTools socket; false when Chromium does not offer it in time.
  bool Open(int timeoutMs = 60000);
  // Sends a command (params a JSON object) and waits for its answer; nothing when the answer
  // is an error or does not come in time.
  std::optional<std::string> Command(const std::string& method, const std::string& params);
  // The value of a JavaScript expression that gives a string without quotes or backslashes;
  // nothing when it throws or gives something else.
  std::optional<std::string> Evaluate(const std::string& expression);
  // Writes what the page shows now to a PNG file; false when Chromium gives no picture.
  bool Screenshot(const std::string& pngPath);
  // Chromium's output so far, for a failure's message.
  std::string Log() const;

 private:
  std::string profile_;
  std::string logPath_;
  ChildProcess chromium_;
  WebSocketClient socket_;
  int lastId_ = 0;
};

// s as a JSON string, quotes included.
std::string JsonString(const std::string& s);

}  // namespace lanternix::testing
