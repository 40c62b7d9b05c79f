// Notes to the sysop through the host's mail utility.
#pragma once

#include <string>
#include <vector>

#include "door/session/events.h"
#include "door/session/session.h"

namespace vl {

// TEMP.TXT's lines (each ended by CR LF when written).
std::string VerificationMailText(const Call& call);
std::string RefusedNumberMailText(Session& s);
// SLMAIL's argument list; joined by blanks it gives the mail command line.
std::vector<std::string> MailCommand(const Call& call);

void SendVerificationMail(Session& s);
void SendRefusedNumberMail(Session& s);
// Writes `text` to TEMP.TXT, runs SLMAIL on it, removes TEMP.TXT.
void PostMail(Session& s, const std::string& text, events::Mail kind = events::Mail::kVerification);

}  // namespace vl
