#pragma once
// The network side: the listening socket, the accept thread, one thread per viewer's
// handshake (a bounded number at once, so that no viewer waits on another), the list of live
// connections and the update thread that pushes updates to them.
//
// Threads (all ended by Stop):
//   accept     waits on the listening socket and starts handshakes (StartHandshake); joins
//              the handshakes that have finished.
//   handshake  one per viewer being admitted (AcceptConnection): admission and version,
//              then security, ClientInit and ServerInit, then hands the connection to the list.
//   update     every ufreq ms asks each listed connection for an update and takes closed
//              ones off the list.
//   reaper     destroys the connections the update thread took off, so that a connection
//              whose receive thread is busy (file work) never holds the update thread.
//   Each listed connection has a receive thread and a sender thread, owned by its
//              runner (connection_runner.h) and joined before the connection is destroyed.
// Locks, in the order they may be taken; none is held across a socket write, file I/O, a
// message box or a join:
//   sinkMutex_    the event sink's calls (then mutex_, to count the list).
//   mutex_        the list, the handshakes' entries, admitted_ and the listening socket.
//   reapMutex_    toReap_; wakeMutex_ the update thread's sleep; each runner's
//                 senderMutex_. Each is taken alone.
//   A shared screen's lock (one read of the screen at a time, capture/shared_screen.h),
//                 then captureMutex_ (one frame source reading at a time); a shared
//                 encoder's locks (encoding/shared_encoder.h) alone. Senders wait on these
//                 only for a read or an encoding, never for another viewer's socket.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/frame_buffer.h"
#include "platform/direct_draw.h"
#include "platform/file_system.h"
#include "platform/gdi.h"
#include "platform/message_box.h"
#include "platform/raw_frame_buffer_driver.h"
#include "platform/screen_changes.h"
#include "server/auth_backoff.h"
#include "server/client_connection.h"
#include "server/connection_runner.h"
#include "server/connection_services.h"
#include "server/file_transfer_dialect.h"
#include "server/server_config.h"
#include "server/screen_shares.h"
#include "server/server_event_sink.h"
#include "server/version_negotiation.h"

namespace lanternix::server {

// The operating-system pieces the server is given; all outlive the server.
struct ServerPlatform {
  platform::Network& network;
  platform::RandomSource& random;
  platform::MessageBox& messageBox;
  platform::TraceLog& trace;
  platform::RawFrameBufferDriver& rawFrameBuffer;
  platform::InputDevice& input;
  platform::DirectDrawLoader& directDraw;
  platform::Gdi& gdi;
  platform::FileSystem& files;
  // When the screen may have changed; null when the screen cannot tell, and every frame is
  // compared.
  platform::ScreenChanges* screenChanges = nullptr;
  // The clock that times the back-off of addresses that failed the password.
  AuthBackoff::Clock clock = std::chrono::steady_clock::now;
};

class RfbServer {
 public:
  explicit RfbServer(const ServerPlatform& platform, const Timeouts& timeouts = {});
  ~RfbServer();
  RfbServer(const RfbServer&) = delete;
  RfbServer& operator=(const RfbServer&) = delete;

  void SetEventSink(ServerEventSink* sink) { eventSink_ = sink; }
  // Listens on this port instead of 5900 + display; 0 picks a free port.
  void SetPortOverride(int port) { portOverride_ = port; }
  // The most viewers listed at once; the next one is refused ("Too many viewers").
  void SetMaxViewers(std::size_t count) { maxViewers_ = count; }
  // How file transfer talks to protocol 3.4 viewers; before Start.
  void SetFileTransferDialect(const FileTransferDialect& dialect) { fileTransferDialect_ = dialect; }

  static constexpr std::size_t kMaxHandshakes = 16;
  // Handshakes from one address at once: one address cannot take every place.
  static constexpr std::size_t kMaxHandshakesPerAddress = 4;
  // How long a refused viewer's version answer is waited for before its socket is closed, so
  // that the refusal is read rather than cut off by a reset.
  static constexpr int kRefusalLingerMs = 1000;

  // Starts the accept and update threads with a copy of config. False when a thread
  // cannot be created.
  bool Start(const ServerConfig& config, capture::WindowHandle window);
  // Ends both threads and closes and destroys every connection. Always true.
  bool Stop();
  bool IsRunning() const { return running_.load(); }

  // The port once the server listens, or 0 when it does not within the time.
  std::uint16_t WaitUntilListening(std::chrono::milliseconds timeout);
  std::size_t ConnectionCount();
  // A viewer that reached the server another way (a browser, through a WebSocket), with its
  // address: it goes through the listening socket's admission and handshake. Takes the socket.
  void AdmitViewer(platform::SocketHandle socket, const std::string& peer);

