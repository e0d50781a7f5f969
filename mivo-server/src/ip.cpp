#include "mivo_server/ip.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace mivo_server {

IpAddr IpAddr::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddr ip;
  ip.bytes_[0] = a;
  ip.bytes_[1] = b;
  ip.bytes_[2] = c;
  ip.bytes_[3] = d;
  return ip;
}

std::optional<IpAddr> IpAddr::parse(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  const std::string s(text);
  IpAddr ip;
  if (s.find(':') == std::string::npos) {
    in_addr a{};
    if (inet_pton(AF_INET, s.c_str(), &a) != 1) return std::nullopt;
    std::memcpy(ip.bytes_.data(), &a, 4);
    return ip;
  }
  in6_addr a{};
  if (inet_pton(AF_INET6, s.c_str(), &a) != 1) return std::nullopt;
  ip.v6_ = true;
  std::memcpy(ip.bytes_.data(), &a, 16);
  return ip;
}

bool IpAddr::is_unspecified() const {
  const auto n = v6_ ? 16 : 4;
  return std::all_of(bytes_.begin(), bytes_.begin() + n, [](std::uint8_t b) { return b == 0; });
}

bool IpAddr::is_loopback() const {
  if (!v6_) return bytes_[0] == 127;
  for (int i = 0; i < 15; ++i)
    if (bytes_[i] != 0) return false;
  return bytes_[15] == 1;
}

std::optional<IpAddr> IpAddr::mapped_v4() const {
  if (!v6_) return std::nullopt;
  for (int i = 0; i < 10; ++i)
    if (bytes_[i] != 0) return std::nullopt;
  if (bytes_[10] != 0xff || bytes_[11] != 0xff) return std::nullopt;
  return v4(bytes_[12], bytes_[13], bytes_[14], bytes_[15]);
}

std::string IpAddr::to_string() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6_ ? AF_INET6 : AF_INET, bytes_.data(), buf, sizeof buf);
  return buf;
}

}  // namespace mivo_server
