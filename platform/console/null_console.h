// A console with a screen model only: no keys, nothing drawn on a terminal.
#pragma once

#include <string>

#include "platform/console/console.h"

namespace vl {

class NullConsole : public Console {
 public:
  std::string PollKey() override { return {}; }
  bool HasTerminal() const override { return false; }
};

}  // namespace vl
