#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "door/lists/number_lists.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "tests/support/host_fixture.h"
#include "tests/support/list_reference.h"

namespace vl {
namespace {

using test::HostFixture;
using test::ReferenceItems;
using test::ReferenceMatches;
using test::ReferenceVerified;

constexpr char kNumber[] = "5551234";
const std::string kLong = "<too long>";

// The items of `chunks` fed one after the other; a too-long item shows as
// kLong.
std::vector<std::string> Items(const std::vector<std::string_view>& chunks) {
  ItemReader reader;
  ListItem item;
  std::vector<std::string> out;
  auto take = [&] { out.push_back(item.tooLong ? kLong : std::string(item.text)); };
  for (std::string_view in : chunks)
    while (reader.Next(in, item)) take();
  if (reader.Finish(item)) take();
  return out;
}

// Whole, split in two at every place, and one byte at a time.
void ExpectItemsEverySplit(const std::string& bytes, const std::vector<std::string>& expected,
                           const char* what) {
  std::string_view b(bytes);
  EXPECT_EQ(Items({b}), expected) << what;
  for (size_t cut = 0; cut <= b.size() && b.size() < 200; ++cut)
    EXPECT_EQ(Items({b.substr(0, cut), b.substr(cut)}), expected) << what << " cut at " << cut;
  std::vector<std::string_view> bytewise;
  for (size_t i = 0; i < b.size(); ++i) bytewise.push_back(b.substr(i, 1));
  EXPECT_EQ(Items(bytewise), expected) << what << " byte by byte";
}

// '~' stands for a NUL byte.
std::string Z(std::string text) {
  for (char& c : text)
    if (c == '~') c = '\0';
  return text;
}

TEST(ItemReader, ItemSyntax) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"one per line", "5551234\r\n5559999\r\n", {"5551234", "5559999"}},
      {"commas separate", "5551234,555????,555\r\n", {"5551234", "555????", "555"}},
      {"blanks, tabs and LFs before an item skipped", " \t\n 5551234\r\n", {"5551234"}},
      {"trailing spaces dropped, inner kept", "555 1234   \r\n", {"555 1234"}},
      {"a trailing tab stays", "5551234\t\r\n", {"5551234\t"}},
      {"end of file ends the last item", "\r\n5551234", {"", "5551234"}},
      {"bare LFs join lines into one item", "555\n1234\n999\n", {"5551234999"}},
      {"CR alone ends an item", "555\r1234\r", {"555", "1234"}},
      {"LF after CR consumed", "555\r\n\n1234", {"555", "1234"}},
      {"NUL inside dropped", Z("555~1234~\r\n"), {"5551234"}},
      {"NUL first: an unquoted item", Z("~\"555\"\r\n"), {"\"555\""}},
      {"spaces on both sides of a NUL stay inside", Z("555 ~ 1234\r\n"), {"555  1234"}},
      {"blank lines and commas give empty items", "\r\n,,\r\n", {"", "", "", ""}},
      {"trailing comma then line end", "555,\r\n", {"555", ""}},
      {"trailing comma at end of file", "555,", {"555"}},
      {"quoted item keeps commas and blanks", "\" 555,1234 \",9\r\n", {" 555,1234 ", "9"}},
      {"quoted item keeps CR, LF and NUL", Z("\"55\r\n~5\"\r\n"), {Z("55\r\n~5")}},
      {"empty quotes", "\"\"\r\n", {""}},
      {"after the closing quote: up to the comma ignored", "\"555\"junk,777\r\n", {"555", "777"}},
      {"after the closing quote: up to the CR ignored", "\"555\" x\r\n777", {"555", "777"}},
      {"after the closing quote a bare LF does not end it", "\"555\"\n777,888", {"555", "888"}},
      {"unterminated quote runs to the end", "\"5551234\r\n777", {"5551234\r\n777"}},
      {"quote inside an unquoted item is a character", "55\"5\r\n", {"55\"5"}},
      {"item at the bound",
       std::string(ItemReader::kMaxItem, '7') + ",1",
       {std::string(ItemReader::kMaxItem, '7'), "1"}},
      {"item over the bound", std::string(ItemReader::kMaxItem + 1, '7') + ",1", {kLong, "1"}},
      {"quoted item over the bound",
       "\"" + std::string(ItemReader::kMaxItem + 1, ' ') + "\"",
       {kLong}},
      {"trailing spaces do not count toward the bound",
       "5551234" + std::string(3 * ItemReader::kMaxItem, ' ') + "\r\n",
       {"5551234"}},
      {"inner spaces do", "5" + std::string(ItemReader::kMaxItem, ' ') + "5\r\n", {kLong}},
  };
  for (const Case& c : cases) ExpectItemsEverySplit(c.bytes, c.items, c.what);
}

