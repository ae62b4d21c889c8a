/*
 * Runs one viewer's RFB session over its socket: the handshake, the reading and handling of viewer
 * messages, and the pieces of each framebuffer update. RunHandshake sends the security type, runs
 * VNC authentication through the shared AuthBackoff, reads ClientInit and sends ServerInit.
 * ReceiveMessages then waits for readable data and dispatches each message, whose body is read
 * against one deadline through MessageSource. A new pixel format passes from the receiving thread
 * to ApplyPendingPixelFormat through pendingMutex_, and updatesAllowed_ is held off between the
 * two. connected_ is the flag every path checks, and failures end in Close.
 */
#include "server/client_connection.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "server/socket_io.h"
#include "server/vnc_auth.h"
#include "server/wire_bytes.h"

namespace lanternix::server {

using platform::WaitResult;

ClientConnection::ClientConnection(const ConnectionSettings& settings,
                                   std::unique_ptr<capture::FrameBuffer> frameBuffer,
                                   const ConnectionServices& services,
                                   std::shared_ptr<ScreenShare> share)
    : services_(services),
      encodingCell_(static_cast<std::uint8_t>(settings.encoding)),
      frameBuffer_(std::move(frameBuffer)),
      settings_(settings),
      input_(services.input),
      // Alone, every update reads the screen.
      share_(share ? std::move(share)
                   : std::make_shared<ScreenShare>(nullptr, services.capture,
                                                   std::chrono::milliseconds(0))) {}

ClientConnection::~ClientConnection() {
  // The descriptor is released only now: while a thread could still wait on it, its number
  // must not be handed to another socket.
  if (socket_ != platform::kNoSocket) services_.network.Close(socket_);
}

bool ClientConnection::CloseSocket() {
  // exchange lets only the first caller shut the socket; later calls just return true.
  if (!connected_.exchange(false)) return true;
  if (socket_ != platform::kNoSocket) {
    // The socket is shut down, not closed: the descriptor stays reserved until the destructor.
    services_.network.SetNonBlocking(socket_);
    services_.network.Shutdown(socket_);
  }
  return true;
}

// Returns 0 when already disconnected, -1 when the send fails and length otherwise; both failures
// close the connection.
int ClientConnection::SendBytes(const void* data, std::size_t length) {
  if (!connected_.load() || socket_ == platform::kNoSocket) {
    Close();
    return 0;
  }
  if (!SendAll(services_.network, socket_, data, length)) {
    Close();
    return -1;
  }
  return static_cast<int>(length);
}

int ClientConnection::ReceiveExact(void* buffer, std::size_t length) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t received = 0;
  // Once the connection is closed, the rest of a message reads as zeros, traced only once.
  while (received < length && connected_.load()) {
    int n = services_.network.Receive(socket_, bytes + received, length - received);
    if (n <= 0) {
      services_.trace.Write(L"#VNC <- Receive Socket Shutdown\n");
      Close();
      break;
    }
    received += static_cast<std::size_t>(n);
  }
  // Bytes not received are zeroed, so a message parsed after a close carries no stale data. If 3
  // of 4 bytes arrive, the fourth becomes 0 and 3 is returned.
  std::fill(bytes + received, bytes + length, 0);
  return static_cast<int>(received);
}

void ClientConnection::ReceiveMessages() {
  while (IsConnected()) {
    // A timeout just loops back to check IsConnected, so a close from another thread is noticed
    // within receiveWaitMs.
    switch (services_.network.WaitReadable(socket_, services_.timeouts.receiveWaitMs)) {
      case WaitResult::kFailed:
        Close();
        return;
      case WaitResult::kReady: {
        std::uint8_t type = 0;
        HandleMessage(type);
        break;
      }
      case WaitResult::kTimedOut:
        break;
    }
  }
}

bool ClientConnection::DispatchClientMessage(std::uint8_t& type) {
  // Returns false only when no type byte arrives or the type is unknown. A message that fails
  // after that still returns true, after closing.
  if (ReceiveExact(&type, 1) != 1) return false;
  static constexpr const wchar_t* kTraces[] = {
      L"<- CTS_SET_PIXELFORMAT\n",       L"<- CTS_FIX_COLORMAPENTRIES\n",
      L"<- CTS_SET_ENCODINGS\n",         L"<- CTS_FRAMEBUFFER_UPDATE_REQUEST\n",
      L"<- CTS_KEY_EVENT\n",             L"<- CTS_POINTER_EVENT\n",
      L"<- CTS_CLIENT_CUT_TEXT\n",
  };
  // One trace per message type keeps kTraces[type] in range once the check below has passed.
  static_assert(std::size(kTraces) == kViewerMessageTypes);
  if (type >= kViewerMessageTypes) return false;
  services_.trace.Write(kTraces[type]);
  // No update goes out in the old format once the viewer has begun to change it.
  if (type == static_cast<std::uint8_t>(ViewerMessageType::kSetPixelFormat)) {
    // Set before the body is read, so a partial or refused pixel format leaves updates held off
    // until a new one is applied.
    updatesAllowed_.store(false);
  }
  bool timedOut = false;
  ViewerMessage message;
  if (ReadViewerMessage(type, MessageSource(timedOut), message) == ViewerMessageRead::kRead) {
    Handle(message);
  } else if (connected_.load()) {
    services_.trace.Write(timedOut ? L"#VNC Message not completed in time\n"
                                   : L"#VNC <- Receive Socket Shutdown\n");
    Close();
  }
  return true;
}

