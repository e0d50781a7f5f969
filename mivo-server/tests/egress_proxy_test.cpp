// The address guard of smart import holds for every connection yt-dlp makes: the egress proxy
// checks each destination (redirect hops, names, CONNECT tunnels), and the server runs yt-dlp
// through it. A stub yt-dlp script and loopback stub pages stand in for the real ones.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "mivo_base/egress_proxy.hpp"
#include "mivo_testing/server_process.hpp"

namespace mivo_server {
namespace {

using mivo_testing::StubReply;
using mivo_testing::StubRequest;
using mivo_testing::StubServer;
using nlohmann::json;
namespace egress = mivo_base::egress;
using mivo_base::address::Address;

Address ip(const char* text) { return *mivo_base::address::parse_literal(text); }
using mivo_base::address::is_public;

// A listener on 127.0.0.2 that only counts the connections it gets: the "inside" target.
class InsideTarget {
 public:
  InsideTarget() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 16);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          ++accepted_;
          ::close(c);
        }
      }
    });
  }
  ~InsideTarget() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string authority() const { return "127.0.0.2:" + std::to_string(port_); }
  int accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// Runs the curl program and gives what it printed.
std::string curl(const std::string& args) {
  std::string out;
  if (FILE* p = ::popen(("curl -s --max-time 20 " + args + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    while (const auto n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST(EgressProxy, RefusesRedirectsNamesAndTunnelsToAddressesNotAllowed) {
  InsideTarget inside;
  // The page stands for a public one (the only address this proxy allows) redirecting inward.
  StubServer page([&](const StubRequest&) {
    StubReply r{302, ""};
    r.location = "http://" + inside.authority() + "/secret";
    return r;
  });
  const Address page_ip = ip("127.0.0.1");
  egress::EgressProxy proxy([&](const Address& a) { return a == page_ip; });
  const std::string via = "--proxy " + proxy.url() + " -o /dev/null -w '%{http_code}' ";

  EXPECT_EQ(curl(via + page.base_url() + "/"), "302");
  EXPECT_EQ(curl(via + "-L " + page.base_url() + "/"), "403");
  EXPECT_EQ(curl(via + "http://" + inside.authority() + "/"), "403");
  EXPECT_EQ(curl("--proxy " + proxy.url() + " -o /dev/null -w '%{http_connect}' https://" +
                 inside.authority() + "/"),
            "403");
  EXPECT_EQ(inside.accepted(), 0);
  EXPECT_EQ(page.requests().size(), 2u);
  EXPECT_EQ(proxy.refused(), 3u);

  // With the default rule nothing local is reachable, by address or by name.
  egress::EgressProxy strict;
  const std::string strict_via = "--proxy " + strict.url() + " -o /dev/null -w '%{http_code}' ";
  EXPECT_EQ(curl(strict_via + page.base_url() + "/"), "403");
  const std::string port = page.base_url().substr(page.base_url().rfind(':') + 1);
  EXPECT_EQ(curl(strict_via + "http://localhost:" + port + "/"), "403");
  EXPECT_EQ(page.requests().size(), 2u);
  for (const char* address : {"10.0.0.1",
                              "172.16.5.4",
                              "192.168.1.1",
                              "169.254.169.254",
                              "100.64.0.1",
                              "::1",
                              "fe80::1",
                              "fd00::1",
                              "::ffff:127.0.0.1",
                              "0.0.0.0",
                              "::",
                              "::127.0.0.1",
                              "::10.1.2.3",
                              "::192.168.0.1",
                              "64:ff9b::127.0.0.1",
                              "64:ff9b::10.0.0.1",
                              "64:ff9b::a9fe:a9fe",
                              "64:ff9b:1::1",
                              "64:ff9b:1::5db8:d70e",
                              "64:ff9b:1:ffff::1",
                              "2002:7f00:1::1",
                              "2002:a00:1::",
                              "2002:c0a8:101::1",
                              "2002:a9fe:a9fe::1",
                              "2002::1",
                              "::93.184.215.14",
                              "fec0::1",
                              "198.18.0.1",
                              "198.19.255.255",
                              "2001::1",
                              "2001:0:4136:e378:8000:63bf:3fff:fdd2",
                              "224.0.0.251"})
    EXPECT_FALSE(is_public(ip(address))) << address;
  for (const char* address :
       {"93.184.215.14", "64:ff9b::93.184.215.14", "2606:4700::1", "2002:5db8:d70e::1", "64:ff9b:2::1"})
    EXPECT_TRUE(is_public(ip(address))) << address;
}

// A name is judged by what it resolves to, and the connection goes to the address that was
// checked: a public-looking name that resolves inward is refused and never connected to, and a
// name resolving to an allowed address reaches that very address.
TEST(EgressProxy, NamesAreJudgedByTheAddressTheyResolveTo) {
  InsideTarget inside;
  StubServer page([](const StubRequest&) { return StubReply{200, "page"}; });
  const std::string page_port = page.base_url().substr(page.base_url().rfind(':') + 1);
  const std::string inside_port = inside.authority().substr(inside.authority().rfind(':') + 1);
  const auto resolve = [](const std::string& host) -> std::vector<Address> {
    if (host == "inside.example") return {ip("127.0.0.2")};
    if (host == "mixed.example") return {ip("127.0.0.1"), ip("127.0.0.2")};
    if (host == "page.example") return {ip("127.0.0.1")};
    return {};
  };
  // 127.0.0.1 stands for the one public address; the rest is judged by the shared rule.
  egress::EgressProxy proxy([](const Address& a) { return a == ip("127.0.0.1") || is_public(a); }, resolve);
  const std::string via = "--proxy " + proxy.url() + " -o /dev/null -w '%{http_code}' ";
  EXPECT_EQ(curl(via + "http://inside.example:" + inside_port + "/"), "403");
  EXPECT_EQ(curl(via + "http://mixed.example:" + inside_port + "/"), "403");
  EXPECT_EQ(curl("--proxy " + proxy.url() +
                 " -o /dev/null -w '%{http_connect}' https://inside.example:" + inside_port + "/"),
            "403");
  EXPECT_EQ(inside.accepted(), 0);
  EXPECT_EQ(curl(via + "http://page.example:" + page_port + "/"), "200");
  EXPECT_EQ(page.requests().size(), 1u);
  EXPECT_EQ(proxy.refused(), 3u);

  // The system resolver reads every numeric form of a loopback address as loopback.
  for (const char* host : {"127.1", "2130706433", "0177.0.0.1", "0x7f.0.0.1"}) {
    SCOPED_TRACE(host);
    const auto found = egress::resolve_system(host);
    ASSERT_FALSE(found.empty());
    for (const Address& a : found) EXPECT_FALSE(is_public(a)) << mivo_base::address::to_string(a);
  }
}

TEST(EgressProxy, SmartImportRunsYtdlpThroughTheGuard) {
  mivo_testing::TempDir dir;
  StubServer inside_page(200, "secret");
  const auto script = dir.path() / "yt-dlp";
  // The stub fetches an inside page through the proxy it was given, as a redirect would.
  std::ofstream(script) << "#!/bin/sh\n"
                           "proxy=''\n"
                           "while [ $# -gt 0 ]; do [ \"$1\" = --proxy ] && proxy=\"$2\"; shift; done\n"
                           "code=$(curl -s --max-time 20 --proxy \"$proxy\" -o /dev/null -w '%{http_code}' "
                        << inside_page.base_url()
                        << "/)\n"
                           "echo \"{\\\"title\\\":\\\"inside answered $code via $proxy\\\"}\"\n";
  ::chmod(script.c_str(), 0755);
  mivo_testing::Server s(
      mivo_testing::Server::plain("tok-0123456789abcdef0123456789abcdef", {"--ytdlp-path", script.string()}));
  const auto r = s.call("POST", "/smart-import/extract", R"({"url":"https://93.184.215.14/v"})");
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string caption = r.js()["data"].value("caption", "");
  EXPECT_EQ(caption.rfind("inside answered 403 via http://127.0.0.1:", 0), 0u) << caption;
  EXPECT_TRUE(inside_page.requests().empty());
}

}  // namespace
}  // namespace mivo_server
