// Notes to the sysop through the host's mail utility.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "door/session/events.h"
#include "door/session/session.h"

namespace vl {

// TEMP.TXT's lines (each ended by CR LF when written).
std::string VerificationMailText(const Call& call);
std::string RefusedNumberMailText(Session& s);
// A callback limit's refusal, each limit reached on a line of its own.
std::string LimitMailText(Session& s, std::span<const LimitReached> reached);
// SLMAIL's argument list; joined by blanks it gives the mail command line.
std::vector<std::string> MailCommand(const Call& call);

void SendVerificationMail(Session& s);
void SendRefusedNumberMail(Session& s);
void SendLimitMail(Session& s, std::span<const LimitReached> reached);
// Writes `text` to TEMP.TXT, runs SLMAIL on it, removes TEMP.TXT.
void PostMail(Session& s, const std::string& text, events::Mail kind = events::Mail::kVerification);

}  // namespace vl