int MatcherHits(const std::vector<std::string_view>& chunks, bool exchangeRule) {
  ListMatcher matcher(kNumber, exchangeRule);
  int n = 0;
  for (std::string_view in : chunks) {
    while (matcher.Feed(in)) ++n;
    EXPECT_TRUE(in.empty());
  }
  return n + matcher.Finish();
}

TEST(ListMatcher, ItemAtEveryPlaceOfABlock) {
  // Items are judged 64 bytes at a time from an item's start: filler of
  // every length up to two blocks puts each case at every offset, ends at
  // the last byte, CR LF across the block's end. Filler items share the
  // number's first two digits, so each is looked at and refused.
  struct Case {
    const char* what;
    std::string bytes;
    int good, bad;
  };
  const Case cases[] = {
      {"the number", "5551234\r\n", 1, 1},
      {"ended by a comma", "5551234,", 1, 1},
      {"exchange", "555\r\n", 1, 0},
      {"exchange with blanks", "  555  \r\n", 1, 0},
      {"wildcards", "5?5????\r\n", 1, 1},
      {"eight characters", "55512345\r\n", 0, 0},
      {"six characters", "555123\r\n", 0, 0},
      {"inner space", "555 1234\r\n", 0, 0},
      {"trailing spaces", "5551234   \r\n", 1, 1},
      {"trailing tab", "5551234\t\r\n", 0, 0},
      {"tab and blank before", "\t 5551234\r\n", 1, 1},
      {"LF inside", "555\n1234\r\n", 1, 1},
      {"NUL inside", Z("5551~234\r\n"), 1, 1},
      {"quoted, junk after", "\"5551234\"x,\r\n", 1, 1},
      {"quote inside", "555\"234\r\n", 0, 0},
      {"LFs before", "\r\n\n\n5551234\r\n", 1, 1},
      {"empty items", ",,\r\n\r\n,", 0, 0},
      {"two on a line", "555,5551234\r\n", 2, 1},
  };
  auto filler = [](size_t n) {
    std::string f;
    while (f.size() + 9 <= n) f += "5500000\r\n";
    size_t r = n - f.size();
    return r == 1 ? f + "," : r > 1 ? f + std::string(r - 2, '0') + "\r\n" : f;
  };
  for (const Case& c : cases) {
    for (size_t pad = 0; pad <= 130; ++pad) {
      const std::string text = filler(pad) + c.bytes + filler(80);
      ASSERT_EQ(ReferenceMatches(text, kNumber, true), c.good) << c.what;
      ASSERT_EQ(ReferenceMatches(text, kNumber, false), c.bad) << c.what;
      std::string_view t(text);
      for (size_t cut = pad; cut <= pad + c.bytes.size() + 1; ++cut) {
        std::vector<std::string_view> chunks = {t.substr(0, cut), t.substr(cut)};
        ASSERT_EQ(MatcherHits(chunks, true), c.good) << c.what << " pad " << pad << " cut " << cut;
        ASSERT_EQ(MatcherHits(chunks, false), c.bad) << c.what << " pad " << pad << " cut " << cut;
      }
      ASSERT_EQ(MatcherHits({t}, true), c.good) << c.what << " pad " << pad;
      ASSERT_EQ(MatcherHits({t}, false), c.bad) << c.what << " pad " << pad;
    }
  }
}

// The items as ReferenceItems gives them, a too-long one as kLong.
std::vector<std::string> Texts(const std::vector<test::RefItem>& items) {
  std::vector<std::string> out;
  for (const test::RefItem& item : items) out.push_back(item.tooLong ? kLong : item.text);
  return out;
}

