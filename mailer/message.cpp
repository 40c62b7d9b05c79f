#include "mailer/message.h"

#include <cstdint>

#include "common/colour_codes.h"
#include "platform/console/cp437.h"

namespace vl::mail {

namespace {

// Longer plain values are encoded too, so that no header line passes the
// 78 characters mail asks for.
constexpr size_t kPlainMax = 60;
// 36 bytes make 48 base64 characters, 60 with the word's frame: room for
// the field's name on the first line.
constexpr size_t kWordBytes = 36;

bool PlainAscii(std::string_view text) {
  if (text.size() > kPlainMax) return false;
  for (char c : text)
    if (c < 0x20 || c > 0x7e) return false;
  // A plain value that looks like an encoded word would be decoded as one.
  return text.find("=?") == std::string_view::npos;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// Encoded words of at most kWordBytes each, never splitting a character,
// folded onto lines of their own.
std::string EncodedWords(std::string_view utf8) {
  std::string out;
  size_t at = 0;
  while (at < utf8.size()) {
    size_t end = std::min(at + kWordBytes, utf8.size());
    // Back off to the start of a character (not a continuation byte).
    while (end < utf8.size() && end > at + 1 && (static_cast<uint8_t>(utf8[end]) & 0xC0) == 0x80)
      --end;
    if (!out.empty()) out += "\n ";
    out += "=?UTF-8?B?" + Base64(utf8.substr(at, end - at)) + "?=";
    at = end;
  }
  return out;
}

// Settings hold no control code (their validators see to it); a header
// line must not break whatever reaches it.
std::string Blanked(std::string_view utf8) {
  std::string out(utf8);
  for (char& c : out)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

}  // namespace

std::string HeaderText(std::string_view cp437) {
  std::string bytes;
  for (char c : Blanked(cp437))
    if (c != ' ' || (!bytes.empty() && bytes.back() != ' ')) bytes += c;
  if (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
  return Cp437ToUtf8(bytes);
}

std::string MailBody(std::string_view cp437) {
  std::string text = WithoutHostColours(cp437);
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\n';
    } else if (c == '\n' || c == '\t') {
      out += c;
    } else {
      out += Utf8(Cp437ToUnicode(static_cast<uint8_t>(c)));
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

std::string UnstructuredField(std::string_view field, std::string_view utf8) {
  std::string line = std::string(field) + ": ";
  return line + (PlainAscii(utf8) ? std::string(utf8) : EncodedWords(utf8));
}

std::string FullName(std::string_view utf8) {
  // RFC 5322's atext, the blank, and the dot of initials.
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(" .!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
  };
  bool allPlain = utf8.find("=?") == std::string_view::npos;
  for (char c : utf8) allPlain = allPlain && plain(c);
  if (allPlain) return std::string(utf8);
  std::string words = EncodedWords(utf8);
  for (size_t at; (at = words.find("\n ")) != std::string::npos;) words.replace(at, 2, " ");
  return words;
}

std::string ComposeMail(const MailHeader& header, std::string_view bodyCp437) {
  std::string mail;
  mail += "To: " + Blanked(header.to) + "\n";
  mail += UnstructuredField("Subject", HeaderText(header.subject)) + "\n";
  mail +=
      "MIME-Version: 1.0\n"
      "Content-Type: text/plain; charset=UTF-8\n"
      "Content-Transfer-Encoding: 8bit\n"
      "Auto-Submitted: auto-generated\n"
      "\n";
  return mail + MailBody(bodyCp437);
}

}  // namespace vl::mail