void ClientConnection::Handle(const ViewerMessage& message) {
  switch (message.type) {
    case ViewerMessageType::kSetPixelFormat:
      if (!HasSupportedPixelSize(message.pixelFormat)) {
        services_.trace.Writef("#VNC Pixel format of %d bits per pixel not supported\n",
                               message.pixelFormat.bitsPerPixel);
        Close();
        return;
      }
      {
        std::lock_guard lock(pendingMutex_);
        // Only the latest pending format is kept; a second one that arrives before it is applied
        // replaces the first.
        pendingPixelFormat_ = message.pixelFormat;
        pixelFormatPending_ = true;
      }
      return;
    case ViewerMessageType::kSetEncodings:
      services_.trace.Writef("#36 ReadEncodingsMsg: %d\n", message.encodingCount);
      return;
    case ViewerMessageType::kKeyEvent:
      keyboard_.InjectKey(message.keysym, message.keyDown);
      return;
    case ViewerMessageType::kPointerEvent:
      // The pointer injector is given the frame buffer's size along with the position.
      pointer_.InjectPointer(message.buttons, message.x, message.y, frameBuffer_->width,
                             frameBuffer_->height);
      return;
    case ViewerMessageType::kFixColourMapEntries:
    case ViewerMessageType::kFramebufferUpdateRequest:
    case ViewerMessageType::kClientCutText:
      // Updates follow the server's own pace; there is no map to fix and no clipboard.
      return;
  }
}

void ClientConnection::ApplyPendingPixelFormat() {
  {
    std::lock_guard lock(pendingMutex_);
    if (!pixelFormatPending_) return;
    pixelFormat_ = pendingPixelFormat_;
    pixelFormatPending_ = false;
  }
  // Updates resume only once the new format is in pixelFormat_, which EncodeUpdate reads.
  updatesAllowed_.store(true);
  const PixelFormat& f = pixelFormat_;
  services_.trace.Writef("#6 bE=%d bPP%d d%d rM%d gM%d bM%d rS%d gS%d bS%d\n", f.bigEndian,
                         f.bitsPerPixel, f.depth, f.redMax, f.greenMax, f.blueMax, f.redShift,
                         f.greenShift, f.blueShift);
}

bool ClientConnection::RunHandshake() {
  const bool answered = RunSecurity() && RunClientInit();
  // ReadsDone runs whether or not security and ClientInit succeeded, and before ServerInit is
  // sent.
  ReadsDone();
  return answered && SendServerInit();
}

void ClientConnection::ReadsDone() {
  // exchange clears the callback before calling it, so it runs at most once, though RunSecurity
  // may call it first.
  if (readsDone_) std::exchange(readsDone_, nullptr)();
}

bool ClientConnection::RunSecurity() {
  std::uint8_t word[4];
  PutU32(word, static_cast<std::uint32_t>(settings_.security));
  if (!SendAll(services_.network, socket_, word, 4)) return false;
  // For any security type other than VNC authentication the handshake goes straight on, with no
  // challenge.
  if (settings_.security != kSecurityVncAuth) return true;

  Challenge challenge;
  if (!MakeChallenge(services_.random, challenge)) {
    services_.trace.Write(L"#VNC No random bytes for the challenge\n");
    return false;
  }
  if (!SendAll(services_.network, socket_, challenge.data(), challenge.size())) return false;
  std::uint8_t response[16] = {};
  // Reads up to 16 bytes within passwordMs; received counts how many came.
  const std::size_t received = ReceiveWithin(services_.network, socket_, response,
                                             sizeof response, services_.timeouts.passwordMs);
  // A viewer that left or fell silent before its first byte made no guess; part of a response
  // is a wrong one, never padded into a match.
  bool match = false;
  if (received > 0) {
    // Judge does not run the check while the address is blocked. A short response counts as wrong
    // without being compared.
    const AuthBackoff::Verdict verdict = services_.backoff.Judge(settings_.peer, [&] {
      return received == sizeof response &&
             CheckResponse(challenge, response, settings_.password);
    });
    match = verdict == AuthBackoff::Verdict::kRight;
    if (verdict == AuthBackoff::Verdict::kRefused) {
      services_.trace.Write(L"#VNC Password response refused: too many authentication failures\n");
    }
  }
  if (!match) ReadsDone();  // before the verdict, which the viewer may answer by reconnecting
  // SecurityResult is 0 for success and 1 for failure; the session goes on only when the result is
  // sent and the response matched.
  PutU32(word, match ? 0 : 1);
  return SendAll(services_.network, socket_, word, 4) && match;
}