bool VerifiedInChunks(const std::vector<std::string_view>& chunks) {
  VerifyReader reader(kNumber);
  for (std::string_view c : chunks)
    if (reader.Feed(c)) return true;
  return reader.Finish();
}

// Texts of random pieces, whole and cut into random chunks, through one
// reader and against the plain reading. Each case also makes sure that its
// texts give both outcomes, each in more than `least` rounds: none (no item,
// no match, not verified) and many (`many` items or matches or more).
TEST(ListReaders, RandomTextsInRandomChunksAgreeWithThePlainReading) {
  enum class Reader { kItems, kMatcher, kVerify };
  struct Case {
    const char* what;
    Reader reader;
    uint32_t seed;
    std::vector<std::string> pieces;
    size_t maxPieces, maxChunk;
    int many, least;
  };
  const Case cases[] = {
      {"items in short chunks",
       Reader::kItems,
       19940615,
       {"5551234", "555", "\"", ",", "\r", "\n", "\r\n", " ", "\t", Z("~"), "x"},
       30,
       20,
       3,
       100},
      // Long enough for many items to be judged in bulk.
      {"matches in chunks past a block",
       Reader::kMatcher,
       19960229,
       {"5551234\r\n", "1234567\r\n", "5500000\r\n", "555????,", "555\r\n", "55512345\r\n",
        "  555  ,",    " \t",         "\"5551234\"", "\"",       ",",       "\r",
        "\n",          "\r\n",        " ",           "\t",       Z("~"),    "x",
        "?",           "55",          "5",           "1234"},
       80,
       150,
       2,
       300},
      {"records in short chunks",
       Reader::kVerify,
       20240611,
       {"5551234", "5551234", "555123", "5", " ", "\t", "\r", "\n", "\r\n", "x", "  ^-----N"},
       40,
       40,
       1,
       300},
      // Chunks long enough for the line ends to be found many bytes at a time.
      {"records in chunks past a block",
       Reader::kVerify,
       20240612,
       {"5559999\r\n  ^-----A B\r\n", "5551234", "555123", " ", "\t", "\r", "\n", "\r\n", "x",
        "  ^-----N"},
       60,
       300,
       1,
       300},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(c.seed);
    int none = 0;
    int many = 0;
    for (int round = 0; round < 3000; ++round) {
      std::string text;
      const size_t count = rng() % c.maxPieces;
      for (size_t i = 0; i < count; ++i) text += c.pieces[rng() % c.pieces.size()];
      const std::string_view t(text);
      std::vector<std::string_view> chunks;
      for (size_t at = 0; at < text.size();) {
        size_t len = std::min<size_t>(text.size() - at, 1 + rng() % c.maxChunk);
        chunks.push_back(t.substr(at, len));
        at += len;
      }
      SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
      int outcome = 0;
      switch (c.reader) {
        case Reader::kItems: {
          const std::vector<std::string> expected = Texts(ReferenceItems(t));
          ASSERT_EQ(Items({t}), expected);
          ASSERT_EQ(Items(chunks), expected);
          outcome = static_cast<int>(expected.size());
          break;
        }
        case Reader::kMatcher:
          for (bool exchangeRule : {false, true}) {
            const int expected = ReferenceMatches(t, kNumber, exchangeRule);
            ASSERT_EQ(MatcherHits({t}, exchangeRule), expected) << exchangeRule;
            ASSERT_EQ(MatcherHits(chunks, exchangeRule), expected) << exchangeRule;
            outcome = expected;
          }
          break;
        case Reader::kVerify: {
          const bool expected = ReferenceVerified(t, kNumber);
          ASSERT_EQ(VerifiedInChunks({t}), expected);
          ASSERT_EQ(VerifiedInChunks(chunks), expected);
          outcome = expected;
          break;
        }
      }
      none += outcome == 0;
      many += outcome >= c.many;
    }
    EXPECT_GT(none, c.least) << c.what;
    EXPECT_GT(many, c.least) << c.what;
  }
}

