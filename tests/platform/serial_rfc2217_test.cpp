// The port on a server, against a scripted server on the virtual clock: the
// test holds the server's end of a socket pair (or of a TCP connection) and
// answers what the port asks, when and how each case says.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/log.h"
#include "platform/serial/com_port.h"
#include "platform/serial/rfc2217_port.h"
#include "platform/serial/telnet.h"
#include "platform/signals.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

std::string Sub(std::initializer_list<int> payload) {
  std::string s = B({IAC, SB, 44});
  for (int b : payload) {
    s += static_cast<char>(b);
    if (b == IAC) s += static_cast<char>(IAC);
  }
  return s + B({IAC, SE});
}

// A server played on the virtual clock: every hundredth of a second it
// reads what the port sent and answers. By default it agrees the options,
// answers each command with its value and notifies `lines` when the mask is
// set; `answer` may give other bytes for a request, or none.
class ScriptedServer : private telnet::Sink {
 public:
  ScriptedServer(VirtualClock& clock, int fd) : clock_(clock), fd_(fd) {
    fcntl(fd_, F_SETFL, O_NONBLOCK);
    // Over TCP each answer must go at once: the virtual clock outruns the
    // delayed acknowledgement a held segment would wait for.
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Tick();
  }
  ~ScriptedServer() override {
    *alive_ = false;
    Close();
  }

  // A request's answer, or none; `value` is the request's payload after its code.
  std::function<std::optional<std::string>(int code, const std::string& value)> answer;
  // Seconds before each answer goes.
  double delay = 0;
  bool negotiates = true;
  bool notifies = true;
  uint8_t lines = 0x90;  // DCD and CTS

  // What came, one line each: "WILL 44", "SB 5 9", "data AT\r".
  std::vector<std::string> heard;
  std::vector<double> heardAt;
  std::string raw;  // every byte as it came

  void Write(const std::string& bytes) {
    if (fd_ >= 0) (void)!write(fd_, bytes.data(), bytes.size());
  }
  void WriteIn(double seconds, std::string bytes) {
    auto alive = alive_;
    clock_.Schedule(seconds, [this, alive, bytes] {
      if (*alive) Write(bytes);
    });
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Stops reading: what the port sends piles up.
  bool reading = true;
  // The requests heard, without the negotiation.
  std::vector<std::string> Requests() const {
    std::vector<std::string> r;
    for (const std::string& h : heard)
      if (h.rfind("SB ", 0) == 0) r.push_back(h);
    return r;
  }

 private:
  void Tick() {
    auto alive = alive_;
    clock_.Schedule(0.01, [this, alive] {
      if (!*alive) return;
      Read();
      Tick();
    });
  }
  void Read() {
    if (fd_ < 0 || !reading) return;
    unsigned char buf[4096];
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
      raw.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
      parser_.Feed(std::span(buf, static_cast<size_t>(n)), *this);
    }
  }
  void Note(std::string what) {
    heard.push_back(std::move(what));
    heardAt.push_back(clock_.Monotonic());
  }
  void Data(std::span<const uint8_t> run) override {
    if (heard.empty() || heard.back().rfind("data ", 0) != 0) Note("data ");
    heard.back().append(run.begin(), run.end());
  }
  void Other(uint8_t) override {}
  void Option(uint8_t verb, uint8_t option) override {
    const char* names[] = {"WILL", "WONT", "DO", "DONT"};
    Note(std::string(names[verb - WILL]) + " " + std::to_string(option));
    if (!negotiates) return;
    if (verb == WILL) WriteIn(delay, B({IAC, DO, option}));
    if (verb == DO) WriteIn(delay, B({IAC, WILL, option}));
  }
  void Sub(uint8_t, std::span<const uint8_t> payload) override {
    std::string line = "SB";
    for (uint8_t b : payload) line += " " + std::to_string(b);
    Note(line);
    if (payload.empty()) return;
    const int code = payload[0];
    const std::string value(payload.begin() + 1, payload.end());
    std::optional<std::string> reply;
    if (answer) {
      reply = answer(code, value);
    } else {
      std::string v = value;
      if (code == 5 && v == "\x07") v = "\x08";  // asked DTR's state: on
      reply = B({IAC, SB, 44, code + 100}) + Escaped(v) + B({IAC, SE});
    }
    if (reply) WriteIn(delay, *reply);
    if (code == 11 && notifies) WriteIn(delay, ::vl::Sub({107, lines}));
  }
  void Broken(telnet::Fault) override { Note("broken"); }
  static std::string Escaped(const std::string& v) {
    std::string s;
    for (char c : v) {
      s += c;
      if (static_cast<uint8_t>(c) == IAC) s += c;
    }
    return s;
  }

