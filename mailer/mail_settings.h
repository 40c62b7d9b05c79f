// The settings file's mail keys as SLMAIL's plain values.
#pragma once

#include "mailer/slmail.h"
#include "platform/settings.h"

namespace vl::mail {

MailSettings MailSettingsOf(const Settings& settings);

}  // namespace vl::mail
