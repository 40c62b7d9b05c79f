#include "common/colour_codes.h"

namespace vl {

namespace {

// Red, normal (light grey), light cyan, green, light green, white.
constexpr HostColour kColours[] = {
    {"rd", "\x1b[0;31m"}, {"no", "\x1b[0m"},      {"lc", "\x1b[0;1;36m"},
    {"gr", "\x1b[0;32m"}, {"lg", "\x1b[0;1;32m"}, {"wh", "\x1b[0;1;37m"},
};

}  // namespace

std::span<const HostColour> HostColours() {
  return kColours;
}

const HostColour* HostColourAt(std::string_view text, size_t at) {
  if (at + 3 > text.size() || text[at] != '\\') return nullptr;
  std::string_view code = text.substr(at + 1, 2);
  for (const HostColour& c : kColours)
    if (c.code == code) return &c;
  return nullptr;
}

std::string WithoutHostColours(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (HostColourAt(text, i)) {
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace vl