TEST(ScanKernels, EveryFormAgreesWithTheScalarOne) {
  // Each kernel looks for a few byte values; put each of them, its
  // neighbours and the bytes of the high half (signed in a char) at every
  // place of a block and of a tail.
  std::string allBytes;
  for (int i = 0; i < 512; ++i) allBytes += static_cast<char>(i < 256 ? i : 511 - i);
  std::string everyPlace;
  for (char stop : std::string(Z(",\r\n~\"? \t5!#\x80\xa2\xff"))) {
    for (size_t pad = 0; pad < 20; ++pad) everyPlace += std::string(pad, 'x') + stop;
  }
  std::string random;
  std::mt19937 rng(20261221);
  for (int i = 0; i < 2000; ++i)
    random += static_cast<char>(rng() % 3 ? ",\r\n\"? 5"[rng() % 7] : rng());
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"every byte value", allBytes},
      {"a long run without a stop", std::string(300, 'x')},
      {"each stop after every length of filler", everyPlace},
      {"random bytes, stops often", random},
  };
  const char numbers[][2] = {{'5', '5'}, {'?', '?'}, {'\x80', '\xff'}};
  for (const Case& c : cases)
    for (const auto& n : numbers)
      EXPECT_EQ(test::KernelDisagreement(c.bytes, n[0], n[1]), "") << c.what << " " << n[0];
}

TEST(ItemRules, PatternAndExchange) {
  struct Case {
    const char* item;
    bool pattern, exchange;
  };
  const Case cases[] = {
      {"5551234", true, false},   {"555????", true, false},   {"???????", true, false},
      {"?551?3?", true, false},   {"5551235", false, false},  {"555123", false, false},
      {"55512345", false, false}, {"5551234?", false, false}, {"ABCDEFG", false, false},
      {"555123X", false, false},  {"", false, false},         {"555", false, true},
      {" 555", false, false},     {"555 ", false, false},     {"55?", false, false},
      {"556", false, false},      {"5 5", false, false},      {"5551", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.item, kNumber), c.pattern) << c.item;
    EXPECT_EQ(MatchesExchange(c.item, kNumber), c.exchange) << c.item;
  }
}

