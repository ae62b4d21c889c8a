// A scripted RFB viewer for bench/peers: N connections to one server, each asking for Hextile
// at 32 bits per pixel and requesting the next incremental update as soon as one is decoded,
// as real viewers do; each connects once the one before has its first update. Once every
// connection has its first update and the settle time passed, it prints "window-start",
// counts what arrives for the given seconds, prints "window-end" and the totals as key=value
// lines, so the caller can read the server's CPU time at the two marks.
//
// With --full-frames, one viewer after another instead: each connects, asks for N whole
// frames with non-incremental requests (a Lanternix server sends its first updates whole in
// any case), reads them and leaves; R rounds, all inside the window.
//
// With --marks, each viewer also watches the marker block screen_changer --marks repaints
// (16 x 16 at width / 4, height / 4, rounded down to a multiple of 16): whenever an update
// leaves its decoded pixels holding a new colour there, it notes the colour and steady_clock's
// time (CLOCK_MONOTONIC, the changer's clock too), and prints them after the totals as
// "mark 0xRRGGBB NS" lines.
//
//   lanternix_peer_viewer --port P [--seconds T] [--settle S] [--viewers N] [--marks]
//   lanternix_peer_viewer --port P --full-frames N [--rounds R]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> counting{false};
std::atomic<bool> stopping{false};

struct Totals {
  std::atomic<long long> updates{0}, rectangles{0}, pixels{0}, bytes{0};
};

std::uint32_t U32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
int U16(const std::uint8_t* p) { return p[0] << 8 | p[1]; }

// Buffered reads from the socket; every wait looks at the stop flag, because a server at rest
// may say nothing for as long as it likes.
class Stream {
 public:
  explicit Stream(int fd) : fd_(fd), buffer_(1 << 18) {}

  // The next n bytes, contiguous, valid until the next call.
  const std::uint8_t* Take(std::size_t n) {
    if (n > buffer_.size()) throw std::runtime_error("message too large");
    while (end_ - pos_ < n) Fill();
    const std::uint8_t* p = buffer_.data() + pos_;
    pos_ += n;
    consumed_ += n;
    return p;
  }
  std::string TakeText(std::size_t n) {
    std::string text;
    while (n > 0) {
      const std::size_t chunk = std::min<std::size_t>(n, 4096);
      const auto* p = Take(chunk);
      text.append(reinterpret_cast<const char*>(p), chunk);
      n -= chunk;
    }
    return text;
  }
  void Send(const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("the server closed the connection");
      sent += static_cast<std::size_t>(n);
    }
  }
  void Send(const std::string& text) { Send(std::vector<std::uint8_t>(text.begin(), text.end())); }
  std::size_t consumed() const { return consumed_; }

 private:
  void Fill() {
    if (pos_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    for (;;) {
      if (stopping) throw std::runtime_error("");
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, 100) <= 0) continue;
      const ssize_t got = ::recv(fd_, buffer_.data() + end_, buffer_.size() - end_, 0);
      if (got <= 0) throw std::runtime_error("the server closed the connection");
      end_ += static_cast<std::size_t>(got);
      return;
    }
  }

  int fd_;
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0, end_ = 0, consumed_ = 0;
};

class Viewer {
 public:
  // fullFrames > 0: reads that many whole frames, asked for without increment, then leaves.
  Viewer(int port, Totals& totals, int fullFrames = 0, bool marks = false)
      : port_(port), totals_(totals), fullFrames_(fullFrames), watchMarks_(marks) {}
  ~Viewer() {
    if (fd_ >= 0) ::close(fd_);
  }

  void Run() {
    try {
      Connect();
      Stream stream(fd_);
      Handshake(stream);
      while (fullFrames_ == 0 || updatesRead_ < fullFrames_) ReadMessage(stream);
    } catch (const std::exception& e) {
      if (!stopping) {
        std::fprintf(stderr, "peer_viewer: %s\n", e.what());
        failed = true;
      }
    }
    firstUpdate = true;  // nobody waits for a viewer that gave up
  }

