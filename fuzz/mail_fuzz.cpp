// SLMAIL's reading of outside bytes: the command line (NUL-separated words)
// and the mail text. Whatever they hold, the mail's header keeps exactly its
// own fields, each value on its line or on continuation lines, and the full
// name for -F holds no line end and nothing that means something in a From
// line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mailer/command_line.h"
#include "mailer/message.h"

namespace {

void CheckHeader(const std::string& mail) {
  const std::string_view fields[] = {"To: ",
                                     "Subject: ",
                                     "MIME-Version: ",
                                     "Content-Type: ",
                                     "Content-Transfer-Encoding: ",
                                     "Auto-Submitted: "};
  size_t end = mail.find("\n\n");
  if (end == std::string::npos) __builtin_trap();
  std::string_view header(mail.data(), end + 1);
  size_t next = 0;
  for (size_t at = 0; at < header.size();) {
    size_t eol = header.find('\n', at);
    std::string_view line = header.substr(at, eol - at);
    at = eol + 1;
    if (line.size() > 998) __builtin_trap();
    if (!line.empty() && line[0] == ' ' && next > 0) continue;
    if (next >= std::size(fields) || line.substr(0, fields[next].size()) != fields[next])
      __builtin_trap();
    ++next;
  }
  if (next != std::size(fields)) __builtin_trap();
  for (char c : mail)
    if (c == '\r' || c == '\0') __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args = {"S", "MAIL"};
  size_t split = bytes.find('\x01');
  std::string_view words = bytes.substr(0, split);
  std::string_view text = split == std::string_view::npos ? bytes : bytes.substr(split + 1);
  for (size_t at = 0; at <= words.size();) {
    size_t nul = words.find('\0', at);
    if (nul == std::string_view::npos) nul = words.size();
    args.emplace_back(words.substr(at, nul - at));
    at = nul + 1;
  }
  vl::mail::ParsedCommand p = vl::mail::ParseCommandLine(args);
  vl::mail::MailRequest r = p.request;
  std::string full = vl::mail::FullName(vl::mail::HeaderText(r.from));
  if (full.find_first_of("\n\r<>,:;()\"\\@[]") != std::string::npos &&
      full.rfind("=?UTF-8?B?", 0) != 0)
    __builtin_trap();
  if (full.find_first_of("\n\r") != std::string::npos) __builtin_trap();
  // The recipient's address comes from the settings, a line the sysop wrote
  // without control codes; here the command line's words, cut to an
  // address's length, stand in for it.
  std::string to = vl::mail::HeaderText(r.to).substr(0, 254);
  CheckHeader(vl::mail::ComposeMail({to, r.subject}, text));
  return 0;
}
