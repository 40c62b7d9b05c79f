#include "tools/vouchrec/mail_view.h"

#include <cstdint>

#include "common/colour_codes.h"
#include "platform/console/cp437.h"

namespace vl::rec {

std::string RenderMail(std::string_view text, bool colour) {
  std::string out;
  bool coloured = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (coloured) out += "\x1b[0m";
      coloured = false;
      out += '\n';
      continue;
    }
    if (c == '\n') {
      if (coloured) out += "\x1b[0m";
      coloured = false;
      out += '\n';
      continue;
    }
    if (const HostColour* hit = HostColourAt(text, i)) {
      if (colour) {
        out += hit->sgr;
        coloured = hit->code != "no";
      }
      i += 2;
      continue;
    }
    if (c == '\t') {
      out += c;
      continue;
    }
    out += Utf8(Cp437ToUnicode(static_cast<uint8_t>(c)));
  }
  if (coloured) out += "\x1b[0m";
  return out;
}

}  // namespace vl::rec
