/*
 * Plays the person at the keyboard from a script. Each poll first checks the log of drawn text for
 * the prompt awaited next and queues its keys, then hands out one key, or an empty string when
 * there is none.
 */
#include "tests/support/fake_console.h"

#include <stdexcept>

namespace vl::test {

FakeConsole::FakeConsole() {
  screen_.SetLog(&log_);
}

FakeConsole::FakeConsole(VirtualClock& clock) : clock_(&clock) {
  screen_.SetLog(&log_);
}

void FakeConsole::Type(std::string_view keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    // A NUL and the byte after it form one extended key; a NUL at the very end stands alone.
    if (keys[i] == '\0' && i + 1 < keys.size()) {
      keys_.push_back(std::string(keys.substr(i, 2)));
      ++i;
    } else {
      keys_.push_back(std::string(1, keys[i]));
    }
  }
}

void FakeConsole::TypeAfter(double delay, std::string keys) {
  if (!clock_) throw std::logic_error("TypeAfter on a console without a clock");
  clock_->Schedule(delay, [this, k = std::move(keys)] { Type(k); });
}

void FakeConsole::When(std::string text, std::string keys) {
  expect_.emplace_back(std::move(text), std::move(keys));
}

void FakeConsole::CheckExpectations() {
  while (!expect_.empty()) {
    size_t at = log_.find(expect_.front().first, searchFrom_);
    if (at == std::string::npos) return;
    // Moving past the match keeps one prompt from answering two entries.
    searchFrom_ = at + expect_.front().first.size();
    Type(expect_.front().second);
    expect_.pop_front();
  }
}

std::string FakeConsole::PollKey() {
  CheckExpectations();
  if (keys_.empty()) {
    // With `dryPolls` at 3, the fourth empty poll in a row calls `onDry` or throws; 0 turns this
    // off.
    if (dryPolls > 0 && ++dry_ > dryPolls) {
      if (!onDry) throw KeysRanOut{};
      dry_ = 0;
      onDry();
    }
    return {};
  }
  dry_ = 0;
  std::string k = std::move(keys_.front());
  keys_.pop_front();
  return k;
}

}  // namespace vl::test
