#include "server/version_negotiation.h"

#include <cstring>
#include <string>

#include "server/socket_io.h"

namespace lanternix::server {

Protocol NegotiateVersion(platform::Network& network, platform::SocketHandle socket,
                          platform::TraceLog& trace, int timeoutMs) {
  char buffer[12];
  std::memcpy(buffer, kServerVersion, sizeof buffer);
  SendAll(network, socket, buffer, sizeof buffer);

  // Bytes the viewer does not send keep the server's own text. The answer ends at its
  // newline, so a short answer does not have to wait for the time-out.
  char answer[12];
  const std::size_t received = ReceiveWithin(network, socket, answer, sizeof answer, timeoutMs, '\n');
  std::memcpy(buffer, answer, received);

  // Each byte is shown as the character of the same number, whatever the locale.
  std::wstring line = L"#31: Client Version:";
  for (int i = 0; i < 11; ++i) line += static_cast<wchar_t>(static_cast<unsigned char>(buffer[i]));
  line += L'\n';
  trace.Write(line);
  switch (buffer[10]) {
    case '3':
      trace.Write(L"#36: Use protocol version 3.3\n");
      return Protocol::k3_3;
    case '4':
      trace.Write(L"#38: Use protocol version 3.4 (UltraVNC)\n");
      return Protocol::k3_4;
    default:
      return Protocol::k3_3;
  }
}

}  // namespace lanternix::server
