// The web port against a real server on loopback: noVNC's files and nothing else, bad HTTP and
// bad WebSocket frames end only the connection that sent them, and a browser's WebSocket is a
// viewer that goes through the same admission, limits and back-off as one on the VNC port,
// counted against the browser's own address.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/rfb_client.h"
#include "support/scratch.h"
#include "support/server_harness.h"
#include "support/websocket_client.h"
#include "web/web_front.h"

namespace lanternix {
namespace {

using testing::RfbClient;
using testing::Scratch;
using testing::ServerHarness;
using testing::WebSocketClient;
using testing::WebSocketTunnel;

// A server with its web port on a free loopback port.
struct WebServer {
  explicit WebServer(const std::string& folder = web::NoVncFolder::kDebianFolder,
                     server::ServerConfig config = {},
                     server::Timeouts timeouts = testing::TestTimeouts())
      : harness(config, 240, 320, timeouts),
        front(web::WebSettings{0, folder, {}, {}},
              [this](platform::SocketHandle socket, const std::string& peer) {
                harness.server.AdmitViewer(socket, peer);
              }),
        port(front.Start()) {}

  ServerHarness harness;
  web::WebFront front;
  const std::uint16_t port;
};

// What one request on a connection of its own gets, up to the connection's end.
std::string Ask(std::uint16_t port, const std::string& request, const char* from = "127.0.0.1") {
  WebSocketClient browser;
  if (!browser.Connect(port, from) || !browser.Send(request)) return {};
  return browser.ReadToEnd();
}

std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string Body(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

std::string Get(const std::string& target, const std::string& method = "GET") {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// A noVNC folder of the test's own, beside a file that must never be served.
struct Folder {
  Folder() {
    std::filesystem::create_directories(scratch / "novnc/app/sub");
    std::ofstream(scratch / "novnc/vnc_lite.html") << "<html>lite</html>";
    std::ofstream(scratch / "novnc/app/ui.js") << "export const ui = 1;";
    std::ofstream(scratch / "secret") << "SECRET";
    std::filesystem::create_symlink(scratch / "secret", scratch / "novnc/out");
    std::filesystem::create_symlink("vnc_lite.html", scratch / "novnc/inside");
    std::filesystem::create_symlink(scratch.path(), scratch / "novnc/up");
    ::mkfifo((scratch / "novnc/pipe").c_str(), 0600);
  }
  std::string path() const { return scratch / "novnc"; }
  Scratch scratch;
};

TEST(WebFront, ServesRegularFilesInsideTheNoVncFolderOnly) {
  Folder folder;
  WebServer server(folder.path());
  ASSERT_NE(server.port, 0) << server.front.Problem();
  const struct {
    std::string request;
    std::string status;
    std::string header;  // a header line the answer must have; empty for none
    std::string body;    // the whole body; "-" for any
  } cases[] = {
      {Get("/"), "HTTP/1.1 302 Found", "Location: vnc_lite.html", "-"},
      {Get("/?x=1"), "HTTP/1.1 302 Found", "Location: vnc_lite.html", "-"},
      {Get("/vnc_lite.html"), "HTTP/1.1 200 OK", "Content-Type: text/html; charset=utf-8",
       "<html>lite</html>"},
      {Get("/app/ui.js?v=2#top"), "HTTP/1.1 200 OK", "Content-Type: text/javascript; charset=utf-8",
       "export const ui = 1;"},
      {Get("/app/%75i.js"), "HTTP/1.1 200 OK", "", "export const ui = 1;"},
      {Get("/app/ui.js", "HEAD"), "HTTP/1.1 200 OK", "Content-Length: 20", ""},
      {Get("/inside"), "HTTP/1.1 200 OK", "", "<html>lite</html>"},
      {Get("/app/../vnc_lite.html"), "HTTP/1.1 404 Not Found", "", "-"},
      {Get("/../secret"), "HTTP/1.1 404 Not Found", "", "-"},
      {Get("/%2e%2e/secret"), "HTTP/1.1 404 Not Found", "", "-"},
      {Get("/app/..%2F..%2Fsecret"), "HTTP/1.1 404 Not Found", "", "-"},
      {Get("/out"), "HTTP/1.1 404 Not Found", "", "-"},
      {Get("/up/secret"), "HTTP/1.1 404 Not Found", "", "-"},
      {Get("/app"), "HTTP/1.1 404 Not Found", "", "-"},
      {Get("/app/"), "HTTP/1.1 404 Not Found", "", "-"},
      {Get("/pipe"), "HTTP/1.1 404 Not Found", "", "-"},
      {Get("/vnc_lite.html%00.png"), "HTTP/1.1 404 Not Found", "", "-"},
      {Get("/%zz"), "HTTP/1.1 404 Not Found", "", "-"},
      {Get("/missing.js"), "HTTP/1.1 404 Not Found", "", "-"},
      {Get("http://127.0.0.1/etc/passwd"), "HTTP/1.1 404 Not Found", "", "-"},
      {Get("/vnc_lite.html", "POST"), "HTTP/1.1 405 Method Not Allowed", "Allow: GET, HEAD", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const std::string answer = Ask(server.port, c.request);
    EXPECT_EQ(StatusLine(answer), c.status);
    if (!c.header.empty()) {
      EXPECT_NE(answer.find("\r\n" + c.header + "\r\n"), std::string::npos) << answer;
    }
    if (c.body != "-") {
      EXPECT_EQ(Body(answer), c.body);
    }
    EXPECT_EQ(answer.find("SECRET"), std::string::npos);
  }
}

TEST(WebFront, WithoutNoVncTheStartPageSaysHowToInstallItAndAnInstallIsSeenAtOnce) {
  Scratch scratch;
  WebServer server(scratch / "not-installed");
  ASSERT_NE(server.port, 0) << server.front.Problem();
  const std::string page = Ask(server.port, Get("/"));
  EXPECT_EQ(StatusLine(page), "HTTP/1.1 200 OK");
  EXPECT_NE(page.find("apt-get install novnc"), std::string::npos) << page;
  EXPECT_EQ(StatusLine(Ask(server.port, Get("/vnc_lite.html"))), "HTTP/1.1 404 Not Found");

  // Installed while serving, as the page says: found at the next load.
  std::filesystem::create_directories(scratch / "not-installed");
  std::ofstream(scratch / "not-installed/vnc_lite.html") << "<html>lite</html>";
  EXPECT_EQ(StatusLine(Ask(server.port, Get("/"))), "HTTP/1.1 302 Found");
  EXPECT_EQ(Body(Ask(server.port, Get("/vnc_lite.html"))), "<html>lite</html>");
}

// Each bad request gets an error status or a closed connection, nothing else, and the next
// browser is served.
TEST(WebFront, BadRequestsEndOnlyTheirConnection) {
  Folder folder;
  WebServer server(folder.path());
  const std::string tooLong = "GET / HTTP/1.1\r\nX-Pad: " + std::string(20000, 'a') + "\r\n\r\n";
  const std::string manyHeaders = [] {
    std::string request = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 2000; ++i) request += "X-" + std::to_string(i) + ": 1\r\n";
    return request + "\r\n";
  }();
  const std::string cases[] = {
      "NONSENSE\r\n\r\n",
      "GET / HTTP/9.9\r\n\r\n",
      "GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
      "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n\r\n",
      tooLong,
      manyHeaders,
      "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n",  // ends before its headers do
      std::string("\x16\x03\x01\x00\x05hello", 10),  // a TLS hello on the plain port
      std::string("GET /\0 HTTP/1.1\r\n\r\n", 19),
  };
  for (const std::string& request : cases) {
    SCOPED_TRACE(request.substr(0, 40));
    WebSocketClient browser;
    ASSERT_TRUE(browser.Connect(server.port));
    browser.Send(request);
    ::shutdown(browser.fd(), SHUT_WR);
    const std::string answer = browser.ReadToEnd();
    EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 4", 0) == 0) << answer.substr(0, 200);
    EXPECT_EQ(StatusLine(Ask(server.port, Get("/"))), "HTTP/1.1 302 Found");
  }
}

// Sockets that never finish a request take places from their own address, not from others,
// and are closed when the request's time is up.
TEST(WebFront, SilentConnectionsHoldOnlyTheirAddressesPlacesAndAreClosedInTime) {
  Folder folder;
  WebServer server(folder.path());
  std::vector<std::unique_ptr<WebSocketClient>> silent;
  for (std::size_t i = 0; i < web::RequestQuota::kMostPerAddress; ++i) {
    silent.push_back(std::make_unique<WebSocketClient>());
    ASSERT_TRUE(silent.back()->Connect(server.port, "127.0.4.1"));
    ASSERT_TRUE(silent.back()->Send("GET / HT"));
  }
  // Accepted in order: once this one is closed, every silent one holds its place.
  WebSocketClient beyond;
  ASSERT_TRUE(beyond.Connect(server.port, "127.0.4.1"));
  EXPECT_TRUE(beyond.WaitForClose());
  EXPECT_EQ(StatusLine(Ask(server.port, Get("/"), "127.0.4.2")), "HTTP/1.1 302 Found");
  for (auto& connection : silent) EXPECT_TRUE(connection->WaitForClose(20000));
  EXPECT_EQ(StatusLine(Ask(server.port, Get("/"), "127.0.4.1")), "HTTP/1.1 302 Found")
      << "the places are given back";
}

TEST(WebFront, BrowserIsAViewerAndLeavesWhenTheServerStops) {
  auto server = std::make_unique<WebServer>();
  // The subprotocol is named in the answer when the browser offers it.
  WebSocketClient plain;
  ASSERT_TRUE(plain.Connect(server->port));
  const std::string head = plain.Upgrade("");
  EXPECT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
  EXPECT_EQ(head.find("Sec-WebSocket-Protocol"), std::string::npos) << head;
  // A ping is answered beside the RFB stream.
  ASSERT_TRUE(plain.Send(testing::WebSocketFrame(0x9, "are you there")));
  std::optional<testing::WebSocketMessage> answer;
  while ((answer = plain.ReadFrame()) && answer->opcode != 0xA) {
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->payload, "are you there");

  WebSocketClient offering;
  ASSERT_TRUE(offering.Connect(server->port));
  EXPECT_NE(offering.Upgrade("base64, binary").find("Sec-WebSocket-Protocol: binary\r\n"),
            std::string::npos);

  RfbClient viewer;
  WebSocketTunnel tunnel;
  ASSERT_TRUE(tunnel.Open(server->port, viewer));
  const auto init = viewer.HandshakeNone("RFB 003.003\n");
  ASSERT_TRUE(init);
  EXPECT_EQ(init->width, 240);
  server->harness.display.Paint(std::vector<std::uint16_t>(240 * 320, 0xF800));
  ASSERT_TRUE(viewer.SetPixelFormat(testing::kRgb565));
  const auto update = viewer.ReadUpdate(2);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->width, 240);
  EXPECT_EQ(update->pixels.size(), 240u * 320 * 2);
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return server->harness.server.ConnectionCount() == 1; }));

