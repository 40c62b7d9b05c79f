// ser2net for the probes: serving a pseudo-terminal we hold on 127.0.0.1,
// with modem lines from the tests' preload library (the carrier up), and
// the plain client the door's echo through it is measured beside.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "child.h"

namespace probe {

class Ser2net {
 public:
  // Dies when ser2net is not there or does not come up.
  Ser2net(const Pty& far, const std::string& preload, int bps);
  ~Ser2net();
  Ser2net(const Ser2net&) = delete;
  uint16_t port() const { return port_; }
  std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

 private:
  std::string dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// A client of the server on `port` that sends back every byte of data it
// gets, its own Telnet left at the defaults: what any program would do
// with the line, for the door's echo to be measured beside. Never returns
// while the connection lasts.
int TelnetEcho(uint16_t port);

}  // namespace probe
