#pragma once
// What every per-viewer connection shares: the socket and its wire primitives, the viewer's
// pixel format and the one waiting to be applied, the framebuffer source, the receive loop
// and the dispatch of client messages 0 to 6. The threads that run a connection belong to its
// ConnectionRunner.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <array>

#include "capture/frame_buffer.h"
#include "capture/shared_screen.h"
#include "encoding/frame_encoder.h"
#include "encoding/shared_encoder.h"
#include "input/keyboard_injector.h"
#include "input/pointer_injector.h"
#include "platform/input_session.h"
#include "server/connection_services.h"
#include "server/viewer_message.h"
#include "server/connection_settings.h"
#include "server/file_transfer_message.h"
#include "server/server_config.h"
#include "server/pixel_format.h"
#include "server/screen_shares.h"

namespace lanternix::server {

class ClientConnection {
 public:
  // share: what the viewer shares with the other viewers of its screen; null for a
  // connection that shares with none.
  ClientConnection(const ConnectionSettings& settings,
                   std::unique_ptr<capture::FrameBuffer> frameBuffer,
                   const ConnectionServices& services,
                   std::shared_ptr<ScreenShare> share = nullptr);
  // Releases the socket. Whatever ran the connection has ended its threads.
  virtual ~ClientConnection();
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  // Stores the socket and runs security, ClientInit and ServerInit on the calling thread. On
  // a failed step the connection is closed and false returned.
  virtual bool Start(platform::SocketHandle socket) = 0;
  // Ends the connection: the viewer sees its end of the stream close. Safe from any thread;
  // a second call does nothing.
  virtual bool Close() = 0;
  // Sends one full-screen update when allowed and due; the bytes of image data sent.
  virtual int SendUpdate() = 0;
  virtual bool IsConnected() = 0;
  // Reads and handles one client message; type receives the type byte.
  virtual bool HandleMessage(std::uint8_t& type) = 0;

  // Acts on a client message of types 0 to 6 that arrived whole.
  void Handle(const ViewerMessage& message);

  // Takes over a pixel format that the viewer sent since the last update.
  void ApplyPendingPixelFormat();
  // Reads and handles the viewer's messages until the connection closes: the receive
  // thread's work, after a successful Start.
  void ReceiveMessages();

  const capture::FrameBuffer& frameBuffer() const { return *frameBuffer_; }

  // Called on the handshake's thread once the handshake reads nothing more from the viewer
  // (after ClientInit, or at a failed step), before ServerInit goes out; set before Start.
  void SetReadsDoneCallback(std::function<void()> callback) { readsDone_ = std::move(callback); }

 protected:
  // Wire primitives; integers are big-endian.
  int SendBytes(const void* data, std::size_t length);
  int ReceiveExact(void* buffer, std::size_t length);

  // Security (with the password check for VNC authentication, judged by the server's
  // back-off for the viewer's address), ClientInit and ServerInit, each step only when the
  // one before succeeded.
  bool RunHandshake();
  // The rest of a file-transfer message, after its type byte, within Timeouts::messageMs. A
  // payload too long to take, or a message not whole in time, closes the connection with a
  // trace line. False when no whole message was read.
  bool ReadFileTransfer(FileTransferMessage& message);
  // The rest of a message from the viewer's socket, within Timeouts::messageMs of now (a
  // viewer that stalls in the middle of a message would hold this thread, and what it sent,
  // for good); timedOut tells whether the time ran out.
  ByteSource MessageSource(bool& timedOut);

  // How many updates go out after the handshake whether or not the screen changed; after
  // them, only changes are sent.
  static constexpr std::int32_t kUnconditionalUpdates = 6;

  // The screen's frame and whether it changed since this viewer's previous one; the read
  // is shared with the other viewers of the screen that ask in the same interval.
  bool CaptureFrame(capture::SharedScreen::FramePtr& frame);
  // The FramebufferUpdate header of one full-screen rectangle in the connection's encoding.
  std::array<std::uint8_t, 16> UpdateHeader() const;
  // A frame translated to the viewer's format and encoded: the payload, shared with the
  // viewers that need the same bytes. Null, with a trace line and the connection closed,
  // when the update cannot be made. The sender's thread only.
  encoding::SharedEncoder::EncodedPtr EncodeUpdate(const capture::SharedScreen::Frame& frame);

  // Reads a message's type byte and, for types 0 to 6, the rest of it, then acts on it. False
  // when the type is none of those (type holds it) or nothing could be read; a message that
  // does not arrive whole closes the connection with a trace line and is not acted on.
  bool DispatchClientMessage(std::uint8_t& type);
  // The shared part of every class's Close.
  bool CloseSocket();

  const ConnectionServices services_;
  platform::SocketHandle socket_ = platform::kNoSocket;
  std::atomic<bool> updatesAllowed_{false};
  std::atomic<bool> connected_{false};
  PixelFormat pixelFormat_ = kServerPixelFormat;  // the sender thread only
  std::uint8_t encodingCell_;
  std::unique_ptr<capture::FrameBuffer> frameBuffer_;
  const ConnectionSettings settings_;

 private:
  bool RunSecurity();
  // Runs the reads-done callback, once.
  void ReadsDone();
  bool RunClientInit();
  bool SendServerInit();

  // The receive thread's input; destroying the session releases what the viewer left down.
  platform::InputSession input_;
  input::KeyboardInjector keyboard_{input_};
  input::PointerInjector pointer_{input_};

  std::mutex pendingMutex_;
  PixelFormat pendingPixelFormat_;
  bool pixelFormatPending_ = false;
  std::uint8_t clientShared_ = 0;  // the ClientInit flag; nothing reads it
  std::function<void()> readsDone_;
  const std::shared_ptr<ScreenShare> share_;
  capture::SharedScreen::Reader reader_;  // the sender thread only
};

}  // namespace lanternix::server