  VirtualClock& clock_;
  int fd_;
  telnet::Parser parser_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Answers every request as the default does except `code` (and, for
// SET-CONTROL, `value`), which gets `bytes`, or nothing.
std::function<std::optional<std::string>(int, const std::string&)> Except(
    int code, std::optional<std::string> bytes, int value = -1) {
  return [=](int c, const std::string& v) -> std::optional<std::string> {
    if (c == code && (value < 0 || (!v.empty() && static_cast<uint8_t>(v[0]) == value)))
      return bytes;
    std::string w = v;
    if (c == 5 && w == "\x07") w = "\x08";
    std::string s = B({IAC, SB, 44, c + 100});
    for (char ch : w) {
      s += ch;
      if (static_cast<uint8_t>(ch) == IAC) s += ch;
    }
    return s + B({IAC, SE});
  };
}

const char kUrl[] = "rfc2217://modem.test:7000";

class SerialRfc2217 : public ::testing::Test {
 protected:
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    portFd_ = sv[0];
    server_ = std::make_unique<ScriptedServer>(clock_, sv[1]);
    SetLogSink(&log_);
  }
  void TearDown() override {
    port_.Close();
    server_.reset();
    SetLogSink(nullptr);
  }
  // The port on the socket pair, the options agreed.
  void Attach() { port_.Attach(portFd_, kUrl); }
  void Open(int32_t speed = 2400, Handshake h = Handshake::kNone) {
    Attach();
    port_.Configure(speed, h);
  }
  // The failure Open throws; the test fails when there is none.
  std::optional<Failure> OpenFails(int32_t speed = 2400) {
    try {
      Open(speed);
    } catch (const Failure& f) {
      return f;
    }
    ADD_FAILURE() << "Open did not fail";
    return std::nullopt;
  }
  std::string Logged() const {
    std::string all;
    for (const std::string& l : log_.lines) all += l + "\n";
    return all;
  }
  // Lets the server read and answer for `seconds`.
  void Run(double seconds) { clock_.Advance(seconds); }

  VirtualClock clock_;
  RecordingSink log_;
  int portFd_ = -1;
  std::unique_ptr<ScriptedServer> server_;
  Rfc2217Port port_{clock_, DeviceNames()};
};

TEST_F(SerialRfc2217, OpensOneAnsweredSettingAtATime) {
  server_->delay = 1;
  Open();
  EXPECT_EQ(server_->heard,
            (std::vector<std::string>{"WILL 44", "WILL 0", "WILL 3", "DO 0", "DO 3", "SB 11 153",
                                      "SB 1 0 0 9 96", "SB 2 8", "SB 3 1", "SB 4 1", "SB 5 1",
                                      "SB 5 8", "SB 5 11"}));
  // Each setting is asked only once the one before is answered, a second on.
  for (size_t i = 7; i < server_->heard.size(); ++i)
    EXPECT_GE(server_->heardAt[i] - server_->heardAt[i - 1], 1.0) << server_->heard[i];
  EXPECT_TRUE(port_.connected());
  EXPECT_FALSE(port_.CarrierLost());
  EXPECT_EQ(port_.DevicePath(), kUrl);
}

TEST_F(SerialRfc2217, HardwareHandshakeAsksForRtsCts) {
  Open(19200, Handshake::kHardware);
  const std::vector<std::string> want = {"SB 11 153", "SB 1 0 0 75 0", "SB 2 8", "SB 3 1",
                                         "SB 4 1",    "SB 5 3",        "SB 5 8", "SB 5 11"};
  EXPECT_EQ(server_->Requests(), want);
}

struct WrongAnswer {
  const char* name;
  int code;
  int value;  // the SET-CONTROL value answered wrong; -1 for any
  std::string bytes;
  const char* said;  // in the failure's subject
};

class SerialRfc2217Wrong : public SerialRfc2217, public testing::WithParamInterface<WrongAnswer> {};

TEST_P(SerialRfc2217Wrong, IsFailure5NamingTheServer) {
  const WrongAnswer& w = GetParam();
  server_->answer = Except(w.code, w.bytes, w.value);
  std::optional<Failure> f = OpenFails();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->number(), failure::kBadArgument);
  EXPECT_EQ(f->subject().find(kUrl), 0u) << f->subject();
  EXPECT_NE(f->subject().find(w.said), std::string::npos) << f->subject();
  EXPECT_FALSE(port_.connected());
}

