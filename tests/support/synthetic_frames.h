#pragma once
// Deterministic RGB565 frames standing in for what a device screen shows: a desktop with
// windows, a page of text, a photo and a solid screen. Pixels are row after row, as
// GetFrame hands them out; the same size always gives the same frame.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace lanternix::bench {

inline std::uint16_t Rgb565(int r, int g, int b) {
  return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// A small integer hash, so that "random" detail is the same on every run and platform.
inline std::uint32_t Mix(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  v ^= v >> 16;
  return v;
}

class Canvas {
 public:
  Canvas(int width, int height, std::uint16_t colour)
      : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, colour) {}

  // Clipped to the canvas.
  void Fill(int x, int y, int w, int h, std::uint16_t colour) {
    const int x0 = std::max(x, 0), x1 = std::min(x + w, width_);
    const int y0 = std::max(y, 0), y1 = std::min(y + h, height_);
    for (int row = y0; row < y1; ++row) {
      for (int col = x0; col < x1; ++col) At(col, row) = colour;
    }
  }

  // Lines of 5 x 7 glyphs in 7 x 12 cells; word lengths and glyph shapes come from the hash.
  void Text(int x, int y, int w, int h, std::uint16_t ink) {
    for (int line = 0; (line + 1) * 12 <= h; ++line) {
      for (int cell = 0; (cell + 1) * 7 <= w; ++cell) {
        const std::uint32_t glyph = Mix(static_cast<std::uint32_t>(line * 1009 + cell));
        if (glyph % 6 == 0) continue;  // a space between words
        for (int gy = 0; gy < 7; ++gy) {
          for (int gx = 0; gx < 5; ++gx) {
            if ((glyph >> ((gy * 5 + gx) % 32)) & 1) {
              Fill(x + cell * 7 + gx, y + line * 12 + 2 + gy, 1, 1, ink);
            }
          }
        }
      }
    }
  }

  // Smooth gradients with a little grain, the way a downscaled photo looks.
  void Photo(int x, int y, int w, int h) {
    const int x0 = std::max(x, 0), x1 = std::min(x + w, width_);
    const int y0 = std::max(y, 0), y1 = std::min(y + h, height_);
    for (int row = y0; row < y1; ++row) {
      for (int col = x0; col < x1; ++col) {
        const int u = (col - x) * 255 / std::max(w, 1);
        const int v = (row - y) * 255 / std::max(h, 1);
        const int grain = static_cast<int>(Mix(static_cast<std::uint32_t>(row * 7919 + col)) % 24);
        At(col, row) = Rgb565(std::min(u + grain, 255), std::min((u + v) / 2 + grain, 255),
                              std::min(255 - v + grain, 255));
      }
    }
  }

  void Window(int x, int y, int w, int h) {
    Fill(x, y, w, h, Rgb565(64, 64, 64));                    // border
    Fill(x + 1, y + 1, w - 2, 18, Rgb565(0, 84, 227));       // title bar
    Fill(x + 1, y + 19, w - 2, h - 20, Rgb565(236, 233, 216));  // client area
  }

  std::vector<std::uint16_t> Take() { return std::move(pixels_); }

 private:
  std::uint16_t& At(int x, int y) { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }

  int width_;
  int height_;
  std::vector<std::uint16_t> pixels_;
};

inline std::vector<std::uint16_t> MakeSolidFrame(int width, int height,
                                                 std::uint16_t colour = Rgb565(58, 110, 165)) {
  return Canvas(width, height, colour).Take();
}

inline std::vector<std::uint16_t> MakeTextFrame(int width, int height) {
  Canvas canvas(width, height, Rgb565(255, 255, 255));
  canvas.Text(4, 4, width - 8, height - 8, Rgb565(0, 0, 0));
  return canvas.Take();
}

inline std::vector<std::uint16_t> MakePhotoFrame(int width, int height) {
  Canvas canvas(width, height, 0);
  canvas.Photo(0, 0, width, height);
  return canvas.Take();
}

// A solid desktop with a taskbar, a text window and a window showing a photo.
inline std::vector<std::uint16_t> MakeDesktopFrame(int width, int height) {
  Canvas canvas(width, height, Rgb565(58, 110, 165));
  const int taskbar = std::max(height / 16, 8);
  canvas.Fill(0, height - taskbar, width, taskbar, Rgb565(212, 208, 200));
  canvas.Fill(2, height - taskbar + 2, width / 8, taskbar - 4, Rgb565(0, 128, 0));

  const int textX = width / 20, textY = height / 20;
  const int textW = width * 11 / 20, textH = height * 3 / 5;
  canvas.Window(textX, textY, textW, textH);
  canvas.Text(textX + 4, textY + 22, textW - 8, textH - 26, Rgb565(0, 0, 0));

  const int photoX = width / 2, photoY = height / 3;
  const int photoW = width * 9 / 20, photoH = height / 2;
  canvas.Window(photoX, photoY, photoW, photoH);
  canvas.Photo(photoX + 4, photoY + 22, photoW - 8, photoH - 26);
  return canvas.Take();
}

}  // namespace lanternix::bench
