#pragma once
// What a page shows in headless Chromium: its screenshot, read back as a picture.
#include <string>
#include <vector>

#include "support/scratch.h"
#include "support/image.h"

namespace lanternix::testing {

struct BrowserView {
  bool found = false;  // the expected picture's top left corner was found
  Comparison comparison;  // there, with the expected picture
  std::string log;  // Chromium's output, for a failure's message
};

// Loads the page and takes screenshots of it, for up to a minute, until it shows the expected
// picture exactly; the last look. The screenshot is kept as name.png where the scratch keeps
// screenshots. flags go to Chromium before the page.
BrowserView LookInBrowser(const std::string& url, const Image& expected, const Scratch& scratch,
                          const std::string& name, const std::vector<std::string>& flags = {});

}  // namespace lanternix::testing