const WrongAnswer kWrongAnswers[] = {
    {"OtherSpeed", 1, -1, Sub({101, 0, 0, 0x25, 0x80}),
     "the speed: asked 2400, the server answered 9600"},
    {"ShortSpeed", 1, -1, Sub({101, 9, 0x60}),
     "the speed: asked 2400, the server answered a malformed"},
    {"SevenDataBits", 2, -1, Sub({102, 7}), "the data bits: asked 8, the server answered 7"},
    {"EvenParity", 3, -1, Sub({103, 3}), "the parity: asked 1, the server answered 3"},
    {"TwoStopBits", 4, -1, Sub({104, 2}), "the stop bits: asked 1, the server answered 2"},
    {"XonXoff", 5, 1, Sub({105, 2}),
     "the flow control: asked no flow control, the server answered XON/XOFF"},
    {"DtrStaysOff", 5, 8, Sub({105, 9}), "DTR: asked DTR on, the server answered DTR off"},
};

INSTANTIATE_TEST_SUITE_P(Table, SerialRfc2217Wrong, testing::ValuesIn(kWrongAnswers),
                         [](const testing::TestParamInfo<WrongAnswer>& p) { return p.param.name; });

TEST_F(SerialRfc2217, ASettingNeverAnsweredIsFailure57AfterItsBound) {
  server_->answer = Except(2, std::nullopt);
  const double start = clock_.Monotonic();
  std::optional<Failure> f = OpenFails();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->number(), failure::kDeviceIo);
  EXPECT_EQ(f->subject(), std::string(kUrl) + ": no answer about the data bits in 5 s");
  EXPECT_GE(clock_.Monotonic() - start, Rfc2217Port::kAnswerSeconds);
  EXPECT_LT(clock_.Monotonic() - start, Rfc2217Port::kAnswerSeconds + 1);
  EXPECT_FALSE(port_.connected());
}

TEST_F(SerialRfc2217, NoTelnetAnswerIsFailure57) {
  server_->negotiates = false;
  std::optional<Failure> f = OpenFails();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->number(), failure::kDeviceIo);
  EXPECT_NE(f->subject().find("no Telnet answer in 5 s"), std::string::npos) << f->subject();
  EXPECT_NE(f->subject().find("telnet(rfc2217)"), std::string::npos) << f->subject();
  EXPECT_EQ(server_->Requests(), std::vector<std::string>{}) << "nothing asked of the line";
}

TEST_F(SerialRfc2217, AServerThatRefusesTheOptionIsFailure57BeforeTheLineIsTouched) {
  server_->negotiates = false;
  server_->Write(B({IAC, DONT, 44, IAC, DO, 0, IAC, WILL, 0}));
  std::optional<Failure> f = OpenFails();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->number(), failure::kDeviceIo);
  EXPECT_NE(f->subject().find("refuses the Com Port Control Option"), std::string::npos);
  EXPECT_EQ(server_->Requests(), std::vector<std::string>{});
}

TEST_F(SerialRfc2217, ModemStateNeverToldIsFailure57) {
  server_->notifies = false;
  std::optional<Failure> f = OpenFails();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->number(), failure::kDeviceIo);
  EXPECT_NE(f->subject().find("never told the modem state"), std::string::npos) << f->subject();
  EXPECT_EQ(server_->Requests(), std::vector<std::string>{"SB 11 153"});
}

