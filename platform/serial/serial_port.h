// The nine port operations the door relies on. The real one drives a Linux
// serial device through termios; tests use a simulated line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/serial/device_name.h"
#include "platform/serial/line_settings.h"
#include "platform/serial/port_lock.h"
#include "platform/settings.h"

namespace vl {

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // A device that cannot be opened or set up throws a Failure.
  virtual void Open(const LineSettings& line) = 0;
  virtual void SetSendMode(SendMode mode) = 0;
  // Returns once every byte is on its way; a line held up (CTS off, a full
  // queue) is waited for in short slices, running the send tick after each,
  // once the spare work (where the port does it) is done.
  virtual void SendText(std::string_view text) = 0;
  virtual bool DataWaiting() = 0;
  virtual uint8_t ReadByte() = 0;
  virtual void FlushInput() = 0;
  virtual void SetDtr(bool on) = 0;
  virtual bool CarrierLost() = 0;
  // Settings put back as found; DTR left as last set. Whatever was sent
  // is delivered first, unless the line stops moving or the caller has gone.
  virtual void Close() = 0;
  // Descriptor to wait on for received bytes (-1: none).
  virtual int Fd() const { return -1; }
  // The device opened, for the sysop log ("": none, or not a device).
  virtual std::string DevicePath() const { return {}; }
  // False for a line whose DTR and DCD cannot be seen (a pseudo-terminal, a
  // three-wire link): nothing on it hangs up or shows a call coming back.
  virtual bool HasModemLines() const { return true; }
  // What the device's locks met at the last Open, refused or not, for the
  // program to word; none for a line that takes no locks.
  virtual const PortLockReport* LockReport() const { return nullptr; }

  // The session's step boundary, so a held send still lets end signals and
  // the carrier watch through; it may throw to end the send. Empty: none.
  void SetSendTick(std::function<void()> tick) { sendTick_ = std::move(tick); }
  // Work of the door's own to get on with while a send waits for room on
  // the line, one short slice a call, the send tick after each; it returns
  // false once none is left. Empty: none.
  void SetSpareWork(std::function<bool()> work) { spareWork_ = std::move(work); }

 protected:
  void SendTick() {
    if (sendTick_) sendTick_();
  }
  // One slice of the spare work; false when there was none.
  bool SpareWork() { return spareWork_ && spareWork_(); }

 private:
  std::function<void()> sendTick_;
  std::function<bool()> spareWork_;
};

// The real port on a Linux serial device through termios. COM n is the
// device `names` gives it. While open the port holds the device's locks. A
// device without modem lines (a pseudo-terminal) has its carrier while the
// far end holds it open; DTR changes do nothing there.
class Clock;
class TermiosSerialPort : public SerialPort {
 public:
  explicit TermiosSerialPort(Clock& clock,
                             DeviceNames names = DeviceNames::FromSettings(CurrentSettings()),
                             std::vector<std::string> lockDirs = DefaultLockDirs());
  ~TermiosSerialPort() override;
  TermiosSerialPort(const TermiosSerialPort&) = delete;
  TermiosSerialPort& operator=(const TermiosSerialPort&) = delete;

  void Open(const LineSettings& line) override;
  // Open's work on a device path (Open maps COM n to it); symlinks are
  // followed, and the device they lead to is locked under its own name and
  // every name on the way. A lock refused is failure 70 (64 for a name no
  // lock file can have), the device its subject: LockReport says why.
  void OpenDevice(const std::string& path, int32_t speed, Handshake handshake);
  const DeviceNames& names() const { return names_; }
  // The device open, symlinks resolved; empty when closed.
  const std::string& device() const { return device_; }
  // Every lock file held: the device's, and those of the names on the way.
  std::vector<std::string> lockFiles() const { return lock_.files(); }
  const PortLockReport* LockReport() const override { return &lock_.report(); }
  void SetSendMode(SendMode mode) override;
  void SendText(std::string_view text) override;
  bool DataWaiting() override;
  uint8_t ReadByte() override;
  void FlushInput() override;
  void SetDtr(bool on) override;
  bool CarrierLost() override;
  void Close() override;
  int Fd() const override { return fd_; }
  std::string DevicePath() const override { return device_; }
  bool HasModemLines() const override { return modemLines_; }
  // Which of `speeds` (bit/s) the open device takes; its line is put back
  // as it was.
  std::vector<int32_t> SpeedsTaken(const std::vector<int32_t>& speeds);
  // The room received bytes wait in; a byte once read is zero there.
  std::span<const unsigned char> ReceiveBuffer() const { return buf_; }

 private:
  struct Saved;
  bool Fill();
  bool HungUp();
  void NoteHangUp();
  int Queued() const;
  Clock& clock_;
  DeviceNames names_;
  std::string device_;
  PortLock lock_;
  int fd_ = -1;
  SendMode mode_ = SendMode::kAlwaysWait;
  int32_t bps_ = 0;
  bool modemLines_ = true;
  bool hungUp_ = false;
  unsigned char buf_[4096]{};
  size_t head_ = 0;
  size_t tail_ = 0;
  std::unique_ptr<Saved> saved_;
};

}  // namespace vl
