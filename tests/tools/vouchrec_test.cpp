// The real vouchrec: a sample BBS built with it and read back with its show
// commands and with the door's own record code; set/show round trips down to
// the bytes; bad input refused without touching the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "common/door_config.h"
#include "door/host/host_config.h"
#include "door/host/user_file.h"
#include "tests/support/private_mounts.h"
#include "tests/support/tool_harness.h"

namespace vl {
namespace {

using tools_test::Result;
using tools_test::Scratch;
using tools_test::ShownValue;

// Ints let a test write values above 0x7F without casts, and appending them one at a time keeps
// zero bytes. A plain C string literal turned into a std::string would end at the first zero, so
// Bytes({0, 1}) gives two characters.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

// Turns file bytes into the door's own HostConfig, so that the test reads fields with the door's
// accessors rather than with the tool that wrote them.
HostConfig HostFrom(const std::string& bytes) {
  HostConfig h;
  // A size mismatch is recorded without stopping, because gtest's ASSERT macros cannot be used in
  // a function that returns a value.
  EXPECT_EQ(bytes.size(), HostConfig::kSize);
  // Both bounds are needed: a short string is not read past its end, and a long one does not
  // overrun h.bytes.
  for (size_t i = 0; i < HostConfig::kSize && i < bytes.size(); ++i)
    h.bytes[i] = static_cast<uint8_t>(bytes[i]);
  return h;
}

// Builds the host, user and settings files in turn, then reads them back twice: through the tool's
// show commands and through the door's readers. Agreement between the two rules out a mistake that
// the tool makes alike when writing and when showing.
TEST(Vouchrec, BuildsASampleBbsThatShowsAndReadsBack) {
  Scratch s;
  // A remote caller on COM2 at a locked 19200, with RTS/CTS.
  const std::pair<const char*, const char*> options[] = {
      {"--user-dir", "../bbs"},       {"--user-number", "3"},
      {"--remote-flag", "1"},         {"--rate-code", "5"},
      {"--locked-rate-code", "8"},    {"--com-port", "2"},
      {"--handshake-flag", "1"},      {"--ansi-flag", "2"},
      {"--minutes-left", "45"},       {"--upgrade-access-level", "30"},
      {"--upgrade-expiry-days", "0"},
  };
  // The argument list is built once because the same command runs twice: before the directory
  // exists, where it must fail, and after, where it must succeed.
  std::vector<std::string> newHost = {"new-host", "bbs/CONFIG.SL2"};
  // Appends option and value as two separate arguments, so {"--com-port", "2"} adds two entries to
  // the list.
  for (const auto& [option, value] : options) newHost.insert(newHost.end(), {option, value});
  Result r = s.Rec(newHost);
  // The directory does not exist yet: the tool makes no directories.
  EXPECT_NE(r.status, 0);
  // The message has to name the path as it was typed.
  EXPECT_NE(r.err.find("bbs/CONFIG.SL2"), std::string::npos) << r.err;
  std::filesystem::create_directories(s.Path("bbs"));
  std::filesystem::create_directories(s.Path("door"));
  r = s.Rec(newHost);
  ASSERT_EQ(r.status, 0) << r.err;

  // An empty user file comes first, since add-user appends to an existing one. The order of the
  // adds fixes the numbers used below: SYSOP is 1, JOHN DOE is 2 and Mary Smith is 3.
  ASSERT_EQ(s.Rec({"new-users", "bbs/USER.SL2"}).status, 0);
  ASSERT_EQ(s.Rec({"add-user", "bbs/USER.SL2", "SYSOP", "255", "255"}).status, 0);
  ASSERT_EQ(s.Rec({"add-user", "bbs/USER.SL2", "JOHN DOE", "5"}).status, 0);
  r = s.Rec({"add-user", "bbs/USER.SL2", "Mary Smith", "20", "10", "--time-limit", "60",
             "--expiry-year", "99", "--expiry-month", "12", "--expiry-day", "31",
             "--file-list-format", "2", "--mail-disposition", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "added user 3: Mary Smith\n");
  ASSERT_EQ(s.Rec({"new-cfg", "door/VOUCHLN.CFG", "--generate-sysop-mail", "On"}).status, 0);

  // The host record as the tool shows it.
  r = s.Rec({"show-host", "bbs"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Mixes values given as options with ones that were not, such as SessionTimeLimit 60 and
  // UpgradeTimeLimit 90, which pin the tool's defaults. UserDir was typed as ../bbs and gains its
  // closing slash, which lets UserFile be the directory followed by USER.SL2.
  const std::vector<std::pair<std::string, std::string>> host = {
      {"UserDir", "\"../bbs/\""},
      {"UserNumber", "3"},
      {"RemoteFlag", "1"},
      {"RateCode", "5"},
      {"AnsiFlag", "2"},
      {"SessionTimeLimit", "60"},
      {"ComPort", "2"},
      {"HandshakeFlag", "1"},
      {"LockedRateCode", "8"},
      {"MinutesLeft", "45"},
      {"UpgradeExpiryDays", "0"},
      {"UpgradeProfileBytes", "00 00 00 00"},
      {"UpgradeAccessLevel", "30"},
      {"UpgradeAccessLevel2", "10"},
      {"UpgradeUlDlRatio", "5"},
      {"UpgradeTimeLimit", "90"},
      {"UpgradeProfileExtra", "0"},
      {"PortSpeed", "19200"},  // the locked rate wins over RateCode 5
      {"Session", "remote"},
      {"UserFile", "\"../bbs/USER.SL2\""},
  };
  for (const auto& [field, value] : host) EXPECT_EQ(ShownValue(r.out, field), value) << field;
  // COM ports count from 1 and Linux serial devices from 0, hence COM2 and ttyS1.
  EXPECT_NE(r.out.find("COM2 = /dev/ttyS1"), std::string::npos) << r.out;

  // The same record through the door's code.
  std::string hostBytes = s.ReadFile("bbs/CONFIG.SL2");
  // Fatal on purpose: the field checks below mean nothing if the record is not whole.
  ASSERT_EQ(hostBytes.size(), 1250u);
  HostConfig h = HostFrom(hostBytes);
  EXPECT_EQ(h.UserDir(), "../bbs/");
  EXPECT_EQ(h.UserNumber(), 3);
  EXPECT_EQ(PortSpeed(h), 19200);
  EXPECT_EQ(h.UpgradeProfile().accessLevel, 30);

  // Every user is one the door accepts, and reads back as added.
  std::string users = s.Path("bbs/USER.SL2");
  // The door works out its highest user number from the file length alone, so the tool must have
  // sized the file for exactly three users.
  EXPECT_EQ(HighestUserNumber(static_cast<int64_t>(std::filesystem::file_size(users))), 3);
  const char* names[] = {"SYSOP", "JOHN DOE", "Mary Smith"};
  for (int n = 1; n <= 3; ++n) {
    UserRecord u;
    // Stops at the first record the door refuses, as u would hold nothing worth comparing.
    ASSERT_TRUE(ReadUserRecord(users, n, u)) << n;
    EXPECT_EQ(u.UserName(), names[n - 1]);
  }
  // Bytes 2 and 3 of the header hold the record size with the low byte first: 0 + 1 * 256 = 256.
  EXPECT_EQ(s.ReadFile("bbs/USER.SL2").substr(2, 2), Bytes({0, 1}));  // RecordSize 256

  r = s.Rec({"show-user", "bbs/USER.SL2", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::pair<std::string, std::string>> mary = {
      {"UserName", "\"Mary Smith\""},
      {"AccessLevel", "20"},
      {"AccessLevel2", "10"},
      {"UlDlRatio", "1"},
      {"TimeLimit", "60"},
      {"ExpiryYear", "99"},
      {"ExpiryMonth", "12"},
      {"ExpiryDay", "31"},
      {"Expiry", "12/31/99"},
      {"FileListFormat", "2"},
      {"MailDisposition", "1"},
      {"SubboardDisposition", "0"},
      {"Security", "20/10"},
      {"Ratio", "1:1"},
  };
  for (const auto& [field, value] : mary) EXPECT_EQ(ShownValue(r.out, field), value) << field;
  // JOHN DOE was added with an access level and nothing else, so the second level must read 0 and
  // the expiry none.
  r = s.Rec({"show-user", "bbs/USER.SL2", "2"});
  EXPECT_EQ(ShownValue(r.out, "AccessLevel"), "5");
  EXPECT_EQ(ShownValue(r.out, "AccessLevel2"), "0");
  EXPECT_EQ(ShownValue(r.out, "Expiry"), "none");

  r = s.Rec({"list-users", "bbs/USER.SL2"});
  EXPECT_NE(r.out.find("the door accepts users 1 to 3"), std::string::npos) << r.out;
  // The spaces are part of the expectation: they hold the column layout of the list.
  EXPECT_NE(r.out.find("   3  Mary Smith                 20/10"), std::string::npos) << r.out;

  // The door's settings: a new file's bytes, with the mail switched on.
  std::string cfg = s.ReadFile("door/VOUCHLN.CFG");
  // Must stop the test on a wrong size, because the copy below indexes 79 characters of cfg.
  ASSERT_EQ(cfg.size(), 79u);
  std::array<uint8_t, 79> cfgBytes{};
  for (size_t i = 0; i < 79; ++i) cfgBytes[i] = static_cast<uint8_t>(cfg[i]);
  // Starts from the defaults and changes one setting, so the whole-record comparison also catches
  // an option that disturbs another setting.
  DoorConfig expected = DoorConfig::Defaults();
  expected.generateSysopMail = 1;
  EXPECT_EQ(DoorConfig::Decode(cfgBytes), expected);
  r = s.Rec({"show-cfg", "door"});
  EXPECT_EQ(ShownValue(r.out, "GenerateSysopMail"), "1 (On)");
  EXPECT_EQ(ShownValue(r.out, "SendMailTo"), "\"SYSOP\"");
  EXPECT_EQ(ShownValue(r.out, "LocalAreaCode"), "\"416\"");
  EXPECT_EQ(ShownValue(r.out, "DialCommand"), "\"ATDT\"");
  EXPECT_EQ(ShownValue(r.out, "SecondsPerDial"), "40");
}

// Baseline files full of pattern bytes, so a write that touched anything but
// its field would show.
struct Baseline {
  // The expected contents of the three files. The tests write them out, run a command, and compare
  // the files with these strings again.
  std::string host, users, cfg;
  Baseline() {
    // 251 is prime, so the values run through 0 to 250 before repeating: 0, 7, 14 and so on, with
    // i = 36 giving 252 % 251 = 1. Neighbouring bytes differ, so a field written at a shifted
    // offset shows up.
    for (size_t i = 0; i < HostConfig::kSize; ++i) host += static_cast<char>(i * 7 % 251);
    // The 140-byte header is filled with 0x11, then bytes 2 and 3 are set, because the record size
    // must be real for the records to be found.
    users = std::string(140, '\x11');
    users[2] = 0;
    users[3] = 1;  // RecordSize 256
    // User 1's record cycles through 0x40 to 0x71, which leaves no zero in it. A field cleared or
    // padded by mistake therefore differs from what was there.
    for (size_t i = 0; i < 256; ++i) users += static_cast<char>(0x40 + i % 50);
    users += std::string(512, '\0');  // two free records: the door accepts user 1
    // The settings file holds the encoded defaults instead of a pattern.
    auto b = DoorConfig::Defaults().Encode();
    cfg.assign(b.begin(), b.end());
  }
  // These file names are the ones the test cases pass on the command line, so the two have to
  // change together.
  void WriteTo(const Scratch& s) const {
    s.Write("CONFIG.SL2", host);
    s.Write("USER.SL2", users);
    s.Write("VOUCHLN.CFG", cfg);
  }
};

// One field set from the command line. The offset counts from the start of the file, so user
// fields add the 140-byte header to their place in the record. The bytes cover the whole field,
// padding included, and are a std::string so that zeros survive.
struct RoundTrip {
  const char* kind;  // host, user, cfg
  const char* field;
  const char* value;
  const char* shown;
  size_t offset;  // in the file
  std::string bytes;
};

// Sets one field per case, then checks the text that show prints and the exact contents of the
// file.
TEST(Vouchrec, SetThenShowRoundTripsToTheBytes) {
  // Numbers are stored low byte first and negatives in two's complement: 70000 is 0x00011170, so
  // its bytes are 70 11 01 00, and -2 in two bytes is FE FF. Strings in host and user records
  // carry a length byte and zero padding: UserDir is 1 + 9 + 36 = 46 bytes. Strings in the
  // settings file have no length byte and are padded with spaces.
  const RoundTrip cases[] = {
      {"host", "UserDir", "/srv/bbs/", "\"/srv/bbs/\"", 155,
       "\x09/srv/bbs/" + std::string(36, '\0')},
      {"host", "UserNumber", "70000", "70000", 616, Bytes({0x70, 0x11, 0x01, 0x00})},
      {"host", "UserNumber", "-1", "-1", 616, Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {"host", "remote-flag", "0", "0", 689, Bytes({0})},
      {"host", "RateCode", "9", "9", 691, Bytes({9})},
      {"host", "AnsiFlag", "255", "255", 693, Bytes({0xFF})},
      {"host", "SessionTimeLimit", "-32768", "-32768", 695, Bytes({0x00, 0x80})},
      {"host", "ComPort", "4", "4", 709, Bytes({4})},
      {"host", "HandshakeFlag", "1", "1", 807, Bytes({1})},
      {"host", "LockedRateCode", "7", "7", 808, Bytes({7})},
      {"host", "MinutesLeft", "255", "255", 1167, Bytes({0xFF})},
      {"host", "UpgradeExpiryDays", "-1", "-1", 1232, Bytes({0xFF, 0xFF})},
      {"host", "UpgradeProfileBytes", "a1b2c3d4", "A1 B2 C3 D4", 1234,
       Bytes({0xA1, 0xB2, 0xC3, 0xD4})},
      {"host", "UpgradeAccessLevel", "300", "300", 1238, Bytes({0x2C, 0x01})},
      {"host", "UpgradeAccessLevel2", "7", "7", 1240, Bytes({7, 0})},
      {"host", "UpgradeUlDlRatio", "3", "3", 1242, Bytes({3})},
      {"host", "UpgradeTimeLimit", "60", "60", 1243, Bytes({60, 0})},
      {"host", "UpgradeProfileExtra", "-2", "-2", 1245, Bytes({0xFE, 0xFF})},
      // User 1 starts at offset 140 of the file.
      {"user", "UserName", "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m",
       "\"Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m\"", 140 + 17,
       "\x0CZo\x89 \x8Fngstr\x94m" + std::string(13, '\0')},  // CP437, zero padding
      {"user", "SubboardDisposition", "1", "1", 140 + 140, Bytes({1})},
      {"user", "MailDisposition", "1", "1", 140 + 141, Bytes({1})},
      {"user", "ProfileBytes", "01 02 03 04", "01 02 03 04", 140 + 202, Bytes({1, 2, 3, 4})},
      {"user", "AccessLevel", "-5", "-5", 140 + 206, Bytes({0xFB, 0xFF})},
      {"user", "AccessLevel2", "255", "255", 140 + 208, Bytes({0xFF, 0x00})},
      {"user", "UlDlRatio", "200", "200", 140 + 210, Bytes({200})},
      {"user", "TimeLimit", "999", "999", 140 + 211, Bytes({0xE7, 0x03})},
      {"user", "ProfileExtra", "1", "1", 140 + 213, Bytes({1, 0})},
      {"user", "ExpiryYear", "101", "101", 140 + 215, Bytes({101})},
      {"user", "ExpiryMonth", "12", "12", 140 + 216, Bytes({12})},
      {"user", "ExpiryDay", "31", "31", 140 + 217, Bytes({31})},
      {"user", "FileListFormat", "5", "5", 140 + 236, Bytes({5})},
      {"cfg", "SecondsPerDial", "60", "60", 20, Bytes({60, 0})},
      {"cfg", "DialAttempts", "-1", "-1", 22, Bytes({0xFF, 0xFF})},
      {"cfg", "FileListFormat", "Long", "2 (Long)", 24, Bytes({2})},
      {"cfg", "FileListFormat", "5", "5 (no such choice)", 24, Bytes({5})},
      {"cfg", "SubboardDisposition", "off", "1 (Off)", 25, Bytes({1})},
      {"cfg", "MailDisposition", "0", "0 (On)", 26, Bytes({0})},
      {"cfg", "DialCommand", "ATDT9,", "\"ATDT9,\"", 27, "ATDT9," + std::string(14, ' ')},
      {"cfg", "Reserved2", "0102030405060708", "01 02 03 04 05 06 07 08", 47,
       Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {"cfg", "LocalAreaCode", "9", "\"9\"", 55, "9  "},
      {"cfg", "GenerateSysopMail", "On", "1 (On)", 58, Bytes({1})},
      {"cfg", "SendMailTo", "Sysop Two", "\"Sysop Two\"", 59, "Sysop Two" + std::string(11, ' ')},
  };
  Baseline base;
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.field + " " + c.value);
    // A new directory for every case, so one case's change cannot hide or cause a difference in
    // the next.
    Scratch s;
    base.WriteTo(s);
    std::string kind = c.kind;
    std::string file = kind == "host" ? "CONFIG.SL2" : kind == "user" ? "USER.SL2" : "VOUCHLN.CFG";
    std::vector<std::string> set = {"set-" + kind, file};
    std::vector<std::string> show = {"show-" + kind, file};
    // The user commands take the user number between the file and the field, so it has to be added
    // before the pair below.
    if (kind == "user") {
      set.push_back("1");
      show.push_back("1");
    }
    set.insert(set.end(), {c.field, c.value});
    Result r = s.Rec(set);
    ASSERT_EQ(r.status, 0) << r.err;
    r = s.Rec(show);
    ASSERT_EQ(r.status, 0) << r.err;
    // The table names the field as the door's layout does, whatever the
    // spelling typed.
    std::string name = c.field == std::string("remote-flag") ? "RemoteFlag" : c.field;
    EXPECT_EQ(ShownValue(r.out, name), c.shown);

    // The expected file is the baseline with just this field's bytes replaced by the same number
    // of new ones. Comparing whole files proves that the length and the surrounding bytes stayed
    // as they were.
    std::string want = kind == "host" ? base.host : kind == "user" ? base.users : base.cfg;
    want.replace(c.offset, c.bytes.size(), c.bytes);
    EXPECT_EQ(s.ReadFile(file), want);
  }
}

// A command line that must fail, with its exit status and a fragment of the message on stderr.
struct BadInput {
  std::vector<std::string> args;
  int status;
  const char* says;
};

// In these cases status 2 goes with arguments the tool will not take, or a file it will not
// overwrite without --force. Status 1 goes with a missing file or a user number the door does not
// accept.
TEST(Vouchrec, RefusesBadInputAndLeavesTheFilesAlone) {
  // Several values sit just past a limit: 256 for a one-byte field, 46 characters where 45 fit, 26
  // where 25 fit. PortSpeed appears in show-host but cannot be set, as it is worked out from the
  // rate codes.
  const BadInput cases[] = {
      {{"set-user", "USER.SL2", "1", "AccessLevel", "40000"}, 2, "-32768..32767"},
      {{"set-host", "CONFIG.SL2", "ComPort", "256"}, 2, "0..255"},
      {{"set-host", "CONFIG.SL2", "ComPort", "-1"}, 2, "0..255"},
      {{"set-host", "CONFIG.SL2", "ComPort", "1x"}, 2, "not a whole number"},
      {{"set-host", "CONFIG.SL2", "ComPort", ""}, 2, "not a whole number"},
      {{"set-host", "CONFIG.SL2", "Speed", "1"}, 2, "no host field 'Speed'"},
      {{"set-host", "CONFIG.SL2", "PortSpeed", "2400"}, 2, "no host field"},
      {{"set-host", "CONFIG.SL2", "ComPort"}, 2, "FIELD VALUE pairs"},
      // The first pair is good, the second is not: nothing is written.
      {{"set-host", "CONFIG.SL2", "ComPort", "1", "RateCode", "x"}, 2, "RateCode"},
      {{"set-host", "CONFIG.SL2", "UserDir", std::string(46, 'd')}, 2, "at most 45"},
      {{"set-host", "CONFIG.SL2", "UpgradeProfileBytes", "12 34"}, 2, "4 bytes in hex"},
      {{"set-host", "CONFIG.SL2", "UpgradeProfileBytes", "12 34 56 7g"}, 2, "not hex"},
      {{"set-user", "USER.SL2", "1", "UserName", std::string(26, 'n')}, 2, "at most 25"},
      {{"set-user", "USER.SL2", "1", "UserName", "\xE2\x82\xAC"}, 2, "code page 437"},
      {{"set-user", "USER.SL2", "1", "UserName", "\xC1\x81"}, 2, "code page 437"},  // overlong 'A'
      {{"set-user", "USER.SL2", "2", "AccessLevel", "1"}, 1, "user 2 is out of range"},
      {{"set-user", "USER.SL2", "-1", "AccessLevel", "1"}, 1, "out of range"},
      {{"set-user", "USER.SL2", "one", "AccessLevel", "1"}, 2, "not a user number"},
      {{"set-user", "USER.SL2", "0", "AccessLevel", "1"}, 1, "door failure 62"},
      {{"set-cfg", "VOUCHLN.CFG", "FileListFormat", "Huge"}, 2, "Prompt,Short,Long"},
      {{"set-cfg", "VOUCHLN.CFG", "LocalAreaCode", "4165"}, 2, "at most 3"},
      {{"show-host", "NOSUCH.SL2"}, 1, "file not found (door failure 53)"},
      {{"show-user", "USER.SL2"}, 2, "usage: vouchrec show-user"},
      {{"new-host", "CONFIG.SL2"}, 2, "exists; give --force"},
      {{"new-users", "USER.SL2"}, 2, "exists; give --force"},
      {{"new-cfg", "VOUCHLN.CFG"}, 2, "exists; give --force"},
      {{"new-host", "NEW.SL2", "--com-port"}, 2, "--com-port needs a value"},
      // An option the command does not take is named as unknown, whatever follows it.
      {{"new-host", "NEW.SL2", "--bogus", "1"}, 2, "unknown option '--bogus' for new-host"},
      {{"new-host", "NEW.SL2", "--bogus"}, 2, "unknown option '--bogus'"},
      {{"new-cfg", "NEW.SL2", "--com-port", "1"}, 2, "unknown option '--com-port' for new-cfg"},
      {{"new-users", "NEW.SL2", "--access-level", "5"}, 2, "unknown option '--access-level'"},
      {{"show-host", "CONFIG.SL2", "--plain"}, 2, "unknown option '--plain' for show-host"},
      {{"set-host", "CONFIG.SL2", "--com-port", "1"}, 2, "unknown option '--com-port'"},
      {{"set-cfg", "VOUCHLN.CFG", "--force", "SecondsPerDial", "1"}, 2, "unknown option '--force'"},
      {{"add-user", "USER.SL2", std::string(26, 'n')}, 2, "at most 25"},
      {{"add-user", "USER.SL2", "Ann", "lots"}, 2, "AccessLevel"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{}, 2, "Usage: vouchrec"},
  };
  Baseline base;
  for (const BadInput& c : cases) {
    // The arguments joined with spaces name the failing case in the trace; they are not what is
    // run.
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Scratch s;
    base.WriteTo(s);
    Result r = s.Rec(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The three files are compared whichever one the command named, so a write to the wrong file
    // is caught too.
    EXPECT_EQ(s.ReadFile("CONFIG.SL2"), base.host);
    EXPECT_EQ(s.ReadFile("USER.SL2"), base.users);
    EXPECT_EQ(s.ReadFile("VOUCHLN.CFG"), base.cfg);
    // NEW.SL2 is the target in the cases with bad options. Finding it would mean that the file was
    // made before the options had been checked.
    EXPECT_FALSE(std::filesystem::exists(s.Path("NEW.SL2")));
  }
}

// Each file is one byte short of the smallest the door can use: 1249 of 1250, 78 of 79, and 396 of
// 140 + 1 + 256 = 397. This pins the exact limits, and the messages have to say what the door
// would make of the file.
TEST(Vouchrec, RecordsTooShortForTheDoorAreNamed) {
  Scratch s;
  s.Write("CONFIG.SL2", std::string(1249, '\0'));
  s.Write("VOUCHLN.CFG", std::string(78, ' '));
  s.Write("USER.SL2", std::string(396, '\0'));  // one record, but 141 + 256 bytes needed
  Result r = s.Rec({"show-host", "CONFIG.SL2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("1249 bytes; the door needs 1250"), std::string::npos) << r.err;
  r = s.Rec({"show-cfg", "VOUCHLN.CFG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("configuration was not run"), std::string::npos) << r.err;
  r = s.Rec({"show-user", "USER.SL2", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the door accepts no user number"), std::string::npos) << r.err;
}

// Adds four users one by one and reads the file through the door's code after each add, not just
// at the end.
TEST(Vouchrec, AddUserGrowsTheFileSoTheDoorReachesEveryUser) {
  // 300 shows that the tool follows the record size in the file instead of assuming 256.
  for (int recordSize : {256, 300}) {
    SCOPED_TRACE(recordSize);
    Scratch s;
    ASSERT_EQ(s.Rec({"new-users", "USER.SL2", "--record-size", std::to_string(recordSize)}).status,
              0);
    std::string path = s.Path("USER.SL2");
    for (int n = 1; n <= 4; ++n) {
      std::string name = "User " + std::to_string(n);
      // The access level is ten times the user number, so records that were swapped or written
      // over are told apart by level as well as by name.
      Result r = s.Rec({"add-user", "USER.SL2", name, std::to_string(n * 10)});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "added user " + std::to_string(n) + ": " + name + "\n");
      int64_t length = static_cast<int64_t>(std::filesystem::file_size(path));
      // HighestUserNumber is given no record size, only the length. The tool has to choose a
      // length that yields n here and still holds whole records after the header, which the next
      // check covers.
      EXPECT_EQ(HighestUserNumber(length), n);
      EXPECT_EQ((length - 140) % recordSize, 0) << "whole records only";
      // Goes back over the earlier users as well, so an add that overwrites one of them fails at
      // once.
      for (int k = 1; k <= n; ++k) {
        UserRecord u;
        ASSERT_TRUE(ReadUserRecord(path, k, u)) << k;
        EXPECT_EQ(u.UserName(), "User " + std::to_string(k));
        EXPECT_EQ(u.Profile().accessLevel, k * 10);
        // No time limit was given, so this pins the default that add-user fills in.
        EXPECT_EQ(u.Profile().timeLimit, 30);
      }
    }
  }
}

// A file whose size no record of the kind asked for can have is some other
// file: refused, nothing printed as its fields, nothing written.
TEST(Vouchrec, RefusesAFileOfAnotherRecordsSize) {
  Baseline base;
  // 140 + 6 * 256 = 1676 bytes, a valid length for a user file but not for the 1250-byte host
  // record or the 79-byte settings.
  const std::string users(140 + 6 * 256, '\0');  // a USER.SL2 of six free records
  // The file has the neutral name FILE, so the refusal must come from its size and not from its
  // name.
  const struct {
    std::string bytes;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {users, {"show-cfg", "FILE"}, "1676 bytes cannot be VOUCHLN.CFG"},
      {users, {"set-cfg", "FILE", "SecondsPerDial", "60"}, "1676 bytes cannot be VOUCHLN.CFG"},
      {users, {"show-host", "FILE"}, "1676 bytes cannot be CONFIG.SL2"},
      {users, {"set-host", "FILE", "ComPort", "1"}, "1676 bytes cannot be CONFIG.SL2"},
      {base.host, {"show-cfg", "FILE"}, "1250 bytes cannot be VOUCHLN.CFG"},
      {base.host + "x", {"compare-host", "FILE", "FILE"}, "1251 bytes cannot be CONFIG.SL2"},
      {base.cfg, {"show-user", "FILE", "1"}, "79 bytes cannot be USER.SL2"},
      {base.cfg, {"list-users", "FILE"}, "79 bytes cannot be USER.SL2"},
      {base.cfg, {"add-user", "FILE", "Ann"}, "79 bytes cannot be USER.SL2"},
      {"", {"list-users", "FILE"}, "0 bytes cannot be USER.SL2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " on " + std::to_string(c.bytes.size()) + " bytes");
    Scratch s;
    s.Write("FILE", c.bytes);
    Result r = s.Rec(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Empty output matters as much as the status: fields printed before the refusal would be taken
    // for real values.
    EXPECT_EQ(r.out, "");
    // For the set and add commands this shows that the size is checked before anything is written.
    EXPECT_EQ(s.ReadFile("FILE"), c.bytes);
  }
}

// Asking for help is a success: status 0, text on stdout and nothing on stderr. With --help after
// new-host or new-cfg, the command itself must not run.
TEST(Vouchrec, HelpAndVersionGoToStdoutAndTouchNothing) {
  const struct {
    std::vector<std::string> args;
    const char* starts;
  } cases[] = {
      {{"--help"}, "Usage: vouchrec COMMAND"},
      {{"help"}, "Usage: vouchrec COMMAND"},
      {{"new-host", "--help"}, "Usage: vouchrec COMMAND"},
      {{"new-cfg", "--help"}, "Usage: vouchrec COMMAND"},
      {{"--version"}, "vouchrec "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Scratch s;
    Result r = s.Rec(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with(c.starts)) << r.out;
    EXPECT_EQ(r.err, "");
    // The scratch directory starts with no files, so anything found in it was made by the command.
    EXPECT_TRUE(std::filesystem::is_empty(s.root)) << "a file was made";
  }
  Scratch s;
  Result r = s.Rec({"--version"});
  // One line: the name and a dotted version number.
  ASSERT_TRUE(r.out.ends_with("\n")) << r.out;
  // Drops the 9 characters of "vouchrec " and the final newline, 10 in all. An output of "vouchrec
  // 1.2\n" is 13 long, which leaves the 3 characters "1.2".
  std::string version = r.out.substr(9, r.out.size() - 10);
  EXPECT_FALSE(version.empty());
  // A second line would also fail here, since a newline is neither a digit nor a dot.
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << r.out;
  EXPECT_NE(version.find('.'), std::string::npos) << r.out;
}

// A change that did not reach the file is not reported as made: the failure
// comes first and alone.
TEST(Vouchrec, AFailedWriteIsReportedAndNoChangeIsPrinted) {
  // The test needs mounts of its own to make a file read-only. Where the system does not allow
  // them it is skipped, with the reason, instead of failing.
  if (std::string why = test::WhyNoPrivateMounts(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<std::string> cases[] = {
      {"set-host", "CONFIG.SL2", "ComPort", "1"},
      {"set-user", "USER.SL2", "1", "AccessLevel", "40"},
      {"set-cfg", "VOUCHLN.CFG", "SecondsPerDial", "60"},
  };
  Baseline base;
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    Scratch s;
    base.WriteTo(s);
    // Built as shell text because the read-only setup has to run in the same shell before the tool
    // starts. The cd gives the tool the scratch directory for its relative file names, and exec
    // hands the shell's process to the tool, so the status is the tool's own.
    std::string cmd = test::ReadOnly(s.Path(args[1])) + "cd " + test::Quote(s.root) + " && exec " +
                      test::Quote(test::Binary("vouchrec"));
    // Quoting keeps each argument whole when the shell splits the command.
    for (const std::string& a : args) cmd += " " + test::Quote(a);
    Result r = s.Sh(test::InPrivateMounts(cmd));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("permission denied (door failure 70)"), std::string::npos) << r.err;
    // The line that reports a change must wait until the write has succeeded.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(s.ReadFile("CONFIG.SL2"), base.host);
    EXPECT_EQ(s.ReadFile("USER.SL2"), base.users);
    EXPECT_EQ(s.ReadFile("VOUCHLN.CFG"), base.cfg);
  }
}

// Two bytes of user 1 are changed, one in a named field and one outside the named fields, to show
// that compare marks the first and counts the second.
TEST(Vouchrec, CompareMarksTheChangedFieldsAndCountsTheRest) {
  Scratch s;
  Baseline base;
  base.WriteTo(s);
  std::string after = base.users;
  // The baseline byte here is 0x40 + 206 % 50 = 70, so 50 is a real change. The field's high byte
  // is left alone.
  after[140 + 206] = 50;      // AccessLevel
  // The pattern stops at 0x71, so 0x7F is sure to differ from the 0x40 that stood here.
  after[140 + 100] = '\x7F';  // a byte the door carries unread
  s.Write("AFTER.SL2", after);
  Result r = s.Rec({"compare-user", "USER.SL2", "AFTER.SL2", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The offset shown counts from the start of the record, 206, and not from the start of the file,
  // 346.
  EXPECT_NE(r.out.find("*  206   AccessLevel"), std::string::npos) << r.out;
  // AccessLevel2 did not change: it is still listed, but without the star.
  EXPECT_NE(r.out.find("   208   AccessLevel2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(* changed; 1 other bytes changed)"), std::string::npos) << r.out;
}

TEST(Vouchrec, ShowMailDrawsTheHostColourCodes) {
  Scratch s;
  // The line ends are mixed on purpose, "\n" as well as "\r\n". The carriage returns must be gone
  // from the output while the empty line stays.
  s.Write("001.msg",
          "To:      SYSOP\n\r\n\\rdRobin \x82t\xE9\\no done\r\n\\lcPhone:\\no 555\\zz\r\n");
  Result r = s.Rec({"show-mail", "--plain", "001.msg"});
  ASSERT_EQ(r.status, 0) << r.err;
  // CP437 0x82 is e-acute, 0xE9 theta; the unknown code stays as written.
  EXPECT_EQ(r.out, "To:      SYSOP\n\nRobin \xC3\xA9t\xCE\x98 done\nPhone: 555\\zz\n");
  // Without --plain the codes become terminal sequences: \rd gives red, \lc bright cyan and \no a
  // plain reset. The two colours begin with 0, which clears what was set before them.
  r = s.Rec({"show-mail", "001.msg"});
  EXPECT_NE(r.out.find("\x1b[0;31mRobin \xC3\xA9t\xCE\x98\x1b[0m done"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\x1b[0;1;36mPhone:\x1b[0m 555"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vl

namespace vl {
namespace {

// Without --user-dir, the new host record must point at the directory that holds it, as an
// absolute path with a closing slash.
TEST(Vouchrec, NewHostPointsUserDirAtItsOwnDirectory) {
  Scratch s;
  std::filesystem::create_directories(s.Path("bbs"));
  // The expected paths are built from the resolved root, since a temporary directory may be
  // reached through a symbolic link.
  std::string dir = std::filesystem::canonical(s.root).string();
  // The three arguments lead to three different files: CONFIG.SL2 in the root, then CONFIG.SL2 and
  // HOST2.SL2 in bbs. They can share one scratch directory without new-host refusing to overwrite.
  const std::pair<std::string, std::string> cases[] = {
      {"CONFIG.SL2", dir + "/"},  // a bare name: the current directory
      {"bbs", dir + "/bbs/"},     // a directory: CONFIG.SL2 in it
      {"bbs/HOST2.SL2", dir + "/bbs/"},
  };
  for (const auto& [arg, userDir] : cases) {
    SCOPED_TRACE(arg);
    Result r = s.Rec({"new-host", arg});
    ASSERT_EQ(r.status, 0) << r.err;
    r = s.Rec({"show-host", arg});
    EXPECT_EQ(ShownValue(r.out, "UserDir"), "\"" + userDir + "\"");
    // No --remote-flag was given either, so a new host record describes a local session by
    // default.
    EXPECT_EQ(ShownValue(r.out, "Session"), "LOCAL");
  }
}

}  // namespace
}  // namespace vl