TEST_F(SerialRfc2217, TheCarrierIsWaitedForUntilFirstTold) {
  server_->notifies = false;
  server_->WriteIn(2.5, Sub({107, 0x90}));
  const double start = clock_.Monotonic();
  Open();
  EXPECT_GE(clock_.Monotonic() - start, 2.5);
  EXPECT_FALSE(port_.CarrierLost());
  EXPECT_NEAR(port_.notifiedAfter(), 2.5, 0.1);
}

TEST_F(SerialRfc2217, ABusyServerThatHangsUpIsFailure70WithWhatItSaid) {
  server_->answer = [this](int code, const std::string&) -> std::optional<std::string> {
    if (code == 1) {
      server_->Write("Port already in use\r\n");
      server_->Close();
    }
    return std::nullopt;
  };
  std::optional<Failure> f = OpenFails();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->number(), failure::kPermissionDenied);
  EXPECT_EQ(f->subject().find(kUrl), 0u);
  EXPECT_NE(f->subject().find("the server ended the connection"), std::string::npos);
  EXPECT_NE(f->subject().find("(\"Port already in use\")"), std::string::npos) << f->subject();
}

TEST_F(SerialRfc2217, TheCarrierFollowsTheNotifications) {
  Open();
  EXPECT_FALSE(port_.CarrierLost());
  server_->Write(Sub({107, 0x18}));  // DCD gone, CTS on
  Run(0.05);
  EXPECT_TRUE(port_.CarrierLost());
  server_->Write(Sub({107, 0x88}));
  Run(0.05);
  EXPECT_FALSE(port_.CarrierLost());
  server_->Write(Sub({107, 0x08}));  // DCD gone, nothing else on
  Run(0.05);
  EXPECT_TRUE(port_.CarrierLost());
  EXPECT_TRUE(port_.connected());
}

TEST_F(SerialRfc2217, TheEndOfTheConnectionIsALostCarrierAtOnce) {
  Open();
  ASSERT_FALSE(port_.CarrierLost());
  server_->Close();
  const double at = clock_.Monotonic();
  EXPECT_TRUE(port_.CarrierLost());
  EXPECT_EQ(clock_.Monotonic(), at);
  EXPECT_FALSE(port_.connected());
  EXPECT_EQ(port_.Fd(), -1);
  EXPECT_NE(
      Logged().find(std::string(kUrl) + ": the server ended the connection: the line is lost"),
      std::string::npos)
      << Logged();
  port_.SendText("nobody hears this");
  EXPECT_FALSE(port_.DataWaiting());
}

TEST_F(SerialRfc2217, DtrChangesReturnOnceTheServerAnswers) {
  Open();
  server_->delay = 1.5;
  double start = clock_.Monotonic();
  port_.SetDtr(false);
  EXPECT_GE(clock_.Monotonic() - start, 1.5);
  start = clock_.Monotonic();
  port_.SetDtr(true);
  EXPECT_GE(clock_.Monotonic() - start, 1.5);
  const std::vector<std::string> req = server_->Requests();
  ASSERT_GE(req.size(), 2u);
  EXPECT_EQ(req[req.size() - 2], "SB 5 9");
  EXPECT_EQ(req.back(), "SB 5 8");
  EXPECT_FALSE(port_.CarrierLost());
}

TEST_F(SerialRfc2217, AServerThatStopsAnsweringIsALostCarrier) {
  Open();
  server_->answer = Except(5, std::nullopt, 9);
  const double start = clock_.Monotonic();
  port_.SetDtr(false);
  EXPECT_NEAR(clock_.Monotonic() - start, Rfc2217Port::kAnswerSeconds, 0.1);
  EXPECT_TRUE(port_.CarrierLost());
  EXPECT_FALSE(port_.connected());
  EXPECT_NE(Logged().find("no answer in 5 s to DTR off: the line is lost"), std::string::npos)
      << Logged();
}

