#include "platform/signals.h"

#include <cstring>

namespace vl {

namespace {

void OnEndSignal(int) {
  endSignal = 1;
}

}  // namespace

void InstallEndSignals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kEndSignals) sigaddset(&sa.sa_mask, sig);
  for (int sig : kEndSignals) sigaction(sig, &sa, nullptr);
}

}  // namespace vl
