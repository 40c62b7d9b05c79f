#include "platform/signals.h"

#include <cstring>

namespace vl {

namespace {

volatile std::sig_atomic_t* gFlag = nullptr;

void OnEndSignal(int) {
  if (gFlag) *gFlag = 1;
}

}  // namespace

void InstallEndSignals(volatile std::sig_atomic_t* flag, std::initializer_list<int> signals) {
  gFlag = flag;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : signals) sigaction(sig, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace vl