TEST_F(SerialRfc2217, AWrongAnswerDuringTheCallIsLoggedOnce) {
  Open();
  server_->answer = Except(5, Sub({105, 8}), 9);
  port_.SetDtr(false);
  port_.SetDtr(false);
  EXPECT_FALSE(port_.CarrierLost());
  size_t warnings = 0;
  for (const std::string& l : log_.lines)
    warnings += l.find("asked DTR off, the server answered DTR on") != std::string::npos;
  EXPECT_EQ(warnings, 1u) << Logged();
}

TEST_F(SerialRfc2217, FlushInputDropsWhatCameBeforeThePurgeWasDone) {
  Open();
  server_->Write("CONNECT 2400\r\n");
  Run(0.05);
  ASSERT_TRUE(port_.DataWaiting());
  // The server still sends from the modem until it has done the purge.
  server_->answer = Except(12, "late" + Sub({112, 1}) + "new");
  port_.FlushInput();
  std::string got;
  while (port_.DataWaiting()) got += static_cast<char>(port_.ReadByte());
  EXPECT_EQ(got, "new");
  EXPECT_EQ(server_->Requests().back(), "SB 12 1");
}

TEST_F(SerialRfc2217, DataBothWaysWithIacDoubled) {
  Open();
  port_.SendText(
      "\xff"
      "AT\r\n");
  Run(0.05);
  EXPECT_NE(server_->raw.find("\xff\xff"
                              "AT\r\n"),
            std::string::npos);
  server_->Write("OK" + B({IAC, IAC}) + "\r\n");
  Run(0.05);
  std::string got;
  while (port_.DataWaiting()) got += static_cast<char>(port_.ReadByte());
  EXPECT_EQ(got, "OK\xff\r\n");
}

TEST_F(SerialRfc2217, AFloodEndsTheLine) {
  Open();
  std::string flood;
  for (int i = 0; i < 5000; ++i) flood += B({IAC, 241});
  server_->Write(flood);
  Run(0.05);
  EXPECT_TRUE(port_.CarrierLost());
  EXPECT_NE(Logged().find("Telnet commands with no data between them: the line is lost"),
            std::string::npos)
      << Logged();
}

TEST_F(SerialRfc2217, ASubNegotiationWithoutEndEndsTheLine) {
  Open();
  server_->Write(B({IAC, SB, 44, 107}) + std::string(100000, '\x90'));
  for (int i = 0; i < 10 && port_.connected(); ++i) {
    Run(0.05);
    port_.CarrierLost();
  }
  EXPECT_TRUE(port_.CarrierLost());
  EXPECT_NE(Logged().find("sub-negotiation"), std::string::npos) << Logged();
}

TEST_F(SerialRfc2217, CloseWaitsUntilTheLineHasSentWhatItGot) {
  Open();
  port_.SendText(std::string(480, 'x'));  // 2 s at 2400 bit/s
  const double start = clock_.Monotonic();
  port_.Close();
  // The line's two seconds, and one for what the server still holds.
  EXPECT_GE(clock_.Monotonic() - start, 2.9);
  EXPECT_LT(clock_.Monotonic() - start, 3.3);
  EXPECT_EQ(server_->Requests().back(), "SB 1 0 0 0 0") << "asked after the data";
}

TEST_F(SerialRfc2217, CloseRunsNoStepAndAnEndSignalCutsItShort) {
  Open();
  port_.SetSendTick([] { throw std::runtime_error("a step after the run's end"); });
  port_.SendText(std::string(480, 'x'));
  double start = clock_.Monotonic();
  EXPECT_NO_THROW(port_.Close());
  EXPECT_GE(clock_.Monotonic() - start, 2.2);
  port_.SetSendTick({});

  SetUp();
  Open();
  port_.SendText(std::string(480, 'x'));
  endSignal = SIGTERM;
  start = clock_.Monotonic();
  port_.Close();
  endSignal = 0;
  EXPECT_LT(clock_.Monotonic() - start, 0.1);
}

TEST_F(SerialRfc2217, CloseWithoutTheCallerWaitsForNothing) {
  Open();
  port_.SendText(std::string(480, 'x'));
  server_->Write(Sub({107, 0x08}));
  Run(0.05);
  const double start = clock_.Monotonic();
  port_.Close();
  EXPECT_LT(clock_.Monotonic() - start, 0.1);
}

