// One mail handed to sendmail(8) as `sendmail -t -i`: the recipients come
// from the mail's own To line, a line of a lone dot is text. No shell, and
// a bounded wait.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vl::mail {

struct SendLimits {
  // Seconds sendmail may run; then its process group gets SIGTERM and,
  // `killGrace` later, SIGKILL. Well inside the door's own limit on SLMAIL.
  double run = 120;
  double killGrace = 5;
  // The clock the limit is kept on and a call between the wait's slices;
  // empty: the system's monotonic clock, nothing.
  std::function<double()> now;
  std::function<void()> tick;
};

struct SendResult {
  int exitCode = 0;   // SLMAIL's exit status: 0 sent, else see Sendmail
  std::string error;  // one line for stderr; empty when sent
};

// `fullName` goes as -F (the sender's name in the From line the mail
// system writes); empty: no -F. Exit codes: sendmail's own when it fails,
// EX_UNAVAILABLE when it is missing or killed by a signal, EX_TEMPFAIL when
// it ran past its time.
SendResult Sendmail(const std::string& path, const std::string& fullName, std::string_view mail,
                    const SendLimits& limits);

}  // namespace vl::mail
