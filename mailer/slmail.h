// SLMAIL for Linux: the door's mail command line and TEMP.TXT in, one mail
// handed to sendmail out.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mailer/sendmail.h"

namespace vl::mail {

// What SLMAIL takes from the settings file, as plain values.
struct MailSettings {
  // "mail to NAME" by NameKey(NAME); the key "" is "mail to", for every name.
  std::map<std::string, std::string> to;
  std::string sendmail = "/usr/sbin/sendmail";
  std::string file = "/etc/vouchline.conf";  // named in the messages
};

// A recipient's name as the settings file's keys hold it: blanks at either
// end gone, runs of blanks one blank, a-z folded, UTF-8.
std::string NameKey(std::string_view cp437);

// The whole run after the settings are read: `args` without the program's
// name. Reads the file -x names and nothing else.
SendResult Slmail(const std::vector<std::string>& args, const MailSettings& settings,
                  const SendLimits& limits = {});

}  // namespace vl::mail
