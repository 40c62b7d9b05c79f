// The run's state and the one way the stages reach the devices: every
// operation of the session is a step boundary, where a pending end signal
// ends the door and the once-a-second carrier watch cuts in when its second
// has come. The devices themselves are private (see devices.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/door_config.h"
#include "door/host/host_config.h"
#include "door/host/user_file.h"
#include "platform/console/screen.h"
#include "platform/date.h"
#include "platform/log.h"
#include "platform/runner.h"

namespace vl {

class Clock;
class Console;
class SerialPort;

struct CallerPhone {
  std::string areaCode;     // digits 1-3
  std::string localNumber;  // digits 4-10: dialled, listed, recorded
  std::string exchange;     // digits 4-6
  int16_t areaCodeValue = 0;
};

// Thrown by every end of the door; the run catches it, closes the port
// unless local, restores the console and exits 0.
struct DoorEnd {
  enum class Why { kNormal, kCarrierLost, kTimeUp, kFatal, kSignal };
  Why why = Why::kNormal;
};

// How long the mail may take: the utility's run (then SIGTERM, and SIGKILL
// `killGrace` later) and the wait for another door's mail.
struct MailLimits {
  double run = 300;
  double killGrace = 5;
  double lockWait = 60;
};

using ProgramRunner = std::function<RunResult(const std::vector<std::string>&, const RunHooks&)>;

class Session {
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

  // Session values.
  DoorConfig door;
  HostConfig host;
  UserRecord user;
  std::string hostDir;  // case as typed, ends in '/'
  std::string callerName;
  int32_t secondsLeft = 0;
  int16_t ansiMode = 0;
  int16_t localMode = 0;
  std::array<char, 10> phoneDigits{};
  CallerPhone phone;
  std::string callbackPassword;
  MailLimits mailLimits;
  // The stage running now, as the sysop log names it.
  std::string_view stage = "start-up";
  // How the call stands for its last log line, as the events note it; empty
  // until a stage's outcome says more than a "no".
  std::string_view ending;
  // ANSI.SYS keeps its own colour and wrap mode from one TYPE to the next,
  // apart from the door's colour.
  uint8_t typeAttr = 0x07;
  bool typeWrap = true;

  // The step boundary alone: the tick that long reads and scans call between
  // their pieces, and that parts a stage's file steps.
  void Step();

  // The stepped operations: a boundary first, then the one device operation.
  // To the caller: one PortSendText.
  void Send(std::string_view text);
  // The pending key or "": a remote byte wins over a local key taken in the
  // same call, which is dropped.
  std::string PollKey();
  void SetDtr(int on);
  // The port's own carrier-watch mode of sending (1: drop while no carrier).
  void SetPortCarrierWatch(int mode);
  bool CarrierPresent();
  void FlushInput();
  // The local screen.
  void LocalWrite(std::string_view text);
  void LocalLine(std::string_view text = {});
  void LocalColor(int fg, int bg = 0);
  void LocalClear();
  // An edit of the local screen that plain writes cannot make (cursor moves,
  // glyphs, a whole TYPE); one elementary step.
  void LocalEdit(const std::function<void(Screen&)>& edit);
  double TimeOfDay();
  Date Today();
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

  // USER.SL2 under UserDir.
  std::string UserFilePath() const;

 private:
  friend class SessionDevices;
  void Watch(bool countDown);
  Screen& screen();

  Clock& clock_;
  Console* console_;
  SerialPort* port_;
  ProgramRunner run_;
  std::unique_ptr<SerialPort> nullPort_;
  std::unique_ptr<Console> nullConsole_;
  bool watchEnabled_ = false;
  bool inWatch_ = false;
  double nextTick_ = 0;
  // When the local screen is drawn (see Idle).
  static constexpr double kQuietGap = 0.002;
  static constexpr double kFrame = 1.0 / 60;
  static constexpr double kNever = 1e300;
  bool drawNow_ = false;      // the status line's new second
  double lastKey_ = -1e300;   // the last key taken
  double deferredSince_ = 0;  // the first Idle that put the drawing off
  double drawAt_ = kNever;
};

// The 78 characters of the status line at a time of day.
std::string StatusLine(const std::string& callerName, int accessLevel, int accessLevel2,
                       double timeOfDay);
// hh:mm:ss of a time of day.
std::string ClockText(double timeOfDay);

}  // namespace vl
