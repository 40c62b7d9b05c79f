// SLMAIL: the door's mail utility on Linux. The door runs
//   SLMAIL S MAIL -t TO -s SUBJECT -f FROM -x TEMP.TXT -p HOSTDIR
// and this hands the text to sendmail as one mail (see slmail.h).
#include <linux/close_range.h>
#include <sysexits.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "common/info_option.h"
#include "mailer/command_line.h"
#include "mailer/mail_settings.h"
#include "mailer/slmail.h"
#include "platform/failure.h"
#include "platform/settings.h"

namespace {

// One line, whatever a value in it holds.
int Say(int code, std::string line) {
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  line = "SLMAIL: " + line + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (vl::AnswerInfoOption(args, "SLMAIL", vl::mail::kUsage)) return 0;
  // We keep what the door left open to us (its mail lock lasts as long as
  // we run); sendmail, which may leave a delivery running, gets none of it.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  try {
    vl::mail::MailSettings settings = vl::mail::MailSettingsOf(vl::Settings::Load());
    vl::mail::SendResult r = vl::mail::Slmail(args, settings);
    return r.exitCode == 0 ? 0 : Say(r.exitCode, r.error);
  } catch (const vl::SettingsError& e) {
    return Say(EX_CONFIG, vl::DescribeFailure(e) + "; " + e.fix());
  } catch (const vl::Failure& e) {
    return Say(EX_OSERR, vl::DescribeFailure(e));
  } catch (const std::bad_alloc&) {
    return Say(EX_OSERR, "out of memory");
  }
}
