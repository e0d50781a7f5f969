// The one rule for which network addresses a fetch on behalf of outside content (a saved link, a
// page's image, a downloader's connections) may reach, shared by the application and the server:
// one table of refused ranges (loopback, private, shared, link-local, site-local, unique-local,
// multicast, benchmarking, documentation, reserved, Teredo, discard-only, local-use NAT64), and
// the IPv6 forms that reach an IPv4 host (IPv4-mapped, IPv4-translated, NAT64, 6to4) judged as that
// host. Host texts are read the way the system resolver reads them, so "127.1", "2130706433",
// "0177.0.0.1" and "0x7f.0.0.1" are the loopback address, not names. The rule is applied to the
// address that is connected to, after resolution; a host text's verdict only spares a lookup.
// Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mivo_base::address {

struct Address {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // network order; IPv4 uses the first four

  static Address v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  static Address v6_from(const std::array<std::uint8_t, 16>& bytes);
  friend bool operator==(const Address&, const Address&) = default;
};

struct RefusedRange {
  Address network;
  unsigned prefix_bits = 0;
  std::string_view what;  // e.g. "loopback"
};

// Every refused range, IPv4 first.
std::span<const RefusedRange> refused_ranges();

// The IPv4 host an IPv6 address reaches by embedding it (::ffff:a.b.c.d, ::ffff:0:a.b.c.d,
// 64:ff9b::a.b.c.d, 2002:aabb:ccdd::/48); none for other addresses.
std::optional<Address> embedded_v4(const Address& address);

// The refused range `address` (or the IPv4 host it embeds) falls in; none for a public address.
const RefusedRange* refused_range(const Address& address);
inline bool is_public(const Address& address) { return refused_range(address) == nullptr; }

// The address a host text is when it is an address literal, read as the resolver reads it: IPv4 in
// one to four parts, each decimal, octal (leading 0) or hexadecimal (0x), the last filling the
// remaining bytes; IPv6 with or without brackets, a zone dropped. Trailing dots and ASCII case do
// not matter. None for a name or for text that is neither.
std::optional<Address> parse_literal(std::string_view host);

enum class HostVerdict {
  refused,         // empty, a "localhost" name, a refused address, or a number that is no address
  public_address,  // a literal of a public address
  name,            // a name: its resolved addresses decide
};
HostVerdict judge_host(std::string_view host);

// The usual text of an address ("127.0.0.1", "::1").
std::string to_string(const Address& address);

}  // namespace mivo_base::address
