// VOUCHLN.CFG's 79 bytes: each field at its offset in its encoding, both
// ways, and the record of a new file.
#include "common/door_config.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/door_config_bytes.h"

namespace vl {
namespace {

std::vector<uint8_t> Spaces(size_t n) {
  return std::vector<uint8_t>(n, 0x20);
}

// Takes the first part by value, so the append changes only this copy. The cases use it to pad a
// text to its full width, as in 3 letters + 17 blanks = 20 bytes.
std::vector<uint8_t> Then(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One change seen from both sides: the bytes expected in the file and the assignment that should
// produce them.
struct FieldCase {
  const char* what;
  size_t offset;
  std::vector<uint8_t> bytes;  // the field as the file holds it
  std::function<void(DoorConfig&)> set;
};

// Bytes must cover the field's whole width, padding included, or the marker bytes left over would
// fail the comparison. Out-of-range values such as FileListFormat 5 are expected to pass through
// unchanged, since the record does not clamp them.
const FieldCase kFields[] = {
    {"Reserved1 text", 0, Then({0x61, 0x62, 0x63}, Spaces(17)),
     [](DoorConfig& c) { SetFieldText(c.reserved1, "abc"); }},
    {"SecondsPerDial 40", 20, {0x28, 0x00}, [](DoorConfig& c) { c.secondsPerDial = 40; }},
    {"SecondsPerDial 0x1234", 20, {0x34, 0x12}, [](DoorConfig& c) { c.secondsPerDial = 0x1234; }},
    {"SecondsPerDial -2", 20, {0xFE, 0xFF}, [](DoorConfig& c) { c.secondsPerDial = -2; }},
    {"DialAttempts 3", 22, {0x03, 0x00}, [](DoorConfig& c) { c.dialAttempts = 3; }},
    {"DialAttempts -32768", 22, {0x00, 0x80}, [](DoorConfig& c) { c.dialAttempts = -32768; }},
    {"FileListFormat 2", 24, {0x02}, [](DoorConfig& c) { c.fileListFormat = 2; }},
    {"FileListFormat 5, out of range", 24, {0x05}, [](DoorConfig& c) { c.fileListFormat = 5; }},
    {"SubboardDisposition 1", 25, {0x01}, [](DoorConfig& c) { c.subboardDisposition = 1; }},
    {"MailDisposition 1", 26, {0x01}, [](DoorConfig& c) { c.mailDisposition = 1; }},
    {"DialCommand ATDT", 27, Then({0x41, 0x54, 0x44, 0x54}, Spaces(16)),
     [](DoorConfig& c) { SetFieldText(c.dialCommand, "ATDT"); }},
    {"DialCommand with blanks kept", 27, Then({0x20, 0x20, 0x41, 0x54, 0x44, 0x54}, Spaces(14)),
     [](DoorConfig& c) { SetFieldText(c.dialCommand, "  ATDT"); }},
    {"DialCommand longer than the field keeps 20 characters",
     27,
     {'A', 'T', 'D', 'T', '0', '1', '2', '3', '4', '5',
      '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'},
     [](DoorConfig& c) { SetFieldText(c.dialCommand, "ATDT0123456789abcdefXYZ"); }},
    {"Reserved2 raw",
     47,
     {1, 2, 3, 4, 5, 6, 7, 0xFF},
     [](DoorConfig& c) { c.reserved2 = {1, 2, 3, 4, 5, 6, 7, 0xFF}; }},
    {"LocalAreaCode 416",
     55,
     {0x34, 0x31, 0x36},
     [](DoorConfig& c) { SetFieldText(c.localAreaCode, "416"); }},
    {"LocalAreaCode 41 and a space",
     55,
     {0x34, 0x31, 0x20},
     [](DoorConfig& c) { SetFieldText(c.localAreaCode, "41"); }},
    {"GenerateSysopMail 1", 58, {0x01}, [](DoorConfig& c) { c.generateSysopMail = 1; }},
    {"SendMailTo SYSOP", 59, Then({0x53, 0x59, 0x53, 0x4F, 0x50}, Spaces(15)),
     [](DoorConfig& c) { SetFieldText(c.sendMailTo, "SYSOP"); }},
    {"SendMailTo, a CP437 letter", 59, Then({0x8E, 0x4B}, Spaces(18)),
     [](DoorConfig& c) { SetFieldText(c.sendMailTo, "\x8EK"); }},
};

// Every byte telling its offset apart.
std::array<uint8_t, DoorConfig::kSize> Marked() {
  std::array<uint8_t, DoorConfig::kSize> b{};
  // Runs from 0x80 at offset 0 to 0xCE at offset 78, so no value repeats and none equals the blank
  // used as padding.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0x80 + i);
  return b;
}

// Starting from marked bytes instead of zeros means that a field read from or written to a
// neighbour's place shows up as a wrong marker.
TEST(DoorConfigRecord, EachFieldAtItsOffsetBothWays) {
  for (const FieldCase& c : kFields) {
    SCOPED_TRACE(c.what);
    const auto base = Marked();
    auto expected = base;
    // For SecondsPerDial -2 this turns bytes 20 and 21 from 94 95 into FE FF and leaves the other
    // 77 as they were. The cast gives the iterator the signed offset it expects.
    std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + static_cast<long>(c.offset));

    // Set in a record read from `base`: only the field's bytes change.
    DoorConfig changed = DoorConfig::Decode(base);
    c.set(changed);
    // Comparing the whole record also proves that decoding and encoding lose nothing in the
    // untouched fields, even when their bytes are not sensible values.
    EXPECT_EQ(changed.Encode(), expected);

    // And the bytes read back as the field's value, the rest as before.
    EXPECT_EQ(DoorConfig::Decode(expected), changed);
  }
}

TEST(DoorConfigRecord, ANewFileHoldsTheDefaultBytes) {
  const auto bytes = DoorConfig::Defaults().Encode();
  ASSERT_EQ(bytes.size(), 79u);
  // Covers the 59 bytes after Reserved1, which is compared on its own below.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 20, bytes.end()), test::DefaultTail());
  // Reserved1: a fixed text, space-filled.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 20), "Vouchline 0.09      ");
}

}  // namespace
}  // namespace vl
