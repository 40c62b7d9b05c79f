// The host's backslash colour codes in mail texts ("\rd" red, "\no" back
// to normal, ...): the door writes them into TEMP.TXT, vouchrec draws them
// and SLMAIL takes them out of the mail it hands to the Linux mail system.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vl {

struct HostColour {
  std::string_view code;  // the two letters after the backslash
  std::string_view sgr;   // the same colour on an ANSI terminal
};

// Every code the door writes, in PC colours.
std::span<const HostColour> HostColours();

// The code that starts at text[at] (its backslash), or nullptr.
const HostColour* HostColourAt(std::string_view text, size_t at);

// `text` without the codes HostColours names; any other backslash stays.
std::string WithoutHostColours(std::string_view text);

}  // namespace vl
