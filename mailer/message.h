// The mail as sendmail -t reads it: header lines, an empty line, the body,
// every line ending in LF (sendmail's local form).
#pragma once

#include <string>
#include <string_view>

namespace vl::mail {

struct MailHeader {
  std::string to;       // the address from the settings, as written there
  std::string subject;  // CP437, from the command line
};

// A value from the command line as header text: a control code (a CR or LF
// above all, which would start a header of its own) becomes a blank, a run
// of blanks one, blanks at either end go, the rest becomes UTF-8.
std::string HeaderText(std::string_view cp437);

// The text of TEMP.TXT as a mail body: CR LF (or a lone CR) becomes LF, the
// host's colour codes go, CP437 becomes UTF-8 (the other control codes as
// the PC drew them); the last line ends in LF.
std::string MailBody(std::string_view cp437);

// The whole mail: To, Subject, the MIME lines for UTF-8 text,
// Auto-Submitted, then the body. No From line: the mail system writes it
// with its own address for the sender and FullName for the name.
std::string ComposeMail(const MailHeader& header, std::string_view bodyCp437);

// Header values that are not short plain ASCII go as RFC 2047 words, so
// no byte of them can end the line; `field` is the name before the colon.
std::string UnstructuredField(std::string_view field, std::string_view utf8);
// The caller's name for sendmail's -F, which mail systems write into the
// From line as it stands (msmtp without quotes): plain when it is words of
// letters, digits and the like, else encoded words on one line, so that no
// character of it can act as an address, a list or a group there.
std::string FullName(std::string_view utf8);

}  // namespace vl::mail
