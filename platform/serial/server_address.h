// A COM port on a server: the name rfc2217://HOST:PORT, where HOST is an
// IPv4 address, an IPv6 address in brackets or a host name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

inline constexpr char kServerScheme[] = "rfc2217://";

struct ServerAddress {
  std::string host;  // without the brackets
  uint16_t port = 0;
  bool ipv6 = false;  // given in brackets: an address, never a name
};

// Whether `name` is meant as a server (it starts with rfc2217:, any case),
// well formed or not: such a name is never a device path.
bool IsServerUrl(std::string_view name);

// The host and port of `url`; none, with `why` said, for a malformed one.
std::optional<ServerAddress> ParseServerUrl(std::string_view url, std::string* why = nullptr);

}  // namespace vl
