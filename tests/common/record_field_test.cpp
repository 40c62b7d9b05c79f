// The check every record's field table passes when the code compiles: a
// table that overlaps, leaves a gap, runs past the record or gives a kind
// the wrong width is refused; and a choice row's words.
#include "common/record_field.h"

#include <gtest/gtest.h>

#include <vector>

namespace vl {
namespace {

using K = FieldKind;

TEST(RecordFields, ATableIsCheckedAgainstItsRecord) {
  struct Case {
    const char* what;
    std::vector<RecordField> rows;
    size_t size;
    bool fits;   // every row within the record, in order, of its kind's width
    bool whole;  // and no byte left out
  };
  const Case cases[] = {
      {"two rows that tile it",
       {{"A", 0, 2, K::kInt16, ""}, {"B", 2, 1, K::kByte, ""}},
       3,
       true,
       true},
      {"a gap between", {{"A", 0, 2, K::kInt16, ""}, {"B", 3, 1, K::kByte, ""}}, 4, true, false},
      {"a byte left at the end", {{"A", 0, 2, K::kInt16, ""}}, 3, true, false},
      {"overlapping", {{"A", 0, 2, K::kInt16, ""}, {"B", 1, 1, K::kByte, ""}}, 3, false, false},
      {"out of order", {{"B", 2, 1, K::kByte, ""}, {"A", 0, 2, K::kInt16, ""}}, 3, false, false},
      {"past the end", {{"A", 0, 4, K::kInt32, ""}}, 3, false, false},
      {"a number of the wrong width", {{"A", 0, 3, K::kInt16, ""}}, 3, false, false},
      {"a choice of two bytes", {{"A", 0, 2, K::kChoice, "", "On,Off"}}, 2, false, false},
      {"a text of no width", {{"A", 0, 0, K::kText, ""}}, 2, false, false},
      {"texts of any width",
       {{"A", 0, 5, K::kText, ""}, {"B", 5, 3, K::kRawBytes, ""}},
       8,
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FieldsFit(c.rows, c.size), c.fits);
    EXPECT_EQ(FieldsFit(c.rows, c.size, true), c.whole);
  }
}

TEST(RecordFields, AChoiceRowNamesEachValue) {
  const RecordField row{"FileListFormat", 0, 1, K::kChoice, "", "Prompt,Short,Long"};
  EXPECT_EQ(ChoiceCount(row), 3u);
  EXPECT_EQ(ChoiceWord(row, 0), "Prompt");
  EXPECT_EQ(ChoiceWord(row, 1), "Short");
  EXPECT_EQ(ChoiceWord(row, 2), "Long");
  EXPECT_EQ(ChoiceWord(row, 3), "");
  EXPECT_EQ(ChoiceWord(row, 255), "");
  EXPECT_EQ(ChoiceCount({"Flag", 0, 1, K::kByte, ""}), 0u);
}

// A row of a record held in another keeps its width and kind at the outer
// record's place.
TEST(RecordFields, ANestedRowIsTheInnerRowMoved) {
  const RecordField inner{"TimeLimit", 9, 2, K::kInt16, "minutes"};
  const RecordField outer = Nested("UpgradeTimeLimit", 1234, inner, "minutes given");
  EXPECT_EQ(outer.name, "UpgradeTimeLimit");
  EXPECT_EQ(outer.offset, 1243u);
  EXPECT_EQ(outer.width, 2u);
  EXPECT_EQ(outer.kind, K::kInt16);
  EXPECT_EQ(outer.meaning, "minutes given");
}

}  // namespace
}  // namespace vl
