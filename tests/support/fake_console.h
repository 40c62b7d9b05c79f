// A headless local console whose keyboard is scripted: keys typed at once,
// after a delay on the virtual clock, or when a text appears on the screen.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console/console.h"

namespace vl::test {

class FakeConsole : public Console {
 public:
  explicit FakeConsole(VirtualClock& clock);
  std::string PollKey() override;
  void Present() override { ++presents; }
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

 private:
  void CheckExpectations();
  VirtualClock& clock_;
  std::deque<std::string> keys_;
  std::string log_;
  size_t searchFrom_ = 0;
  std::deque<std::pair<std::string, std::string>> expect_;
};

}  // namespace vl::test
