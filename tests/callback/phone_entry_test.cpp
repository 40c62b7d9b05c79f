#include <gtest/gtest.h>

#include "door/callback/stages.h"
#include "platform/console/keyboard.h"
#include "tests/support/door_harness.h"

namespace vl {
namespace {

using test::DoorHarness;
using test::HostFixture;

const std::string kField = std::string(31, ' ') + "(";

struct PhoneCase {
  const char* what;
  std::string keys;
  std::string shown;   // the caller's row after the entry
  std::string digits;  // the ten slots
};

TEST(EnterPhoneNumber, StateMachine) {
  const PhoneCase cases[] = {
      {"straight", "4165551234\r", kField + "416) 555-1234", "4165551234"},
      {"enter early is ignored", "416\r5551234\r", kField + "416) 555-1234", "4165551234"},
      {"backspace first ignored", "\b4165551234\r", kField + "416) 555-1234", "4165551234"},
      {"punctuation typed is ignored", "(416) 555-1234x \r", kField + "416) 555-1234",
       "4165551234"},
      {"digit after the tenth ignored", "41655512349\r", kField + "416) 555-1234", "4165551234"},
      {"erase after third removes ') '", "416\b7555", kField + "417) 555-", ""},
      {"erase after sixth removes '-'", "416555\b\b991234\r", kField + "416) 599-1234",
       "4165991234"},
      {"three and three back", "416\b\b\b905", kField + "905)", ""},
      {"erase the tenth", "4165551234\b9\r", kField + "416) 555-1239", "4165551239"},
  };
  for (const PhoneCase& c : cases) {
    HostFixture fx;
    DoorHarness h;
    h.line.Type(c.keys);
    // Entry without a final ENTER never ends: the caller's time does.
    h.session.call().secondsLeft = 5;
    h.session.EnableWatch();
    bool ended = false;
    try {
      EXPECT_EQ(RunStage(h.session, Stage::kEnterPhoneNumber), Stage::kScreenNumber) << c.what;
    } catch (const DoorEnd&) {
      ended = true;
    }
    EXPECT_EQ(ended, c.digits.empty()) << c.what;
    EXPECT_EQ(h.line.caller().screen.RowTrimmed(2), c.shown) << c.what;
    EXPECT_EQ(h.local().RowTrimmed(2), c.shown) << c.what;
    if (!c.digits.empty()) {
      EXPECT_EQ(
          std::string(h.session.call().phoneDigits.begin(), h.session.call().phoneDigits.end()),
          c.digits)
          << c.what;
      EXPECT_EQ(h.line.caller().raw.find("1234\r"), std::string::npos) << "ENTER is not echoed";
    }
  }
}

TEST(EnterPhoneNumber, EchoColoursAndRawErase) {
  HostFixture fx;
  DoorHarness h;
  h.session.call().ansiMode = true;
  h.line.Type("416\b6555\b\b\r");
  h.session.call().secondsLeft = 3;
  h.session.EnableWatch();
  EXPECT_THROW(EnterPhoneNumber(h.session), DoorEnd);
  std::string expected = "\x1b[1;33mPHONE screen\x1b[0m\r\n\x1b[1;36m" + kField.substr(0) +
                         "\x1b[1;37m4\x1b[1;37m1\x1b[1;37m6\x1b[1;36m) " + "\b\b\b   \b\b\b" +
                         "\x1b[1;37m6\x1b[1;36m) \x1b[1;37m5\x1b[1;37m5\x1b[1;37m5\x1b[1;36m-" +
                         "\b\b  \b\b" + "\b \b";
  EXPECT_EQ(h.line.sent, expected);
  EXPECT_EQ(h.local().At(2, 32).attr, 0x0B);
  EXPECT_EQ(h.local().At(2, 33).attr, 0x0F);
  EXPECT_EQ(h.local().RowTrimmed(2), kField + "416) 5");
  EXPECT_EQ(h.local().Col(), 39);
}

TEST(EnterPhoneNumber, LocalModeSendsNothingAndTakesLocalKeys) {
  HostFixture fx;
  DoorHarness h;
  h.session.call().localMode = true;
  h.session.BindNullPort();
  h.console.Type("416");
  h.console.Key(ExtendedKey(scan_code::kLeft));
  h.console.Type("\b5551234567\r");
  EXPECT_EQ(RunStage(h.session, Stage::kEnterPhoneNumber), Stage::kScreenNumber);
  EXPECT_TRUE(h.line.sent.empty());
  EXPECT_EQ(h.local().RowTrimmed(2), kField + "415) 551-2345");
}

}  // namespace
}  // namespace vl

namespace vl {
namespace {

TEST(EnterPhoneNumber, EveryOtherByteIsIgnored) {
  HostFixture fx;
  DoorHarness h;
  std::string noise;
  for (int b = 0; b < 256; ++b)
    if (b != '\b' && b != '\r' && (b < '0' || b > '9')) noise += static_cast<char>(b);
  h.line.Type("41" + noise + "6555" + noise + "1234" + noise + "\r");
  EXPECT_EQ(RunStage(h.session, Stage::kEnterPhoneNumber), Stage::kScreenNumber);
  EXPECT_EQ(std::string(h.session.call().phoneDigits.begin(), h.session.call().phoneDigits.end()),
            "4165551234");
  EXPECT_EQ(h.line.caller().screen.RowTrimmed(2), kField + "416) 555-1234");
}

}  // namespace
}  // namespace vl
