// IpAddr: an IPv4 or IPv6 address as plain bytes, parsed from and written as
// its usual text form. A value type; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mivo_server {

class IpAddr {
 public:
  IpAddr() = default;  // 0.0.0.0
  static IpAddr v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  // A plain literal (no brackets, no zone); nothing when the text is none.
  static std::optional<IpAddr> parse(std::string_view text);

  bool is_v6() const { return v6_; }
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }  // v4 uses the first 4
  bool is_unspecified() const;
  // 127.0.0.0/8 or exactly ::1 (an IPv4-mapped address is not loopback).
  bool is_loopback() const;
  // The IPv4 address inside ::ffff:a.b.c.d.
  std::optional<IpAddr> mapped_v4() const;
  std::string to_string() const;
  friend bool operator==(const IpAddr&, const IpAddr&) = default;

 private:
  bool v6_ = false;
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace mivo_server
