/*
 * Serves one browser's TCP connection on the web port, first as HTTP and then, after a WebSocket
 * upgrade, as a byte relay to the server. ServeBrowser builds a BrowserSession for a plain or TLS
 * stream and calls Run. After any TLS handshake, Run goes through ReadRequest, OnRequest and
 * Answer for each keep-alive request, serving noVNC files from the shared folder. An upgrade
 * request goes to Upgrade, and StartRelay joins the accepted WebSocket to one end of a Unix socket
 * pair whose other end is handed to the server through admit. Every asynchronous handler holds a
 * shared_ptr to the session, so the session lives until its last pending operation ends.
 */
#include "web/browser_session.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace lanternix::web {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using Plain = beast::tcp_stream;
using Encrypted = beast::ssl_stream<beast::tcp_stream>;

// A request line and headers; noVNC's are well under 1 KiB.
constexpr std::size_t kMaxHeaderBytes = 8192;
// For the TLS handshake and each request, the wait for it included (keep-alive).
constexpr auto kRequestTime = std::chrono::seconds(10);
// Bounds writing one HTTP answer, the largest being a noVNC file up to the folder's size bound.
constexpr auto kAnswerTime = std::chrono::seconds(30);
// A viewer's RFB messages are small; the largest is a clipboard text.
constexpr std::size_t kMaxMessageBytes = 1 << 20;
// Each relay direction reads and forwards up to this many bytes at a time through its own buffer.
constexpr std::size_t kRelayChunk = 64 * 1024;
// As for a viewer on the VNC port: a browser that stops reading makes the server's send give
// up after this long.
constexpr int kSendTimeoutSeconds = 10;
// Without any frame from the browser for half this long it is pinged; for all of it, it is
// gone.
constexpr auto kIdleTime = std::chrono::seconds(60);

// Whether the browser offers the "binary" subprotocol among its comma-separated list.
bool OffersBinary(std::string_view offered) {
  // Example: " base64 , binary" splits at the comma into " base64 " and " binary". Trimming spaces
  // and tabs leaves "binary" for the second item, so the result is true; an empty header gives
  // false.
  while (!offered.empty()) {
    const std::size_t comma = offered.find(',');
    std::string_view item = offered.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item == "binary") return true;
    if (comma == std::string_view::npos) break;
    offered.remove_prefix(comma + 1);
  }
  return false;
}

template <class Stream>
class BrowserSession : public std::enable_shared_from_this<BrowserSession<Stream>> {
 public:
  template <class... Layer>
  BrowserSession(std::string peer, BrowserServices& services, Layer&&... layer)
      : ws_(std::forward<Layer>(layer)...),
        viewer_(ws_.get_executor()),
        peer_(std::move(peer)),
        services_(services) {}

  // Runs when the last handler holding the session has ended, so a connection that ends before the
  // relay starts still returns its quota place.
  ~BrowserSession() { GiveBackPlace(); }

