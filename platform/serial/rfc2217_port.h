// A serial port on a server (ser2net, a device server), reached over TCP
// with the Telnet Com Port Control Option (RFC 2217). The server holds the
// device, so no lock is taken here. What the stages rely on holds as on a
// local line: settings are asked for and their answers waited for, DTR
// changes are done once the server says so, and the carrier is the DCD the
// server notifies: unknown until its first notification, and lost the
// moment the connection ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/serial/com_port_control.h"
#include "platform/serial/device_name.h"
#include "platform/serial/serial_port.h"
#include "platform/settings.h"

namespace vl {

class Clock;

class Rfc2217Port : public SerialPort {
 public:
  // Bounds on the name's resolution and the connection (together), and on
  // each answer the server owes.
  static constexpr double kConnectSeconds = 5;
  static constexpr double kAnswerSeconds = 5;

  // COM n is the server `names` gives it.
  explicit Rfc2217Port(Clock& clock,
                       DeviceNames names = DeviceNames::FromSettings(CurrentSettings()));
  ~Rfc2217Port() override;
  Rfc2217Port(const Rfc2217Port&) = delete;
  Rfc2217Port& operator=(const Rfc2217Port&) = delete;

  void Open(const LineSettings& line) override;
  // Connect, then Configure.
  void OpenServer(const std::string& url, int32_t speed, Handshake handshake);
  // Resolves the name and connects within kConnectSeconds, agrees the
  // options and waits for the first modem state. A malformed name, or one
  // that does not resolve, is failure 64; a server that refuses the
  // connection or ends it (one busy with another client) is 70; one that
  // refuses the option or never answers is 57. Each names the server.
  void Connect(const std::string& url);
  // The same over a connection already made (a test's socket pair).
  void Attach(int fd, const std::string& url);
  // The line's settings (the speed, 8N1, flow control, DTR and RTS on), each
  // answered before the next is asked. An answer other than the value asked
  // for is failure 5, as on a device that does not take the speed.
  void Configure(int32_t speed, Handshake handshake);

  void SetSendMode(SendMode mode) override { mode_ = mode; }
  void SendText(std::string_view text) override;
  bool DataWaiting() override;
  uint8_t ReadByte() override;
  void FlushInput() override;
  void SetDtr(bool on) override;
  bool CarrierLost() override;
  void Close() override;
  int Fd() const override { return fd_; }
  std::string DevicePath() const override { return url_; }

  // What the sysop's check shows.
  const DeviceNames& names() const { return names_; }
  const std::string& url() const { return url_; }
  // The address connected to ("127.0.0.1 port 7000"); empty when none.
  const std::string& address() const { return address_; }
  bool connected() const { return fd_ >= 0; }
  // Why the connection ended; empty while it is up.
  const std::string& lost() const { return lost_; }
  // Seconds from the connection to the first modem state; below 0: none.
  double notifiedAfter() const { return notifiedAfter_; }
  const rfc2217::Client* client() const { return client_.get(); }
  // Asks the server's signature; empty when it gives none in `seconds`.
  std::string AskSignature(double seconds);

 private:
  void Start(int fd);
  // Reads what the server sent, as much as waits, and sends what is queued.
  void Pump();
  void Flush();
  // Pumps until `done` or `seconds` have passed; false when the time ran
  // out or the connection ended first.
  bool Await(double seconds, const std::function<bool()>& done);
  // Asks and waits for the answer, which should repeat `value` when
  // `sameValue`; none in time is a lost line. False when none came.
  bool AskAndWait(rfc2217::Command command, uint8_t value, bool sameValue = true);
  void Set(rfc2217::Command command, uint32_t value, const char* what);
  // The failure for a connection that ended while opening.
  [[noreturn]] void ThrowEnded(const std::string& what);
  void Lose(const std::string& why);
  void Reset();

  Clock& clock_;
  DeviceNames names_;
  std::string url_;
  std::string address_;
  std::string lost_;
  std::unique_ptr<rfc2217::Client> client_;
  int fd_ = -1;
  bool opening_ = false;
  bool closing_ = false;
  SendMode mode_ = SendMode::kAlwaysWait;
  int32_t bps_ = 0;
  double connectedAt_ = 0;
  double notifiedAfter_ = -1;
  // When the modem has sent what it was given, at the line's speed.
  double lineFreeAt_ = 0;
  bool warnedAnswer_ = false;
  bool warnedOverrun_ = false;
};

}  // namespace vl
