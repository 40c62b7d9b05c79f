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
#include "tests/support/fake_console.h"
#include "tests/support/temp_dir.h"

namespace vl::test {

// The editor's console: the editor counts as waiting for a key once a few
// polls in a row find none.
struct ScriptConsole : FakeConsole {
  ScriptConsole() { dryPolls = 3; }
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
