#include "mailer/mail_settings.h"

namespace vl::mail {

MailSettings MailSettingsOf(const Settings& settings) {
  constexpr std::string_view kMailTo = "mail to";
  MailSettings m;
  for (const Setting& s : settings.InEffect()) {
    if (s.key == kMailTo)
      m.to[""] = s.value;
    else if (s.key.rfind(std::string(kMailTo) + " ", 0) == 0)
      m.to[s.key.substr(kMailTo.size() + 1)] = s.value;
  }
  m.sendmail = settings.Value("sendmail", m.sendmail);
  if (!settings.file().empty()) m.file = settings.file();
  return m;
}

}  // namespace vl::mail
