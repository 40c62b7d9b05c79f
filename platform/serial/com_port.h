// COM n as the sysop named it: a device on this machine, or a port on a
// server (rfc2217://HOST:PORT) reached over the network. The stages see one
// port either way; which one is chosen when the line is opened.
#pragma once

#include <string>
#include <vector>

#include "platform/serial/device_name.h"
#include "platform/serial/rfc2217_port.h"
#include "platform/serial/serial_port.h"
#include "platform/settings.h"

namespace vl {

class Clock;

class ComPort : public SerialPort {
 public:
  explicit ComPort(Clock& clock, DeviceNames names = DeviceNames::FromSettings(CurrentSettings()),
                   std::vector<std::string> lockDirs = {"/run/lock", "/var/lock"});

  void Open(const LineSettings& line) override;
  void SetSendMode(SendMode mode) override { active_->SetSendMode(mode); }
  void SendText(std::string_view text) override { active_->SendText(text); }
  bool DataWaiting() override { return active_->DataWaiting(); }
  uint8_t ReadByte() override { return active_->ReadByte(); }
  void FlushInput() override { active_->FlushInput(); }
  void SetDtr(bool on) override { active_->SetDtr(on); }
  bool CarrierLost() override { return active_->CarrierLost(); }
  void Close() override { active_->Close(); }
  int Fd() const override { return active_->Fd(); }
  std::string DevicePath() const override { return active_->DevicePath(); }
  const PortLockReport* LockReport() const override { return active_->LockReport(); }
  bool HasModemLines() const override { return active_->HasModemLines(); }

  const DeviceNames& names() const { return local_.names(); }
  TermiosSerialPort& local() { return local_; }
  Rfc2217Port& remote() { return remote_; }
  // Whether COM `port` is named as a server.
  bool Remote(int port) const;

 private:
  TermiosSerialPort local_;
  Rfc2217Port remote_;
  SerialPort* active_;
};

}  // namespace vl
