// Paints a desktop-like picture on an X display's root window and, on request, keeps changing
// every pixel of it, so that the servers bench/peers compares all serve the same moving screen.
//
//   lanternix_screen_changer --paint          paint once and exit (the root keeps its pixels)
//   lanternix_screen_changer --flat           paint the whole root one light colour and exit
//   lanternix_screen_changer --change MS      paint, then change the whole screen every MS ms
//   lanternix_screen_changer --marks MS       paint, then every MS ms on average repaint the
//                                             marker block with the next sequence number
//
// DISPLAY names the display. A change XORs the root with a constant, which keeps the picture's
// structure (text stays text, flat stays flat) while the cumulative value walks a cycle of 256
// steps whose members all differ in the top bits of some channel: any two frames of the cycle
// differ in every pixel, even after a server reduces them to RGB565.
//
// --marks is for change-to-pixels latency: the 16 x 16 block at (width / 4, height / 4), both
// rounded down to a multiple of 16 (away from the pointer, which Xvfb starts in the middle and
// servers draw into the frame), takes a colour that holds a sequence number 1 to 4095 in
// the top four bits of its channels (red the highest), the rest of each channel 0x8 so that
// a server that keeps fewer bits (RGB565) keeps these four exact. Each change prints
// "mark SEQ NS" with steady_clock's time (CLOCK_MONOTONIC, shared with the viewer on the same
// machine) taken just before the request: never after the screen changed. The gaps are random,
// from MS / 2 to 3 MS / 2, so that the changes do not keep one phase of a server's polling.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "support/synthetic_frames.h"

namespace {

constexpr int kCycle = 256;
constexpr int kStripRows = 32;  // keeps each PutImage request well under the server's limit

// The mask's top `count` bits, from the most significant down.
std::vector<unsigned long> TopBits(unsigned long mask, int count) {
  std::vector<unsigned long> bits;
  for (int bit = 63; bit >= 0 && static_cast<int>(bits.size()) < count; --bit) {
    if (mask & (1UL << bit)) bits.push_back(1UL << bit);
  }
  return bits;
}

// Step i's cumulative XOR value: bit k of i lands in the (k / 3)th top bit of channel k % 3.
// Three top bits of each channel are visible in RGB565, so the 8 bits of i stay distinct.
unsigned long CycleValue(const Visual* visual, int i) {
  const std::vector<unsigned long> channels[3] = {
      TopBits(visual->red_mask, 3), TopBits(visual->green_mask, 3), TopBits(visual->blue_mask, 3)};
  unsigned long value = 0;
  for (int k = 0; k < 8; ++k) {
    const auto& bits = channels[k % 3];
    if ((i >> k) & 1 && static_cast<std::size_t>(k / 3) < bits.size()) value |= bits[k / 3];
  }
  return value;
}

// An 8-bit channel value placed into the visual's mask, keeping its top bits.
unsigned long Scale(int value, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  int width = 0;
  while ((mask >> (shift + width)) & 1) ++width;
  const unsigned long v = width >= 8 ? static_cast<unsigned long>(value) << (width - 8)
                                     : static_cast<unsigned long>(value) >> (8 - width);
  return (v << shift) & mask;
}

bool Paint(Display* display, int screen) {
  const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  Visual* visual = DefaultVisual(display, screen);
  if (visual->c_class != TrueColor) {
    std::fprintf(stderr, "screen_changer: the root visual is not true colour\n");
    return false;
  }
  const auto frame = lanternix::bench::MakeDesktopFrame(width, height);
  const unsigned depth = static_cast<unsigned>(DefaultDepth(display, screen));
  Window root = RootWindow(display, screen);
  GC gc = DefaultGC(display, screen);
  for (int top = 0; top < height; top += kStripRows) {
    const int rows = std::min(kStripRows, height - top);
    XImage* image = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(width), static_cast<unsigned>(rows), 32, 0);
    if (image == nullptr) return false;
    image->data =
        static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * rows));
    if (image->data == nullptr) return false;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint16_t p = frame[static_cast<std::size_t>(top + y) * width + x];
        const int r = (p >> 11) << 3, g = ((p >> 5) & 63) << 2, b = (p & 31) << 3;
        XPutPixel(image, x, y,
                  Scale(r, visual->red_mask) | Scale(g, visual->green_mask) |
                      Scale(b, visual->blue_mask));
      }
    }
    XPutImage(display, root, gc, image, 0, 0, 0, top, static_cast<unsigned>(width),
              static_cast<unsigned>(rows));
    XDestroyImage(image);  // frees the data too
  }
  XSync(display, False);
  return true;
}

