// CP437 <-> Unicode for drawing cells on a UTF-8 terminal and for reading
// typed UTF-8 back as CP437.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The UTF-8 sequence at the front of `bytes`, in the strict form: overlong
// encodings, surrogates and code points past U+10FFFF are invalid, so one
// character has one spelling wherever text is read.
struct Utf8Step {
  enum class Kind {
    kCodePoint,   // `cp`, taking `length` bytes
    kIncomplete,  // a valid start, cut off after `length` bytes
    kInvalid,     // `length` bytes that make no character: skip them
  };
  Kind kind;
  size_t length;
  char32_t cp;
};
Utf8Step DecodeUtf8(std::string_view bytes);
// UTF-8 text as CP437 bytes; nullopt when it is not valid UTF-8 or holds a
// character code page 437 lacks.
std::optional<std::string> Utf8ToCp437(std::string_view text);

}  // namespace vl
