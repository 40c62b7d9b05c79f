// End requests by signal: the handler only sets a flag, which the program
// looks at between its steps.
#pragma once

#include <csignal>
#include <initializer_list>

namespace vl {

// Each of `signals` sets *flag to 1. Installed without SA_RESTART, so a wait
// wakes up and sees the request. SIGPIPE is ignored: a gone terminal or pipe
// shows up as a failed write instead.
void InstallEndSignals(volatile std::sig_atomic_t* flag, std::initializer_list<int> signals);

}  // namespace vl