  server.reset();
  EXPECT_TRUE(viewer.WaitForClose());
}

// Hostile frames end that browser's WebSocket and its viewer; the next browser is served.
TEST(WebFront, BadFramesEndOnlyTheirBrowser) {
  WebServer server;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"unmasked", testing::WebSocketFrame(0x2, "RFB 003.003\n", false)},
      {"announces 2^40 bytes", testing::WebSocketHeader(0x2, 1ull << 40)},
      {"announces 2 MiB", testing::WebSocketHeader(0x2, 2u << 20) + std::string(1000, 'x')},
      {"ends within its header", testing::WebSocketHeader(0x2, 300).substr(0, 3)},
      {"ends within its payload", testing::WebSocketHeader(0x2, 100) + "RFB 003"},
      {"reserved opcode", testing::WebSocketFrame(0x3, "x")},
      {"long control frame", testing::WebSocketFrame(0x9, std::string(200, 'p'))},
      {"reserved bits", std::string(1, '\xf2') + testing::WebSocketFrame(0x2, "x").substr(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebSocketClient browser;
    ASSERT_TRUE(browser.Connect(server.port));
    ASSERT_EQ(browser.Upgrade().rfind("HTTP/1.1 101", 0), 0u);
    const auto version = browser.ReadFrame();
    ASSERT_TRUE(version) << "the server's version comes through first";
    EXPECT_EQ(version->payload, "RFB 003.006\n");
    browser.Send(c.bytes);
    if (std::string(c.name).rfind("ends", 0) == 0) ::shutdown(browser.fd(), SHUT_WR);
    EXPECT_TRUE(browser.WaitForClose());

    RfbClient next;
    WebSocketTunnel tunnel;
    ASSERT_TRUE(tunnel.Open(server.port, next));
    EXPECT_TRUE(next.HandshakeNone());
  }
}