TEST_F(SerialRfc2217, AHeldSendGivesUpWhenTheCarrierGoes) {
  Open();
  port_.SetSendMode(SendMode::kDropWithoutCarrier);
  server_->reading = false;
  server_->WriteIn(1.0, Sub({107, 0x08}));
  const double start = clock_.Monotonic();
  port_.SendText(std::string(4 << 20, 'x'));
  EXPECT_GE(clock_.Monotonic() - start, 1.0);
  EXPECT_LT(clock_.Monotonic() - start, 1.5);
  EXPECT_TRUE(port_.CarrierLost());
}

TEST_F(SerialRfc2217, AHeldSendRunsTheSendTick) {
  Open();
  server_->reading = false;
  int ticks = 0;
  port_.SetSendTick([&] {
    if (++ticks == 20) throw std::runtime_error("ended by the tick");
  });
  EXPECT_THROW(port_.SendText(std::string(4 << 20, 'x')), std::runtime_error);
  port_.SetSendTick({});
}

// Real sockets on 127.0.0.1, the clock still virtual.
class SerialRfc2217Tcp : public ::testing::Test {
 protected:
  // A socket bound to a free port of 127.0.0.1; listening when asked.
  int Bound(bool listening, int backlog = 8) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (listening) {
      EXPECT_EQ(listen(fd, backlog), 0);
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    fds_.push_back(fd);
    return fd;
  }
  std::string Url(const std::string& host = "127.0.0.1") const {
    return "rfc2217://" + host + ":" + std::to_string(port_);
  }
  void TearDown() override {
    for (int fd : fds_) close(fd);
  }
  std::optional<Failure> ConnectFails(Rfc2217Port& p, const std::string& url) {
    try {
      p.Connect(url);
    } catch (const Failure& f) {
      return f;
    }
    ADD_FAILURE() << "Connect did not fail";
    return std::nullopt;
  }
  VirtualClock clock_;
  uint16_t port_ = 0;
  std::vector<int> fds_;
};

TEST_F(SerialRfc2217Tcp, RefusedIsFailure70NamingTheServer) {
  Bound(false);  // held, so nothing else listens there
  Rfc2217Port p(clock_, DeviceNames());
  std::optional<Failure> f = ConnectFails(p, Url());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->number(), failure::kPermissionDenied);
  EXPECT_EQ(f->subject(), Url());
  EXPECT_EQ(f->err(), ECONNREFUSED);
}

TEST_F(SerialRfc2217Tcp, AConnectionNeverAcceptedIsBoundedByFiveSeconds) {
  int listener = Bound(true, 0);
  // Fill the queue: a listener that never accepts drops the next SYN.
  std::vector<int> queued;
  for (int i = 0; i < 4; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fds_.push_back(fd);
  }
  (void)listener;
  Rfc2217Port p(clock_, DeviceNames());
  const double start = clock_.Monotonic();
  std::optional<Failure> f = ConnectFails(p, Url());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->number(), failure::kDeviceIo);
  EXPECT_EQ(f->err(), ETIMEDOUT);
  EXPECT_EQ(f->subject(), Url() + ": no connection within 5 s");
  EXPECT_NEAR(clock_.Monotonic() - start, Rfc2217Port::kConnectSeconds, 0.1);
}

struct BadUrl {
  const char* name;
  const char* url;
  const char* why;
};

class SerialRfc2217Url : public SerialRfc2217Tcp, public testing::WithParamInterface<BadUrl> {};

TEST_P(SerialRfc2217Url, AMalformedNameIsFailure64) {
  const BadUrl& b = GetParam();
  Rfc2217Port p(clock_, DeviceNames());
  std::optional<Failure> f = ConnectFails(p, b.url);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->number(), failure::kBadFileName);
  EXPECT_EQ(f->subject(), std::string(b.url) + ": " + b.why);
}

