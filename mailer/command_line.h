// SLMAIL's command line as the door gives it:
//   SLMAIL S MAIL -t TO -s SUBJECT -f FROM -x FILE -p HOSTDIR
#pragma once

#include <string>
#include <vector>

namespace vl::mail {

// Values are the door's bytes, CP437.
struct MailRequest {
  std::string to;       // the host's name of the recipient ("SYSOP")
  std::string subject;  // "CallBack Verification"
  std::string from;     // the caller's name
  std::string file;     // the mail text, "TEMP.TXT"
  std::string hostDir;  // the host's directory, which the host's own utility needs
};

struct ParsedCommand {
  MailRequest request;
  std::string error;  // empty when the command line is good
};

// `args` without the program's name. A switch is an argument that is one
// of -t -s -f -x -p (either case) and nothing else; its value is every
// argument up to the next switch, joined by blanks, as a DOS command line
// split it into words. -t and -x must be there.
ParsedCommand ParseCommandLine(const std::vector<std::string>& args);

inline constexpr char kUsage[] =
    "Usage: SLMAIL S MAIL -t TO -s SUBJECT -f FROM -x FILE [-p HOSTDIR]\n"
    "\n"
    "Hands the text of FILE (the door's TEMP.TXT) to sendmail -t -i as one\n"
    "mail to the address /etc/vouchline.conf gives for TO (\"mail to TO =\n"
    "ADDRESS\", else \"mail to = ADDRESS\"), with SUBJECT and FROM (the\n"
    "caller's name) in its header. HOSTDIR is taken and left unused.\n"
    "\n"
    "  --help, --version   this text, or the version\n";

}  // namespace vl::mail
