#include "mailer/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl::mail {
namespace {

struct Good {
  const char* what;
  std::vector<std::string> args;
  MailRequest want;
};

TEST(SlmailCommandLine, TheDoorsLineAndTheWaysDosSplitIt) {
  const Good cases[] = {
      {"the door's own",
       {"S", "MAIL", "-t", "SYSOP", "-s", "CallBack", "Verification", "-f", "JOHN DOE", "-x",
        "TEMP.TXT", "-p", "/srv/bbs/"},
       {"SYSOP", "CallBack Verification", "JOHN DOE", "TEMP.TXT", "/srv/bbs/"}},
      {"a name in two words",
       {"S", "MAIL", "-t", "SYSOP", "-f", "JOHN", "DOE", "-x", "TEMP.TXT"},
       {"SYSOP", "", "JOHN DOE", "TEMP.TXT", ""}},
      {"a blank recipient",
       {"S", "MAIL", "-t", "", "-s", "CallBack", "Verification", "-x", "TEMP.TXT"},
       {"", "CallBack Verification", "", "TEMP.TXT", ""}},
      {"either case",
       {"s", "mail", "-T", "SYSOP", "-X", "TEMP.TXT", "-P", "C:\\BBS\\"},
       {"SYSOP", "", "", "TEMP.TXT", "C:\\BBS\\"}},
      {"a dash word that is no switch",
       {"S", "MAIL", "-t", "SYSOP", "-f", "-=DARK=-", "-x", "TEMP.TXT"},
       {"SYSOP", "", "-=DARK=-", "TEMP.TXT", ""}},
      {"a switch inside one argument is text",
       {"S", "MAIL", "-t", "SYSOP", "-f", "JOHN -t ROOT", "-x", "TEMP.TXT"},
       {"SYSOP", "", "JOHN -t ROOT", "TEMP.TXT", ""}},
      {"switches in any order",
       {"S", "MAIL", "-x", "TEMP.TXT", "-f", "Mary Smith", "-t", "CO SYSOP"},
       {"CO SYSOP", "", "Mary Smith", "TEMP.TXT", ""}},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.what);
    ParsedCommand p = ParseCommandLine(c.args);
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.request.to, c.want.to);
    EXPECT_EQ(p.request.subject, c.want.subject);
    EXPECT_EQ(p.request.from, c.want.from);
    EXPECT_EQ(p.request.file, c.want.file);
    EXPECT_EQ(p.request.hostDir, c.want.hostDir);
  }
}

TEST(SlmailCommandLine, WhatItRefusesAndSays) {
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{}, "the command line must start with S MAIL"},
      {{"-t", "SYSOP", "-x", "TEMP.TXT"}, "the command line must start with S MAIL"},
      {{"S", "POST", "-t", "SYSOP", "-x", "TEMP.TXT"}, "the command line must start with S MAIL"},
      {{"S", "MAIL", "SYSOP", "-t", "SYSOP", "-x", "TEMP.TXT"},
       "\"SYSOP\" comes before any switch"},
      {{"S", "MAIL", "-t", "SYSOP", "-t", "ROOT", "-x", "TEMP.TXT"}, "-t is given twice"},
      {{"S", "MAIL", "-s", "Hello", "-x", "TEMP.TXT"}, "no -t on the command line"},
      {{"S", "MAIL", "-t", "SYSOP", "-f", "JOHN"}, "no -x on the command line"},
      {{"S", "MAIL", "-t", "SYSOP", "-x"}, "-x names no file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    EXPECT_EQ(ParseCommandLine(c.args).error, c.said);
  }
}

}  // namespace
}  // namespace vl::mail
