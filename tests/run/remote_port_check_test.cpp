// vouchln --check-port on a port on a server: ser2net on 127.0.0.1, set up
// well and in the ways a sysop gets it wrong, with a modem played on the
// pseudo-terminal it serves.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "door/run/port_check.h"
#include "platform/clock.h"
#include "platform/serial/com_port.h"
#include "tests/support/serial_server.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

using test::SerialServer;
using test::ServerKind;
using test::ServerOptions;

// Answers AT and ATI as a Hayes modem with echo off does.
class PlayedModem {
 public:
  explicit PlayedModem(test::FarEnd& far) : far_(far) {
    thread_ = std::thread([this] {
      std::string line;
      while (!stop_) {
        pollfd p{far_.fd(), POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char c;
        if (read(far_.fd(), &c, 1) != 1) {
          usleep(10000);  // the server has the slave closed between clients
          continue;
        }
        if (c != '\r') {
          line += c;
          continue;
        }
        const std::string reply = line == "AT"    ? "\r\nOK\r\n"
                                  : line == "ATI" ? "\r\nVL Test Modem 1.0\r\n\r\nOK\r\n"
                                                  : "\r\nERROR\r\n";
        (void)!write(far_.fd(), reply.data(), reply.size());
        line.clear();
      }
    });
  }
  ~PlayedModem() {
    stop_ = true;
    thread_.join();
  }

 private:
  test::FarEnd& far_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class RemoteCheck : public ::testing::Test {
 protected:
  // The check of the server set up as `o`; its exit code, -1 when no
  // server could be started.
  int Check(const ServerOptions& o) {
    server_ = std::make_unique<SerialServer>(ServerKind::kSer2net, o);
    if (!server_->why().empty()) return -1;
    server_->SetLines(false, true);
    PlayedModem modem(server_->modem());
    ComPort port(clock_, DeviceNames(), {locks_.path()});
    return CheckPortCommand({server_->url()}, port, clock_, out_);
  }
  std::string Out() const { return out_.str(); }

  RealClock clock_;
  test::TempDir locks_;
  std::unique_ptr<SerialServer> server_;
  std::ostringstream out_;
};

TEST_F(RemoteCheck, AServerSetUpWellHasNothingToFix) {
  const int code = Check({});
  if (code < 0) GTEST_SKIP() << server_->why();
  const std::string out = Out();
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("Server:  " + server_->url() + " at 127.0.0.1 port " +
                     std::to_string(server_->port()) +
                     ", no lock taken (the server holds the device)\n"
                     "Telnet:  COM-PORT-OPTION agreed; BINARY both ways; refused the server's"
                     " ECHO\n"),
            0u)
      << out;
  EXPECT_NE(out.find("Modem:   DCD off, CTS on (told "), std::string::npos) << out;
  EXPECT_NE(out.find("Line:    19200 bit/s, 8 data bits, no parity, 1 stop bit, no flow control,"
                     " DTR on, RTS on: each answered as asked\n"
                     "Sent:    AT\n"
                     "Reply:   OK\n"
                     "Sent:    ATI\n"
                     "Reply:   VL Test Modem 1.0\n"
                     "Reply:   OK\n"
                     "Second:  another client is turned away while the door holds the port"
                     " (\"Port already in use\")\n"
                     "Fix:     nothing found\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(std::filesystem::is_empty(locks_.path()));
}

TEST_F(RemoteCheck, AComPortNamedAsAServerIsCheckedThere) {
  server_ = std::make_unique<SerialServer>(ServerKind::kSer2net);
  if (!server_->why().empty()) GTEST_SKIP() << server_->why();
  server_->SetLines(false, true);
  PlayedModem modem(server_->modem());
  DeviceNames names;
  names.Name(3, server_->url(), "/etc/vouchline.conf:4");
  ComPort port(clock_, names, {locks_.path()});
  EXPECT_EQ(CheckPortCommand({"com3", "2400"}, port, clock_, out_), 0) << Out();
  EXPECT_EQ(Out().find("Port:    COM3 is " + server_->url() +
                       " (/etc/vouchline.conf:4)\n"
                       "Server:  "),
            0u)
      << Out();
  EXPECT_NE(Out().find("Line:    2400 bit/s"), std::string::npos) << Out();
}

struct Mistake {
  const char* name;
  ServerOptions options;
  bool dcd;
  const char* shown;  // in the output
  const char* fix;
};

class RemoteCheckMistakes : public RemoteCheck, public testing::WithParamInterface<Mistake> {};

TEST_P(RemoteCheckMistakes, AreFoundAndTheFixSaid) {
  const Mistake& m = GetParam();
  server_ = std::make_unique<SerialServer>(ServerKind::kSer2net, m.options);
  if (!server_->why().empty()) GTEST_SKIP() << server_->why();
  server_->SetLines(m.dcd, true);
  PlayedModem modem(server_->modem());
  ComPort port(clock_, DeviceNames(), {locks_.path()});
  EXPECT_EQ(CheckPortCommand({server_->url()}, port, clock_, out_), 1);
  EXPECT_NE(Out().find(m.shown), std::string::npos) << Out();
  EXPECT_NE(Out().find(std::string("Fix:     ") + m.fix), std::string::npos) << Out();
}

const Mistake kMistakes[] = {
    {"TelnetWithoutRfc2217",
     {"telnet", false, 1},
     false,
     "failure 57 (device I/O error): rfc2217://127.0.0.1:",
     "give the server the Com Port Control Option: in ser2net.yaml the accepter is"
     " telnet(rfc2217),tcp,PORT"},
    {"PlainTcp",
     {"", false, 1},
     false,
     "no Telnet answer in 5 s",
     "give the server the Com Port Control Option"},
    {"KickOldUser",
     {"telnet(rfc2217)", true, 1},
     false,
     "Second:  ",
     "The server let a second client take the port and ended the door's connection"
     " (kickolduser: true)"},
    {"TwoClientsAtOnce",
     {"telnet(rfc2217)", false, 2},
     false,
     "Second:  ",
     "The server let a second client in beside the door"},
    {"DcdForcedOn", {}, true, "Modem:   DCD on", "DCD is on with no call up"},
};

INSTANTIATE_TEST_SUITE_P(Table, RemoteCheckMistakes, testing::ValuesIn(kMistakes),
                         [](const testing::TestParamInfo<Mistake>& p) { return p.param.name; });

TEST_F(RemoteCheck, NothingListeningIsSaid) {
  server_ = std::make_unique<SerialServer>(ServerKind::kSer2net);
  if (!server_->why().empty()) GTEST_SKIP() << server_->why();
  server_->Stop();
  ComPort port(clock_, DeviceNames(), {locks_.path()});
  EXPECT_EQ(CheckPortCommand({server_->url()}, port, clock_, out_), 1);
  EXPECT_EQ(Out(), "Server:  cannot use it: failure 70 (permission denied): " + server_->url() +
                       ": Connection refused\n"
                       "Fix:     nothing listens there: start ser2net, and check the port in its"
                       " accepter\n");
}

}  // namespace
}  // namespace vl
