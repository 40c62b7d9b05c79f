// The port on a server against real servers started for each test: ser2net
// and pyserial's example server, each serving a pseudo-terminal whose master
// the test holds as the modem.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/log.h"
#include "platform/serial/rfc2217_port.h"
#include "tests/support/eventually.h"
#include "tests/support/serial_server.h"

namespace vl {
namespace {

using test::Eventually;
using test::SerialServer;
using test::ServerKind;

class SerialServers : public testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override {
    server_ = std::make_unique<SerialServer>(GetParam());
    if (!server_->why().empty()) GTEST_SKIP() << server_->why();
    SetLogSink(&log_);
  }
  void TearDown() override {
    port_.Close();
    SetLogSink(nullptr);
  }
  void Open(Handshake h = Handshake::kNone) {
    ASSERT_NO_THROW(port_.OpenServer(server_->url(), 2400, h)) << server_->Output();
  }
  termios FarSettings() {
    termios t{};
    EXPECT_EQ(tcgetattr(server_->modem().fd(), &t), 0);
    return t;
  }
  std::string ReadFromPort(size_t n) {
    std::string got;
    Eventually([&] {
      while (got.size() < n && port_.DataWaiting()) got += static_cast<char>(port_.ReadByte());
      return got.size() >= n;
    });
    return got;
  }

  RealClock clock_;
  RecordingSink log_;
  std::unique_ptr<SerialServer> server_;
  Rfc2217Port port_{clock_, DeviceNames()};
};

TEST_P(SerialServers, TheLineIsSetAsAsked) {
  Open(Handshake::kHardware);
  termios t = FarSettings();
  EXPECT_EQ(cfgetospeed(&t), B2400);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  EXPECT_TRUE(server_->Dtr());
  EXPECT_TRUE(server_->Rts());
}

TEST_P(SerialServers, EveryByteValueBothWays) {
  Open();
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  port_.SendText(all + "\r" + std::string(1, '\0') + "\r\n");
  ASSERT_TRUE(server_->modem().ReadUntil("\r\n", 10, 256 + 2)) << server_->Output();
  EXPECT_EQ(server_->modem().got, all + "\r" + std::string(1, '\0') + "\r\n");
  ASSERT_TRUE(server_->modem().Send(all));
  EXPECT_EQ(ReadFromPort(256), all);
}

TEST_P(SerialServers, TheCarrierIsTheModemsDcd) {
  Open();
  EXPECT_TRUE(port_.CarrierLost()) << "DCD is off";
  server_->SetLines(true);
  EXPECT_TRUE(Eventually([&] { return !port_.CarrierLost(); }));
  server_->SetLines(false, false);  // DCD and CTS off together
  EXPECT_TRUE(Eventually([&] { return port_.CarrierLost(); }));
  EXPECT_TRUE(port_.connected());
}

TEST_P(SerialServers, DtrHasChangedWhenSetDtrReturns) {
  Open();
  const double before = test::MonotonicNow();
  port_.SetDtr(false);
  const double after = test::MonotonicNow();
  std::vector<SerialServer::Change> c = server_->Changes();
  ASSERT_FALSE(c.empty());
  EXPECT_FALSE(c.back().dtr);
  EXPECT_TRUE(c.back().rts);
  EXPECT_GE(c.back().at, before);
  EXPECT_LE(c.back().at, after);
  port_.SetDtr(true);
  EXPECT_TRUE(server_->Dtr());
}

TEST_P(SerialServers, FlushInputDropsWhatTheModemSent) {
  Open();
  ASSERT_TRUE(server_->modem().Send("CONNECT 2400\r\n"));
  EXPECT_TRUE(Eventually([&] { return port_.DataWaiting(); }));
  port_.FlushInput();
  EXPECT_FALSE(port_.DataWaiting());
  ASSERT_TRUE(server_->modem().Send("y"));
  EXPECT_EQ(ReadFromPort(1), "y");
}

TEST_P(SerialServers, AStoppedServerIsALostCarrier) {
  Open();
  server_->SetLines(true);
  ASSERT_TRUE(Eventually([&] { return !port_.CarrierLost(); }));
  server_->Stop();
  EXPECT_TRUE(Eventually([&] { return port_.CarrierLost(); }));
  EXPECT_FALSE(port_.connected());
}

TEST_P(SerialServers, CloseDeliversWhatWasSent) {
  Open();
  // A caller on line: one who has gone is not waited for.
  server_->SetLines(true);
  ASSERT_TRUE(Eventually([&] { return !port_.CarrierLost(); }));
  const std::string text(240, 'z');  // a second at 2400 bit/s
  // The modem reads all along, as a UART sends: what a pseudo-terminal still
  // holds unread when the server closes it is flushed, which a line's wire
  // never is.
  bool arrived = false;
  std::thread modem([&] { arrived = server_->modem().ReadUntil(text, 10); });
  port_.SendText(text);
  const double start = test::MonotonicNow();
  port_.Close();
  EXPECT_GE(test::MonotonicNow() - start, 0.5) << "the line's time was not waited for";
  modem.join();
  EXPECT_TRUE(arrived) << server_->modem().got.size();
}

INSTANTIATE_TEST_SUITE_P(Servers, SerialServers,
                         testing::Values(ServerKind::kSer2net, ServerKind::kPyserial),
                         [](const testing::TestParamInfo<ServerKind>& p) {
                           return p.param == ServerKind::kSer2net ? "Ser2net" : "Pyserial";
                         });

TEST(SerialSer2net, ASecondClientIsTurnedAwayWithFailure70) {
  SerialServer server(ServerKind::kSer2net);
  if (!server.why().empty()) GTEST_SKIP() << server.why();
  RealClock clock;
  Rfc2217Port first(clock, DeviceNames()), second(clock, DeviceNames());
  first.OpenServer(server.url(), 2400, Handshake::kNone);
  try {
    second.OpenServer(server.url(), 2400, Handshake::kNone);
    FAIL() << "a second client was let in";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kPermissionDenied);
    EXPECT_EQ(f.subject().find(server.url()), 0u);
    EXPECT_NE(f.subject().find("Port already in use"), std::string::npos) << f.subject();
  }
  EXPECT_TRUE(first.connected());
}

TEST(SerialSer2net, AnAccepterWithoutRfc2217IsRefused) {
  test::ServerOptions o;
  o.telnet = "telnet";
  SerialServer server(ServerKind::kSer2net, o);
  if (!server.why().empty()) GTEST_SKIP() << server.why();
  RealClock clock;
  Rfc2217Port port(clock, DeviceNames());
  try {
    port.Connect(server.url());
    FAIL() << "connected";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kDeviceIo);
    EXPECT_NE(f.subject().find("refuses the Com Port Control Option"), std::string::npos)
        << f.subject();
  }
  EXPECT_EQ(server.modem().got, "") << "nothing reached the line";
}

}  // namespace
}  // namespace vl
