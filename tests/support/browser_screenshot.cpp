#include "support/browser_screenshot.h"

#include <chrono>
#include <thread>

#include "support/child_process.h"
#include "support/devtools_page.h"
#include "support/trace_file.h"

namespace lanternix::testing {

BrowserView LookInBrowser(const std::string& url, const Image& expected, const Scratch& scratch,
                          const std::string& name, const std::vector<std::string>& flags) {
  const std::string png = scratch.ScreenshotPath(name + ".png");
  const std::string ppm = scratch / (name + ".ppm");
  BrowserView view;
  std::vector<std::string> pageFlags = {"--hide-scrollbars"};
  pageFlags.insert(pageFlags.end(), flags.begin(), flags.end());
  DevToolsPage page(url, scratch, pageFlags);
  // The page is looked at in real time until it shows the picture: a screenshot taken when
  // Chromium thinks the page has settled may come before the viewer's first update.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The page's size is set, not left to the window: a headless window's page is smaller.
  if (page.Open() &&
      page.Command("Emulation.setDeviceMetricsOverride",
                   "{\"width\":400,\"height\":420,\"deviceScaleFactor\":1,\"mobile\":false}")) {
    while (!(view.found && view.comparison.differingPixels == 0) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (!page.Screenshot(png) ||
          RunToEnd({"convert", png, "-depth", "8", ppm}, scratch / "convert.log") != 0) {
        continue;
      }
      const auto picture = ReadPpm(ppm);
      const auto where = picture ? Locate(*picture, expected) : std::nullopt;
      view.found = where.has_value();
      if (view.found) view.comparison = Compare(*picture, where->left, where->top, expected);
    }
  }
  view.log = page.Log();
  return view;
}

}  // namespace lanternix::testing
