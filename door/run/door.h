// Start-up, the stage loop and the screens that end the door before a
// session starts.
#pragma once

#include <string>
#include <vector>

#include "door/callback/outcome.h"
#include "door/run/chain.h"
#include "door/session/session.h"
#include "platform/failure.h"

namespace vl {

// The command tail: the arguments joined by single blanks, leading blanks
// skipped. Empty means no directory was given.
std::string CommandTail(const std::vector<std::string>& args);
// The host directory of a non-empty tail, ending in a separator: a DOS path
// (a drive letter) upper-cased, a Linux path with its case kept.
std::string HostDirFromTail(const std::string& tail);

// The whole run on the session's platform; returns the exit code (always 0).
// A `startFailure` (a bad settings file) ends the run in the failure handler
// before anything of the call is read or opened.
int RunDoor(Session& s, const std::vector<std::string>& args,
            const Failure* startFailure = nullptr);

// Reads the caller's record, sets the session values, shows the summary
// lines and opens the port, or binds the null port when the session is local.
void StartSession(Session& s);
// Runs `stage` by its row (the carrier watch as the row has it) and returns
// the stage its outcome's edge leads to, noting what the edge says of the
// call's ending; at kEndDoor it runs nothing.
Stage RunStage(Session& s, Stage stage);

void ShowSyntax(Screen& screen);
void ShowConfigNotRun(Screen& screen);
// The stderr line after "Configuration not run": where the door looked, how
// VOUCHLN.CFG stood there, and how to run vouchset for it.
std::string ConfigNotRunLine(const std::string& dir, const DoorConfigRefusal& refusal);
// The failure screen: an empty line, the message and the number.
void ShowFatal(Screen& screen, int number);

}  // namespace vl