bool ClientConnection::RunClientInit() {
  std::uint8_t shared = 0;
  if (ReceiveWithin(services_.network, socket_, &shared, 1, services_.timeouts.handshakeMs) != 1) {
    return false;
  }
  // Any nonzero byte means shared, stored as 1.
  clientShared_ = shared != 0 ? 1 : 0;
  return true;
}

bool ClientConnection::SendServerInit() {
  std::uint8_t header[24];
  // ServerInit holds the width and height (2 bytes each), the 16-byte pixel format at bytes 4..19,
  // the name length at 20..23, and then the name.
  PutU16(header, static_cast<std::uint32_t>(frameBuffer_->width));
  PutU16(header + 2, static_cast<std::uint32_t>(frameBuffer_->height));
  const auto format = ToWire(pixelFormat_);
  std::copy(format.begin(), format.end(), header + 4);
  const std::string& name = settings_.desktopName;
  PutU32(header + 20, static_cast<std::uint32_t>(name.size()));
  if (SendBytes(header, sizeof header) != static_cast<int>(sizeof header)) return false;
  return SendBytes(name.data(), name.size()) == static_cast<int>(name.size());
}

bool ClientConnection::CaptureFrame(capture::SharedScreen::FramePtr& frame) {
  return share_->screen.Read(*frameBuffer_, reader_, frame);
}

std::array<std::uint8_t, 16> ClientConnection::UpdateHeader() const {
  // A FramebufferUpdate with one rectangle: type 0, padding, count 1 in bytes 2..3, x and y left
  // at zero in 4..7, then the full width, height and encoding number.
  std::array<std::uint8_t, 16> header = {0, 0, 0, 1};
  PutU16(header.data() + 8, static_cast<std::uint32_t>(frameBuffer_->width));
  PutU16(header.data() + 10, static_cast<std::uint32_t>(frameBuffer_->height));
  PutU32(header.data() + 12, encodingCell_);
  return header;
}

encoding::SharedEncoder::EncodedPtr ClientConnection::EncodeUpdate(
    const capture::SharedScreen::Frame& frame) {
  const encoding::TargetFormat target = ToTargetFormat(pixelFormat_);
  encoding::SharedEncoder::EncodedPtr update =
      share_->encoder.Encode(frame.generation, frame.pixels.get(), encodingCell_, target,
                             frameBuffer_->width, frameBuffer_->height);
  // Every result other than kEncoded closes the connection and returns null.
  switch (update->result) {
    case encoding::FrameEncoder::Result::kEncoded:
      return update;
    case encoding::FrameEncoder::Result::kNoMemory:
      services_.trace.Write(L"#VNC No memory for the update\n");
      break;
    case encoding::FrameEncoder::Result::kNoEncoder:
      // The rectangle header is on the wire already; without its payload the stream is lost.
      services_.trace.Writef("#VNC Encoding %d not available at %d bytes per pixel\n",
                             encodingCell_, target.bytesPerPixel);
      break;
  }
  Close();
  return nullptr;
}

ByteSource ClientConnection::MessageSource(bool& timedOut) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole message and each read gets only the time left. With messageMs
  // 5000 and 3000 ms spent, the next read waits at most 2000 ms.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(services_.timeouts.messageMs);
  // The source holds this and a reference to timedOut, so it must not outlive the call that made
  // it.
  return [this, deadline, &timedOut](void* buffer, std::size_t length) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A closed connection reads as 0 bytes, which the reader takes as the end of the stream.
    if (!connected_.load()) return 0;
    return static_cast<int>(ReceiveWithin(services_.network, socket_, buffer, length,
                                          static_cast<int>(std::max<long long>(left, 0)), -1,
                                          &timedOut));
  };
}

bool ClientConnection::ReadFileTransfer(FileTransferMessage& message) {
  bool timedOut = false;
  const FileTransferRead result = ReadFileTransferMessage(MessageSource(timedOut), message);
  // An oversized payload is refused; message.length holds the size the viewer announced.
  if (result == FileTransferRead::kTooLong) {
    services_.trace.Writef("#VNC File transfer payload of %u bytes refused\n", message.length);
  } else if (result == FileTransferRead::kFailed && connected_.load()) {
    services_.trace.Write(timedOut ? L"#VNC File transfer message not completed in time\n"
                                   : L"#VNC <- Receive Socket Shutdown\n");
  }
  // Anything but a complete read closes the connection.
  if (result != FileTransferRead::kRead) Close();
  return result == FileTransferRead::kRead;
}

}  // namespace lanternix::server
