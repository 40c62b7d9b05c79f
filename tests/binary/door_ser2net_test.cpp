// The real vouchln with COM1 on a server: ser2net on 127.0.0.1 serving a
// pseudo-terminal whose master the test holds as the modem, modem lines and
// all. The door runs in a private mount namespace whose /dev has no serial
// device at all and whose log socket is the test's, so a door that ignored
// the name would reach nothing but a failure.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/serial/rfc2217_port.h"
#include "tests/support/eventually.h"
#include "tests/support/fault_binary.h"
#include "tests/support/host_fixture.h"
#include "tests/support/log_listener.h"
#include "tests/support/serial_server.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;
using test::SerialServer;
using test::Tmux;

const std::string kPw = "Quokka7";
const char kQuestion[] = "/n\x1b[0;31m] ";

double Now() {
  return test::MonotonicNow();
}

// The pane's text with its rows joined, so a line the pane wrapped reads whole.
std::string Unwrapped(const std::string& text) {
  std::string s;
  for (char c : text)
    if (c != '\n') s += c;
  return s;
}

class Ser2netDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    if (std::string why = test::WhyNoPrivateMounts(); !why.empty()) GTEST_SKIP() << why;
    server_ = std::make_unique<SerialServer>(test::ServerKind::kSer2net);
    if (!server_->why().empty()) GTEST_SKIP() << server_->why();
    server_->SetLines(true);  // the caller is on line
    ASSERT_TRUE(log_.bound());
    ASSERT_EQ(mkdir((fx_.root + "ns").c_str(), 0755), 0);
    fx_.door.dialAttempts = 1;
    fx_.door.secondsPerDial = 20;
    fx_.WriteDoor();
  }

  // The door with COM1 named `url`; `before` runs first in the namespace.
  std::unique_ptr<Tmux> Start(const std::string& url, const std::string& before = "") {
    const std::string inner = test::PrivateLocks() + test::BindLog(sock_, fx_.root + "ns") +
                              before + "export VOUCHLINE_COM1=" + Quote(url) + "; " +
                              test::ExecDoor(fx_.hostDir);
    auto t =
        std::make_unique<Tmux>(test::ReportingCommand("unshare -m ", inner, pidFile_), fx_.doorDir);
    pid_ = test::WaitForPid(pidFile_);
    return t;
  }
  // Waits for `text` from the door at the modem, from `from` on.
  bool Await(Tmux& t, const std::string& text, size_t from = 0, double seconds = 15) {
    if (modem().ReadUntil(text, seconds, from)) return true;
    ADD_FAILURE() << "no " << testing::PrintToString(text)
                  << "; the modem got: " << testing::PrintToString(modem().got.substr(from))
                  << "\nscreen:\n"
                  << t.Text() << "\nser2net:\n"
                  << server_->Output();
    return false;
  }
  // The door's own log lines, in order.
  std::vector<std::string> Logged() {
    std::vector<std::string> lines;
    const std::string head = "vouchln[" + std::to_string(pid_) + "]: ";
    for (const std::string& l : log_.Drain())
      if (size_t at = l.find(head); at != std::string::npos)
        lines.push_back(l.substr(at + head.size()));
    return lines;
  }
  test::FarEnd& modem() { return server_->modem(); }

  HostFixture fx_;
  std::unique_ptr<SerialServer> server_;
  const std::string sock_ = fx_.root + "log";
  test::LogListener log_{sock_};
  const std::string pidFile_ = fx_.root + "door.pid";
  int pid_ = 0;
};

