// TermiosSerialPort on a pseudo-terminal: the port holds the slave, the test
// plays the modem on the master.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "door/session/lock_words.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/log.h"
#include "platform/serial/com_port.h"
#include "platform/serial/serial_port.h"
#include "tests/support/decoy_ports.h"
#include "tests/support/far_end.h"
#include "tests/support/lock_holder.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

// Records which descriptors the port asks to be woken by.
class WatchClock : public VirtualClock {
 public:
  void WakeOn(int fd) override { wokenBy.push_back(fd); }
  void StopWakingOn(int fd) override { std::erase(wokenBy, fd); }
  std::vector<int> wokenBy;
};

// Guards against a hang only; no test depends on how long anything takes.
constexpr int kPatienceMs = 5000;

class SerialTermios : public ::testing::Test {
 protected:
  void SetUp() override { NewLine(); }
  void TearDown() override {
    port_.Close();
    CloseMaster();
    if (observer_ >= 0) close(observer_);
  }

  // A fresh pseudo-terminal pair in place of the current one.
  void NewLine() {
    if (observer_ >= 0) close(observer_);
    CloseMaster();
    far_.emplace();
    ASSERT_TRUE(far_->ok());
    slavePath_ = far_->slave();
    // A second hold on the slave, to read its settings as others see them.
    observer_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(observer_, 0);
    // Settings as a login would leave them: cooked, echoing, 9600, HUPCL.
    termios t{};
    ASSERT_EQ(tcgetattr(observer_, &t), 0);
    t.c_lflag |= ICANON | ECHO;
    t.c_iflag |= ICRNL;
    t.c_oflag |= OPOST | ONLCR;
    t.c_cflag |= HUPCL;
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    ASSERT_EQ(tcsetattr(observer_, TCSANOW, &t), 0);
  }

  void CloseMaster() {
    if (far_) far_->HangUp();
  }
  termios Settings() {
    termios t{};
    EXPECT_EQ(tcgetattr(observer_, &t), 0);
    return t;
  }
  // Exactly `n` bytes from the master.
  std::string FromMaster(size_t n) {
    std::string got;
    while (got.size() < n) {
      pollfd p{far_->fd(), POLLIN, 0};
      if (poll(&p, 1, kPatienceMs) <= 0) break;
      char buf[4096];
      ssize_t r = read(far_->fd(), buf, std::min(sizeof buf, n - got.size()));
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }
  void ToMaster(std::string_view bytes) {
    ASSERT_EQ(write(far_->fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Waits until the slave has input queued in the kernel.
  bool InputArrives() {
    pollfd p{port_.Fd(), POLLIN, 0};
    return poll(&p, 1, kPatienceMs) == 1;
  }
  // Everything the port has received, up to `n` bytes.
  std::string ReadAll(size_t n) {
    std::string got;
    while (got.size() < n) {
      if (!port_.DataWaiting()) {
        if (!InputArrives()) break;
        continue;
      }
      got += static_cast<char>(port_.ReadByte());
    }
    return got;
  }

  WatchClock clock_;
  // The lock's name: the slave's basename (/dev/pts/7 is LCK..7).
  std::string LockFile() const {
    return locks_ / ("LCK.." + slavePath_.substr(slavePath_.rfind('/') + 1));
  }

  test::TempDir locks_;
  TermiosSerialPort port_{clock_, DeviceNames(), {locks_.path()}};
  std::optional<test::FarEnd> far_;
  int observer_ = -1;
  std::string slavePath_;
};

std::string AllByteValues() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

TEST_F(SerialTermios, OpenSetsARawLineAtTheSpeed) {
  struct Case {
    int32_t bps;
    Handshake handshake;
    speed_t code;
    bool crtscts;
  };
  const Case cases[] = {
      {300, Handshake::kNone, B300, false},          {2400, Handshake::kNone, B2400, false},
      {19200, Handshake::kHardware, B19200, true},   {38400, Handshake::kNone, B38400, false},
      {57600, Handshake::kHardware, B57600, true},   {115200, Handshake::kNone, B115200, false},
      {460800, Handshake::kHardware, B460800, true}, {9600, Handshake::kNone, B9600, false},
  };
  for (const Case& c : cases) {
    port_.OpenDevice(slavePath_, c.bps, c.handshake);
    termios t = Settings();
    EXPECT_EQ(cfgetospeed(&t), c.code) << c.bps;
    EXPECT_EQ(cfgetispeed(&t), c.code) << c.bps;
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.crtscts) << c.bps;
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | HUPCL), 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_FALSE(port_.HasModemLines());
    EXPECT_FALSE(port_.CarrierLost());
    port_.Close();
  }
}

TEST_F(SerialTermios, RefusedOpensLeaveTheLineAlone) {
  struct Case {
    std::string path;
    int32_t bps;
    int number;
  };
  const Case cases[] = {
      {slavePath_, 14400, 5},  {slavePath_, 0, 5},
      {slavePath_, -9600, 5},  {"/dev/vl-no-such-device", 2400, 53},
      {"/dev/null", 2400, 57},
  };
  for (const Case& c : cases) {
    try {
      port_.OpenDevice(c.path, c.bps, Handshake::kNone);
      ADD_FAILURE() << c.path << " " << c.bps << " opened";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), c.number) << c.path << " " << c.bps;
    }
    EXPECT_EQ(port_.Fd(), -1);
    EXPECT_TRUE(clock_.wokenBy.empty());
  }
  termios t = Settings();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_NE(t.c_lflag & ICANON, 0u);
}

