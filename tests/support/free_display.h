#pragma once
// A display number whose port (5900 + display) nobody listens on just now.
namespace lanternix::testing {

int FreeDisplay();

}  // namespace lanternix::testing
