// A filed mail as the sysop reads it on the host: CP437 text whose
// backslash colour codes (\rd, \lc, ...) the host turns into colours.
#pragma once

#include <string>
#include <string_view>

namespace vl::rec {

// CR LF and lone CR become LF, bytes are drawn as CP437 glyphs in UTF-8;
// known colour codes become SGR sequences, or vanish when `colour` is off.
// Unknown codes stay as written.
std::string RenderMail(std::string_view cp437, bool colour);

}  // namespace vl::rec