TEST_F(SerialTermios, PortNumbersBelowOneAreBadFileNumbers) {
  for (int port : {0, -1}) {
    try {
      port_.Open({port, 2400, Handshake::kNone});
      ADD_FAILURE() << port << " opened";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), 52);
    }
  }
}

TEST_F(SerialTermios, BytesSentArriveInOrderUntranslated) {
  port_.OpenDevice(slavePath_, 2400, Handshake::kNone);
  port_.SetSendMode(SendMode::kDropWithoutCarrier);
  const std::string text = AllByteValues() + "\r\nATDT 5551234\r";
  port_.SendText(text);
  EXPECT_EQ(FromMaster(text.size()), text);
}

TEST_F(SerialTermios, LongTextWaitsForTheLine) {
  port_.OpenDevice(slavePath_, 115200, Handshake::kHardware);
  port_.SetSendMode(SendMode::kAlwaysWait);
  std::string text;
  for (int i = 0; i < 300000; ++i) text += static_cast<char>('A' + i % 23);
  std::string got;
  std::thread reader([&] { got = FromMaster(text.size()); });
  port_.SendText(text);
  reader.join();
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
}

// A send that waits for the line runs the send tick between its slices, and
// the far end still gets every byte; a tick that throws ends the send there.
TEST_F(SerialTermios, ASendWaitingForTheLineRunsTheSendTick) {
  port_.OpenDevice(slavePath_, 115200, Handshake::kHardware);
  port_.SetSendMode(SendMode::kDropWithoutCarrier);
  std::string text;
  for (int i = 0; i < 300000; ++i) text += static_cast<char>('a' + i % 19);
  std::atomic<bool> ticked{false};
  port_.SetSendTick([&] { ticked = true; });
  std::string got;
  std::thread reader([&] {
    // Only once the send has had to wait.
    while (!ticked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    got = FromMaster(text.size());
  });
  port_.SendText(text);
  reader.join();
  EXPECT_TRUE(got == text);

  struct Ended {};
  port_.SetSendTick([] { throw Ended{}; });
  EXPECT_THROW(port_.SendText(text), Ended);
  port_.SetSendTick({});
}

// A send that finds the line full does the spare work first, a slice at a
// time with the send tick after each, and only then waits; the far end
// still gets every byte in order. A send the line takes at once does none.
TEST_F(SerialTermios, AFullLineGetsTheSpareWorkDoneBeforeItsWait) {
  port_.OpenDevice(slavePath_, 115200, Handshake::kNone);
  port_.SetSendMode(SendMode::kDropWithoutCarrier);
  std::string text;
  for (int i = 0; i < 300000; ++i) text += static_cast<char>('a' + i % 17);
  constexpr int kSlices = 50;
  std::atomic<int> slices{0};
  int ticksAtSlice[kSlices] = {};
  int ticks = 0;
  port_.SetSendTick([&] { ++ticks; });
  port_.SetSpareWork([&] {
    if (slices == kSlices) return false;
    ticksAtSlice[slices] = ticks;
    ++slices;
    return true;
  });
  std::string got;
  std::thread reader([&] {
    // The far end reads only once every slice has been done: the door never
    // waited for the line while it had work of its own.
    auto patience = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (slices < kSlices && std::chrono::steady_clock::now() < patience)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    got = FromMaster(text.size());
  });
  port_.SendText(text);
  reader.join();
  port_.SetSpareWork({});
  EXPECT_TRUE(got == text);
  EXPECT_EQ(slices, kSlices);
  for (int i = 1; i < kSlices; ++i) EXPECT_EQ(ticksAtSlice[i], ticksAtSlice[i - 1] + 1) << i;

  bool asked = false;
  port_.SetSpareWork([&] { return asked = true; });
  port_.SendText("ATZ\r");
  port_.SetSpareWork({});
  EXPECT_EQ(FromMaster(4), "ATZ\r");
  EXPECT_FALSE(asked);
}

TEST_F(SerialTermios, BytesReceivedAreReadInOrder) {
  port_.OpenDevice(slavePath_, 2400, Handshake::kNone);
  EXPECT_FALSE(port_.DataWaiting());
  EXPECT_EQ(port_.ReadByte(), 0);
  // More than one read's worth, so the port's own buffer refills.
  std::string text;
  for (int r = 0; r < 40; ++r) text += AllByteValues();
  std::thread writer([&] {
    for (size_t at = 0; at < text.size(); at += 1000) ToMaster(text.substr(at, 1000));
  });
  std::string got = ReadAll(text.size());
  writer.join();
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
  EXPECT_FALSE(port_.DataWaiting());
}

TEST_F(SerialTermios, FlushDropsQueuedAndBufferedInput) {
  port_.OpenDevice(slavePath_, 2400, Handshake::kNone);
  ToMaster("abc");
  ASSERT_TRUE(InputArrives());
  ASSERT_TRUE(port_.DataWaiting());
  EXPECT_EQ(port_.ReadByte(), 'a');  // "bc" now held by the port
  ToMaster("def");
  ASSERT_TRUE(InputArrives());  // "def" queued in the kernel
  port_.FlushInput();
  EXPECT_FALSE(port_.DataWaiting());
  ToMaster("z");
  EXPECT_EQ(ReadAll(1), "z");
  EXPECT_FALSE(port_.DataWaiting());
}

// A password's bytes pass through the port's own buffer: a byte read, or
// flushed, is no longer there, while what is still to be read is.
TEST_F(SerialTermios, NothingTakenStaysInTheReceiveBuffer) {
  port_.OpenDevice(slavePath_, 2400, Handshake::kNone);
  auto held = [&] {
    std::span<const unsigned char> b = port_.ReceiveBuffer();
    return std::string(b.begin(), b.end());
  };
  // Bytes of the buffer that are not zero.
  auto left = [&] {
    const std::string b = held();
    return b.size() - static_cast<size_t>(std::count(b.begin(), b.end(), '\0'));
  };
  EXPECT_EQ(left(), 0u);
  ToMaster("Quokka7\rnext");
  ASSERT_TRUE(InputArrives());
  EXPECT_EQ(ReadAll(8), "Quokka7\r");
  EXPECT_EQ(held().find_first_of("Quoka7\r"), std::string::npos);
  EXPECT_EQ(ReadAll(4), "next");
  EXPECT_EQ(left(), 0u);
  ToMaster("abc");
  ASSERT_TRUE(InputArrives());
  EXPECT_EQ(ReadAll(1), "a");
  port_.FlushInput();
  EXPECT_EQ(left(), 0u);
}

TEST_F(SerialTermios, DtrChangesDoNothingWithoutModemLines) {
  port_.OpenDevice(slavePath_, 2400, Handshake::kNone);
  port_.SetDtr(false);
  EXPECT_FALSE(port_.CarrierLost());
  port_.SetDtr(true);
  EXPECT_FALSE(port_.CarrierLost());
  port_.SendText("+++");
  EXPECT_EQ(FromMaster(3), "+++");
}

TEST_F(SerialTermios, FarEndHangingUpIsACarrierLoss) {
  for (SendMode mode : {SendMode::kAlwaysWait, SendMode::kDropWithoutCarrier}) {
    SCOPED_TRACE(static_cast<int>(mode));
    port_.OpenDevice(slavePath_, 2400, Handshake::kNone);
    port_.SetSendMode(mode);
    EXPECT_FALSE(port_.CarrierLost());
    CloseMaster();
    EXPECT_TRUE(port_.CarrierLost());
    EXPECT_TRUE(port_.CarrierLost());
    // Sending to nobody neither waits nor throws.
    port_.SendText(std::string(100000, 'x'));
    EXPECT_FALSE(port_.DataWaiting());
    port_.Close();
    NewLine();
  }
}

// With spare work to do or none, the far end hanging up mid-send ends it.
TEST_F(SerialTermios, HangUpWhileTheLineIsFullEndsTheSend) {
  for (bool spare : {false, true}) {
    SCOPED_TRACE(spare);
    port_.OpenDevice(slavePath_, 2400, Handshake::kHardware);
    port_.SetSendMode(SendMode::kDropWithoutCarrier);
    int slices = 0;
    if (spare) port_.SetSpareWork([&] { return ++slices <= 1000; });
    const std::string text(1 << 20, 'q');
    std::string got;
    std::thread modem([&] {
      got = FromMaster(1000);
      CloseMaster();
    });
    port_.SendText(text);
    modem.join();
    port_.SetSpareWork({});
    EXPECT_EQ(got, std::string(1000, 'q'));
    EXPECT_TRUE(port_.CarrierLost());
    port_.Close();
    NewLine();
  }
}

// A hung-up pseudo-terminal is ready for reading for good: once the port
// has seen the hang-up it is no longer among the descriptors an idle wait
// is woken by, so the wait until the carrier watch's second does not spin.
TEST_F(SerialTermios, AHungUpLineNoLongerWakesIdleWaits) {
  port_.OpenDevice(slavePath_, 2400, Handshake::kNone);
  ASSERT_EQ(clock_.wokenBy, std::vector<int>{port_.Fd()});
  EXPECT_FALSE(port_.DataWaiting());
  EXPECT_EQ(clock_.wokenBy, std::vector<int>{port_.Fd()});  // a quiet line stays wokenBy
  CloseMaster();
  EXPECT_FALSE(port_.DataWaiting());
  EXPECT_TRUE(clock_.wokenBy.empty());
  EXPECT_TRUE(port_.CarrierLost());
  // Opened again, the new line is wokenBy.
  NewLine();
  port_.OpenDevice(slavePath_, 2400, Handshake::kNone);
  EXPECT_EQ(clock_.wokenBy, std::vector<int>{port_.Fd()});
}

TEST_F(SerialTermios, CloseRestoresTheSettingsWithoutHupcl) {
  port_.OpenDevice(slavePath_, 19200, Handshake::kHardware);
  ASSERT_EQ(clock_.wokenBy, std::vector<int>{port_.Fd()});
  port_.SendText("bye");
  port_.Close();
  EXPECT_EQ(port_.Fd(), -1);
  EXPECT_TRUE(clock_.wokenBy.empty());
  termios t = Settings();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  EXPECT_NE(t.c_lflag & ECHO, 0u);
  EXPECT_NE(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cflag & (HUPCL | CRTSCTS), 0u);
  port_.Close();
  EXPECT_TRUE(port_.CarrierLost());
  EXPECT_FALSE(port_.DataWaiting());
  port_.SendText("ignored");
}

TEST_F(SerialTermios, EverythingSentReachesAFarEndThatReadsLate) {
  // The door's last words: the echoed answer to the opening question.
  const std::string text = "\x1b[1;37mNo\r\n";
  for (int run = 0; run < 200; ++run) {
    SCOPED_TRACE(run);
    port_.OpenDevice(slavePath_, 2400, run % 2 ? Handshake::kHardware : Handshake::kNone);
    port_.SendText(text);
    port_.Close();
    // Only now does the far end read.
    ASSERT_EQ(FromMaster(text.size()), text);
  }
  // A pseudo-terminal keeps no count of its queue: nothing to wait for.
  EXPECT_EQ(clock_.idled(), 0);
}

TEST_F(SerialTermios, ReopeningClosesTheFirstLine) {
  port_.OpenDevice(slavePath_, 2400, Handshake::kNone);
  port_.OpenDevice(slavePath_, 4800, Handshake::kNone);
  EXPECT_EQ(clock_.wokenBy, std::vector<int>{port_.Fd()});
  termios t = Settings();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B4800));
}

