// The simulated line: a serial-port double on the virtual clock with a Hayes
// modem behind it, and at the far end a caller whose terminal is an ANSI
// screen model.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console/ansi.h"
#include "platform/serial/serial_port.h"

namespace vl::test {

// What a person at the far end sees: every byte the door sent them.
class CallerTerminal {
 public:
  CallerTerminal() : ansi_(screen) {}
  void Receive(std::string_view bytes) {
    raw += bytes;
    ansi_.Feed(bytes);
  }
  Screen screen;
  std::string raw;

 private:
  AnsiInterpreter ansi_;
};

class SimLine : public SerialPort {
 public:
  explicit SimLine(VirtualClock& clock);

  void Open(const LineSettings& line) override;
  void SetSendMode(SendMode mode) override;
  void SendText(std::string_view text) override;
  bool DataWaiting() override;
  uint8_t ReadByte() override;
  void FlushInput() override;
  void SetDtr(bool on) override;
  bool CarrierLost() override { return !dcd_; }
  void Close() override;
  bool HasModemLines() const override { return modemLines; }

  // The far end.
  CallerTerminal& caller() { return *caller_; }
  // Whoever answered the callback; null until someone has.
  CallerTerminal* callee() { return callee_.get(); }
  // The party on line now (null when nobody is).
  CallerTerminal* onLine();
  // The party on line types: the bytes reach the door after `delay`.
  void Type(std::string_view bytes, double delay = 0);
  // Types `keys` once `text` has reached the party on line (searching on from
  // where the previous expectation matched).
  void When(std::string text, std::string keys, double delay = 0);
  size_t pendingExpectations() const { return expect_.size(); }
  void HangUp(double delay = 0);
  // The party on line hangs up `delay` after `text` has reached them.
  void HangUpWhen(std::string text, double delay = 0);
  void SetCts(bool on) { cts_ = on; }
  // Runs as a send starts to wait for CTS.
  std::function<void()> onCtsHold;
  // Runs as each send starts, with its text.
  std::function<void(std::string_view)> onSend;

  struct Callee {
    bool answers = true;
    double answerAfter = 6;   // seconds after the dial command
    double hangUpAfter = -1;  // seconds after answering; negative: stays
    // Expectations for the person who answers: {text seen, keys typed}.
    std::vector<std::pair<std::string, std::string>> script;
  };
  void SetCallee(const std::string& number, Callee callee) { callees_[number] = std::move(callee); }

  // False: a line without DTR and DCD, as a pseudo-terminal is; DTR
  // changes do nothing there (the log still shows them).
  bool modemLines = true;
  // Modem quirks.
  double dtrHangUpDelay = 0.2;        // DCD falls this long after DTR drops
  bool carrierIgnoresHangUp = false;  // no way of hanging up drops the line
  bool dtrIgnored = false;            // AT&D0: DTR drops nothing
  // Which escape from the call to commands it honours: "+++ATH0" in one line
  // (time-independent) and the guarded one, the guarded one alone, or none.
  enum class Escape { kAny, kGuardedOnly, kNone };
  Escape escape = Escape::kAny;
  double guardTime = 1.0;         // S12: the silence on each side of a guarded "+++"
  double escapedHangUpDelay = 0;  // DCD falls this long after ATH0 once escaped
  // The next n "+++ATH" commands leave DCD up (a call answered at once, noise).
  int carrierAfterHangUpCommand = 0;

  // What the door did.
  std::string sent;                // every byte handed to SendText
  std::vector<std::string> sends;  // one entry per SendText
  std::vector<double> sendTimes;   // Monotonic() of each
  // open/watch/dtr/flush/close/dial/hangup in order, and every text sent
  // while nobody is on line or holding "+++", CR and LF written as \r and \n:
  // send +++ATH0\r\n
  std::vector<std::string> log;
  std::vector<double> logTimes;  // Monotonic() of each log entry
  bool isOpen = false;
  bool everOpened = false;
  int openPort = 0;
  int32_t openSpeed = 0;
  int openHandshake = -1;
  int dtr = 1;
  int watchMode = -1;
  int dtrDrops = 0;
  int dials = 0;
  // Bytes received by the door but not yet read.
  size_t pendingInput() const { return in_.size(); }

 private:
  enum class Link { kCaller, kNone, kRinging, kCallee };
  void Log(std::string entry);
  void Deliver(std::string_view bytes);
  void ModemCommand(const std::string& line);
  void DropLine(const char* why);
  void CheckExpectations();
  void GuardedEscape();

  VirtualClock& clock_;
  std::unique_ptr<CallerTerminal> caller_ = std::make_unique<CallerTerminal>();
  std::unique_ptr<CallerTerminal> callee_;
  Link link_ = Link::kCaller;
  bool dcd_ = true;
  bool cts_ = true;
  long generation_ = 0;
  std::deque<uint8_t> in_;
  std::string command_;
  bool commandMode_ = false;  // escaped from a call, taking commands
  std::map<std::string, Callee> callees_;
  struct Expect {
    std::string text, keys;
    double delay;
    bool hangUp = false;
  };
  std::deque<Expect> expect_;
  size_t searchFrom_ = 0;
};

}  // namespace vl::test
