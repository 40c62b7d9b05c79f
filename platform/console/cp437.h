// CP437 <-> Unicode for drawing cells on a UTF-8 terminal and for reading
// typed UTF-8 back as CP437.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vl {

// The code point a cell's byte is drawn as (00h is a blank, 01h-1Fh the PC
// glyphs, 7Fh a house, FFh a no-break space).
char32_t Cp437ToUnicode(uint8_t byte);
// The CP437 byte for a typed code point, if there is one.
std::optional<uint8_t> UnicodeToCp437(char32_t cp);
// UTF-8 encoding of one code point.
std::string Utf8(char32_t cp);
// A CP437 byte string as UTF-8.
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace vl
