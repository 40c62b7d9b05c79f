// The call's I/O, the one way to the devices, beside the call's data
// (call.h): every stepped operation of the session is a step boundary, where
// a pending end signal ends the door and the once-a-second carrier watch cuts
// in when its second has come. The devices themselves stay private: the run
// opens, closes and restores them by the named operations below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/session/call.h"
#include "door/session/terminal.h"
#include "platform/console/screen.h"
#include "platform/date.h"
#include "platform/log.h"
#include "platform/runner.h"
#include "platform/serial/line_settings.h"

namespace vl {

class Clock;
class Console;
class SerialPort;
struct PortLockReport;

// Thrown by every end of the door; the run catches it, closes the port
// unless local, restores the console and exits 0.
struct DoorEnd {
  enum class Why { kNormal, kCarrierLost, kTimeUp, kFatal, kSignal };
  Why why = Why::kNormal;
};

using ProgramRunner = std::function<RunResult(const std::vector<std::string>&, const RunHooks&)>;

class Session : private TerminalSinks {
 public:
  // The clock is the session's for good; port and console may be bound anew.
  Session(Clock& clock, Console& console, SerialPort& port, ProgramRunner runner = RunProgram);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One backend each, as a terminal program binds one from its table: a
  // session without a line binds the null port (carrier always present, no
  // byte ever arrives), one without a terminal of its own the null console.
  void BindPort(SerialPort& port);
  void BindNullPort();
  void BindConsole(Console& console);
  void BindNullConsole();
  void BindRunner(ProgramRunner runner);

  // The devices' life, for the run. None of these is a step boundary: the
  // run calls them before the first step, or after the last.
  // Opens the caller's line, a byte that would wait while the carrier is off
  // dropped; a device that cannot be opened throws a Failure. Returns the
  // device opened, for the sysop log.
  std::string OpenLine(const LineSettings& line);
  // What the line's locks met at that open (none for a line without locks).
  const PortLockReport* LineLocks() const;
  // A host on a getty hands the door the caller's line as its terminal: a
  // local screen drawn there, or keys read there, would reach the caller
  // twice or be taken from them. So would a door with no terminal at all.
  // Either way the console is let go and the null console bound.
  void DetachConsoleIfLine();
  // Settings put back as found; whatever was sent is delivered first.
  void CloseLine();
  // The last of the local screen shown, the terminal put back as found.
  void RestoreConsole();
  // A screen of the run's own (the start-up summary, the syntax, the
  // failure screen), drawn with no step.
  void DrawLocal(const std::function<void(Screen&)>& draw);
  // Whether `fd` is the caller's line.
  bool IsTheLine(int fd) const;
  // False when the line's DTR and DCD cannot be seen: nothing hangs it up
  // and no call back shows on it.
  bool LineHasModemLines() const;
  // The call's length by the time of day, from the start noted (across
  // midnight), as the sysop log gives it.
  void NoteCallStart();
  double CallSeconds() const;

  // The call's data: what the stages read and write, and what the watch
  // counts down and shows on the status line.
  Call& call() { return call_; }
  const Call& call() const { return call_; }
  // What the caller sees: every write to the line or the local screen goes
  // through it, each a stepped operation of the session.
  Terminal& terminal() { return terminal_; }

  // The step boundary alone: the tick that long reads and scans call between
  // their pieces, and that parts a stage's file steps.
  void Step();

  // The stepped operations: a boundary first, then the one device operation
  // (the terminal's sinks, below, are such too).
  // The pending key or "": a remote byte wins over a local key taken in the
  // same call, which is dropped.
  std::string PollKey();
  void SetDtr(bool on);
  // Whether a byte that would wait for the line is dropped while the
  // carrier is off (the port's own; the carrier watch is the timer above).
  void SetSendMode(SendMode mode);
  // The port's question, asked at a step boundary.
  bool CarrierLost();
  void FlushInput();
  double TimeOfDay();
  Date Today();
  // Seconds since 1970 UTC, as doors on other nodes and later calls count
  // them; and such a time on the local clock (no step).
  int64_t UnixTime();
  LocalTime ToLocal(int64_t unixTime) const;
  // The session clock's seconds, for a bound on a wait (no step).
  double Monotonic() const;
  // Runs a program; `hooks.tick` (a step boundary, as a rule) is called
  // while it runs, and a limit is kept on the session's clock.
  RunResult Run(const std::vector<std::string>& argv, const RunHooks& hooks = {});
  // A poll found nothing: show the screen, then wait for input, the next
  // carrier-watch second or `maxSeconds`, whichever comes first.
  void Idle(double maxSeconds = 0.25);
  // The same for a pause that reads no input.
  void Pause(double maxSeconds);

  // The carrier watch.
  void EnableWatch();
  void DisableWatch() { watchEnabled_ = false; }
  bool watchEnabled() const { return watchEnabled_; }
  // One run of the carrier watch (called by Step when due).
  void CarrierWatch();
  // The carrier-lost end at once if the caller has gone, without waiting for
  // the watch's second (before the watch is switched off to dial back).
  void CheckCarrierNow();

  // One line of the sysop log (no step: it reaches no device of the call).
  void Log(std::string_view line, LogLevel level = LogLevel::kInfo);

  [[noreturn]] void EndDoor(DoorEnd::Why why = DoorEnd::Why::kNormal);

 private:
  // The terminal's sinks. With `spare`, the work is done a slice at a time
  // while the line is full (the port's spare work), a step boundary after
  // each slice.
  void Send(std::string_view text) override;
  void Send(std::string_view text, std::function<bool()> spare) override;
  void LocalWrite(std::string_view text) override;
  void LocalLine(std::string_view text) override;
  void LocalColor(int fg, int bg) override;
  void LocalClear() override;
  void LocalEdit(const std::function<void(Screen&)>& edit) override;

  void Watch(bool countDown);
  Screen& screen();

  Call call_;
  Terminal terminal_{*this, call_};
  Clock& clock_;
  Console* console_;
  SerialPort* port_;
  ProgramRunner run_;
  std::unique_ptr<SerialPort> nullPort_;
  std::unique_ptr<Console> nullConsole_;
  bool watchEnabled_ = false;
  bool inWatch_ = false;
  double nextTick_ = 0;
  double callStart_ = 0;
  // When the local screen is drawn (see Idle).
  static constexpr double kQuietGap = 0.002;
  static constexpr double kFrame = 1.0 / 60;
  static constexpr double kNever = 1e300;
  bool drawNow_ = false;      // the status line's new second
  double lastKey_ = -1e300;   // the last key taken
  double deferredSince_ = 0;  // the first Idle that put the drawing off
  double drawAt_ = kNever;
  // Keys taken since the last Idle, and how many a poll loop may take
  // before it must idle once.
  static constexpr int kKeysPerIdle = 64;
  int keysSinceIdle_ = 0;
};

// The 78 characters of the status line at a time of day.
std::string StatusLine(const std::string& callerName, int accessLevel, int accessLevel2,
                       double timeOfDay);
// hh:mm:ss of a time of day.
std::string ClockText(double timeOfDay);

}  // namespace vl
