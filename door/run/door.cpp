#include "door/run/door.h"

#include <unistd.h>

#include <filesystem>

#include "door/session/events.h"
#include "door/terminal/output.h"
#include "platform/case_fold.h"
#include "platform/dos_path.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/limit_setting.h"
#include "platform/log.h"
#include "platform/secrets.h"
#include "platform/signals.h"

namespace vl {

std::string CommandTail(const std::vector<std::string>& args) {
  std::string tail;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) tail += ' ';
    tail += args[i];
  }
  size_t start = tail.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : tail.substr(start);
}

std::string HostDirFromTail(const std::string& tail) {
  // A DOS path is the host's own: upper case and a backslash, as DOS had it
  // (the drive table finds it case-blind). A Linux path keeps its case.
  if (HasDrive(tail)) {
    std::string dir = UpperAZ(tail);
    if (dir.back() != '/' && dir.back() != '\\') dir += '\\';
    return dir;
  }
  std::string dir = tail;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir;
}

namespace {

std::string CurrentDir() {
  std::error_code ec;
  std::string dir = std::filesystem::current_path(ec).string();
  return ec ? std::string(".") : dir;
}

void ContactBlock(Screen& screen) {
  screen.SetColor(LocalColorOf(pen::kRed), 0);
  screen.WriteLine("If you should encounter any bugs, or wish to contact the author, call:");
  screen.WriteLine("");
  screen.WriteLine("");
  screen.SetColor(LocalColorOf(pen::kGreen), 0);
  screen.WriteLine("     The Vouchline maintainers");
  screen.WriteLine("     Bug reports and questions: the project's issue tracker");
  screen.WriteLine("");
  screen.SetColor(LocalColorOf(pen::kMagenta), 0);
  screen.Write("     Patches welcome by mail to the maintainers ");
  screen.SetColor(LocalColorOf(pen::kYellow), 0);
  screen.WriteLine("(plain text, please)");
  screen.SetColor(LocalColorOf(pen::kMagenta), 0);
  screen.WriteLine("     Sysops' echo: VOUCHLINE on your local network");
  screen.WriteLine("");
  screen.SetColor(LocalColorOf(pen::kWhite), 0);
}

// The sysop log, and the line for stderr once the terminal is back: the
// failure screen shows a number only. Empty when stderr is the caller's
// line, which must carry nothing of the door's own.
std::string ReportFailure(Session& s, const Failure& f) {
  std::string line = events::Failed(s, f);
  if (s.IsTheLine(STDERR_FILENO)) return {};
  return line;
}

}  // namespace

