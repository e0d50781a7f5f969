#include "mivo_base/address_rule.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mivo_base::address {
namespace {

// Host texts as a link or a resolver answer gives them, with the address each names (empty for a
// name or for nothing) and the verdict. One table over every form and every refused range.
TEST(AddressRule, HostFormsAndRangesTable) {
  const struct {
    const char* host;
    const char* address;  // the literal read, "" when none
    HostVerdict verdict;
  } cases[] = {
      // IPv4 forms the resolver reads as one address
      {"127.0.0.1", "127.0.0.1", HostVerdict::refused},
      {"127.1", "127.0.0.1", HostVerdict::refused},
      {"127.0.1", "127.0.0.1", HostVerdict::refused},
      {"2130706433", "127.0.0.1", HostVerdict::refused},
      {"0177.0.0.1", "127.0.0.1", HostVerdict::refused},
      {"0x7f.0.0.1", "127.0.0.1", HostVerdict::refused},
      {"0X7F.1", "127.0.0.1", HostVerdict::refused},
      {"0x7f000001", "127.0.0.1", HostVerdict::refused},
      {"017700000001", "127.0.0.1", HostVerdict::refused},
      {"127.0.0.1.", "127.0.0.1", HostVerdict::refused},
      {"0", "0.0.0.0", HostVerdict::refused},
      {"3232235777", "192.168.1.1", HostVerdict::refused},
      {"1.2.3", "1.2.0.3", HostVerdict::public_address},
      {"93.184.215.14", "93.184.215.14", HostVerdict::public_address},
      {"1572394766", "93.184.215.14", HostVerdict::public_address},
      // numbers that are no address are not names either
      {"1.2.3.256", "", HostVerdict::refused},
      {"256.1.1.1", "", HostVerdict::refused},
      {"4294967296", "", HostVerdict::refused},
      {"08.1.1.1", "", HostVerdict::refused},
      {"1.2.3.4.5", "", HostVerdict::refused},
      {"example.0x10", "", HostVerdict::refused},
      // IPv4 ranges
      {"10.1.2.3", "10.1.2.3", HostVerdict::refused},
      {"100.64.0.1", "100.64.0.1", HostVerdict::refused},
      {"100.127.255.255", "100.127.255.255", HostVerdict::refused},
      {"100.128.0.1", "100.128.0.1", HostVerdict::public_address},
      {"169.254.169.254", "169.254.169.254", HostVerdict::refused},
      {"172.16.5.4", "172.16.5.4", HostVerdict::refused},
      {"172.31.255.255", "172.31.255.255", HostVerdict::refused},
      {"172.32.0.1", "172.32.0.1", HostVerdict::public_address},
      {"192.0.0.8", "192.0.0.8", HostVerdict::refused},
      {"192.0.2.1", "192.0.2.1", HostVerdict::refused},
      {"192.88.99.1", "192.88.99.1", HostVerdict::refused},
      {"192.168.0.1", "192.168.0.1", HostVerdict::refused},
      {"198.18.0.1", "198.18.0.1", HostVerdict::refused},
      {"198.19.255.255", "198.19.255.255", HostVerdict::refused},
      {"198.20.0.1", "198.20.0.1", HostVerdict::public_address},
      {"198.51.100.7", "198.51.100.7", HostVerdict::refused},
      {"203.0.113.9", "203.0.113.9", HostVerdict::refused},
      {"224.0.0.1", "224.0.0.1", HostVerdict::refused},
      {"239.255.255.250", "239.255.255.250", HostVerdict::refused},
      {"240.0.0.1", "240.0.0.1", HostVerdict::refused},
      {"255.255.255.255", "255.255.255.255", HostVerdict::refused},
      {"223.255.255.255", "223.255.255.255", HostVerdict::public_address},
      // IPv6 forms and ranges
      {"::1", "::1", HostVerdict::refused},
      {"[::1]", "::1", HostVerdict::refused},
      {"::", "::", HostVerdict::refused},
      {"::127.0.0.1", "::127.0.0.1", HostVerdict::refused},
      {"::93.184.215.14", "::93.184.215.14", HostVerdict::refused},
      {"::ffff:127.0.0.1", "::ffff:127.0.0.1", HostVerdict::refused},
      {"[::ffff:7f00:1]", "::ffff:127.0.0.1", HostVerdict::refused},
      {"::ffff:93.184.215.14", "::ffff:93.184.215.14", HostVerdict::public_address},
      {"::ffff:0:10.0.0.1", "::ffff:0:a00:1", HostVerdict::refused},
      {"64:ff9b::127.0.0.1", "64:ff9b::7f00:1", HostVerdict::refused},
      {"64:ff9b::a9fe:a9fe", "64:ff9b::a9fe:a9fe", HostVerdict::refused},
      {"64:ff9b::93.184.215.14", "64:ff9b::5db8:d70e", HostVerdict::public_address},
      {"64:ff9b:1::5db8:d70e", "64:ff9b:1::5db8:d70e", HostVerdict::refused},
      {"100::1", "100::1", HostVerdict::refused},
      {"2001::1", "2001::1", HostVerdict::refused},
      {"2001:0:4136:e378:8000:63bf:3fff:fdd2", "2001:0:4136:e378:8000:63bf:3fff:fdd2", HostVerdict::refused},
      {"2001:2::1", "2001:2::1", HostVerdict::refused},
      {"2001:db8::1", "2001:db8::1", HostVerdict::refused},
      {"3fff::1", "3fff::1", HostVerdict::refused},
      {"2002:7f00:1::1", "2002:7f00:1::1", HostVerdict::refused},
      {"2002:c0a8:101::1", "2002:c0a8:101::1", HostVerdict::refused},
      {"2002:5db8:d70e::1", "2002:5db8:d70e::1", HostVerdict::public_address},
      {"fc00::1", "fc00::1", HostVerdict::refused},
      {"fd12:3456::1", "fd12:3456::1", HostVerdict::refused},
      {"fe80::1%eth0", "fe80::1", HostVerdict::refused},
      {"[fe80::1%25eth0]", "fe80::1", HostVerdict::refused},
      {"fec0::1", "fec0::1", HostVerdict::refused},
      {"feff::1", "feff::1", HostVerdict::refused},
      {"ff02::1", "ff02::1", HostVerdict::refused},
      {"2606:4700::1", "2606:4700::1", HostVerdict::public_address},
      {"2001:4860:4860::8888", "2001:4860:4860::8888", HostVerdict::public_address},
      // names
      {"", "", HostVerdict::refused},
      {"localhost", "", HostVerdict::refused},
      {"LOCALHOST.", "", HostVerdict::refused},
      {"a.localhost", "", HostVerdict::refused},
      {"::zz", "", HostVerdict::refused},
      {"example.com", "", HostVerdict::name},
      {"Example.COM.", "", HostVerdict::name},
      {"127.0.0.1.nip.io", "", HostVerdict::name},
      {"notlocalhost", "", HostVerdict::name},
      {"1.2.3.example", "", HostVerdict::name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const auto literal = parse_literal(c.host);
    EXPECT_EQ(literal ? to_string(*literal) : std::string(), c.address);
    EXPECT_EQ(judge_host(c.host), c.verdict);
    if (literal) EXPECT_EQ(is_public(*literal), c.verdict == HostVerdict::public_address);
  }
}

// Each row of the table refuses its own network and its last address, and the IPv6 forms that
// embed an IPv4 host are refused exactly when that host is.
TEST(AddressRule, EveryRangeRefusesItsEdgesAndItsEmbeddings) {
  for (const RefusedRange& range : refused_ranges()) {
    SCOPED_TRACE(std::string(range.what) + " " + to_string(range.network));
    EXPECT_EQ(refused_range(range.network), &range);
    Address last = range.network;
    const std::size_t size = last.v6 ? 16 : 4;
    for (std::size_t bit = range.prefix_bits; bit < size * 8; ++bit)
      last.bytes[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    EXPECT_NE(refused_range(last), nullptr) << to_string(last);
    if (!range.network.v6) {
      const auto& b = range.network.bytes;
      for (const Address& wrapped :
           {Address::v6_from({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, b[0], b[1], b[2], b[3]}),
            Address::v6_from({0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0, b[0], b[1], b[2], b[3]}),
            Address::v6_from({0x20, 0x02, b[0], b[1], b[2], b[3], 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})})
        EXPECT_EQ(refused_range(wrapped), &range) << to_string(wrapped);
    }
  }
}

}  // namespace
}  // namespace mivo_base::address