  // The TLS handshake must finish within kRequestTime; if it fails, no handler holds the session
  // any more and it is destroyed.
  void Run() {
    if constexpr (std::is_same_v<Stream, Encrypted>) {
      beast::get_lowest_layer(ws_).expires_after(kRequestTime);
      ws_.next_layer().async_handshake(
          net::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
            if (!ec) self->ReadRequest();
          });
    } else {
      ReadRequest();
    }
  }

 private:
  using Response = http::response<http::string_body>;

  // Clearing the flag means a second call, from StartRelay and then from the destructor, gives
  // nothing back.
  void GiveBackPlace() {
    if (placeTaken_) services_.quota.Give(peer_);
    placeTaken_ = false;
  }

  void ReadRequest() {
    // A fresh parser is made each time because a Beast parser serves one message; bytes of a next
    // request already read stay in buffer_.
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    // A request carrying a body fails with body_limit, which is in the HTTP error category, so
    // OnRequest answers it with 400.
    parser_->body_limit(0);
    beast::get_lowest_layer(ws_).expires_after(kRequestTime);
    http::async_read(ws_.next_layer(), buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       self->OnRequest(ec);
                     });
  }

  void OnRequest(beast::error_code ec) {
    // Headers beyond the parser's limit, or beyond buffer_'s maximum size of kMaxHeaderBytes, get
    // 431 and the connection closes.
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      return Answer(Status(http::status::request_header_fields_too_large), false);
    }
    if (ec) {
      // A request that cannot be parsed is answered; a stream that ended or timed out is not.
      const bool malformed = ec.category() == make_error_code(http::error::bad_target).category() &&
                             ec != http::error::end_of_stream && ec != http::error::partial_message;
      if (malformed) return Answer(Status(http::status::bad_request), false);
      return Finish();
    }
    const http::request<http::empty_body>& request = parser_->get();
    // The upgrade request is handed on, so the WebSocket handshake answers the very request that
    // was read.
    if (websocket::is_upgrade(request)) return Upgrade(request);
    const bool head = request.method() == http::verb::head;
    if (request.method() != http::verb::get && !head) {
      Response response = Status(http::status::method_not_allowed);
      response.set(http::field::allow, "GET, HEAD");
      return Answer(std::move(response), false);
    }
    Response response;
    const std::string_view target(request.target().data(), request.target().size());
    // "/" or "/?x" redirects to the start page when noVNC is present and shows the install page
    // otherwise; other targets are looked up as folder files, with 404 when none is found.
    if (target == "/" || target.starts_with("/?")) {
      if (services_.folder.Installed()) {
        response = Status(http::status::found);
        response.set(http::field::location, NoVncFolder::kStartPage);
      } else {
        response = Page(NoVncFolder::MissingPage(), "text/html; charset=utf-8");
      }
    } else if (std::optional<FolderFile> file = services_.folder.Read(target)) {
      response = Page(std::move(file->content), file->type);
    } else {
      response = Status(http::status::not_found);
    }
    // HEAD gets the same headers as GET: the length is kept and the body dropped, e.g. a 300-byte
    // page is answered with Content-Length 300 and nothing after.
    if (head) {
      const std::size_t length = response.body().size();
      response.body().clear();
      response.content_length(length);
    }
    Answer(std::move(response), request.keep_alive());
  }

  static Response Page(std::string body, std::string_view type) {
    Response response(http::status::ok, 11);
    response.set(http::field::content_type, beast::string_view(type.data(), type.size()));
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
  }

  static Response Status(http::status status) {
    Response response(status, 11);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    // The body is the status's reason phrase and a newline, e.g. "Not Found\n" for 404.
    response.body() = std::string(http::obsolete_reason(status)) + "\n";
    response.prepare_payload();
    return response;
  }

  void Answer(Response response, bool keepAlive) {
    // The response is kept in a member because async_write reads it until its handler runs.
    response_ = std::move(response);
    response_.set(http::field::server, "Lanternix");
    response_.set("X-Content-Type-Options", "nosniff");
    response_.keep_alive(keepAlive);
    beast::get_lowest_layer(ws_).expires_after(kAnswerTime);
    http::async_write(ws_.next_layer(), response_,
                      [self = this->shared_from_this(), keepAlive](beast::error_code ec,
                                                                   std::size_t) {
                        if (ec) return;
                        if (keepAlive) return self->ReadRequest();
                        self->Finish();
                      });
  }

  // Ends the connection after what was sent: a TLS close, or the end of the sending side.
  void Finish() {
    if constexpr (std::is_same_v<Stream, Encrypted>) {
      beast::get_lowest_layer(ws_).expires_after(kRequestTime);
      ws_.next_layer().async_shutdown([self = this->shared_from_this()](beast::error_code) {});
    } else {
      beast::error_code ignored;
      // Only the sending side is shut, so the browser reads what was sent and then sees the stream
      // end.
      beast::get_lowest_layer(ws_).socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    }
  }

  void Upgrade(const http::request<http::empty_body>& request) {
    // "binary" is echoed back only when it was offered; a browser that offers none gets no
    // Sec-WebSocket-Protocol header.
    const bool binary = OffersBinary(std::string_view(
        request[http::field::sec_websocket_protocol].data(),
        request[http::field::sec_websocket_protocol].size()));
    ws_.set_option(websocket::stream_base::decorator([binary](websocket::response_type& answer) {
      answer.set(http::field::server, "Lanternix");
      if (binary) answer.set(http::field::sec_websocket_protocol, "binary");
    }));
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kRequestTime;
    timeouts.idle_timeout = kIdleTime;
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    // A larger message from the browser fails the read, which closes the viewer's end; everything
    // sent to the browser goes as binary frames.
    ws_.read_message_max(kMaxMessageBytes);
    ws_.binary(true);
    // The WebSocket's own time-outs take over from the request's.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code ec) {
      if (!ec) self->StartRelay();
    });
  }

  void StartRelay() {
    int pair[2];
    // pair[0] stays here as viewer_; pair[1] goes to the server as the viewer's socket.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return CloseBrowser();
    timeval timeout{kSendTimeoutSeconds, 0};
    ::setsockopt(pair[1], SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    beast::error_code ec;
    viewer_.assign(net::local::stream_protocol(), pair[0], ec);
    if (ec) {
      ::close(pair[0]);
      ::close(pair[1]);
      return CloseBrowser();
    }
    // From here the server's admission and handshake limits count this browser.
    GiveBackPlace();
    // pair[1] belongs to the server after this call and is not closed here.
    services_.admit(pair[1], peer_);
    // The two directions run side by side; each reads again only after its write has finished, so
    // its buffer is never overwritten while in use.
    FromBrowser();
    ToBrowser();
  }

  void FromBrowser() {
    ws_.async_read_some(net::buffer(fromBrowser_), [self = this->shared_from_this()](
                                                       beast::error_code ec, std::size_t n) {
      // The browser's read failed, so closing viewer_ lets the server see the stream end;
      // ToBrowser then fails on the closed socket and sends the browser a close frame.
      if (ec) return self->CloseViewer();
      net::async_write(self->viewer_, net::buffer(self->fromBrowser_.data(), n),
                       [self](beast::error_code ec, std::size_t) {
                         if (ec) return self->CloseBrowser();
                         self->FromBrowser();
                       });
    });
  }

  void ToBrowser() {
    viewer_.async_read_some(net::buffer(toBrowser_), [self = this->shared_from_this()](
                                                         beast::error_code ec, std::size_t n) {
      if (ec) return self->CloseBrowser();
      self->ws_.async_write(net::buffer(self->toBrowser_.data(), n),
                            [self](beast::error_code ec, std::size_t) {
                              if (ec) return self->CloseViewer();
                              self->ToBrowser();
                            });
    });
  }

  // The server ended the viewer: the browser is told with a close frame.
  void CloseBrowser() {
    CloseViewer();
    // Both directions can end in CloseBrowser; the flag makes sure the close frame is sent once.
    if (browserClosing_) return;
    browserClosing_ = true;
    ws_.async_close(websocket::close_code::normal,
                    [self = this->shared_from_this()](beast::error_code) {});
  }

  // The browser left or broke the protocol: the server's end sees the stream end.
  void CloseViewer() {
    beast::error_code ignored;
    if (viewer_.is_open()) viewer_.close(ignored);
  }

  websocket::stream<Stream> ws_;
  net::local::stream_protocol::socket viewer_;
  beast::flat_buffer buffer_{kMaxHeaderBytes};
  std::optional<http::request_parser<http::empty_body>> parser_;
  Response response_;
  std::array<char, kRelayChunk> fromBrowser_{};
  std::array<char, kRelayChunk> toBrowser_{};
  const std::string peer_;
  BrowserServices& services_;
  // Starts as true because the caller of ServeBrowser has already taken the peer's place.
  bool placeTaken_ = true;
  bool browserClosing_ = false;
};

}  // namespace

// Nagle is turned off to cut delay on small RFB messages, and a failure to do so is ignored;
// services.tls picks the TLS or plain session type.
void ServeBrowser(net::ip::tcp::socket socket, std::string peer, BrowserServices& services) {
  beast::error_code ignored;
  socket.set_option(net::ip::tcp::no_delay(true), ignored);
  if (services.tls != nullptr) {
    std::make_shared<BrowserSession<Encrypted>>(std::move(peer), services, std::move(socket),
                                                *services.tls)
        ->Run();
  } else {
    std::make_shared<BrowserSession<Plain>>(std::move(peer), services, std::move(socket))->Run();
  }
}

}  // namespace lanternix::web