TEST_F(SerialTermios, DestructorRestoresTheLineAndDropsTheLock) {
  {
    TermiosSerialPort port(clock_, DeviceNames(), {locks_.path()});
    port.OpenDevice(slavePath_, 2400, Handshake::kNone);
    ASSERT_TRUE(std::filesystem::exists(LockFile()));
  }
  termios t = Settings();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(SerialTermios, AComPortIsTheDeviceNamedForItAndItsLockIsTheDevices) {
  test::DecoyPorts decoy;
  if (!decoy.why().empty()) GTEST_SKIP() << decoy.why();
  test::TempDir dir;
  const std::string link = dir / "modem";
  std::filesystem::create_symlink(slavePath_, link);
  DeviceNames names;
  names.Name(2, link);
  TermiosSerialPort port(clock_, names, {locks_.path()});
  port.Open({2, 2400, Handshake::kNone});
  // Under the link's name too, which a program given the link locks.
  EXPECT_EQ(port.lockFiles(), (std::vector<std::string>{LockFile(), locks_ / "LCK..modem"}));
  EXPECT_EQ(FileText(LockFile()), test::LockText(getpid()));
  port.SendText("ATZ\r");
  EXPECT_EQ(FromMaster(4), "ATZ\r");
  termios t = Settings();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  port.Close();
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
  EXPECT_FALSE(std::filesystem::exists(locks_ / "LCK..modem"));
  EXPECT_EQ(port.lockFiles(), std::vector<std::string>{});
  EXPECT_EQ(decoy.Heard(), "");
}

// The session sets its spare work on the COM port it holds; the device
// line under it is the one that finds the line full, and does the work.
TEST_F(SerialTermios, AComPortsSpareWorkIsDoneByTheLineUnderIt) {
  test::DecoyPorts decoy;
  if (!decoy.why().empty()) GTEST_SKIP() << decoy.why();
  DeviceNames names;
  names.Name(1, slavePath_);
  ComPort com(clock_, names, {locks_.path()});
  com.Open({1, 115200, Handshake::kNone});
  int slices = 0;
  com.SetSpareWork([&] {
    if (slices == 20) return false;
    ++slices;
    return true;
  });
  const std::string text(300000, 'c');
  std::string got;
  std::thread reader([&] { got = FromMaster(text.size()); });
  com.SendText(text);
  reader.join();
  com.SetSpareWork({});
  EXPECT_TRUE(got == text);
  EXPECT_EQ(slices, 20);
  com.Close();
  EXPECT_EQ(decoy.Heard(), "");
}

TEST_F(SerialTermios, ALockedDeviceIsNotTouched) {
  // The test runner's child, not its ancestor: a live holder.
  test::Child holder;
  const std::string text = test::LockText(holder.pid());
  std::ofstream(LockFile()) << text;
  try {
    port_.OpenDevice(slavePath_, 19200, Handshake::kHardware);
    ADD_FAILURE() << "opened";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), 70);
    EXPECT_EQ(f.subject(), slavePath_);
    const std::string words = LockFailure(*port_.LockReport(), f).subject();
    EXPECT_EQ(words.find(slavePath_ + " locked by PID " + std::to_string(holder.pid())), 0u)
        << words;
  }
  holder.Kill();
  EXPECT_EQ(port_.Fd(), -1);
  EXPECT_EQ(FileText(LockFile()), text);
  termios t = Settings();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  // Once its holder is gone the lock is stale, and the port opens.
  port_.OpenDevice(slavePath_, 19200, Handshake::kHardware);
  EXPECT_EQ(port_.lockFiles(), std::vector<std::string>{LockFile()});
}

