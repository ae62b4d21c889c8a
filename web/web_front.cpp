#include "web/web_front.h"

#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

namespace lanternix::web {

namespace net = boost::asio;
using net::ip::tcp;

namespace {

// The listening socket's backlog, as the VNC port's.
constexpr int kBacklog = 128;
// After an accept fails for want of descriptors, so that the loop does not spin.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

}  // namespace

WebFront::WebFront(WebSettings settings, AdmitViewer admit)
    : settings_(std::move(settings)),
      folder_(settings_.folder),
      services_{folder_, quota_, std::move(admit), nullptr} {}

WebFront::~WebFront() { Stop(); }

std::uint16_t WebFront::Start() {
  boost::system::error_code ec;
  if (!settings_.tlsCert.empty() || !settings_.tlsKey.empty()) {
    // A certificate that cannot be used serves nothing rather than plain HTTP.
    tls_ = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
    tls_->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                      net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                      net::ssl::context::no_tlsv1_1);
    if (settings_.tlsCert.empty() || settings_.tlsKey.empty()) {
      problem_ = "TLS needs both tlscert and tlskey";
    } else if (tls_->use_certificate_chain_file(settings_.tlsCert, ec); ec) {
      problem_ = "the certificate " + settings_.tlsCert + " cannot be used: " + ec.message();
    } else if (tls_->use_private_key_file(settings_.tlsKey, net::ssl::context::pem, ec); ec) {
      problem_ = "the key " + settings_.tlsKey + " cannot be used: " + ec.message();
    }
    if (!problem_.empty()) return 0;
    services_.tls = tls_.get();
  }
  io_ = std::make_unique<net::io_context>(1);
  acceptor_ = std::make_unique<tcp::acceptor>(*io_);
  const tcp::endpoint endpoint(tcp::v4(), settings_.port);
  if (acceptor_->open(endpoint.protocol(), ec); !ec) {
    acceptor_->set_option(tcp::acceptor::reuse_address(true), ec);
    if (acceptor_->bind(endpoint, ec); !ec) acceptor_->listen(kBacklog, ec);
  }
  if (ec) {
    problem_ = "port " + std::to_string(settings_.port) + ": " + ec.message();
    acceptor_.reset();
    io_.reset();
    return 0;
  }
  const std::uint16_t port = acceptor_->local_endpoint(ec).port();
  Accept();
  thread_ = std::thread([this] { io_->run(); });
  return port;
}

void WebFront::Accept() {
  acceptor_->async_accept([this](boost::system::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (ec) {
      auto pause = std::make_shared<net::steady_timer>(*io_, kAcceptPause);
      pause->async_wait([this, pause](boost::system::error_code) { Accept(); });
      return;
    }
    boost::system::error_code peerError;
    const std::string peer = socket.remote_endpoint(peerError).address().to_string();
    // Beyond the quota the socket is closed at once, as the VNC port does with handshakes.
    if (!peerError && quota_.Take(peer)) ServeBrowser(std::move(socket), peer, services_);
    Accept();
  });
}

void WebFront::Stop() {
  if (io_) io_->stop();
  if (thread_.joinable()) thread_.join();
  // The connections' sockets close with the handlers that hold them.
  acceptor_.reset();
  io_.reset();
}

}  // namespace lanternix::web
