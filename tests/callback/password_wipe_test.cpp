// The password's memory is zeroed once it is no longer needed, and on every
// way out of the door.
#include <gtest/gtest.h>

#include <string>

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
