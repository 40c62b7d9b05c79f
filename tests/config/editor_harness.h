// Drives the editor headless: scripted keys, a virtual clock, a fresh
// directory per test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/door_config.h"
#include "config/editor.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "tests/support/temp_dir.h"

namespace vl::test {

// Thrown from PollKey once the script is used up and the editor keeps
// asking: it is waiting for a key, and the test may look at the screen.
struct KeysRanOut {};

class ScriptConsole : public Console {
 public:
  // Polls that find nothing before the editor counts as waiting.
  static constexpr int kDryPolls = 3;

  std::string PollKey() override {
    if (!keys_.empty()) {
      dry_ = 0;
      std::string k = std::move(keys_.front());
      keys_.pop_front();
      return k;
    }
    if (++dry_ > kDryPolls) {
      if (!onDry) throw KeysRanOut{};
      dry_ = 0;
      onDry();
    }
    return {};
  }
  void Present() override {
    ++presents;
    if (onPresent) onPresent(screen_);
  }

  // Each byte is one key, except "\0" and the byte after it (an extended
  // key).
  void Type(std::string_view keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
      size_t n = keys[i] == '\0' && i + 1 < keys.size() ? 2 : 1;
      keys_.emplace_back(keys.substr(i, n));
      i += n - 1;
    }
  }

  std::function<void(const Screen&)> onPresent;
  // Instead of throwing when dry.
  std::function<void()> onDry;
  int presents = 0;

 private:
  std::deque<std::string> keys_;
  int dry_ = 0;
};

inline std::string Ext(uint8_t scanCode) {
  return std::string(1, '\0') + char(scanCode);
}
inline constexpr uint8_t Attr(int fg, int bg) {
  return static_cast<uint8_t>(fg | (bg << 4));
}

inline std::string TextAt(const Screen& s, int row, int col, int len) {
  return s.RowText(row).substr(static_cast<size_t>(col - 1), static_cast<size_t>(len));
}

// The first column in [col, col + len) whose attribute is not `attr`, or 0.
inline int AttrBreak(const Screen& s, int row, int col, int len, uint8_t attr) {
  for (int c = col; c < col + len; ++c)
    if (s.At(row, c).attr != attr) return c;
  return 0;
}

inline std::vector<uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

// Each test in its own fresh directory; the fault hook is always cleared.
class EditorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetFaultHook(nullptr);
    endSignal = 0;
  }

  static void WriteCfg(const std::vector<uint8_t>& bytes) {
    std::ofstream out(kDoorConfigName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  static void WriteCfg(const DoorConfig& config) {
    auto b = config.Encode();
    WriteCfg(std::vector<uint8_t>(b.begin(), b.end()));
  }
  static std::optional<std::vector<uint8_t>> ReadCfg() {
    std::ifstream in(kDoorConfigName, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // Runs a new editor on `keys`; nullopt when it was left waiting for more.
  std::optional<Editor::End> Drive(std::string_view keys) {
    console.Type(keys);
    try {
      return editor.Run();
    } catch (const KeysRanOut&) {
      return std::nullopt;
    }
  }
  const Screen& screen() { return console.screen(); }

  TempDir dir_{true};  // the current directory; first in, last out
  VirtualClock clock;
  ScriptConsole console;
  Editor editor{console, clock};
};

}  // namespace vl::test
