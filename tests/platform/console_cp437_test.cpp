/*
 * Checks conversion between CP437 bytes, Unicode code points and UTF-8. Bytes are drawn as glyphs
 * even in the control range, while the way back also accepts characters that share a glyph and
 * reports those without a form as nullopt. The later tests cover UTF-8 encoding, strict decoding
 * of whole strings, and the single decoding step, which separates input that is cut off from input
 * that is broken.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "platform/console/cp437.h"
#include "tests/support/case_name.h"

namespace vl {
namespace {

struct GlyphCase {
  uint8_t byte;
  char32_t cp;
};

class Cp437Glyph : public testing::TestWithParam<GlyphCase> {};

TEST_P(Cp437Glyph, DrawsAs) {
  // Compared as integers, so a failure shows numbers.
  EXPECT_EQ(static_cast<uint32_t>(Cp437ToUnicode(GetParam().byte)),
            static_cast<uint32_t>(GetParam().cp));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Cp437Glyph,
    testing::Values(GlyphCase{0x00, 0x0020}, GlyphCase{0x01, 0x263A}, GlyphCase{0x02, 0x263B},
                    GlyphCase{0x07, 0x2022}, GlyphCase{0x08, 0x25D8}, GlyphCase{0x09, 0x25CB},
                    GlyphCase{0x0A, 0x25D9}, GlyphCase{0x0D, 0x266A}, GlyphCase{0x0F, 0x263C},
                    GlyphCase{0x10, 0x25BA}, GlyphCase{0x14, 0x00B6}, GlyphCase{0x15, 0x00A7},
                    GlyphCase{0x1B, 0x2190}, GlyphCase{0x1F, 0x25BC}, GlyphCase{0x20, 0x0020},
                    GlyphCase{'A', 'A'}, GlyphCase{'~', '~'}, GlyphCase{0x7F, 0x2302},
                    GlyphCase{0x80, 0x00C7}, GlyphCase{0x9B, 0x00A2}, GlyphCase{0x9E, 0x20A7},
                    GlyphCase{0x9F, 0x0192}, GlyphCase{0xA9, 0x2310}, GlyphCase{0xB0, 0x2591},
                    GlyphCase{0xB3, 0x2502}, GlyphCase{0xC4, 0x2500}, GlyphCase{0xC9, 0x2554},
                    GlyphCase{0xCD, 0x2550}, GlyphCase{0xDB, 0x2588}, GlyphCase{0xDF, 0x2580},
                    GlyphCase{0xE1, 0x00DF}, GlyphCase{0xE6, 0x00B5}, GlyphCase{0xF9, 0x2219},
                    GlyphCase{0xFA, 0x00B7}, GlyphCase{0xFE, 0x25A0}, GlyphCase{0xFF, 0x00A0}),
    [](const testing::TestParamInfo<GlyphCase>& p) { return test::Hex("Byte", p.param.byte); });

// Byte 0 is left out because it draws as a blank, just like 0x20: it would fail the duplicate
// check, and one code point cannot map back to both bytes.
TEST(Cp437, EveryGlyphIsDistinctAndComesBack) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    auto byte = static_cast<uint8_t>(b);
    char32_t cp = Cp437ToUnicode(byte);
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b;
    EXPECT_EQ(UnicodeToCp437(cp), std::optional<uint8_t>(byte)) << "byte " << b;
  }
}

// The ranges are the C0 controls, then DEL with the C1 controls, which a terminal could act on
// instead of drawing.
TEST(Cp437, NoGlyphIsAControlCode) {
  for (int b = 0; b < 256; ++b) {
    char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << "byte " << b;
  }
}

struct TypedCase {
  char32_t cp;
  std::optional<uint8_t> byte;
};

class Cp437Typed : public testing::TestWithParam<TypedCase> {};

TEST_P(Cp437Typed, ReadsBackAs) {
  EXPECT_EQ(UnicodeToCp437(GetParam().cp), GetParam().byte);
}

// The way back is wider than the glyph table. CR stays 0x0D although that byte draws as U+266A,
// and Greek beta and mu give 0xE1 and 0xE6, the bytes that draw as sharp s and the micro sign.
INSTANTIATE_TEST_SUITE_P(Table, Cp437Typed,
                         testing::Values(TypedCase{'a', 'a'}, TypedCase{0x0D, 0x0D},
                                         TypedCase{0x00E9, 0x82}, TypedCase{0x00A0, 0xFF},
                                         TypedCase{0x2554, 0xC9}, TypedCase{0x03B2, 0xE1},
                                         TypedCase{0x03BC, 0xE6}, TypedCase{0x20AC, std::nullopt},
                                         TypedCase{0x00A9, std::nullopt},
                                         TypedCase{0x4E2D, std::nullopt},
                                         TypedCase{0x1F600, std::nullopt}),
                         [](const testing::TestParamInfo<TypedCase>& p) {
                           return test::Hex("U", static_cast<unsigned>(p.param.cp), 4);
                         });

struct Utf8Case {
  char32_t cp;
  std::string bytes;
};

class Utf8Encode : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Encode, Encodes) {
  EXPECT_EQ(Utf8(GetParam().cp), GetParam().bytes);
}

// The values sit on both sides of the length changes: 0x7F takes one byte and 0x80 two, 0x7FF two
// and 0x800 three. For 0xE9 the top bits 00011 go into 0xC3 and the low six, 101001, into 0xA9. A
// surrogate or a value past 0x10FFFF is encoded as U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Encode,
    testing::Values(Utf8Case{'A', "A"}, Utf8Case{0x7F, "\x7f"}, Utf8Case{0x80, "\xc2\x80"},
                    Utf8Case{0xE9, "\xc3\xa9"}, Utf8Case{0x7FF, "\xdf\xbf"},
                    Utf8Case{0x800, "\xe0\xa0\x80"}, Utf8Case{0x2591, "\xe2\x96\x91"},
                    Utf8Case{0xFFFF, "\xef\xbf\xbf"}, Utf8Case{0x1F600, "\xf0\x9f\x98\x80"},
                    Utf8Case{0x10FFFF, "\xf4\x8f\xbf\xbf"}, Utf8Case{0xD800, "\xef\xbf\xbd"},
                    Utf8Case{0x110000, "\xef\xbf\xbd"}),
    [](const testing::TestParamInfo<Utf8Case>& p) {
      return test::Hex("U", static_cast<unsigned>(p.param.cp), 4);
    });

TEST(Cp437, StringsConvertByteByByte) {
  EXPECT_EQ(Cp437ToUtf8("\xc9\xcd\xbb"), "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97");
  // The length is given because a string built from the bare literal would stop at the NUL; the
  // NUL comes out as a blank.
  EXPECT_EQ(Cp437ToUtf8(std::string("a\0b", 3)), "a b");
  EXPECT_EQ(Cp437ToUtf8("\x01\x7f"), "\xe2\x98\xba\xe2\x8c\x82");
  EXPECT_EQ(Cp437ToUtf8(""), "");
}

// Typed or given text back to CP437: one spelling per character, so an
// overlong form never passes for the character it spells.
TEST(Cp437, Utf8TextReadsBackStrictly) {
  // One bad sequence refuses the whole string, so "a" before a stray byte is not returned. The
  // bytes C1 81 carry the bits of 0x41, but A must be spelled in one byte.
  const struct {
    const char* name;
    std::string utf8;
    std::optional<std::string> cp437;
  } cases[] = {
      {"plain", "Robin Vance", "Robin Vance"},
      {"accents", "Zo\xc3\xab \xc3\x85", "Zo\x89 \x8f"},
      {"box and shade", "\xe2\x95\x94\xe2\x96\x91", "\xc9\xb0"},
      {"empty", "", ""},
      {"overlong A", "\xc1\x81", std::nullopt},
      {"overlong slash", "\xc0\xaf", std::nullopt},
      {"overlong three bytes", "\xe0\x81\x81", std::nullopt},
      {"overlong four bytes", "\xf0\x80\x81\x81", std::nullopt},
      {"surrogate", "\xed\xa0\x80", std::nullopt},
      {"past U+10FFFF", "\xf4\x90\x80\x80", std::nullopt},
      {"stray continuation", "a\x80", std::nullopt},
      {"cut off", "a\xc3", std::nullopt},
      {"lead then ASCII",
       "\xc3"
       "a",
       std::nullopt},
      {"no CP437 form", "\xe2\x82\xac", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.name;
}

// The keyboard waits on a cut-off start and drops a broken one: the step
// says which, and how many bytes.
TEST(Cp437, Utf8StepTellsCutOffFromBroken) {
  using Kind = Utf8Step::Kind;
  // The length says how much input the step covers. In E2 96 "A" it is 2, so a caller that drops
  // the broken start keeps the A; the overlong E0 80 80 is covered whole, with length 3. E2 96
  // alone could still be completed, so it is incomplete and not invalid.
  const struct {
    std::string bytes;
    Kind kind;
    size_t length;
    char32_t cp;
  } cases[] = {
      {"A", Kind::kCodePoint, 1, 'A'},
      {"\xc3\xa9x", Kind::kCodePoint, 2, 0xE9},
      {"\xf4\x8f\xbf\xbf", Kind::kCodePoint, 4, 0x10FFFF},
      {"\xe2\x96", Kind::kIncomplete, 2, 0},
      {"\xe2\x96"
       "A",
       Kind::kInvalid, 2, 0},
      {"\xe0\x80\x80", Kind::kInvalid, 3, 0},
      {"\xff", Kind::kInvalid, 1, 0},
  };
  for (const auto& c : cases) {
    Utf8Step got = DecodeUtf8(c.bytes);
    EXPECT_EQ(got.kind, c.kind) << test::Hex("", static_cast<unsigned char>(c.bytes[0]));
    EXPECT_EQ(got.length, c.length);
    // The code point is compared just for a complete character; the zeros in the other rows are
    // fillers.
    if (c.kind == Kind::kCodePoint) {
      EXPECT_EQ(static_cast<uint32_t>(got.cp), static_cast<uint32_t>(c.cp));
    }
  }
}

}  // namespace
}  // namespace vl
