// Display-file bytes through DOS TYPE and ANSI.SYS, whole and cut into
// pieces, then drawn for a terminal. Any difference or bad cursor traps.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/console/ansi.h"
#include "platform/console/terminal_view.h"

namespace {

bool Sane(const vl::Screen& s) {
  return s.Row() >= 1 && s.Row() <= vl::Screen::kRows && s.Col() >= 1 &&
         s.Col() <= vl::Screen::kCols;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece size, so sequences split at every
  // point get explored.
  const size_t piece = data[0] % 16 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  vl::Screen whole;
  vl::TypeWriter(whole).Feed(bytes);

  vl::Screen cut;
  vl::TypeWriter type(cut);
  for (size_t i = 0; i < bytes.size(); i += piece) type.Feed(bytes.substr(i, piece));

  vl::Screen raw;
  vl::AnsiInterpreter(raw).Feed(bytes);

  if (!whole.SameCells(cut) || whole.Attr() != cut.Attr() || !Sane(whole) || !Sane(raw)) {
    __builtin_trap();
  }

  vl::TermCaps caps;
  caps.colors = (data[0] & 0x10) ? 8 : 16777216;
  caps.utf8 = (data[0] & 0x20) != 0;
  caps.rows = (data[0] & 0x40) ? 24 : 25;
  caps.cols = (data[0] & 0x80) ? 79 : 80;
  std::string full = vl::RenderDiff(std::nullopt, whole, caps);
  std::string diff = vl::RenderDiff(raw, whole, caps);
  if (full.empty() || diff.empty()) __builtin_trap();
  return 0;
}
