#include "mailer/message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "platform/console/cp437.h"
#include "tests/support/stage_harness.h"

namespace vl::mail {
namespace {

std::string FromBase64(std::string_view text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    size_t v = digits.find(c);
    if (v == std::string::npos) ADD_FAILURE() << "not base64: " << text;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

bool WholeUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    Utf8Step step = DecodeUtf8(bytes);
    if (step.kind != Utf8Step::Kind::kCodePoint) return false;
    bytes.remove_prefix(step.length);
  }
  return true;
}

// The words of a field's value, decoded; every word must be whole UTF-8.
std::string DecodeWords(const std::string& value) {
  std::string out;
  std::istringstream in(value);
  for (std::string word; in >> word;) {
    const std::string head = "=?UTF-8?B?";
    EXPECT_EQ(word.rfind(head, 0), 0u) << word;
    EXPECT_EQ(word.substr(word.size() - 2), "?=") << word;
    std::string bytes = FromBase64(word.substr(head.size(), word.size() - head.size() - 2));
    EXPECT_TRUE(WholeUtf8(bytes)) << "a word cut a character: " << word;
    out += bytes;
  }
  return out;
}

void ExpectShortLines(const std::string& field) {
  std::istringstream in(field);
  for (std::string line; std::getline(in, line);) EXPECT_LE(line.size(), 78u) << line;
}

TEST(SlmailBody, TheMailTextAsTheSysopReadsIt) {
  const struct {
    const char* what;
    std::string cp437;
    std::string utf8;
  } cases[] = {
      {"CR LF lines", "one\r\n\r\ntwo\r\n", "one\n\ntwo\n"},
      {"the door's codes go", "\\rdJOHN\\no has \\lcPhone:\\no \\grx\\lgy\\whz\r\n",
       "JOHN has Phone: xyz\n"},
      {"other backslashes stay", "C:\\BBS\\zz \\R \\\r\n", "C:\\BBS\\zz \\R \\\n"},
      {"a code cut off at the end stays", "end \\r", "end \\r\n"},
      {"CP437 letters", "Andr\x82 M\x81ller \x9c\r\n", "Andr\xc3\xa9 M\xc3\xbcller \xc2\xa3\n"},
      {"a lone CR ends a line", "a\rb\r\n", "a\nb\n"},
      {"a lone LF ends a line", "a\nb\n", "a\nb\n"},
      {"the last line gets its end", "no end", "no end\n"},
      {"a tab stays, other controls as the PC drew them", "\ta\x01\x1b\r\n",
       "\ta\xe2\x98\xba\xe2\x86\x90\n"},
      {"a lone dot is text", ".\r\n", ".\n"},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MailBody(c.cp437), c.utf8);
  }
}

// Every code the door writes is one SLMAIL takes out.
TEST(SlmailBody, NoCodeOfTheDoorsMailsIsLeft) {
  for (const std::string& text :
       {test::kJohnDoeVerifiedMail,
        test::RefusedNumberMail("JOHN DOE", "555-1234", "13:05:09", "12-15-1994")}) {
    std::string body = MailBody(text);
    EXPECT_EQ(body.find('\\'), std::string::npos) << body;
    EXPECT_EQ(body.find('\r'), std::string::npos) << body;
  }
}

TEST(SlmailHeader, ValuesFromTheCommandLineStayOnTheirLine) {
  const struct {
    const char* what;
    std::string cp437;
    std::string text;
  } cases[] = {
      {"a plain name", "JOHN DOE", "JOHN DOE"},
      {"CR LF and a header after it", "JOHN\r\nBcc: x@example.org", "JOHN Bcc: x@example.org"},
      {"a lone LF", "JOHN\nTo: x@example.org", "JOHN To: x@example.org"},
      {"tab, ESC, DEL", "A\tB\x1b[0m\x7f", "A B [0m"},
      {"blanks at the ends and runs of them", "  JOHN   DOE \r\n", "JOHN DOE"},
      {"CP437 letters", "Zo\x89 \x8e", "Zo\xc3\xab \xc3\x84"},
      {"only controls", "\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HeaderText(c.cp437), c.text);
  }
}

TEST(SlmailHeader, PlainOrEncodedWords) {
  EXPECT_EQ(UnstructuredField("Subject", "CallBack Verification"),
            "Subject: CallBack Verification");

  const struct {
    const char* what;
    std::string text;
  } encoded[] = {
      {"letters beyond ASCII", "Zo\xc3\xab"},
      {"what looks like an encoded word", "=?UTF-8?B?QmNjOg==?="},
      {"long ASCII", std::string(150, 'A') + " " + std::string(40, 'B')},
      {"long and beyond ASCII, no character cut",
       [] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "\xc3\xa9\xe2\x82\xac";
         return s;
       }()},
  };
  for (const auto& c : encoded) {
    SCOPED_TRACE(c.what);
    std::string field = UnstructuredField("Subject", c.text);
    ASSERT_EQ(field.rfind("Subject: ", 0), 0u);
    ExpectShortLines(field);
    EXPECT_EQ(DecodeWords(field.substr(9)), c.text);
  }
}

// Mail systems put -F into the From line unquoted: anything that could act
// as an address, a list, a group or a comment there goes encoded.
TEST(SlmailHeader, TheFullNameIsWordsOrEncoded) {
  const struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"JOHN DOE", true},
      {"J.R. O'Brien-Smith", true},
      {"Bob <victim@example.net>", false},
      {"Bob, victim@example.net", false},
      {"Bob: victim@example.net;", false},
      {"Bob (the sysop)", false},
      {"\"Bob\"", false},
      {"back\\slash", false},
      {"Zo\xc3\xab", false},
      {"=?UTF-8?B?QmNjOg==?=", false},
      {std::string(100, 'X'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string full = FullName(c.name);
    EXPECT_EQ(full.find('\n'), std::string::npos) << full;
    if (c.plain) {
      EXPECT_EQ(full, c.name);
    } else {
      EXPECT_EQ(full.find_first_of("<>,:;()\"\\@"), std::string::npos) << full;
      EXPECT_EQ(DecodeWords(full), c.name);
    }
  }
}

TEST(SlmailHeader, TheWholeMail) {
  MailHeader h{"sysop@example.org", "CallBack Verification"};
  // No From line: the mail system writes it.
  EXPECT_EQ(ComposeMail(h, "\r\n\\rdJOHN DOE\\no has entered an INVALID NUMBER!\r\n"),
            "To: sysop@example.org\n"
            "Subject: CallBack Verification\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=UTF-8\n"
            "Content-Transfer-Encoding: 8bit\n"
            "Auto-Submitted: auto-generated\n"
            "\n"
            "\n"
            "JOHN DOE has entered an INVALID NUMBER!\n");
}

}  // namespace
}  // namespace vl::mail
