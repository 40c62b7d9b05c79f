// The password's memory is zeroed once it is no longer needed, and on every
// way out of the door.
#include <gtest/gtest.h>
#include <string.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/log.h"
#include "platform/secrets.h"
#include "tests/support/door_harness.h"

namespace vl {
namespace {

using test::DoorHarness;
using test::HostFixture;

TEST(Wipe, ZeroesTheWholeBufferAndKeepsIt) {
  for (size_t length : {size_t{3}, size_t{31}, size_t{200}}) {
    std::string text(length, 'Q');
    text.reserve(length + 40);
    const char* buffer = text.data();
    const size_t capacity = text.capacity();
    Wipe(text);
    EXPECT_EQ(text, "");
    ASSERT_EQ(text.data(), buffer) << "the buffer is wiped in place, not swapped";
    for (size_t i = 0; i < capacity; ++i) ASSERT_EQ(buffer[i], '\0') << length << " at " << i;
  }
}

TEST(Wipe, OnThrowLeavesAResultAloneAndWipesOnTheWayOut) {
  std::string kept = "kept";
  { WipeOnThrow guard(kept); }
  EXPECT_EQ(kept, "kept");
  std::string lost = "lost";
  try {
    WipeOnThrow guard(lost);
    throw DoorEnd{};
  } catch (const DoorEnd&) {
  }
  EXPECT_EQ(lost, "");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Whether `text` lies anywhere in the process's heap.
bool InHeap(std::string_view text) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (!line.ends_with("[heap]")) continue;
    uintptr_t from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &from, &to) != 2) continue;
    const char* b = reinterpret_cast<const char*>(from);
    if (memmem(b, to - from, text.data(), text.size())) return true;
  }
  return false;
}

// Keys typed one by one, each on the mask of the one before, so that the
// line double never holds the text whole.
void TypeKeyByKey(test::SimLine& line, const std::string& prompt, const std::string& text) {
  line.When(prompt, text.substr(0, 1));
  for (size_t i = 1; i < text.size(); ++i) line.When("*", text.substr(i, 1));
  line.When("*", "\r");
}

// Scans the heap when the mismatch is logged, just before the pause.
class ScanAtMismatch : public LogSink {
 public:
  void Write(LogLevel, std::string_view line) override {
    if (line != "callback password entries differ") return;
    scanned = true;
    firstFound = InHeap("Numbat3x");
    secondFound = InHeap("Wallaby9q");
  }
  bool scanned = false, firstFound = true, secondFound = true;
};

// During the "PASSWORDS DID NOT MATCH" pause neither entry is in memory.
TEST(Wipe, NeitherEntryOutlivesAMismatch) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator keeps no [heap] to scan";
  ASSERT_FALSE(InHeap("Numbat3x"));
  ASSERT_FALSE(InHeap("Wallaby9q"));
  HostFixture fx;
  DoorHarness h;
  h.line.When("continue? ", "y");
  h.line.When("(", "4165551234\r");
  TypeKeyByKey(h.line, "PW: ", "Numbat3x");
  TypeKeyByKey(h.line, "verification: ", "Wallaby9q");
  h.line.HangUpWhen("[SPACE]");
  ScanAtMismatch scan;
  SetLogSink(&scan);
  EXPECT_EQ(h.Run(fx), 0);
  SetLogSink(nullptr);
  ASSERT_TRUE(scan.scanned);
  EXPECT_FALSE(scan.firstFound);
  EXPECT_FALSE(scan.secondFound);
}

// Every way the door can end once the password is chosen.
TEST(Wipe, ThePasswordIsGoneAfterTheDoorEnds) {
  struct Case {
    const char* what;
    void (*script)(test::SimLine&);
  };
  const Case cases[] = {
      {"carrier lost at the disconnect question",
       [](test::SimLine& line) {
         line.When("PW: ", "Quokka7\r");
         line.When("verification: ", "Quokka7\r");
         line.HangUpWhen("go on? ");
       }},
      {"carrier lost while the confirmation is typed",
       [](test::SimLine& line) {
         line.When("PW: ", "Quokka7\r");
         line.When("verification: ", "Quok");
         line.HangUpWhen("****", 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostFixture fx;
    DoorHarness h;
    h.line.When("continue? ", "y");
    h.line.When("(", "4165551234\r");
    c.script(h.line);
    EXPECT_EQ(h.Run(fx), 0);
    EXPECT_EQ(h.session.call().callbackPassword, "");
  }
}

}  // namespace
}  // namespace vl
