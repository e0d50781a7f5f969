/*
 * Sorts a host text into a public address, a refused one or a plain name. judge_host normalizes
 * the text, refuses localhost and then tries it as an IPv6 or inet_aton-style IPv4 literal.
 * refused_range compares an address with a fixed table of prefixes, after replacing an IPv6
 * address that carries an IPv4 one by that IPv4 address. Text that looks numeric but does not
 * parse is refused and not treated as a name.
 */
#include "mivo_base/address_rule.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace mivo_base::address {
namespace {

// IPv4 uses the first four bytes; the other twelve stay zero.
constexpr Address v4c(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  Address out;
  out.bytes = {a, b, c, d};
  return out;
}

// An IPv6 network from its first four 16-bit groups (the rest zero).
constexpr Address v6c(std::uint16_t g0, std::uint16_t g1 = 0, std::uint16_t g2 = 0, std::uint16_t g3 = 0) {
  Address out;
  out.v6 = true;
  const std::uint16_t groups[4] = {g0, g1, g2, g3};
  for (int i = 0; i < 4; ++i) {
    // High byte first, as on the wire: 0x2001 is stored as 0x20, 0x01.
    out.bytes[static_cast<std::size_t>(i) * 2] = static_cast<std::uint8_t>(groups[i] >> 8);
    out.bytes[static_cast<std::size_t>(i) * 2 + 1] = static_cast<std::uint8_t>(groups[i] & 0xff);
  }
  return out;
}

// IPv6 ranges whose addresses reach an IPv4 host are judged as that host (embedded_v4), so they
// are not rows here.
constexpr RefusedRange kRefused[] = {
    {v4c(0, 0, 0, 0), 8, "this network"},
    {v4c(10, 0, 0, 0), 8, "private"},
    {v4c(100, 64, 0, 0), 10, "shared address space"},
    {v4c(127, 0, 0, 0), 8, "loopback"},
    {v4c(169, 254, 0, 0), 16, "link-local"},
    {v4c(172, 16, 0, 0), 12, "private"},
    {v4c(192, 0, 0, 0), 24, "protocol assignments"},
    {v4c(192, 0, 2, 0), 24, "documentation"},
    {v4c(192, 88, 99, 0), 24, "6to4 relay anycast"},
    {v4c(192, 168, 0, 0), 16, "private"},
    {v4c(198, 18, 0, 0), 15, "benchmarking"},
    {v4c(198, 51, 100, 0), 24, "documentation"},
    {v4c(203, 0, 113, 0), 24, "documentation"},
    {v4c(224, 0, 0, 0), 4, "multicast"},
    {v4c(240, 0, 0, 0), 4, "reserved"},
    {v6c(0), 96, "unspecified, loopback and IPv4-compatible"},
    {v6c(0x64, 0xff9b, 1), 48, "local-use NAT64"},
    {v6c(0x100), 64, "discard-only"},
    {v6c(0x2001), 32, "Teredo"},
    {v6c(0x2001, 2), 48, "benchmarking"},
    {v6c(0x2001, 0x10), 28, "ORCHID"},
    {v6c(0x2001, 0xdb8), 32, "documentation"},
    {v6c(0x3fff), 20, "documentation"},
    {v6c(0xfc00), 7, "unique-local"},
    {v6c(0xfe80), 10, "link-local"},
    {v6c(0xfec0), 10, "site-local"},
    {v6c(0xff00), 8, "multicast"},
};

bool in_range(const Address& address, const RefusedRange& range) {
  if (address.v6 != range.network.v6) return false;
  const unsigned whole = range.prefix_bits / 8;
  if (!std::equal(address.bytes.begin(), address.bytes.begin() + whole, range.network.bytes.begin()))
    return false;
  const unsigned rest = range.prefix_bits % 8;
  // Leaving here also keeps a 128-bit prefix from reading bytes[16], past the end.
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (address.bytes[whole] & mask) == (range.network.bytes[whole] & mask);
}

// ASCII only and independent of the locale; other bytes pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The host text lower-cased, without brackets or trailing dots.
std::string bare_host(std::string_view host) {
  std::string out(host);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  if (out.size() >= 2 && out.front() == '[' && out.back() == ']') return out.substr(1, out.size() - 2);
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

// One part of an IPv4 text as inet_aton reads it: 0x hexadecimal, leading-0 octal, else decimal.
std::optional<std::uint64_t> ipv4_part(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned base = 10;
  if (part.size() >= 2 && part[0] == '0' && part[1] == 'x') {
    base = 16;
    part.remove_prefix(2);
    if (part.empty()) return 0;  // "0x" alone is zero
  } else if (part.size() >= 2 && part[0] == '0') {
    // "010" is therefore 8, and "08" is refused by the digit check below. A lone "0" stays
    // decimal.
    base = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else
      return std::nullopt;
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
    // Checked after each digit, so value * base stays far below the 64-bit limit however long the
    // text is.
    if (value > 0xffffffffULL) return std::nullopt;
  }
  return value;
}

std::optional<Address> parse_ipv4(std::string_view text) {
  std::uint64_t parts[4] = {};
  std::size_t count = 0;
  while (true) {
    // Refuses a fifth part before it could be written past the array.
    if (count == 4) return std::nullopt;
    const auto dot = text.find('.');
    // Without a dot, substr takes the whole rest. An empty part, as in "1..2", is refused by
    // ipv4_part.
    const auto value = ipv4_part(text.substr(0, dot));
    if (!value) return std::nullopt;
    parts[count++] = *value;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (parts[i] > 0xff) return std::nullopt;
  const unsigned last_bytes = static_cast<unsigned>(5 - count);
  // A single part needs no check here, as ipv4_part already limits it to 32 bits.
  if (last_bytes < 4 && parts[count - 1] >= (1ULL << (8 * last_bytes))) return std::nullopt;
  std::uint32_t value = static_cast<std::uint32_t>(parts[count - 1]);
  // The leading parts go to the top bytes, shifted by 24, 16 and 8; the range checks above keep
  // them from overlapping the last part.
  for (std::size_t i = 0; i + 1 < count; ++i) value |= static_cast<std::uint32_t>(parts[i]) << (24 - 8 * i);
  return v4c(static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
             static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value));
}

// Whether the last label reads as a number, which makes the text an IPv4 address or nothing.
bool ends_in_number(std::string_view host) {
  const auto dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  if (std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  // "0x" alone counts as a number too, matching ipv4_part, which reads it as zero.
  return last.size() >= 2 && last[0] == '0' && last[1] == 'x' &&
         std::all_of(last.begin() + 2, last.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

Address Address::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return v4c(a, b, c, d);
}

Address Address::v6_from(const std::array<std::uint8_t, 16>& bytes) {
  Address out;
  out.v6 = true;
  out.bytes = bytes;
  return out;
}

// The table has static storage, so the span stays valid for the whole run.
std::span<const RefusedRange> refused_ranges() { return kRefused; }

// Returns the IPv4 address inside a mapped, translated, NAT64 or 6to4 address; an IPv4 address
// itself gives nothing.
std::optional<Address> embedded_v4(const Address& address) {
  if (!address.v6) return std::nullopt;
  const auto& b = address.bytes;
  const auto zero = [&](std::size_t from, std::size_t to) {
    return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from),
                       b.begin() + static_cast<std::ptrdiff_t>(to), [](std::uint8_t x) { return x == 0; });
  };
  const auto tail = [&] { return v4c(b[12], b[13], b[14], b[15]); };
  if (zero(0, 10) && b[10] == 0xff && b[11] == 0xff) return tail();                           // mapped
  if (zero(0, 8) && b[8] == 0xff && b[9] == 0xff && b[10] == 0 && b[11] == 0) return tail();  // translated
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && zero(4, 12)) return tail();  // NAT64
  // Here the IPv4 address follows the prefix instead of ending the address: 2002:7f00:1:: gives
  // 127.0.0.1.
  if (b[0] == 0x20 && b[1] == 0x02) return v4c(b[2], b[3], b[4], b[5]);                            // 6to4
  return std::nullopt;
}

const RefusedRange* refused_range(const Address& address) {
  if (const auto v4 = embedded_v4(address)) return refused_range(*v4);
  for (const RefusedRange& range : kRefused)
    if (in_range(address, range)) return &range;
  return nullptr;
}

std::optional<Address> parse_literal(std::string_view host) {
  if (host.empty() || host.size() > 255) return std::nullopt;
  std::string text = bare_host(host);
  // A colon cannot occur in an IPv4 literal, so it settles which parser applies.
  if (text.find(':') != std::string::npos) {
    // inet_pton takes no zone, so "fe80::1%eth0" is cut to "fe80::1".
    if (const auto zone = text.find('%'); zone != std::string::npos) text.resize(zone);
    in6_addr raw{};
    if (::inet_pton(AF_INET6, text.c_str(), &raw) != 1) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    // inet_pton writes network byte order, the order Address keeps.
    std::memcpy(bytes.data(), &raw, 16);
    return Address::v6_from(bytes);
  }
  return parse_ipv4(text);
}

HostVerdict judge_host(std::string_view host) {
  const std::string text = bare_host(host);
  if (text.empty()) return HostVerdict::refused;
  // ".localhost" has 10 characters, so the suffix test needs at least one more in front, as in
  // "a.localhost".
  if (text == "localhost" || (text.size() > 10 && text.ends_with(".localhost"))) return HostVerdict::refused;
  if (const auto literal = parse_literal(text))
    return is_public(*literal) ? HostVerdict::public_address : HostVerdict::refused;
  if (text.find(':') != std::string::npos || ends_in_number(text)) return HostVerdict::refused;
  return HostVerdict::name;
}

std::string to_string(const Address& address) {
  // INET6_ADDRSTRLEN covers the longest text of either family with its final zero.
  char buf[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), buf, sizeof buf);
  return buf;
}

}  // namespace mivo_base::address