  std::atomic<bool> firstUpdate{false};
  std::atomic<bool> failed{false};
  int width = 0, height = 0;
  struct Mark {
    std::uint32_t colour;
    long long nanoseconds;
  };
  std::vector<Mark> marks;  // read once the viewer's thread has ended

 private:
  // The server may still be starting: try for a few seconds. Each viewer comes from an
  // address of its own in the loopback range, as viewers on different machines would: a
  // server may bound the handshakes it runs at once for one address.
  void Connect() {
    static std::atomic<std::uint32_t> viewers{0};
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + viewers++ % 250);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        throw std::runtime_error("cannot bind a loopback address");
      }
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port_));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
      ::close(fd_);
      fd_ = -1;
      if (Clock::now() > deadline || stopping) throw std::runtime_error("cannot connect");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }

  void Handshake(Stream& stream) {
    const std::string version(reinterpret_cast<const char*>(stream.Take(12)), 12);
    int major = 0, minor = 0;
    if (std::sscanf(version.c_str(), "RFB %3d.%3d", &major, &minor) != 2) {
      throw std::runtime_error("not an RFB server");
    }
    if (major == 3 && minor >= 7) {
      stream.Send(std::string("RFB 003.008\n"));
      const int count = stream.Take(1)[0];
      if (count == 0) throw std::runtime_error("refused: " + stream.TakeText(U32(stream.Take(4))));
      const auto* types = stream.Take(count);
      if (std::memchr(types, 1, count) == nullptr) throw std::runtime_error("no security None");
      stream.Send(std::vector<std::uint8_t>{1});
      if (U32(stream.Take(4)) != 0) throw std::runtime_error("security failed");
    } else {
      stream.Send(std::string("RFB 003.003\n"));
      const std::uint32_t type = U32(stream.Take(4));
      if (type == 0) throw std::runtime_error("refused: " + stream.TakeText(U32(stream.Take(4))));
      if (type != 1) throw std::runtime_error("the server asks for a password");
    }
    stream.Send(std::vector<std::uint8_t>{1});  // shared
    const auto* init = stream.Take(24);
    width = U16(init);
    height = U16(init + 2);
    stream.TakeText(U32(init + 20));
    frame_.assign(static_cast<std::size_t>(width) * height, 0);
    // 32 bits, depth 24, little-endian true colour, red in the third byte.
    stream.Send(std::vector<std::uint8_t>{0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8,
                                          0, 0, 0, 0});
    stream.Send(std::vector<std::uint8_t>{2, 0, 0, 1, 0, 0, 0, 5});  // Hextile only
    Request(stream, false);
  }

  void Request(Stream& stream, bool incremental) {
    const auto w = static_cast<std::uint8_t>(width >> 8), wl = static_cast<std::uint8_t>(width);
    const auto h = static_cast<std::uint8_t>(height >> 8), hl = static_cast<std::uint8_t>(height);
    stream.Send(std::vector<std::uint8_t>{3, incremental ? std::uint8_t{1} : std::uint8_t{0}, 0,
                                          0, 0, 0, w, wl, h, hl});
  }

  void ReadMessage(Stream& stream) {
    const std::size_t start = stream.consumed();
    const int type = stream.Take(1)[0];
    if (type == 1) {  // colour map entries: nothing to do at true colour
      stream.Take(static_cast<std::size_t>(U16(stream.Take(5) + 3)) * 6);
      return;
    }
    if (type == 2) return;  // bell
    if (type == 3) {
      stream.TakeText(U32(stream.Take(7) + 3));
      return;
    }
    if (type != 0) throw std::runtime_error("unknown server message " + std::to_string(type));
    const int rectangles = U16(stream.Take(3) + 1);
    long long pixels = 0;
    for (int i = 0; i < rectangles; ++i) {
      const auto* header = stream.Take(12);
      const int x = U16(header), y = U16(header + 2), w = U16(header + 4), h = U16(header + 6);
      const auto encoding = static_cast<std::int32_t>(U32(header + 8));
      if (x + w > width || y + h > height) throw std::runtime_error("rectangle out of the screen");
      if (encoding == 0) {
        for (int row = 0; row < h; ++row) Put(stream.Take(w * 4u), x, y + row, w);
      } else if (encoding == 5) {
        Hextile(stream, x, y, w, h);
      } else {
        throw std::runtime_error("unrequested encoding " + std::to_string(encoding));
      }
      pixels += static_cast<long long>(w) * h;
    }
    if (watchMarks_) WatchMark();
    if (counting) {
      ++totals_.updates;
      totals_.rectangles += rectangles;
      totals_.pixels += pixels;
      totals_.bytes += static_cast<long long>(stream.consumed() - start);
    }
    firstUpdate = true;
    ++updatesRead_;
    if (fullFrames_ == 0 || updatesRead_ < fullFrames_) Request(stream, fullFrames_ == 0);
  }

  // Called with the whole update decoded, as a viewer would show it.
  void WatchMark() {
    const auto now = Clock::now().time_since_epoch();
    const int x = width / 4 / 16 * 16 + 8, y = height / 4 / 16 * 16 + 8;
    const std::uint32_t colour = frame_[static_cast<std::size_t>(y) * width + x] & 0xffffff;
    if (colour == lastMark_) return;
    lastMark_ = colour;
    if (counting) marks.push_back({colour, std::chrono::nanoseconds(now).count()});
  }

  void Put(const std::uint8_t* row, int x, int y, int w) {
    std::memcpy(&frame_[static_cast<std::size_t>(y) * width + x], row, w * 4u);
  }
  void Fill(int x, int y, int w, int h, std::uint32_t colour) {
    for (int row = y; row < y + h; ++row) {
      std::uint32_t* p = &frame_[static_cast<std::size_t>(row) * width + x];
      std::fill(p, p + w, colour);
    }
  }
  static std::uint32_t Pixel(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }

  void Hextile(Stream& stream, int rx, int ry, int rw, int rh) {
    std::uint32_t background = 0, foreground = 0;
    for (int ty = ry; ty < ry + rh; ty += 16) {
      for (int tx = rx; tx < rx + rw; tx += 16) {
        const int tw = std::min(16, rx + rw - tx), th = std::min(16, ry + rh - ty);
        const int flags = stream.Take(1)[0];
        if (flags & 1) {
          const auto* raw = stream.Take(static_cast<std::size_t>(tw) * th * 4);
          for (int row = 0; row < th; ++row) Put(raw + row * tw * 4, tx, ty + row, tw);
          continue;
        }
        if (flags & 2) background = Pixel(stream.Take(4));
        Fill(tx, ty, tw, th, background);
        if (flags & 4) foreground = Pixel(stream.Take(4));
        if (!(flags & 8)) continue;
        const int count = stream.Take(1)[0];
        const std::size_t each = (flags & 16) ? 6 : 2;
        const auto* subrects = stream.Take(each * count);
        for (int i = 0; i < count; ++i, subrects += each) {
          std::uint32_t colour = foreground;
          if (flags & 16) colour = Pixel(subrects);
          const auto* g = subrects + each - 2;
          const int sx = g[0] >> 4, sy = g[0] & 15, sw = (g[1] >> 4) + 1, sh = (g[1] & 15) + 1;
          if (sx + sw > tw || sy + sh > th) throw std::runtime_error("subrectangle out of tile");
          Fill(tx + sx, ty + sy, sw, sh, colour);
        }
      }
    }
  }

  int port_;
  Totals& totals_;
  const int fullFrames_;
  const bool watchMarks_;
  std::uint32_t lastMark_ = 0xffffffff;
  int updatesRead_ = 0;
  int fd_ = -1;
  std::vector<std::uint32_t> frame_;
};

