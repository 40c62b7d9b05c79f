#include "door/session/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/console/null_console.h"
#include "platform/log.h"
#include "platform/serial/null_port.h"
#include "platform/serial/serial_port.h"
#include "platform/signals.h"

namespace vl {

Session::Session(Clock& clock, Console& console, SerialPort& port, ProgramRunner runner)
    : clock_(clock),
      console_(&console),
      port_(&port),
      run_(std::move(runner)),
      nullPort_(std::make_unique<NullSerialPort>()),
      nullConsole_(std::make_unique<NullConsole>()) {
  // The port pointer is already set, so BindPort has a valid port whose tick it can clear.
  BindPort(port);
}

Session::~Session() {
  // The tick captures this session and the port may outlive it, so the callback must go first.
  port_->SetSendTick({});
}

void Session::BindPort(SerialPort& port) {
  // The old port loses its tick before the pointer moves on; afterwards nothing here could reach
  // it to do so.
  port_->SetSendTick({});
  port_ = &port;
  port_->SetSendTick([this] { Step(); });
}

void Session::BindNullPort() {
  BindPort(*nullPort_);
}

void Session::BindConsole(Console& console) {
  console_ = &console;
}

void Session::BindNullConsole() {
  console_ = nullConsole_.get();
}

void Session::BindRunner(ProgramRunner runner) {
  run_ = std::move(runner);
}

Screen& Session::screen() {
  return console_->screen();
}

std::string Session::OpenLine(const LineSettings& line) {
  port_->Open(line);
  port_->SetSendMode(SendMode::kDropWithoutCarrier);
  return port_->DevicePath();
}

const PortLockReport* Session::LineLocks() const {
  return port_->LockReport();
}

void Session::DetachConsoleIfLine() {
  if (!console_->OnDeviceOf(port_->Fd()) && console_->HasTerminal()) return;
  clock_.StopWakingOn(console_->InputFd());
  console_->Release();
  BindNullConsole();
}

void Session::CloseLine() {
  port_->Close();
}

void Session::RestoreConsole() {
  console_->Present();
  console_->Restore();
}

void Session::DrawLocal(const std::function<void(Screen&)>& draw) {
  draw(screen());
}

bool Session::IsTheLine(int fd) const {
  return IsSameDevice(fd, port_->Fd());
}

bool Session::LineHasModemLines() const {
  return port_->HasModemLines();
}

void Session::NoteCallStart() {
  // The time of day, not the monotonic clock: only the steps read that.
  callStart_ = clock_.TimeOfDay();
}

double Session::CallSeconds() const {
  double lasted = clock_.TimeOfDay() - callStart_;
  // Past midnight the difference turns negative: a start at 86390 and an end at 20 give -86370,
  // and adding a day makes 30 seconds.
  return lasted < 0 ? lasted + 86400 : lasted;
}

std::string ClockText(double timeOfDay) {
  long t = static_cast<long>(std::floor(timeOfDay));
  // The remainder of a negative number is negative in C++, so a day is added and the remainder
  // taken again: -1 becomes 86399, shown as 23:59:59, and 86400 becomes 00:00:00.
  t = ((t % 86400) + 86400) % 86400;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
  return buf;
}

std::string StatusLine(const std::string& callerName, int accessLevel, int accessLevel2,
                       double timeOfDay) {
  // The widths add up to 32 + 9 + 12 + 7 + 8 + 10 = 78, so a change to one field must be made good
  // in another.
  std::string line = FitText("User: " + callerName, 32);
  line += "Access:  ";
  line += FitText(std::to_string(accessLevel) + "/ " + std::to_string(accessLevel2), 12);
  line += "Time:  ";
  line += ClockText(timeOfDay);
  line += std::string(10, ' ');
  return line;
}

void Session::EnableWatch() {
  // The beat falls on the clock's whole seconds, so the time the status line
  // shows turns when the sysop's clock does.
  if (!watchEnabled_) {
    double tod = clock_.TimeOfDay();
    // At a time of day of 100.25 the first beat is 0.75 seconds away. A repeated call while the
    // watch is on leaves the beat alone.
    nextTick_ = clock_.Monotonic() + (std::floor(tod) + 1.0 - tod);
  }
  watchEnabled_ = true;
}

void Session::Step() {
  // The signal is tested before the watch's own conditions, so it ends the door even while the
  // watch is off.
  if (endSignal) EndDoor(DoorEnd::Why::kSignal);
  if (!watchEnabled_ || inWatch_) return;
  double now = clock_.Monotonic();
  if (now < nextTick_) return;
  // Seconds missed while a command ran are not made up: one event, as the
  // DOS timer delivered.
  while (nextTick_ <= now) nextTick_ += 1.0;
  CarrierWatch();
}

void Session::Idle(double maxSeconds) {
  Step();
  keysSinceIdle_ = 0;
  double now = clock_.Monotonic();
  // A key's echo goes out before the local screen is drawn: while keys come,
  // the screen waits for a short quiet gap, and for no more than one frame
  // in all; a new second of the status line is drawn at once.
  const bool deferred = drawAt_ != kNever;
  if (!deferred) deferredSince_ = now;
  if (drawNow_ || now - lastKey_ >= kQuietGap || now >= deferredSince_ + kFrame) {
    console_->Present();
    drawNow_ = false;
    drawAt_ = kNever;
  } else {
    drawAt_ = std::min(lastKey_ + kQuietGap, deferredSince_ + kFrame);
  }
  // A lone ESC becomes a key only once its short delay has passed.
  double wait = std::min({maxSeconds, console_->KeyWait(), drawAt_ - now});
  if (watchEnabled_) wait = std::min(wait, nextTick_ - now);
  wait = std::max(wait, 0.0);
  clock_.Idle(wait);
  Step();
}

// Draws at once, without Idle's deferral. With the watch on it returns at the next beat if that
// comes before maxSeconds, so a longer pause needs a loop.
void Session::Pause(double maxSeconds) {
  Step();
  console_->Present();
  drawNow_ = false;
  drawAt_ = kNever;
  double wait = maxSeconds;
  if (watchEnabled_) wait = std::min(wait, nextTick_ - clock_.Monotonic());
  clock_.Sleep(std::max(wait, 0.0));
  Step();
}

void Session::CarrierWatch() {
  Watch(true);
}

void Session::CheckCarrierNow() {
  // Passing false keeps this extra look from costing the caller a second of time.
  if (watchEnabled_ && port_->CarrierLost()) Watch(false);
}

// Works on the screen directly and never through the stepped calls. The cursor is noted before the
// status line is drawn and put back only if the call goes on.
void Session::Watch(bool countDown) {
  inWatch_ = true;
  Screen& s = screen();
  int row = s.Row();
  int col = s.Col();
  if (countDown && --call_.secondsLeft <= 0) {
    // Cleared before the throw, because a flag left set would make later Steps skip the watch for
    // good.
    inWatch_ = false;
    EndDoor(DoorEnd::Why::kTimeUp);
  }
  int fg = s.Foreground();
  s.SetColor(15, 1);
  s.MoveTo(25, 1);
  AccountProfile p = call_.user.Profile();
  // Glyphs only: a control code in a user name must not move or clear.
  for (char c : StatusLine(call_.callerName, p.accessLevel, p.accessLevel2, clock_.TimeOfDay()))
    s.PutGlyph(static_cast<uint8_t>(c));
  s.SetColor(fg, 0);
  drawNow_ = true;
  // A local call has no caller's carrier to lose, so the port is not even asked.
  if (call_.localMode || !port_->CarrierLost()) {
    s.MoveTo(row, col);
    inWatch_ = false;
    return;
  }
  s.WriteLine("CARRIER LOST!! -- RETURN TO BBS");
  inWatch_ = false;
  EndDoor(DoorEnd::Why::kCarrierLost);
}

void Session::LocalWrite(std::string_view text) {
  Step();
  screen().Write(text);
}

void Session::LocalLine(std::string_view text) {
  Step();
  screen().WriteLine(text);
}

void Session::LocalColor(int fg, int bg) {
  Step();
  screen().SetColor(fg, bg);
}

void Session::LocalClear() {
  Step();
  screen().Clear();
}

void Session::LocalEdit(const std::function<void(Screen&)>& edit) {
  Step();
  edit(screen());
}

void Session::Send(std::string_view text) {
  Step();
  port_->SendText(text);
}

void Session::Send(std::string_view text, std::function<bool()> spare) {
  Step();
  port_->SetSpareWork(std::move(spare));
  // Never left behind: the work may hold views of the sender's buffers.
  struct Clear {
    SerialPort* port;
    ~Clear() { port->SetSpareWork({}); }
  } clear{port_};
  port_->SendText(text);
}

std::string Session::PollKey() {
  Step();
  // Keys that never stop would keep every poll loop from its Idle, and the
  // local screen and the status line from being drawn: after a run of them
  // a poll finds none, so the loop waits once (not at all while keys are
  // waiting) and draws when its drawing is due. The key stays for the next.
  if (keysSinceIdle_ >= kKeysPerIdle) return {};
  std::string key = console_->PollKey();
  if (port_->DataWaiting()) key.assign(1, static_cast<char>(port_->ReadByte()));
  if (!key.empty()) {
    lastKey_ = clock_.Monotonic();
    ++keysSinceIdle_;
  }
  return key;
}

void Session::SetDtr(bool on) {
  Step();
  port_->SetDtr(on);
}

void Session::SetSendMode(SendMode mode) {
  Step();
  port_->SetSendMode(mode);
}

bool Session::CarrierLost() {
  Step();
  return port_->CarrierLost();
}

void Session::FlushInput() {
  Step();
  port_->FlushInput();
}

double Session::TimeOfDay() {
  Step();
  return clock_.TimeOfDay();
}

Date Session::Today() {
  Step();
  return clock_.Today();
}

int64_t Session::UnixTime() {
  Step();
  return clock_.UnixTime();
}

LocalTime Session::ToLocal(int64_t unixTime) const {
  return clock_.ToLocal(unixTime);
}

double Session::Monotonic() const {
  return clock_.Monotonic();
}

RunResult Session::Run(const std::vector<std::string>& argv, const RunHooks& hooks) {
  Step();
  // A time source given by the caller wins; otherwise a copy of the hooks gets the session's
  // clock, as the original is const.
  if (hooks.now) return run_(argv, hooks);
  RunHooks timed = hooks;
  timed.now = [this] { return clock_.Monotonic(); };
  return run_(argv, timed);
}

void Session::Log(std::string_view line, LogLevel level) {
  LogEvent(line, level);
}

void Session::EndDoor(DoorEnd::Why why) {
  throw DoorEnd{why};
}

}  // namespace vl