namespace {

// The directory as a shell word the sysop can paste.
std::string ShellWord(const std::string& text) {
  if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789/._-+,:@%") == std::string::npos)
    return text;
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The title both start-up screens open with.
void Banner(Screen& screen) {
  screen.Clear();
  screen.WriteLine("");
  screen.SetColor(LocalColorOf(pen::kWhite), 0);
  screen.WriteLine(
      "Vouchline  v.0.09 \xE1"
      "eta");
  screen.WriteLine("");
}

}  // namespace

void ShowSyntax(Screen& screen) {
  Banner(screen);
  screen.WriteLine("Syntax: VOUCHLN [directory to config.sl2]");
  screen.WriteLine("  ex:   VOUCHLN D:\\BBS\\");
  screen.WriteLine("");
  ContactBlock(screen);
}

void ShowConfigNotRun(Screen& screen) {
  Banner(screen);
  screen.WriteLine("ERROR: Configuration not run! Run VOUCHSET.EXE");
  screen.WriteLine("");
  screen.WriteLine("");
  ContactBlock(screen);
}

std::string ConfigNotRunLine(const std::string& dir, const DoorConfigRefusal& refusal) {
  std::string line =
      "configuration not run in " + dir + ", the directory the door was started in: ";
  if (refusal.created)
    line += "it held no VOUCHLN.CFG, and an empty one was created there";
  else if (refusal.missing)
    line += "it holds no VOUCHLN.CFG";
  else
    line += "its VOUCHLN.CFG has " + std::to_string(refusal.size) + " bytes, not 79";
  return line + ". To make it the door's directory, run: cd " + ShellWord(dir) +
         " && vouchset; or start the door in the directory vouchset was run in";
}

void ShowFatal(Screen& screen, int number) {
  screen.Clear();
  screen.WriteLine("");
  screen.WriteLine("A fatal error has occured!");
  screen.WriteLine(std::to_string(number));
}

namespace {

// The watch as a stage has it, set as the stage is entered: the end has it
// on, so the last failed dial-back attempt switches it back on too.
void EnterWatch(Session& s, Stage stage) {
  if (stage == Stage::kEndDoor || RowOf(stage).watch == Watch::kOn)
    s.EnableWatch();
  else
    s.DisableWatch();
}

}  // namespace

Stage RunStage(Session& s, Stage stage) {
  if (stage == Stage::kEndDoor) return stage;
  EnterWatch(s, stage);
  const Edge& next = EdgeOf(stage, RowOf(stage).run(s));
  if (next.ending) s.call().ending = *next.ending;
  EnterWatch(s, next.to);
  return next.to;
}

namespace {

// How the run went, for its end steps.
struct RunEnd {
  bool called = false;  // VOUCHLN.CFG read: a call the log's last line sums up
  bool portOpen = false;
  DoorEnd::Why why = DoorEnd::Why::kFatal;
  int failed = 0;
  std::string diagnostic;  // for stderr once the terminal is back
};

// From VOUCHLN.CFG to the last stage: start-up, then each stage by its row.
void StartAndRunTheCall(Session& s, const Failure* startFailure, RunEnd& end) {
  Call& call = s.call();
  if (startFailure) throw *startFailure;
  DoorConfigRefusal refusal;
  if (!ReadDoorConfig(call.door, &refusal)) {
    s.DrawLocal(ShowConfigNotRun);
    events::ConfigNotRun(s);
    end.diagnostic = ConfigNotRunLine(CurrentDir(), refusal);
    throw DoorEnd{};
  }
  end.called = true;
  call.limits = LimitsFrom(CurrentSettings());
  // Said, not refused: the sysop may share the directory on purpose, and
  // the display files and lists there may be links of the sysop's own.
  if (WritableByOthers(".")) events::DoorDirWritable(s, CurrentDir());
  call.host = ReadHostConfig(call.hostDir);
  StartSession(s);
  end.portOpen = !call.localMode;
  s.EnableWatch();
  ClearScreens(s);
  Stage stage = kFirstStage;
  while (stage != Stage::kEndDoor) {
    call.stage = StageName(stage);
    stage = RunStage(s, stage);
  }
  call.stage = StageName(stage);
  end.why = DoorEnd::Why::kNormal;
}

// The end steps: a failure here is not handled a second time.
void EndSteps(Session& s, RunEnd& end) {
  Call& call = s.call();
  const bool stderrIsTheLine = s.IsTheLine(STDERR_FILENO);
  Wipe(call.callbackPassword);
  if (end.called) events::CallEnded(s, end.why, end.failed, s.CallSeconds());
  s.DisableWatch();
  if (end.portOpen) {
    try {
      s.CloseLine();
    } catch (const Failure& f) {
      events::EndStepFailed(s, "closing the line", f);
    } catch (const std::bad_alloc&) {
      events::EndStepFailed(s, "closing the line", Failure(failure::kOutOfMemory));
    }
  }
  s.RestoreConsole();
  if (end.diagnostic.empty()) end.diagnostic = call.diagnostic;
  if (!end.diagnostic.empty()) WriteDiagnostic("vouchln", end.diagnostic);
  if (LogSink* log = CurrentLogSink(); log && !stderrIsTheLine)
    if (std::string trouble = log->Trouble(); !trouble.empty()) WriteDiagnostic("vouchln", trouble);
}

}  // namespace

int RunDoor(Session& s, const std::vector<std::string>& args, const Failure* startFailure) {
  RunEnd end;
  s.NoteCallStart();
  try {
    std::string tail = CommandTail(args);
    if (tail.empty()) {
      s.DrawLocal(ShowSyntax);
      throw DoorEnd{};
    }
    s.call().hostDir = HostDirFromTail(tail);
    // From here every failure ends in the one handler below.
    try {
      StartAndRunTheCall(s, startFailure, end);
    } catch (const Failure& f) {
      s.DrawLocal([&](Screen& screen) { ShowFatal(screen, f.number()); });
      end.diagnostic = ReportFailure(s, f);
      end.failed = f.number();
    } catch (const std::bad_alloc&) {
      s.DrawLocal([](Screen& screen) { ShowFatal(screen, failure::kOutOfMemory); });
      end.diagnostic = ReportFailure(s, Failure(failure::kOutOfMemory));
      end.failed = failure::kOutOfMemory;
    }
  } catch (const DoorEnd& ended) {
    events::Ended(s, ended.why);
    end.why = ended.why;
  } catch (const EndRequested&) {
    // An open the kernel held (a lease break) met the signal.
    events::Ended(s, DoorEnd::Why::kSignal);
    end.why = DoorEnd::Why::kSignal;
  }
  EndSteps(s, end);
  return 0;
}

}  // namespace vl
