// End requests by signal: the handler only raises a flag, which the program
// looks at between its steps.
#pragma once

#include <csignal>

namespace vl {

// Raised by every end signal; both programs end normally when they see it.
inline volatile std::sig_atomic_t endSignal = 0;

// Each ends the program as a hang-up does: SIGINT and SIGQUIT must not leave
// the line and the terminal raw, and SIGPIPE (a gone pipe or terminal) must
// not leave the program running on with nobody to answer.
inline constexpr int kEndSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGPIPE};

// Installs the handler for kEndSignals, without SA_RESTART so that a wait
// wakes up and sees the request. Called first in main, before any other
// handler (the console's restore on fatal signals leaves these alone).
void InstallEndSignals();

// Thrown where a wait below the programs' own step boundary (an open the
// kernel holds, as a lease break does) meets a pending end signal; each
// program ends on it as on the signal itself. Neither a Failure nor a
// std::exception, so no failure handler takes it for one.
struct EndRequested {};

inline void ThrowIfEndRequested() {
  if (endSignal) throw EndRequested{};
}

}  // namespace vl