 private:
  void AcceptThread();
  void UpdateThread();
  platform::SocketHandle CreateListeningSocket(int display);
  std::string FormatHostAddresses(std::size_t size);
  struct Handshake;
  // What a viewer past admission is served with.
  struct Admission {
    Protocol protocol;
    std::unique_ptr<capture::FrameBuffer> frameBuffer;
  };
  // A viewer's handshake, on a thread of its own: admits the viewer, makes and starts its
  // connection and lists it, then records that the handshake is over.
  void AcceptConnection(Handshake& handshake);
  // Refuses a blocked address, a screen that cannot be served, or a viewer over the bound
  // (each with its trace line or refusal); else negotiates the version and holds a place
  // under the bound (admitted_) for the viewer.
  std::optional<Admission> Admit(Handshake& handshake);
  // The connection of the negotiated protocol's class, its handshake run on this thread.
  std::unique_ptr<ConnectionRunner> MakeConnection(Handshake& handshake, Admission admission);
  // The handshake has ended: its socket is closed unless a connection took it, its place
  // under the bound is given back, and the accept thread may join it.
  void RecordHandshake(Handshake& handshake, bool admitted);
  // Sends the connection failure with its reason instead of a security type.
  void Refuse(platform::SocketHandle socket, const char* reason);
  // An address that is blocked gets the server's version and its refusal at once, without
  // the wait for its answer.
  void RefuseBlocked(platform::SocketHandle socket);
  void StartHandshake(platform::SocketHandle socket, const std::string& peer);
  // Joins the handshake threads that have finished, or all of them.
  void JoinHandshakes(bool all);
  // The first source that serves the screen (raw framebuffer, DirectDraw, GDI); null when
  // none does.
  std::unique_ptr<capture::FrameBuffer> MakeFrameBuffer();
  // Milliseconds between two passes of the update thread.
  int UpdateInterval() const;
  bool AddConnection(std::unique_ptr<ConnectionRunner> connection);
  // Connections whose viewers are still there; under mutex_.
  std::size_t OpenConnectionsLocked() const;
  void PollConnections();
  // Destroys the connections the update thread took off the list, off that thread: a
  // connection's end waits for its receive thread, which may be in file work.
  void ReaperThread();
  void DestroyConnections();
  void ShowMessage(const wchar_t* text);

  const ServerPlatform platform_;
  std::mutex captureMutex_;
  const ConnectionServices services_;
  std::unique_ptr<ScreenShares> shares_;  // made by Start
  ServerConfig config_;
  capture::WindowHandle window_ = nullptr;
  ServerEventSink* eventSink_ = nullptr;
  int portOverride_ = -1;
  std::size_t maxViewers_ = kDefaultMaxViewers;
  FileTransferDialect fileTransferDialect_ = kDeviceDialect;
  AuthBackoff backoff_;
  std::atomic<bool> running_{false};

  std::thread acceptThread_;
  std::thread updateThread_;
  std::thread reaperThread_;
  std::mutex reapMutex_;
  std::condition_variable reapWake_;
  std::vector<std::unique_ptr<ConnectionRunner>> toReap_;
  bool reaperEnding_ = false;
  std::mutex wakeMutex_;
  std::condition_variable wake_;

  // Serialises the sink's calls, so that what it is told last matches the list. Taken
  // before mutex_, never while holding it: the sink is called outside the list's lock.
  std::mutex sinkMutex_;
  // Guards the list and the sockets Stop must wake.
  std::mutex mutex_;
  std::vector<std::unique_ptr<ConnectionRunner>> connections_;  // newest first
  platform::SocketHandle listeningSocket_ = platform::kNoSocket;
  struct Handshake {
    std::thread thread;
    platform::SocketHandle socket = platform::kNoSocket;  // until the connection owns it
    std::string peer;
    bool readsDone = false;  // nothing more is read from the viewer
    bool finished = false;
  };
  // A list, so that an entry stays where its thread knows it until that thread is joined.
  std::list<Handshake> handshakes_;
  // The handshake reads nothing more from its viewer: its address's place is free.
  void MarkReadsDone(Handshake& handshake);
  std::size_t admitted_ = 0;  // handshakes past the viewer bound, not yet listed
  std::uint16_t listeningPort_ = 0;
  bool acceptEnded_ = false;
  std::condition_variable listening_;
};

}  // namespace lanternix::server
