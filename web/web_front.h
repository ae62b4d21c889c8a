#pragma once
// The web port (5800 + display): serves noVNC to browsers and carries each browser's
// WebSocket into the server as a viewer. All browsers are served on one thread of its own,
// each connection's reads and writes bounded in size and time, so that no browser waits on
// another.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/second_port.h"
#include "web/browser_session.h"
#include "web/novnc_folder.h"
#include "web/request_quota.h"

namespace boost::asio {
class io_context;
}

namespace lanternix::web {

struct WebSettings {
  std::uint16_t port = 0;  // 0 picks a free one
  std::string folder = NoVncFolder::kDebianFolder;
  // Both named: https and wss only, with this certificate chain and private key (PEM).
  std::string tlsCert, tlsKey;
};

class WebFront final : public platform::SecondPort {
 public:
  WebFront(WebSettings settings, AdmitViewer admit);
  ~WebFront();
  WebFront(const WebFront&) = delete;
  WebFront& operator=(const WebFront&) = delete;

  // Listens on every interface and serves on a thread of its own; the port, or 0 when
  // nothing is served, with Problem() saying why.
  std::uint16_t Start() override;
  // Ends the thread and every browser's connection.
  void Stop() override;
  const std::string& Problem() const override { return problem_; }
  bool Encrypted() const { return tls_ != nullptr; }
  std::string Address(std::uint16_t port) const override {
    return std::string(Encrypted() ? "https" : "http") + "://this-machine:" + std::to_string(port) + "/";
  }

 private:
  void Accept();

  const WebSettings settings_;
  NoVncFolder folder_;
  RequestQuota quota_;
  std::unique_ptr<boost::asio::ssl::context> tls_;
  BrowserServices services_;
  std::string problem_;
  // Destroyed before what the connections share: its end destroys them.
  std::unique_ptr<boost::asio::io_context> io_;
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor_;
  std::thread thread_;
};

}  // namespace lanternix::web