int Usage() {
  std::fprintf(stderr,
               "usage: lanternix_peer_viewer --port P [--seconds T] [--settle S] [--viewers N]\n"
               "                             [--marks]\n"
               "       lanternix_peer_viewer --port P --full-frames N [--rounds R]\n");
  return 2;
}

// Rounds of one viewer that takes its whole frames and leaves, all counted.
int RunFullFrames(int port, int frames, int rounds) {
  Totals totals;
  counting = true;
  std::printf("window-start\n");
  std::fflush(stdout);
  const auto start = Clock::now();
  int width = 0, height = 0;
  for (int round = 0; round < rounds; ++round) {
    Viewer viewer(port, totals, frames);
    viewer.Run();
    if (viewer.failed) return 1;
    width = viewer.width;
    height = viewer.height;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("window-end\n");
  std::printf("seconds=%.3f\nviewers=1\nwidth=%d\nheight=%d\n", elapsed, width, height);
  std::printf("updates=%lld\nrectangles=%lld\npixels=%lld\nbytes=%lld\n", totals.updates.load(),
              totals.rectangles.load(), totals.pixels.load(), totals.bytes.load());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0, viewers = 1, fullFrames = 0, rounds = 5;
  double seconds = 10, settle = 1;
  bool marks = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--marks") {
      marks = true;
      --i;  // a flag: no value follows
      continue;
    }
    if (i + 1 == argc) return Usage();
    if (option == "--port") port = std::atoi(argv[i + 1]);
    else if (option == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (option == "--settle") settle = std::atof(argv[i + 1]);
    else if (option == "--viewers") viewers = std::atoi(argv[i + 1]);
    else if (option == "--full-frames") fullFrames = std::atoi(argv[i + 1]);
    else if (option == "--rounds") rounds = std::atoi(argv[i + 1]);
    else return Usage();
  }
  if (port <= 0 || viewers <= 0 || seconds <= 0 || settle < 0 || fullFrames < 0 || rounds <= 0 ||
      (marks && fullFrames > 0)) {
    return Usage();
  }
  if (fullFrames > 0) return RunFullFrames(port, fullFrames, rounds);

  Totals totals;
  std::vector<std::unique_ptr<Viewer>> all;
  std::vector<std::thread> threads;
  for (int i = 0; i < viewers; ++i) {
    all.push_back(std::make_unique<Viewer>(port, totals, 0, marks));
    threads.emplace_back(&Viewer::Run, all.back().get());
  }
  auto failed = [&] {
    for (auto& v : all) {
      if (v->failed) return true;
    }
    return false;
  };
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  for (auto& v : all) {
    while (!v->firstUpdate && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  bool ok = !failed();
  for (auto& v : all) ok = ok && v->firstUpdate;
  if (ok) {
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    counting = true;
    std::printf("window-start\n");
    std::fflush(stdout);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    counting = false;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("window-end\n");
    std::printf("seconds=%.3f\nviewers=%d\nwidth=%d\nheight=%d\n", elapsed, viewers,
                all[0]->width, all[0]->height);
    std::printf("updates=%lld\nrectangles=%lld\npixels=%lld\nbytes=%lld\n", totals.updates.load(),
                totals.rectangles.load(), totals.pixels.load(), totals.bytes.load());
    std::fflush(stdout);
  } else if (!failed()) {
    std::fprintf(stderr, "peer_viewer: no first update within 30 s\n");
  }
  stopping = true;
  for (auto& t : threads) t.join();
  if (ok) {
    for (auto& v : all) {
      for (const auto& mark : v->marks) {
        std::printf("mark 0x%06x %lld\n", static_cast<unsigned>(mark.colour), mark.nanoseconds);
      }
    }
    std::fflush(stdout);
  }
  return ok && !failed() ? 0 : 1;
}
