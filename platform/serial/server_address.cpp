#include "platform/serial/server_address.h"

#include <strings.h>

namespace vl {

namespace {

constexpr size_t kMaxHost = 253;

bool HostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Hex digits and colons, a dotted IPv4 tail, and a zone after %.
bool Ipv6Char(char c) {
  return HostNameChar(c) || c == ':' || c == '%';
}

std::optional<ServerAddress> Bad(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return std::nullopt;
}

}  // namespace

bool IsServerUrl(std::string_view name) {
  constexpr std::string_view kScheme = "rfc2217:";
  return name.size() >= kScheme.size() &&
         strncasecmp(name.data(), kScheme.data(), kScheme.size()) == 0;
}

std::optional<ServerAddress> ParseServerUrl(std::string_view url, std::string* why) {
  constexpr std::string_view kScheme = kServerScheme;
  if (url.size() < kScheme.size() || strncasecmp(url.data(), kScheme.data(), kScheme.size()) != 0)
    return Bad(why, "not of the form rfc2217://HOST:PORT");
  std::string_view rest = url.substr(kScheme.size());
  ServerAddress a;
  size_t colon;
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) return Bad(why, "an IPv6 address without its ]");
    std::string_view inside = rest.substr(1, close - 1);
    if (inside.empty() || inside.find(':') == std::string_view::npos)
      return Bad(why, "no IPv6 address between [ and ]");
    for (char c : inside)
      if (!Ipv6Char(c)) return Bad(why, "a character an IPv6 address cannot hold");
    a.host = inside;
    a.ipv6 = true;
    colon = close + 1;
    if (colon >= rest.size() || rest[colon] != ':') return Bad(why, "no :PORT after the address");
  } else {
    colon = rest.find(':');
    if (colon == std::string_view::npos) return Bad(why, "no :PORT after the host");
    std::string_view host = rest.substr(0, colon);
    if (host.empty()) return Bad(why, "no host");
    if (host.size() > kMaxHost) return Bad(why, "a host name of more than 253 characters");
    for (char c : host)
      if (!HostNameChar(c))
        return Bad(why, c == '/' || c == '@' ? "only rfc2217://HOST:PORT, nothing more"
                                             : "a character a host name cannot hold");
    if (host[0] == '-' || host[0] == '.') return Bad(why, "a host name that starts with - or .");
    a.host = host;
  }
  std::string_view digits = rest.substr(colon + 1);
  if (digits.empty()) return Bad(why, "no port number after the :");
  uint32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return Bad(why, c == '/' ? "nothing may follow the port number" : "a port that is no number");
    port = port * 10 + static_cast<uint32_t>(c - '0');
    if (port > 65535) return Bad(why, "a port above 65535");
  }
  if (port == 0) return Bad(why, "port 0");
  a.port = static_cast<uint16_t>(port);
  return a;
}

}  // namespace vl
