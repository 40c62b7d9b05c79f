#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/log.h"
#include "platform/retry.h"
#include "platform/serial/line_speed.h"
#include "platform/serial/output_drain.h"
#include "platform/serial/serial_port.h"
#include "platform/serial/sharers.h"
#include "platform/signals.h"

namespace vl {

struct TermiosSerialPort::Saved {
  termios settings;
};

namespace {

// The door watches DCD itself, so CLOCAL; HUPCL off so no close drops DTR.
termios RawLine(termios t, speed_t speed, bool hardwareFlow) {
  cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | HUPCL | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  if (hardwareFlow) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  return t;
}

// A saved setting of B0 would drop DTR when put back, so keep the speed in use.
termios RestoredLine(termios saved, const termios& current) {
  saved.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  if (cfgetospeed(&saved) == B0) {
    cfsetispeed(&saved, cfgetispeed(&current));
    cfsetospeed(&saved, cfgetospeed(&current));
  }
  return saved;
}

// The one place settings reach the device.
int Apply(int fd, const termios& t) {
  return Retry([&] { return tcsetattr(fd, TCSANOW, &t); });
}

// A 16550's transmit FIFO.
constexpr int kFifoBytes = 16;

bool NoModemLines(int err) {
  return err == ENOTTY || err == EINVAL;
}

// Some drivers reset the modem lines on tcsetattr, so raise them afterwards
// and read them back. Returns false for a device that has none.
bool RaiseDtrRts(int fd, const std::string& device) {
  int bits = TIOCM_DTR | TIOCM_RTS;
  if (Retry([&] { return ioctl(fd, TIOCMBIS, &bits); }) < 0) {
    if (NoModemLines(errno)) return false;
    ThrowErrno(errno, device);
  }
  int state = 0;
  if (Retry([&] { return ioctl(fd, TIOCMGET, &state); }) < 0) {
    if (NoModemLines(errno)) return false;
    ThrowErrno(errno, device);
  }
  if ((state & bits) != bits) throw Failure(failure::kDeviceIo, device);
  return true;
}

}  // namespace

TermiosSerialPort::TermiosSerialPort(Clock& clock, DeviceNames names,
                                     std::vector<std::string> lockDirs)
    : clock_(clock), names_(std::move(names)), lock_(std::move(lockDirs)) {
  lock_.SetClock(&clock_, [this] { SendTick(); });
}

TermiosSerialPort::~TermiosSerialPort() {
  Close();
}

void TermiosSerialPort::Open(const LineSettings& line) {
  if (line.port <= 0) throw Failure(failure::kBadFileNameOrNumber);
  OpenDevice(names_.ForPort(line.port), line.speed, line.handshake);
  for (const DeviceSharer& other : OtherOpeners(device_).found)
    LogEvent(SharerWarning(other, device_), LogLevel::kWarning);
}

void TermiosSerialPort::OpenDevice(const std::string& path, int32_t speed, Handshake handshake) {
  Close();
  lock_.Forget();
  std::optional<speed_t> code = SpeedCodeFor(speed);
  if (!code) throw Failure(failure::kBadArgument, path);
  // Locked before it is opened: opening can disturb a line in use. The
  // device opened is the one locked, whatever the names come to later; a
  // program that opened it by a name on the way locks that name.
  const std::vector<std::string> names = NamesToDevice(path);
  const std::string& device = names.back();
  if (const PortLockReport& r = lock_.Acquire(names); r.refused())
    throw Failure(r.failure, device, r.refusal().err);
  int fd = Retry([&] { return open(device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) {
    int err = errno;
    lock_.Release();
    ThrowErrno(err, device);
  }
  auto saved = std::make_unique<Saved>();
  bool applied = false;
  try {
    if (!lock_.HoldOpenDevice(fd))
      throw Failure(lock_.report().failure, device, lock_.report().refusal().err);
    if (tcgetattr(fd, &saved->settings) < 0) ThrowErrno(errno, device);
    termios wanted = RawLine(saved->settings, *code, handshake == Handshake::kHardware);
    if (Apply(fd, wanted) < 0) ThrowErrno(errno, device);
    applied = true;
    // tcsetattr succeeds when any part took; the speed and flow control must.
    termios got{};
    if (tcgetattr(fd, &got) < 0) ThrowErrno(errno, device);
    if (cfgetospeed(&got) != *code || (got.c_cflag & CRTSCTS) != (wanted.c_cflag & CRTSCTS))
      throw Failure(failure::kBadArgument, device);
    modemLines_ = RaiseDtrRts(fd, device);
  } catch (...) {
    if (applied) Apply(fd, RestoredLine(saved->settings, saved->settings));
    close(fd);
    lock_.Release();
    throw;
  }
  fd_ = fd;
  device_ = device;
  bps_ = speed;
  saved_ = std::move(saved);
  hungUp_ = false;
  head_ = tail_ = 0;
  clock_.WakeOn(fd_);
}

std::vector<int32_t> TermiosSerialPort::SpeedsTaken(const std::vector<int32_t>& speeds) {
  std::vector<int32_t> taken;
  termios was{};
  if (fd_ < 0 || tcgetattr(fd_, &was) != 0) return taken;
  for (int32_t bps : speeds) {
    std::optional<speed_t> code = SpeedCodeFor(bps);
    if (!code) continue;
    termios t = was, got{};
    cfsetispeed(&t, *code);
    cfsetospeed(&t, *code);
    if (Apply(fd_, t) == 0 && tcgetattr(fd_, &got) == 0 && cfgetospeed(&got) == *code)
      taken.push_back(bps);
  }
  Apply(fd_, was);
  return taken;
}

void TermiosSerialPort::SetSendMode(SendMode mode) {
  mode_ = mode;
}

void TermiosSerialPort::SendText(std::string_view text) {
  size_t done = 0;
  while (fd_ >= 0 && done < text.size()) {
    const size_t want = text.size() - done;
    ssize_t n = write(fd_, text.data() + done, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return;  // the caller is gone: CarrierLost tells
    if (n > 0) done += static_cast<size_t>(n);
    // A write taken whole may be followed by more at once; one taken in
    // part, or refused, found the line full.
    if (n == static_cast<ssize_t>(want)) continue;
    // While the far end takes what is queued, the door gets on with its own
    // work; only with none left does it wait.
    if (SpareWork()) {
      SendTick();
      continue;
    }
    // A pseudo-terminal's hang-up wakes the poll below and fails the next
    // write; only a modem line's carrier needs a look of its own.
    if (mode_ == SendMode::kDropWithoutCarrier && modemLines_ && CarrierLost()) return;
    // Wake now and then to look at the carrier while CTS holds the line.
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, 100);
    SendTick();
  }
}

bool TermiosSerialPort::Fill() {
  if (fd_ < 0) return false;
  ssize_t n = Retry([&] { return static_cast<int>(read(fd_, buf_, sizeof buf_)); });
  if (n > 0) {
    head_ = 0;
    tail_ = static_cast<size_t>(n);
    return true;
  }
  // A pseudo-terminal whose far end has gone reads as empty (or EIO) for
  // good; only a look at the descriptor tells it from a quiet line.
  if (!modemLines_) {
    if (n < 0 && errno == EIO) {
      NoteHangUp();
    } else if (n == 0) {
      HungUp();
    }
  }
  return false;
}

void TermiosSerialPort::NoteHangUp() {
  if (hungUp_) return;
  hungUp_ = true;
  // A hung-up descriptor is always ready: wokenBy, it would turn every idle
  // wait until the carrier watch's next second into a busy loop.
  clock_.StopWakingOn(fd_);
}

bool TermiosSerialPort::DataWaiting() {
  return head_ < tail_ || Fill();
}

uint8_t TermiosSerialPort::ReadByte() {
  if (head_ >= tail_ && !Fill()) return 0;
  // A byte taken is not kept: a password's bytes pass through here.
  uint8_t byte = buf_[head_];
  buf_[head_++] = 0;
  return byte;
}

void TermiosSerialPort::FlushInput() {
  if (fd_ >= 0) Retry([&] { return tcflush(fd_, TCIFLUSH); });
  explicit_bzero(buf_, sizeof buf_);
  head_ = tail_ = 0;
}

void TermiosSerialPort::SetDtr(bool on) {
  if (fd_ < 0 || !modemLines_) return;
  int bits = TIOCM_DTR;
  Retry([&] { return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits); });
}

bool TermiosSerialPort::HungUp() {
  if (!hungUp_) {
    pollfd p{fd_, 0, 0};
    if (Retry([&] { return poll(&p, 1, 0); }) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
      NoteHangUp();
  }
  return hungUp_;
}

bool TermiosSerialPort::CarrierLost() {
  if (fd_ < 0) return true;
  if (modemLines_) {
    int state = 0;
    if (Retry([&] { return ioctl(fd_, TIOCMGET, &state); }) == 0) return (state & TIOCM_CAR) == 0;
    if (!NoModemLines(errno)) return true;
    modemLines_ = false;
  }
  return HungUp();
}

int TermiosSerialPort::Queued() const {
  int queued = 0;
  if (ioctl(fd_, TIOCOUTQ, &queued) < 0) return -1;
  return queued;
}

void TermiosSerialPort::Close() {
  if (fd_ < 0) {
    lock_.Release();
    return;
  }
  // A pseudo-terminal's bytes are the far end's once written, and a flush
  // there takes back what it has not read yet: only a real line's queue is
  // waited for, and only one that stopped moving (CTS held off) or whose
  // caller has gone is dropped.
  DrainEnd end = DrainEnd::kNoCount;
  bool gone = false;
  if (modemLines_) {
    gone = CarrierLost();
    // A signalled end is one the sysop or the host wants over now.
    end = gone ? DrainEnd::kStalled
               : WaitForDrain(
                     clock_, bps_, [this] { return Queued(); }, [] { return endSignal != 0; });
  }
  if (end == DrainEnd::kStalled || end == DrainEnd::kStopped) {
    if (int left = Queued(); left > 0)
      LogEvent(device_ + ": " + std::to_string(left) + " bytes never sent: " +
                   (gone                        ? "the caller had gone"
                    : end == DrainEnd::kStopped ? "an end signal"
                                                : "CTS held off"),
               LogLevel::kWarning);
    Retry([&] { return tcflush(fd_, TCOFLUSH); });
  }
  termios current{};
  if (saved_ && tcgetattr(fd_, &current) == 0) {
    termios restored = RestoredLine(saved_->settings, current);
    // The UART's FIFO still sends after the count reads 0; a speed change
    // under it would garble the last bytes.
    if (end == DrainEnd::kDrained && cfgetospeed(&restored) != cfgetospeed(&current))
      clock_.Sleep(kFifoBytes * 10.0 / bps_ + 0.01);
    Apply(fd_, restored);
  }
  clock_.StopWakingOn(fd_);
  close(fd_);
  fd_ = -1;
  saved_.reset();
  device_.clear();
  explicit_bzero(buf_, sizeof buf_);
  head_ = tail_ = 0;
  lock_.Release();
}

}  // namespace vl
