// The failure numbers' texts: the README's table says the same, and every
// number an errno can become has one.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/failure.h"

namespace vl {
namespace {

std::string ReadmePath() {
  return (std::filesystem::path(VL_SOURCE_DIR) / "README.md").string();
}

// Number -> meaning from the README's "| 53 | file not found | ... |" rows.
std::map<int, std::string> ReadmeTable() {
  // A file that does not open gives no lines and so an empty map, which the test reports together
  // with the path.
  std::ifstream in(ReadmePath());
  std::map<int, std::string> rows;
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    // Any heading line starts or ends the section, so tables under other headings are not read.
    if (line.starts_with("#")) inSection = line.find("stops with a number") != std::string::npos;
    if (!inSection || !line.starts_with("| ")) continue;
    std::istringstream cells(line.substr(2));
    std::string number, meaning;
    std::getline(cells, number, '|');
    std::getline(cells, meaning, '|');
    // Skips the table's heading and rule rows, whose first cell does not start with a digit.
    if (number.empty() || number[0] < '0' || number[0] > '9') continue;
    // The cell is " file not found ": its last non-space is at index 14, which is also the length
    // to take from index 1.
    meaning = meaning.substr(1, meaning.find_last_not_of(' '));
    rows[std::stoi(number)] = meaning;
  }
  return rows;
}

TEST(FailureTable, ReadmeListsTheSameNumbersAndTexts) {
  std::map<int, std::string> readme = ReadmeTable();
  ASSERT_FALSE(readme.empty()) << ReadmePath();
  std::map<int, std::string> code;
  for (const FailureInfo& f : FailureTable()) code[f.number] = std::string(f.text);
  // Comparing whole maps catches a number missing on either side as well as a differing text.
  EXPECT_EQ(code, readme);
}

TEST(FailureTable, EveryNumberFromAnErrnoHasAText) {
  for (int err = 1; err < 134; ++err) {
    int number = FailureFromErrno(err);
    // "failure" is the text for a number without an entry, as 99 shows below.
    EXPECT_NE(FailureText(number), "failure") << "errno " << err << " -> " << number;
  }
}

TEST(FailureTable, LogLineNamesNumberTextSubjectAndErrno) {
  const struct {
    Failure failure;
    const char* line;
  } cases[] = {
      {Failure(53, "/srv/bbs/CONFIG.SL2", ENOENT),
       "failure 53 (file not found): /srv/bbs/CONFIG.SL2: No such file or directory"},
      {Failure(6), "failure 6 (overflow)"},
      {Failure(61, "VERIFY.SL2"), "failure 61 (disk full): VERIFY.SL2"},
      {Failure(99), "failure 99 (failure)"},
  };
  // The subject and the errno text appear only when the Failure was given them.
  for (const auto& c : cases) EXPECT_EQ(DescribeFailure(c.failure), c.line);
}

}  // namespace
}  // namespace vl
