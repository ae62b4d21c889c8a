/*
 * Drives one headless Chromium page over the DevTools protocol. The constructor starts Chromium
 * with a cleared port file and a log. Open waits for Chromium's port, asks its HTTP endpoint for
 * the page's WebSocket URL and upgrades a connection to it. Open must succeed before any Command.
 * Command sends JSON messages with increasing ids and waits for the reply with the same id.
 * Evaluate and Screenshot are built on Command. JSON is searched as text, not parsed.
 */
#include "support/devtools_page.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include "support/trace_file.h"

namespace lanternix::testing {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> ChromiumArgs(const std::string& url, const std::string& profile,
                                      const std::vector<std::string>& flags) {
  // As root Chromium runs only without its sandbox; it picks its DevTools port and writes it
  // into the profile.
  std::vector<std::string> args = {"chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                   "--remote-debugging-port=0", "--user-data-dir=" + profile,
                                   "--window-size=400,420"};
  args.insert(args.end(), flags.begin(), flags.end());
  // The URL comes last, after any extra flags from the caller.
  args.push_back(url);
  return args;
}

// The profile folder, without the port file an earlier Chromium left there.
std::string FreshProfile(const Scratch& scratch) {
  const std::string profile = scratch / "chromium";
  // Without this, Open could read the port of an earlier Chromium that used the same scratch
  // folder.
  std::filesystem::remove(profile + "/DevToolsActivePort");
  return profile;
}

// The quoted text that follows key in json from position from; empty when there is none.
std::string StringAfter(const std::string& json, const std::string& key, std::size_t from = 0) {
  const std::size_t at = json.find(key, from);
  if (at == std::string::npos) return {};
  // The value runs to the next quote, and escape sequences are kept as they stand. For example,
  // "value":"abc" gives abc.
  const std::size_t open = json.find('"', at + key.size());
  const std::size_t close = open == std::string::npos ? open : json.find('"', open + 1);
  return close == std::string::npos ? std::string() : json.substr(open + 1, close - open - 1);
}

// The bytes of base64 text; characters outside the alphabet (padding) end it.
std::string FromBase64(const std::string& text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::size_t value = kAlphabet.find(c);
    if (value == std::string_view::npos) break;
    // Each character adds 6 bits, and a byte is taken whenever 8 are pending. Only the low pending
    // bits matter, so older bits shifted out of the 32 do no harm. For example, "TWE=" gives T=19
    // and W=22, which yield 1238>>4=77 ('M'); E=4 then gives 97 ('a'), and '=' stops the loop.
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace

std::string JsonString(const std::string& s) {
  std::string quoted = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') quoted += '\\';
    // Only quotes and backslashes are escaped. Newlines become spaces, and other control
    // characters pass unchanged.
    quoted += c == '\n' ? ' ' : c;
  }
  return quoted + '"';
}

DevToolsPage::DevToolsPage(const std::string& url, const Scratch& scratch,
                           const std::vector<std::string>& flags)
    : profile_(FreshProfile(scratch)),
      logPath_(scratch / "chromium.log"),
      chromium_(ChromiumArgs(url, profile_, flags), {"HOME=" + scratch.path()}, logPath_) {}

bool DevToolsPage::Open(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::uint16_t port = 0;
  std::string path;
  while (path.empty()) {
    if (Clock::now() > deadline || !chromium_.Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Read again each time: the file may be seen before its line is whole.
    std::ifstream file(profile_ + "/DevToolsActivePort");
    std::string line;
    std::getline(file, line);
    // A missing or half-written line parses as 0, which retries on the next pass.
    port = static_cast<std::uint16_t>(std::strtoul(line.c_str(), nullptr, 10));
    // The page is listed a moment after Chromium starts listening.
    WebSocketClient http;
    if (port == 0 || !http.Connect(port) ||
        !http.Send("GET /json/list HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
      continue;
    }
    const std::string list = http.ReadAnswer();
    // The search needs this exact spacing, and it takes the first page listed.
    const std::size_t page = list.find("\"type\": \"page\"");
    const std::string url = page == std::string::npos
                                ? std::string()
                                : StringAfter(list, "\"webSocketDebuggerUrl\"", page);
    const std::size_t slash = url.find('/', url.find("//") + 2);
    if (url.rfind("ws://", 0) == 0 && slash != std::string::npos) path = url.substr(slash);
  }
  // Only an answer that starts with a 101 status counts as upgraded.
  return socket_.Connect(port) && socket_.Upgrade("", path).rfind("HTTP/1.1 101", 0) == 0;
}

std::optional<std::string> DevToolsPage::Command(const std::string& method,
                                                 const std::string& params) {
  // Ids start at 1 for each page.
  const std::string id = std::to_string(++lastId_);
  if (!socket_.Send(WebSocketFrame(0x1, "{\"id\":" + id + ",\"method\":" + JsonString(method) +
                                            ",\"params\":" + params + "}"))) {
    return std::nullopt;
  }
  // Events the page sends meanwhile are skipped; the answer starts with its id.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const std::optional<WebSocketMessage> message = socket_.ReadFrame(static_cast<int>(left));
    if (!message) return std::nullopt;
    // The comma after the id keeps id 1 from matching a reply to 12.
    if (message->payload.rfind("{\"id\":" + id + ",", 0) != 0) continue;
    // Any "error": text in the reply counts as a failure.
    if (message->payload.find("\"error\":") != std::string::npos) return std::nullopt;
    return message->payload;
  }
  return std::nullopt;
}

std::optional<std::string> DevToolsPage::Evaluate(const std::string& expression) {
  const std::optional<std::string> answer =
      Command("Runtime.evaluate",
              "{\"expression\":" + JsonString(expression) + ",\"returnByValue\":true}");
  // Only string results are returned. Numbers, objects and thrown exceptions all give nothing.
  if (!answer || answer->find("\"exceptionDetails\"") != std::string::npos ||
      answer->find("\"type\":\"string\"") == std::string::npos) {
    return std::nullopt;
  }
  return StringAfter(*answer, "\"value\":");
}

bool DevToolsPage::Screenshot(const std::string& pngPath) {
  const std::optional<std::string> answer =
      Command("Page.captureScreenshot", "{\"format\":\"png\"}");
  const std::string png = answer ? FromBase64(StringAfter(*answer, "\"data\":")) : std::string();
  // A failed command or empty data writes no file.
  if (png.empty()) return false;
  std::ofstream file(pngPath, std::ios::binary | std::ios::trunc);
  file.write(png.data(), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(file.flush());
}

std::string DevToolsPage::Log() const { return FileText(logPath_); }

}  // namespace lanternix::testing
