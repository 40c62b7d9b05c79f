// The run's state and the step boundary at which the once-a-second carrier
// watch may cut in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/door_config.h"
#include "door/host/host_config.h"
#include "door/host/user_file.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/runner.h"
#include "platform/serial/serial_port.h"

namespace vl {

struct CallerPhone {
  std::string areaCode;     // digits 1-3
  std::string localNumber;  // digits 4-10: dialled, listed, recorded
  std::string exchange;     // digits 4-6
  int16_t areaCodeValue = 0;
};

// The stages of one call; each stage function returns the next one.
enum class Stage {
  kAskToContinue,
  kEnterPhoneNumber,
  kScreenNumber,
  kEnterCallbackPassword,
  kDialBack,
  kCheckCallbackPassword,
  kUpgradeAccount,
  kFinalHangUp,
};

// Thrown by every end of the door; main catches it, closes the port unless
// local, restores the console and exits 0.
struct DoorEnd {
  enum class Why { kNormal, kCarrierLost, kTimeUp, kFatal, kSignal };
  Why why = Why::kNormal;
};

using ProgramRunner = std::function<RunResult(const std::vector<std::string>&)>;

class Session {
 public:
  Session(Clock& c, Console& con, SerialPort& p, ProgramRunner runner = RunProgram)
      : clock(c), console(con), port(p), run(std::move(runner)) {}
  Session(const Session&) = delete;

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
  // ANSI.SYS keeps its own colour and wrap mode from one TYPE to the next,
  // apart from the door's colour.
  uint8_t typeAttr = 0x07;
  bool typeWrap = true;

  Clock& clock;
  Console& console;
  SerialPort& port;
  ProgramRunner run;
  Screen& screen() { return console.screen(); }

  // The boundary between two elementary steps: a pending end signal ends the
  // door here, and the carrier watch runs when its second has come.
  void Step();
  // A poll found nothing: show the screen, then wait for input, the next
  // carrier-watch second or `maxSeconds`, whichever comes first.
  void Idle(double maxSeconds = 0.25);
  // The same for a pause that reads no input.
  void Pause(double maxSeconds);
  void EnableWatch();
  void DisableWatch() { watchEnabled_ = false; }
  bool watchEnabled() const { return watchEnabled_; }
  // One run of the carrier watch (called by Step when due).
  void CarrierWatch();
  // The carrier-lost end at once if the caller has gone, without waiting for
  // the watch's second (before the watch is switched off to dial back).
  void CheckCarrierNow();

  // Local console writes, each one elementary step.
  void LocalWrite(std::string_view text);
  void LocalLine(std::string_view text = {});
  void LocalColor(int fg, int bg = 0);
  // One PortSendText, skipped in a local session.
  void Send(std::string_view text);

  [[noreturn]] void EndDoor(DoorEnd::Why why = DoorEnd::Why::kNormal);

  // USER.SL2 under UserDir.
  std::string UserFilePath() const;

 private:
  void Watch(bool countDown);
  bool watchEnabled_ = false;
  bool inWatch_ = false;
  double nextTick_ = 0;
};

// The 78 characters of the status line at a time of day.
std::string StatusLine(const std::string& callerName, int accessLevel, int accessLevel2,
                       double timeOfDay);
// hh:mm:ss of a time of day.
std::string ClockText(double timeOfDay);

}  // namespace vl
