// A real RFC 2217 server started for a test on 127.0.0.1: ser2net, or
// pyserial's example server, serving the slave of a pseudo-terminal whose
// master the test holds as the modem. The preload library of
// tests/support/modem_lines gives that slave modem lines, in the server
// alone: the test sets DCD, CTS and DSR and reads the DTR and RTS the server
// set, each change timed; a DTR drop takes DCD down, as a modem hangs up.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/far_end.h"
#include "tests/support/temp_dir.h"

namespace vl::test {

enum class ServerKind { kSer2net, kPyserial };

// ser2net is set up as docs/remote-line.md says (the connector
// serialdev,SLAVE,2400n81,local), but for what a test changes here.
struct ServerOptions {
  // ser2net's accepter in front of tcp,127.0.0.1,PORT ("" for plain TCP).
  std::string telnet = "telnet(rfc2217)";
  bool kickOldUser = false;
  int maxConnections = 1;
};

class SerialServer {
 public:
  explicit SerialServer(ServerKind kind, ServerOptions options = {});
  ~SerialServer();
  SerialServer(const SerialServer&) = delete;
  SerialServer& operator=(const SerialServer&) = delete;

  // Why the server could not be started (skip the test); empty when it runs.
  const std::string& why() const { return why_; }
  const char* name() const { return kind_ == ServerKind::kSer2net ? "ser2net" : "pyserial"; }
  uint16_t port() const { return port_; }
  std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  FarEnd& modem() { return far_; }

  // The modem's lines as the server will next read them.
  void SetLines(bool dcd, bool cts = true, bool dsr = true);
  struct Change {
    double at;  // CLOCK_MONOTONIC seconds
    bool dtr;
    bool rts;
  };
  // Every change of DTR or RTS the server made, oldest first.
  std::vector<Change> Changes() const;
  // DTR and RTS as last set (on before the server changed them).
  bool Dtr() const;
  bool Rts() const;
  // Ends the server, as a sysop's stop or a crash would.
  void Stop(int signal = 15);
  bool running() const { return pid_ > 0; }
  // What the server wrote on stdout and stderr, for a failure's message.
  std::string Output() const;

 private:
  bool Start();
  ServerKind kind_;
  ServerOptions options_;
  TempDir dir_;
  FarEnd far_;
  std::string why_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// The preload library, as built beside the programs.
std::string ModemLinesLibrary();
// Seconds on CLOCK_MONOTONIC, as the library stamps its changes.
double MonotonicNow();

}  // namespace vl::test