TEST_F(Ser2netDoor, TheWholeCallbackRunsThroughTheServer) {
  auto t = Start(server_->url());
  ASSERT_TRUE(Await(*t, kQuestion));
  // Keys go to the door and their echoes come back.
  ASSERT_TRUE(modem().Send("y"));
  ASSERT_TRUE(Await(*t, "Yes\r\n"));
  ASSERT_TRUE(Await(*t, "("));
  ASSERT_TRUE(modem().Send("4165551234\r"));
  ASSERT_TRUE(Await(*t, "\x1b[1;37m3\x1b[1;37m4"));
  ASSERT_TRUE(Await(*t, "PW: "));
  ASSERT_TRUE(modem().Send(kPw + "\r"));
  ASSERT_TRUE(Await(*t, "verification: "));
  ASSERT_TRUE(modem().Send(kPw + "\r"));
  ASSERT_TRUE(Await(*t, "go on? "));
  ASSERT_TRUE(modem().Send("y"));
  ASSERT_TRUE(Await(*t, "Disconnecting..."));

  // The modem: DTR dropped hangs it up; the dial command rings the caller,
  // who answers a moment later.
  ASSERT_TRUE(test::Eventually([&] { return !server_->Dtr(); })) << t->Text();
  const double dropped = server_->Changes().back().at;
  server_->SetLines(false);
  ASSERT_TRUE(test::Eventually([&] { return server_->Dtr(); })) << t->Text();
  const double raised = server_->Changes().back().at;
  const size_t hangUp = modem().got.size();
  ASSERT_TRUE(Await(*t, "+++ATH0\r\n", hangUp));
  ASSERT_TRUE(Await(*t, "ATDT 5551234\r\n", hangUp));
  EXPECT_EQ(modem().got.substr(hangUp), "+++ATH0\r\nATDT 5551234\r\n");
  server_->SetLines(true);
  ASSERT_TRUE(modem().Send("\r\nCONNECT 2400\r\n"));
  ASSERT_TRUE(Await(*t, "WELCOME screen", hangUp));
  const size_t welcome = modem().got.find("WELCOME screen", hangUp);
  ASSERT_TRUE(Await(*t, "PW: ", welcome));
  ASSERT_TRUE(modem().Send(kPw + "\r"));
  ASSERT_TRUE(Await(*t, "[SPACE]", welcome));
  ASSERT_TRUE(modem().Send(" "));
  EXPECT_EQ(t->WaitExit(15), 0) << t->Text();

  // WaitSeconds(3) lasts 2.5 to 3.5 s, counted once the server had done it.
  EXPECT_GE(raised - dropped, 2.4);
  EXPECT_LE(raised - dropped, 4.5);
  // The CONNECT text was flushed: the first try matched.
  EXPECT_EQ(modem().got.find("DID NOT MATCH"), std::string::npos);
  EXPECT_EQ(modem().got.find(kPw), std::string::npos);
  EXPECT_NE(fx_.Read("VERIFY.SL2").find("5551234"), std::string::npos);
  const std::vector<std::string> lines = Logged();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines[0].find("call: user 2 \"JOHN DOE\", remote, COM1 " + server_->url() + " at 2400 bps"),
      0u)
      << lines[0];
}

TEST_F(Ser2netDoor, DcdDroppedMidCallEndsTheDoorWithinThreeSeconds) {
  auto t = Start(server_->url());
  ASSERT_TRUE(Await(*t, kQuestion));
  const double at = Now();
  server_->SetLines(false);
  ASSERT_TRUE(t->WaitFor("[exit 0]", 10)) << t->Text();
  EXPECT_LT(Now() - at, 3.0);
  EXPECT_NE(Unwrapped(t->Text()).find("CARRIER LOST!! -- RETURN TO BBS"), std::string::npos)
      << t->Text();
}

TEST_F(Ser2netDoor, AServerStoppedMidCallEndsTheDoorAtOnce) {
  auto t = Start(server_->url());
  ASSERT_TRUE(Await(*t, kQuestion));
  const double at = Now();
  server_->Stop();
  ASSERT_TRUE(t->WaitFor("[exit 0]", 10)) << t->Text();
  // The watch's next second, not ser2net's look at the lines.
  EXPECT_LT(Now() - at, 2.0);
  EXPECT_NE(Unwrapped(t->Text()).find("CARRIER LOST!! -- RETURN TO BBS"), std::string::npos)
      << t->Text();
  EXPECT_TRUE(test::TerminalCooked(t->Text())) << t->Text();
  bool told = false;
  for (const std::string& l : Logged())
    told = told || l.find(server_->url() + ": the server ended the connection") == 0;
  EXPECT_TRUE(told);
}

TEST_F(Ser2netDoor, AnEndSignalMidCallEndsTheDoorCleanly) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    auto t = Start(server_->url());
    ASSERT_TRUE(Await(*t, kQuestion));
    ASSERT_GT(pid_, 0);
    ASSERT_EQ(kill(pid_, sig), 0);
    EXPECT_EQ(t->WaitExit(10), 0) << t->Text();
    EXPECT_TRUE(test::TerminalCooked(t->Text())) << t->Text();
    EXPECT_EQ(t->Text().find("terminate called"), std::string::npos) << t->Text();
    std::remove(pidFile_.c_str());
    modem().got.clear();
  }
}

