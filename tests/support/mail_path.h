// A real mail path for the mail tests: an SMTP server (aiosmtpd with
// smtp_sink.py) on 127.0.0.1 at a free port, and msmtp as sendmail handing
// mail to it, configured in a scratch directory alone. Nothing reaches the
// machine's own mail system or any other host.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

namespace vl::test {

struct ReceivedMail {
  std::string mailFrom;             // the envelope's sender
  std::vector<std::string> rcptTo;  // the envelope's recipients
  // Each header field as Python's mail parser decodes it, in order.
  std::vector<std::pair<std::string, std::string>> fields;
  std::string raw;      // the message as it came, CR LF ends
  std::string body;     // decoded, LF ends
  std::string defects;  // what the parser found wrong, one a line
  // The values of every field named `name` (case-blind).
  std::vector<std::string> Field(const std::string& name) const;
};

class MailPath {
 public:
  // What is not installed ("" when msmtp and aiosmtpd both are).
  static std::string Missing();
  // `refused`: recipients the server answers with 550.
  explicit MailPath(const std::vector<std::string>& refused = {});
  ~MailPath();
  MailPath(const MailPath&) = delete;

  // The sendmail that hands mail to this server: msmtp, through a script.
  const std::string& sendmail() const { return sendmail_; }
  // A sendmail that hands mail to whatever listens on 127.0.0.1:`port`.
  std::string SendmailTo(int port, const std::string& name) const;
  int port() const { return port_; }
  std::string Dir() const { return dir_.path(); }

  // Messages the server has filed so far.
  int Count() const;
  // Message `n`, counting from 1, once it is filed whole.
  ReceivedMail Mail(int n) const;
  // Waits (a hang guard) until `n` messages are filed.
  bool WaitForCount(int n) const;

 private:
  TempDir dir_;
  int port_ = 0;
  int pid_ = -1;
  std::string sendmail_;
};

}  // namespace vl::test