// picocom and tio lock the open device with flock(2), not a lock file.
TEST_F(SerialTermios, AFlockOnTheDeviceIsHonouredBothWays) {
  RecordingSink log;
  SetLogSink(&log);
  {
    test::FlockHolder holder(slavePath_);
    ASSERT_TRUE(holder.holding());
    const std::string message =
        slavePath_ + " locked by PID " + std::to_string(holder.pid()) + " \"flock\" (flock)";
    try {
      port_.OpenDevice(slavePath_, 19200, Handshake::kNone);
      ADD_FAILURE() << "opened";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), 70);
      EXPECT_EQ(LockFailure(*port_.LockReport(), f).subject(), message);
    }
    // The port only reports; the program words it, once.
    EXPECT_EQ(log.lines, std::vector<std::string>{});
    const std::vector<LockLine> lines = LockLines(*port_.LockReport());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, message);
    EXPECT_EQ(lines[0].level, LogLevel::kError);
    EXPECT_EQ(port_.Fd(), -1);
    EXPECT_FALSE(std::filesystem::exists(LockFile()));
    termios t = Settings();
    EXPECT_NE(t.c_lflag & ICANON, 0u);
  }
  port_.OpenDevice(slavePath_, 19200, Handshake::kNone);
  EXPECT_EQ(test::TryFlock(slavePath_), 1);
  port_.Close();
  EXPECT_EQ(test::TryFlock(slavePath_), 0);
  SetLogSink(nullptr);
}

}  // namespace
}  // namespace vl