TEST_F(Ser2netDoor, ASecondConnectionIsRefusedWhileTheDoorHoldsThePort) {
  auto t = Start(server_->url());
  ASSERT_TRUE(Await(*t, kQuestion));
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(server_->port());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::string said;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1) << "the second connection was kept open";
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    said.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  EXPECT_NE(said.find("Port already in use"), std::string::npos) << said;
  // The door's call goes on.
  const size_t from = modem().got.size();
  ASSERT_TRUE(modem().Send("y"));
  EXPECT_TRUE(Await(*t, "PHONE screen", from));
  modem().HangUp();
  server_->SetLines(false);
  EXPECT_EQ(t->WaitExit(10), 0);
}

TEST_F(Ser2netDoor, NothingListeningIsFailure70NamingTheServer) {
  const std::string url = "rfc2217://127.0.0.1:" + std::to_string(server_->port());
  server_->Stop();
  auto t = Start(url);
  ASSERT_TRUE(t->WaitFor("[exit 0]", 15)) << t->Text();
  const std::string line = "failure 70 (permission denied): " + url + ": Connection refused";
  EXPECT_NE(Unwrapped(t->Text()).find("vouchln: " + line), std::string::npos) << t->Text();
  EXPECT_NE(t->Text().find("A fatal error has occured!"), std::string::npos) << t->Text();
  bool logged = false;
  for (const std::string& l : Logged()) logged = logged || l.find(line) != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(Ser2netDoor, AServerBusyWithAnotherClientIsFailure70) {
  RealClock clock;
  Rfc2217Port holder(clock, DeviceNames());
  holder.OpenServer(server_->url(), 2400, Handshake::kNone);
  auto t = Start(server_->url());
  ASSERT_TRUE(t->WaitFor("[exit 0]", 15)) << t->Text();
  const std::string text = Unwrapped(t->Text());
  // Ended ("the server ended ..."), or reset when the door's next words
  // crossed the end: a reset may throw away the server's words before the
  // door reads them, but when they came they are quoted.
  const size_t at = text.find("vouchln: failure 70 (permission denied): " + server_->url() + ": ");
  EXPECT_NE(at, std::string::npos) << t->Text();
  const bool reset = text.find("reset", at) != std::string::npos;
  if (!reset) {
    EXPECT_NE(text.find("(\"Port already in use\")", at), std::string::npos) << t->Text();
  }
  EXPECT_NE(text.find("another client", at), std::string::npos) << t->Text();
  bool logged = false;
  for (const std::string& l : Logged())
    logged = logged || l.find("failure 70 (permission denied): " + server_->url()) == 0;
  EXPECT_TRUE(logged);
  EXPECT_TRUE(holder.connected()) << "the holder kept the port";
}

// Names through a hosts file of the test's own and no name service beyond it.
class Ser2netDoorByName : public Ser2netDoor {
 protected:
  std::string Names() {
    fx_.Write(fx_.root + "hosts", "127.0.0.1 localhost\n127.0.0.1 modem.test\n");
    fx_.Write(fx_.root + "nsswitch.conf", "hosts: files\n");
    return "mount --bind " + Quote(fx_.root + "hosts") + " /etc/hosts && mount --bind " +
           Quote(fx_.root + "nsswitch.conf") + " /etc/nsswitch.conf && ";
  }
};

TEST_F(Ser2netDoorByName, AHostNameThatResolvesIsUsed) {
  auto t = Start("rfc2217://modem.test:" + std::to_string(server_->port()), Names());
  ASSERT_TRUE(Await(*t, kQuestion));
  server_->SetLines(false);
  EXPECT_EQ(t->WaitExit(10), 0);
}

TEST_F(Ser2netDoorByName, ANameThatDoesNotResolveIsFailure64) {
  auto t = Start("rfc2217://nosuch.test:7000", Names());
  ASSERT_TRUE(t->WaitFor("[exit 0]", 15)) << t->Text();
  EXPECT_NE(Unwrapped(t->Text()).find(
                "vouchln: failure 64 (bad file name): rfc2217://nosuch.test:7000: the"
                " name nosuch.test does not resolve"),
            std::string::npos)
      << t->Text();
  EXPECT_EQ(modem().got, "");
}

}  // namespace
}  // namespace vl