void PaintFlat(Display* display, int screen) {
  Visual* visual = DefaultVisual(display, screen);
  GC gc = DefaultGC(display, screen);
  XSetForeground(display, gc,
                 Scale(0xd8, visual->red_mask) | Scale(0xdc, visual->green_mask) |
                     Scale(0xe0, visual->blue_mask));
  XFillRectangle(display, RootWindow(display, screen), gc, 0, 0,
                 static_cast<unsigned>(DisplayWidth(display, screen)),
                 static_cast<unsigned>(DisplayHeight(display, screen)));
  XSync(display, False);
}

void Change(Display* display, int screen, int periodMs) {
  Visual* visual = DefaultVisual(display, screen);
  Window root = RootWindow(display, screen);
  XGCValues values{};
  values.function = GXxor;
  values.plane_mask = AllPlanes;
  GC gc = XCreateGC(display, root, GCFunction | GCPlaneMask, &values);
  const unsigned width = static_cast<unsigned>(DisplayWidth(display, screen));
  const unsigned height = static_cast<unsigned>(DisplayHeight(display, screen));
  // An absolute schedule, so that slow steps do not stretch the period.
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (int step = 1;; ++step) {
    next.tv_nsec += static_cast<long>(periodMs) * 1000000L;
    next.tv_sec += next.tv_nsec / 1000000000L;
    next.tv_nsec %= 1000000000L;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
    const unsigned long delta =
        CycleValue(visual, step % kCycle) ^ CycleValue(visual, (step - 1) % kCycle);
    XSetForeground(display, gc, delta);
    XFillRectangle(display, root, gc, 0, 0, width, height);
    XSync(display, False);
  }
}

void Marks(Display* display, int screen, int periodMs) {
  Visual* visual = DefaultVisual(display, screen);
  Window root = RootWindow(display, screen);
  GC gc = XCreateGC(display, root, 0, nullptr);
  const int x = DisplayWidth(display, screen) / 4 / 16 * 16;
  const int y = DisplayHeight(display, screen) / 4 / 16 * 16;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> gap(periodMs * 500000L, periodMs * 1500000L);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (int seq = 1;; seq = seq % 4095 + 1) {
    next.tv_nsec += gap(random);
    next.tv_sec += next.tv_nsec / 1000000000L;
    next.tv_nsec %= 1000000000L;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
    XSetForeground(display, gc,
                   Scale((seq >> 8 & 15) << 4 | 8, visual->red_mask) |
                       Scale((seq >> 4 & 15) << 4 | 8, visual->green_mask) |
                       Scale((seq & 15) << 4 | 8, visual->blue_mask));
    const auto issued = std::chrono::steady_clock::now().time_since_epoch();
    XFillRectangle(display, root, gc, x, y, 16, 16);
    XSync(display, False);
    std::printf("mark %d %lld\n", seq,
                static_cast<long long>(std::chrono::nanoseconds(issued).count()));
    std::fflush(stdout);
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: lanternix_screen_changer --paint | --flat | --change MS | --marks MS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  int periodMs = 0;
  if (mode == "--change" || mode == "--marks") {
    if (argc != 3 || (periodMs = std::atoi(argv[2])) <= 0) return Usage();
  } else if ((mode != "--paint" && mode != "--flat") || argc != 2) {
    return Usage();
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "screen_changer: cannot open display %s\n", XDisplayName(nullptr));
    return 1;
  }
  const int screen = DefaultScreen(display);
  if (mode == "--flat") {
    PaintFlat(display, screen);
  } else if (!Paint(display, screen)) {
    return 1;
  }
  if (mode == "--marks") {
    Marks(display, screen, periodMs);
  } else if (periodMs > 0) {
    Change(display, screen, periodMs);
  }
  XCloseDisplay(display);
  return 0;
}