// What --check asks of an allowed list: whether an item lets any number in.
TEST(ItemRules, AllowsSomeNumber) {
  struct Case {
    const char* item;
    bool allows;
  };
  const Case cases[] = {
      {"5551234", true},   {"555????", true},  {"???????", true},  {"9?1????", true},
      {"555", true},       {"000", true},      {"911", false},     {"911????", false},
      {"9115555", false},  {"", false},        {"55?", false},     {"555 ", false},
      {" 555", false},     {"5 5", false},     {"555123", false},  {"55512345", false},
      {"5551234?", false}, {"555123X", false}, {"ABCDEFG", false}, {"\"\"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(AllowsSomeNumber(c.item), c.allows) << c.item;
}

TEST(NumberLists, GoodAndBadListsByFile) {
  struct Case {
    const char* what;
    std::string bytes;
    bool good, bad;  // GoodListAllows, BadListRefuses for 555-1234
  };
  const Case cases[] = {
      {"empty file", "", false, false},
      {"only empty items", "\r\n\r\n,,\r\n", false, false},
      {"the number", "5551234\r\n", true, true},
      {"second item on a line", "4441234,5551234\r\n", true, true},
      {"after blank lines", "\r\n\r\n5559999\r\n\r\n5551234\r\n", true, true},
      {"exchange wildcard", "555????\r\n", true, true},
      {"all wildcards", "???????\r\n", true, true},
      {"bare exchange: good list only", "555\r\n", true, false},
      {"bare exchange padded with blanks", "  555  \r\n", true, false},
      {"quoted exchange with a blank inside", "\" 555\"\r\n", false, false},
      {"55? is no wildcard", "55?\r\n", false, false},
      {"8 characters with ?", "5551234?\r\n", false, false},
      {"8 wildcards", "????????\r\n", false, false},
      {"7 characters, not digits", "ABCDEFG,555-123\r\n", false, false},
      {"other number", "5551235\r\n", false, false},
      {"bare LF joins two entries", "5551234\n5559999\n", false, false},
      {"bare LF splits one entry", "555\n1234\n", true, true},
      {"CR alone separates", "555\r1234\r", true, false},
      {"NUL inside", Z("555~1234\r\n"), true, true},
      {"unterminated quote", "\"5551234", true, true},
      {"unterminated quote with a line end", "\"5551234\r\n", false, false},
      {"quoted number", "\"5551234\"\r\n", true, true},
      {"quoted with trailing blank", "\"5551234 \"\r\n", false, false},
  };
  HostFixture fx;
  for (const Case& c : cases) {
    fx.Write("LIST.SL2", c.bytes);
    EXPECT_EQ(GoodListAllows("LIST.SL2", kNumber), c.good) << c.what;
    EXPECT_EQ(BadListRefuses("LIST.SL2", kNumber), c.bad) << c.what;
  }
}

// Writes `reps` copies of `piece` without holding them in memory.
void WriteRepeated(const std::string& path, const std::string& head, const std::string& piece,
                   size_t reps, const std::string& tail) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << head;
  std::string block;
  for (size_t i = 0; i < 4096; ++i) block += piece;
  for (size_t i = 0; i < reps / 4096; ++i) out << block;
  for (size_t i = 0; i < reps % 4096; ++i) out << piece;
  out << tail;
}

long PeakKib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(NumberLists, TenMegabyteLineMatchesNothingAndCostsNoMemory) {
  struct Case {
    const char* what;
    std::string head, piece, tail;
    bool good, bad;
  };
  const Case cases[] = {
      {"one unquoted item", "", kNumber, "\r\n", false, false},
      {"one quoted item", "\"", kNumber, "\"\r\n", false, false},
      {"unterminated quote", "\"", kNumber, "", false, false},
      {"wildcards", "", "???????", "", false, false},
      {"then the number on the next line", "", kNumber, "\r\n5551234\r\n", true, true},
  };
  HostFixture fx;
  for (const Case& c : cases) {
    WriteRepeated(fx.doorDir + "LIST.SL2", c.head, c.piece, 10 * 1024 * 1024 / 7, c.tail);
    long before = PeakKib();
    EXPECT_EQ(GoodListAllows("LIST.SL2", kNumber), c.good) << c.what;
    EXPECT_EQ(BadListRefuses("LIST.SL2", kNumber), c.bad) << c.what;
    // The item is never held whole: the peak stays where it was.
    EXPECT_LT(PeakKib() - before, 2048) << c.what;
  }
}

TEST(NumberLists, ItemAcrossTheReadBuffer) {
  // 64 KiB reads: put the number (and a CR LF) across the boundary.
  HostFixture fx;
  // 65536 - 8: the CR is the read's last byte, its LF the next one's first.
  for (size_t at :
       {65536 - 9, 65536 - 8, 65536 - 7, 65536 - 3, 65536 - 1, 65536, 65536 + 65536 - 4}) {
    std::string filler;
    while (filler.size() + 9 <= at) filler += "0000000,";
    filler += std::string(at - filler.size() - 1, ' ') + ",";
    ASSERT_EQ(filler.size(), at);
    fx.Write("LIST.SL2", filler + "5551234\r\n9999999\r\n");
    EXPECT_TRUE(GoodListAllows("LIST.SL2", kNumber)) << at;
    EXPECT_TRUE(BadListRefuses("LIST.SL2", kNumber)) << at;
    fx.Write("LIST.SL2", filler + "555\r\n1234\r\n");
    EXPECT_TRUE(GoodListAllows("LIST.SL2", kNumber)) << at;
    EXPECT_FALSE(BadListRefuses("LIST.SL2", kNumber)) << at;
  }
}

TEST(NumberLists, MissingListIsFailure53) {
  HostFixture fx;
  fx.Remove("BADNUM.SL2");
  fx.Remove("VERIFY.SL2");
  for (auto read : {BadListRefuses, GoodListAllows, AlreadyVerified}) {
    try {
      read("BADNUM.SL2", kNumber, {});
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), 53);
    }
  }
}

TEST(NumberLists, CaseBlindNames) {
  HostFixture fx;
  fx.Remove("BADNUM.SL2");
  fx.Write("badnum.sl2", "5551234\r\n");
  EXPECT_TRUE(BadListRefuses("BADNUM.SL2", kNumber));
}