const BadUrl kBadUrls[] = {
    {"NoPort", "rfc2217://modem", "no :PORT after the host"},
    {"EmptyPort", "rfc2217://modem:", "no port number after the :"},
    {"PortZero", "rfc2217://modem:0", "port 0"},
    {"PortTooHigh", "rfc2217://modem:65536", "a port above 65535"},
    {"PortNotANumber", "rfc2217://modem:telnet", "a port that is no number"},
    {"APath", "rfc2217://modem:7000/ttyS0", "nothing may follow the port number"},
    {"UserInfo", "rfc2217://sysop@modem:7000", "only rfc2217://HOST:PORT, nothing more"},
    {"NoHost", "rfc2217://:7000", "no host"},
    {"OpenBracket", "rfc2217://[::1:7000", "an IPv6 address without its ]"},
    {"EmptyBrackets", "rfc2217://[]:7000", "no IPv6 address between [ and ]"},
    {"Ipv6WithoutBrackets", "rfc2217://::1:7000", "no host"},
    {"OddHostCharacter", "rfc2217://mo dem:7000", "a character a host name cannot hold"},
    {"OtherScheme", "rfc2218://modem:7000", "not of the form rfc2217://HOST:PORT"},
    {"NotAnAddress", "rfc2217://[fe80::zz]:7000", "fe80::zz is no IPv6 address"},
};

INSTANTIATE_TEST_SUITE_P(Table, SerialRfc2217Url, testing::ValuesIn(kBadUrls),
                         [](const testing::TestParamInfo<BadUrl>& p) { return p.param.name; });

// A real TCP connection to a listener the scripted server accepts on.
TEST_F(SerialRfc2217Tcp, HostNamesAndAddressesConnect) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    int listener = Bound(true);
    fcntl(listener, F_SETFL, O_NONBLOCK);
    std::unique_ptr<ScriptedServer> server;
    std::function<void()> accepting = [&] {
      int fd = accept(listener, nullptr, nullptr);
      if (fd >= 0) {
        server = std::make_unique<ScriptedServer>(clock_, fd);
        return;
      }
      clock_.Schedule(0.001, accepting);
    };
    clock_.Schedule(0, accepting);
    Rfc2217Port p(clock_, DeviceNames());
    p.OpenServer(Url(host), 2400, Handshake::kNone);
    EXPECT_TRUE(p.connected()) << host;
    EXPECT_EQ(p.address(), "127.0.0.1 port " + std::to_string(port_)) << host;
    EXPECT_FALSE(p.CarrierLost());
    // A server gone without a word is found by keepalive within seconds, and
    // a key's echo waits for no other.
    const struct {
      int level, name, value;
    } options[] = {{SOL_SOCKET, SO_KEEPALIVE, 1},   {IPPROTO_TCP, TCP_KEEPIDLE, 5},
                   {IPPROTO_TCP, TCP_KEEPINTVL, 2}, {IPPROTO_TCP, TCP_KEEPCNT, 3},
                   {IPPROTO_TCP, TCP_NODELAY, 1},   {IPPROTO_TCP, TCP_USER_TIMEOUT, 10000}};
    for (const auto& o : options) {
      int value = -1;
      socklen_t len = sizeof value;
      ASSERT_EQ(getsockopt(p.Fd(), o.level, o.name, &value, &len), 0);
      EXPECT_EQ(value, o.value) << o.name;
    }
    p.Close();
  }
}

TEST_F(SerialRfc2217Tcp, AComPortNamedAsAServerTakesNoLock) {
  int listener = Bound(true);
  fcntl(listener, F_SETFL, O_NONBLOCK);
  std::unique_ptr<ScriptedServer> server;
  std::function<void()> accepting = [&] {
    int fd = accept(listener, nullptr, nullptr);
    if (fd >= 0) {
      server = std::make_unique<ScriptedServer>(clock_, fd);
      return;
    }
    clock_.Schedule(0.001, accepting);
  };
  clock_.Schedule(0, accepting);
  test::TempDir locks;
  DeviceNames names;
  names.Name(2, Url());
  ComPort com(clock_, names, {locks.path()});
  com.Open({2, 9600, Handshake::kNone});
  EXPECT_TRUE(com.remote().connected());
  EXPECT_EQ(com.DevicePath(), Url());
  EXPECT_TRUE(std::filesystem::is_empty(locks.path()));
  com.Close();
}

}  // namespace
}  // namespace vl
