#include "mailer/slmail.h"

#include <sysexits.h>

#include <cstdint>
#include <span>

#include "mailer/command_line.h"
#include "mailer/message.h"
#include "platform/failure.h"
#include "platform/files.h"

namespace vl::mail {

namespace {

// The mail text whole; only a regular file, opened without waiting, so a
// FIFO in its place cannot hold SLMAIL.
std::string ReadMailText(const std::string& path) {
  File f(path, OpenMode::kRead);
  std::string text(static_cast<size_t>(f.Size()), '\0');
  f.ReadAt(0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size()));
  f.Close();
  return text;
}

}  // namespace

std::string NameKey(std::string_view cp437) {
  std::string key = HeaderText(cp437);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

SendResult Slmail(const std::vector<std::string>& args, const MailSettings& settings,
                  const SendLimits& limits) {
  ParsedCommand command = ParseCommandLine(args);
  if (!command.error.empty())
    return {EX_USAGE, command.error + " (SLMAIL S MAIL -t TO -s SUBJECT -f FROM -x FILE)"};
  const MailRequest& request = command.request;

  std::string text;
  try {
    text = ReadMailText(request.file);
  } catch (const Failure& e) {
    return {EX_NOINPUT, "cannot read the mail text: " + DescribeFailure(e)};
  }

  const std::string name = NameKey(request.to);
  auto address = settings.to.find(name);
  if (address == settings.to.end()) address = settings.to.find("");
  if (address == settings.to.end()) {
    const std::string shown = HeaderText(request.to);
    // A blank SendMailTo gives an empty -t; only the line for every name serves it.
    if (shown.empty())
      return {EX_CONFIG,
              "no address for the empty recipient: set \"mail to = ADDRESS\" in " + settings.file};
    return {EX_CONFIG, "no address for \"" + shown + "\": set \"mail to " + shown +
                           " = ADDRESS\" (or \"mail to = ADDRESS\" for every name) in " +
                           settings.file};
  }

  // The mail system writes the From line, with its own address for the
  // sender: the caller has none.
  MailHeader header{address->second, request.subject};
  return Sendmail(settings.sendmail, FullName(HeaderText(request.from)), ComposeMail(header, text),
                  limits);
}

}  // namespace vl::mail