// Whole and split in two at every place.
bool VerifiedEverySplit(const std::string& bytes, const char* what) {
  std::string_view b(bytes);
  bool whole = VerifiedInChunks({b});
  for (size_t cut = 0; cut <= b.size() && b.size() < 200; ++cut)
    EXPECT_EQ(VerifiedInChunks({b.substr(0, cut), b.substr(cut)}), whole)
        << what << " cut at " << cut;
  std::vector<std::string_view> bytewise;
  for (size_t i = 0; i < b.size(); ++i) bytewise.push_back(b.substr(i, 1));
  EXPECT_EQ(VerifiedInChunks(bytewise), whole) << what << " byte by byte";
  return whole;
}

TEST(VerifyList, Records) {
  struct Case {
    const char* what;
    std::string bytes;
    bool verified;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"first record", "5551234\r\n  ^-----JOHN DOE\r\n", true},
      {"later record", "5559999\r\n  ^-----A\r\n5551234\r\n  ^-----B\r\n", true},
      {"other numbers only", "5559999\r\n  ^-----A\r\n5551235\r\n  ^-----B\r\n", false},
      {"name line holding the number is skipped", "5559999\r\n5551234\r\n", false},
      {"name line with comma and quote", "5559999\r\n  ^-----\"A, B\r\n5551234\r\n  ^-----C\r\n",
       true},
      {"blanks and tabs before, blanks after", " \t \t5551234   \r\n  ^-----X\r\n", true},
      {"tab after", "5551234\t\r\n  ^-----X\r\n", false},
      {"blank inside", "555 1234\r\n  ^-----X\r\n", false},
      {"text after", "5551234 x\r\n  ^-----X\r\n", false},
      {"NUL after", Z("5551234~\r\n"), false},
      {"longer", "55512345\r\n", false},
      {"shorter", "555123\r\n", false},
      {"dashed", "555-1234\r\n", false},
      {"number line without name line", "5559999\r\n  ^-----A\r\n5551234\r\n", true},
      {"... and without line end", "5559999\r\n  ^-----A\r\n5551234", true},
      {"... trailing blanks at the end", "5559999\r\n  ^-----A\r\n5551234  ", true},
      {"only a number", "5551234", true},
      {"empty number line shifts the rest", "\r\n5551234\r\n", false},
      {"blank record", "   \r\n  ^-----\r\n5551234\r\n", true},
      {"bare LF line ends", "5559999\n  ^-----A\n5551234\n  ^-----B\n", true},
      {"lone CR line ends", "5559999\r  ^-----A\r5551234\r  ^-----B\r", true},
      {"LF CR is two line ends", "5559999\n\r5551234\n", true},
      {"CR CR LF is two line ends", "5559999\r\r\n5551234", true},
      {"CR LF LF is two line ends", "5559999\r\n\n5551234", true},
      {"CR LF CR LF: empty name line", "5559999\r\n\r\n5551234\r\n", true},
      {"long name line", "5559999\r\n  ^-----" + std::string(70000, 'N') + "\r\n5551234", true},
  };
  for (const Case& c : cases) EXPECT_EQ(VerifiedEverySplit(c.bytes, c.what), c.verified) << c.what;
}

TEST(VerifyList, ByFileAcrossTheReadBuffer) {
  // Records of 27 bytes; the filler name is sized so the target's CR LF, or
  // its number, straddles the 64 KiB read.
  HostFixture fx;
  const std::string record = "5559999\r\n  ^-----JOHN DOE\r\n";
  for (size_t at : {65536 - 3, 65536 + 1, 65536, 65536 - 8}) {
    std::string file;
    while (file.size() + record.size() + 20 < at) file += record;
    file += "5559999\r\n  ^-----";
    file += std::string(at - file.size() - 2, 'n') + "\r\n";
    ASSERT_EQ(file.size(), at);
    fx.Write("VERIFY.SL2", file + "5551234\r\n  ^-----X\r\n");
    EXPECT_TRUE(AlreadyVerified("VERIFY.SL2", kNumber)) << at;
    fx.Write("VERIFY.SL2", file + "0000000\r\n5551234\r\n");
    EXPECT_FALSE(AlreadyVerified("VERIFY.SL2", kNumber)) << at;
  }
}

}  // namespace
}  // namespace vl
