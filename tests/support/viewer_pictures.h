#pragma once
// Viewer programs written by others, connected to a server on loopback and asked again and
// again what they show: vncsnapshot's saved picture, a window viewer's window on an Xvfb
// screen, noVNC's page in headless Chromium and libvncclient's frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/image.h"
#include "support/libvncclient_viewer.h"
#include "support/scratch.h"
#include "support/xvfb_server.h"

namespace lanternix::testing {

class ViewerPictures {
 public:
  virtual ~ViewerPictures() = default;
  // A fresh picture of what the viewer shows, name naming its files; nothing when none
  // could be taken.
  virtual std::optional<Image> Take(const std::string& name) = 0;
  // Whether the viewer is still there to ask.
  virtual bool Running() { return true; }
  // What the viewer said, for a failure's message.
  virtual std::string Log() = 0;
  // Keeps the picture last taken as name.png among the screenshots, when Take did not.
  virtual void Keep(const std::string&) {}
};

// Takes pictures until shows(picture) holds, the viewer ends or the time runs out; false
// unless it held.
bool WaitUntilShown(ViewerPictures& viewer, const std::string& name,
                    const std::function<bool(const Image&)>& shows, int timeoutMs);

// vncsnapshot: each picture a new connection, saved as JPEG at its full quality.
class VncsnapshotPictures : public ViewerPictures {
 public:
  // rect: its -rect, "WxH+X+Y", or empty for the whole screen.
  VncsnapshotPictures(std::uint16_t port, const Scratch& scratch, std::string rect = {});
  std::optional<Image> Take(const std::string& name) override;
  std::string Log() override;

 private:
  const std::uint16_t port_;
  const Scratch& scratch_;
  const std::string rect_;
  std::string log_;
};

// What a viewer program needs to show a server's screen in a window of its own.
struct WindowViewer {
  const char* name;
  // The program's command line for the server's port.
  std::vector<std::string> (*arguments)(std::uint16_t port);
  // The bits of green in the pixel format it asks for.
  int greenBits = 6;
};
extern const WindowViewer kTigervncViewer;
extern const WindowViewer kGtkVncViewer;

// A window viewer on an X display; each picture a screenshot of the whole screen.
class WindowViewerPictures : public ViewerPictures {
 public:
  WindowViewerPictures(const WindowViewer& viewer, std::uint16_t port, const XvfbServer& display,
                       const Scratch& scratch, const std::string& name);
  std::optional<Image> Take(const std::string& name) override;
  bool Running() override { return viewer_->Running(); }
  std::string Log() override;
  void Keep(const std::string& name) override;

 private:
  const Scratch& scratch_;
  const std::string displayVariable_;
  const std::string log_;
  std::string shot_;
  std::unique_ptr<ChildProcess> viewer_;
};

// noVNC as Debian ships it: websockify serves its pages and carries its WebSocket to the
// server; each picture a screenshot of headless Chromium loading the page that connects at
// once.
class NoVncPictures : public ViewerPictures {
 public:
  static constexpr const char* kPages = "/usr/share/novnc";
  NoVncPictures(std::uint16_t port, const Scratch& scratch);
  // Whether websockify took its port in time.
  bool Bridging() const { return bridging_; }
  std::optional<Image> Take(const std::string& name) override;
  bool Running() override { return websockify_->Running(); }
  std::string Log() override;

 private:
  const Scratch& scratch_;
  const std::uint16_t webPort_;
  std::unique_ptr<ChildProcess> websockify_;
  bool bridging_ = false;
};

// libvncclient at 32 bits a pixel; each picture the frame after one more update.
class LibvncclientPictures : public ViewerPictures {
 public:
  explicit LibvncclientPictures(std::uint16_t port);
  bool Connected() const { return viewer_.connected(); }
  std::optional<Image> Take(const std::string& name) override;
  bool Running() override { return viewer_.connected(); }
  std::string Log() override { return "libvncclient"; }

 private:
  LibvncViewer viewer_;
};

}  // namespace lanternix::testing
