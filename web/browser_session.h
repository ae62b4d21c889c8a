#pragma once
// One browser's connection to the web port: its HTTP requests (noVNC's files) and, once it
// asks for a WebSocket, the relay that makes it a viewer like any other.
#include <functional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "platform/network.h"
#include "web/novnc_folder.h"
#include "web/request_quota.h"

namespace lanternix::web {

// Hands the server one end of a stream whose other end carries a browser's RFB bytes, with
// the browser's address; the server owns it from then on.
using AdmitViewer = std::function<void(platform::SocketHandle socket, const std::string& peer)>;

// What every browser's connection shares; outlives them all.
struct BrowserServices {
  const NoVncFolder& folder;
  RequestQuota& quota;
  AdmitViewer admit;
  boost::asio::ssl::context* tls = nullptr;  // null: plain HTTP
};

// Serves the connection on the socket's executor until it ends. The caller has taken the
// peer's place in the quota; the connection gives it back.
void ServeBrowser(boost::asio::ip::tcp::socket socket, std::string peer,
                  BrowserServices& services);

}  // namespace lanternix::web
