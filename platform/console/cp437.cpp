/*
 * Converts between CP437 bytes, Unicode code points and UTF-8. One glyph table serves the outward
 * direction by index; the way back searches a sorted table built from it once, with look-alikes
 * added. DecodeUtf8 takes one sequence at a time and reports how many bytes it covered, which lets
 * Utf8ToCp437 step through a text and give up at the first thing it cannot convert.
 */
#include "platform/console/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vl {

namespace {

// 00h is drawn blank and 01h-1Fh as the PC's glyphs, not as control codes.
constexpr std::array<char16_t, 256> kGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20h
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28h
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30h
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38h
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40h
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48h
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50h
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58h
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60h
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68h
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70h
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78h
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

// Look-alikes typed on modern keyboards that the PC drew with one glyph.
constexpr std::pair<char32_t, uint8_t> kAlternates[] = {
    {0x03B2, 0xE1},  // Greek beta for the sharp s
    {0x03BC, 0xE6},  // Greek mu for the micro sign
    {0x2126, 0xEA},  // ohm sign for omega
    {0x2205, 0xED},  // empty set for phi
    {0x03D5, 0xED},  // phi symbol
    {0x2208, 0xEE},  // element-of for epsilon
    {0x2211, 0xE4},  // n-ary sum for sigma
};

// 01h-1Fh and 7Fh-FFh; 00h and 20h-7Eh read back as themselves.
using Reverse = std::array<std::pair<char32_t, uint8_t>, 31 + 129 + std::size(kAlternates)>;

// Builds the code point to byte table. The array size must equal the entries added, 31 + 129 + the
// alternates: at() throws on one too many, while one too few would leave a {0, 0} entry. Sorting
// is what makes the binary search in UnicodeToCp437 valid.
Reverse MakeReverse() {
  Reverse r{};
  size_t n = 0;
  for (int b = 1; b < 0x20; ++b) r.at(n++) = {kGlyphs[b], static_cast<uint8_t>(b)};
  for (int b = 0x7F; b < 0x100; ++b) r.at(n++) = {kGlyphs[b], static_cast<uint8_t>(b)};
  for (auto alt : kAlternates) r.at(n++) = alt;
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) {
  return kGlyphs[byte];
}

std::optional<uint8_t> UnicodeToCp437(char32_t cp) {
  // ASCII, control codes included, maps to itself, so U+000D gives 0Dh, and so does the note glyph
  // U+266A through the table. The PC glyph for 7Fh, U+2302, is likewise found below.
  if (cp < 0x80) return static_cast<uint8_t>(cp);
  static const Reverse reverse = MakeReverse();
  // Pairs compare by code point first; byte 0 is the lowest partner, so the search lands on the
  // first entry for cp if there is one. U+03BC finds its alternate and yields E6h.
  auto it = std::lower_bound(reverse.begin(), reverse.end(), std::pair<char32_t, uint8_t>{cp, 0});
  if (it == reverse.end() || it->first != cp) return std::nullopt;
  return it->second;
}

std::string Utf8(char32_t cp) {
  // Surrogates and values past the Unicode range have no UTF-8 form; they become the replacement
  // character, so the result is well-formed for any input.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+2592 becomes E2 96 92.
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  // Every glyph in the table lies below U+10000, so three bytes each is the most needed.
  out.reserve(bytes.size() * 3);
  for (char c : bytes) out += Utf8(Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

// Decodes the sequence at the front of bytes. kIncomplete means that what is there could still be
// completed by more input, and its length is the number of bytes present, 0 for empty input.
Utf8Step DecodeUtf8(std::string_view bytes) {
  using Kind = Utf8Step::Kind;
  if (bytes.empty()) return {Kind::kIncomplete, 0, 0};
  auto lead = static_cast<uint8_t>(bytes[0]);
  if (lead < 0x80) return {Kind::kCodePoint, 1, lead};
  size_t len = 0;
  char32_t cp = 0;
  // C0 and C1 could only start overlong forms of ASCII, and F5 upward would exceed U+10FFFF, so
  // neither is accepted as a lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
  } else {
    return {Kind::kInvalid, 1, 0};  // a stray continuation byte or an impossible lead
  }
  for (size_t i = 1; i < len; ++i) {
    if (i == bytes.size()) return {Kind::kIncomplete, i, 0};
    auto b = static_cast<uint8_t>(bytes[i]);
    // The length leaves out the offending byte, which may begin a character of its own: E2 41 is
    // invalid with length 1, and decoding can resume at the 41.
    if ((b & 0xC0) != 0x80) return {Kind::kInvalid, i, 0};
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // Some faults show only in the finished value. E0 80 80 decodes to 0, below the three-byte
  // minimum of 800h, and ED A0 80 gives the surrogate D800.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return {Kind::kInvalid, len, 0};
  return {Kind::kCodePoint, len, cp};
}

// All or nothing: a malformed or cut-off sequence, or a character CP437 lacks, yields nullopt and
// no partial text. It undoes Cp437ToUtf8 for every byte but 00h, which is drawn as a blank and so
// comes back as 20h.
std::optional<std::string> Utf8ToCp437(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    Utf8Step step = DecodeUtf8(text);
    if (step.kind != Utf8Step::Kind::kCodePoint) return std::nullopt;
    auto byte = UnicodeToCp437(step.cp);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
    text.remove_prefix(step.length);
  }
  return out;
}

}  // namespace vl