// Browsers' handshakes count against their own address with those of the VNC port, and so do
// their wrong passwords: another address is served throughout.
TEST(WebFront, BrowsersShareTheirAddressesHandshakePlacesAndBackOff) {
  server::ServerConfig config;
  config.security = server::kSecurityVncAuth;
  config.password = "secret";
  server::Timeouts timeouts = testing::TestTimeouts();
  timeouts.handshakeMs = 10000;  // as the program waits: long enough to hold the places
  WebServer server(web::NoVncFolder::kDebianFolder, config, timeouts);

  std::vector<std::unique_ptr<RfbClient>> silent(server::RfbServer::kMaxHandshakesPerAddress);
  std::vector<std::unique_ptr<WebSocketTunnel>> tunnels;
  for (std::size_t i = 0; i < silent.size(); ++i) {
    silent[i] = std::make_unique<RfbClient>();
    if (i % 2 == 0) {
      tunnels.push_back(std::make_unique<WebSocketTunnel>());
      ASSERT_TRUE(tunnels.back()->Open(server.port, *silent[i], "127.0.5.1"));
    } else {
      ASSERT_TRUE(silent[i]->Connect(server.harness.port(), "127.0.5.1"));
    }
    ASSERT_TRUE(silent[i]->Read(12)) << "its handshake has begun";
  }
  RfbClient beyond;
  WebSocketTunnel beyondTunnel;
  ASSERT_TRUE(beyondTunnel.Open(server.port, beyond, "127.0.5.1"));
  EXPECT_TRUE(beyond.WaitForClose());
  EXPECT_TRUE(server.harness.WaitForTrace(
      "#VNC Too many handshakes from one address: connection closed\n"));
  RfbClient other;
  WebSocketTunnel otherTunnel;
  ASSERT_TRUE(otherTunnel.Open(server.port, other, "127.0.5.2"));
  EXPECT_TRUE(other.HandshakePassword("secret"));

  for (int i = 0; i < 5; ++i) {
    RfbClient guess;
    WebSocketTunnel tunnel;
    ASSERT_TRUE(tunnel.Open(server.port, guess, "127.0.5.3"));
    EXPECT_FALSE(guess.HandshakePassword("guess"));
  }
  EXPECT_TRUE(ServerHarness::WaitUntil([&] {
    RfbClient refused;
    return refused.Connect(server.harness.port(), "127.0.5.3") &&
           refused.ReadRefusal() == "Too many authentication failures";
  })) << "the VNC port refuses the address its browser guessed from";
  RfbClient elsewhere;
  WebSocketTunnel elsewhereTunnel;
  ASSERT_TRUE(elsewhereTunnel.Open(server.port, elsewhere, "127.0.5.4"));
  EXPECT_TRUE(elsewhere.HandshakePassword("secret"));
}

}  // namespace
}  // namespace lanternix
