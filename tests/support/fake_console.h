// A headless local console whose keyboard is scripted: keys typed at once,
// after a delay on the virtual clock, or when a text appears on the screen.
// A program that polls on with nothing left to read can be stopped there.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console/console.h"

namespace vl::test {

// Thrown from PollKey once the keys are used up and the program keeps
// asking: it is waiting for a key, and the test may look at the screen.
struct KeysRanOut {};

class FakeConsole : public Console {
 public:
  FakeConsole();  // no clock: nothing typed after a delay
  explicit FakeConsole(VirtualClock& clock);
  std::string PollKey() override;
  void Present() override {
    ++presents;
    if (onPresent) onPresent(screen_);
  }
  void Restore() override { ++restores; }

  // Keys are queued byte by byte; "\0" followed by a scan code is one key.
  void Type(std::string_view keys);
  void Key(std::string key) { keys_.push_back(std::move(key)); }
  void TypeAfter(double delay, std::string keys);
  // Types `keys` once `text` has been written locally after the previous
  // expectation fired.
  void When(std::string text, std::string keys);
  // Everything drawn locally, in order.
  const std::string& transcript() const { return log_; }
  size_t pendingExpectations() const { return expect_.size(); }

  int presents = 0;
  int restores = 0;
  std::function<void(const Screen&)> onPresent;
  // Polls in a row that find no key before the program counts as waiting;
  // then onDry runs, or KeysRanOut is thrown without it. 0: never.
  int dryPolls = 0;
  std::function<void()> onDry;

 private:
  void CheckExpectations();
  VirtualClock* clock_ = nullptr;
  int dry_ = 0;
  std::deque<std::string> keys_;
  std::string log_;
  size_t searchFrom_ = 0;
  std::deque<std::pair<std::string, std::string>> expect_;
};

}  // namespace vl::test
