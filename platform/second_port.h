#pragma once
// A second port that brings browsers to the server, started
// once the server listens. The shell needs no more of it than this, so that a build without
// such a port still has the shell.
#include <cstdint>
#include <string>

namespace lanternix::platform {

class SecondPort {
 public:
  virtual ~SecondPort() = default;
  // Listens and serves; the port, or 0 when nothing is served, with Problem() saying why.
  virtual std::uint16_t Start() = 0;
  // Ends its serving and every connection it carries; safe to call twice.
  virtual void Stop() = 0;
  virtual const std::string& Problem() const = 0;
  // How its viewers are told to reach it: "http://this-machine:5800/".
  virtual std::string Address(std::uint16_t port) const = 0;
};

}  // namespace lanternix::platform
