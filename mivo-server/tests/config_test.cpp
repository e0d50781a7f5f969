#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mivo_server/config.hpp"
#include "mivo_server/server.hpp"
#include "mivo_server/tls.hpp"

namespace mivo_server::config {
namespace {

ServerConfig base() { return ServerConfig("/tmp/data", std::string(32, 't')); }

TEST(AdvertisedHost, ParseAndInfer) {
  const struct {
    const char* value;
    const char* host;
    HostTls tls;
  } cases[] = {
      {"mac.tail1234.ts.net", "mac.tail1234.ts.net", HostTls::Pinned},
      {"studio.local", "studio.local", HostTls::Pinned},
      {"LOCALHOST:8675", "localhost:8675", HostTls::Pinned},
      {"192.168.1.20:8675", "192.168.1.20:8675", HostTls::Pinned},
      {"[fd00::1]:8675", "[fd00::1]:8675", HostTls::Pinned},
      {" HTTPS://Library.Example.COM/ ", "library.example.com", HostTls::Provider},
      {"example.com= PINNED ", "example.com", HostTls::Pinned},
      {"10.0.0.2=Provider", "10.0.0.2", HostTls::Provider},
      {"https://t.example/p?x=a/b", "t.example/p?x=a/b", HostTls::Provider},
  };
  for (const auto& c : cases) {
    const auto h = AdvertisedHost::parse(c.value);
    EXPECT_EQ(h.host, c.host) << c.value;
    EXPECT_EQ(h.tls, c.tls) << c.value;
  }
  const struct {
    const char* value;
    const char* text;
  } failures[] = {
      {"=pinned", "--advertise-host needs a host name, got `=pinned`"},
      {"https://", "--advertise-host needs a host name, got `https://`"},
      {"///", "--advertise-host needs a host name, got `///`"},
      {" host= ", "--advertise-host mode must be `pinned` or `provider`, got `host=`"},
      {"host=tunnel", "--advertise-host mode must be `pinned` or `provider`, got `host=tunnel`"},
  };
  for (const auto& f : failures) {
    try {
      AdvertisedHost::parse(f.value);
      ADD_FAILURE() << f.value;
    } catch (const ConfigError& e) {
      EXPECT_EQ(e.text(), f.text);
    }
  }
}

TEST(ServerConfig, HostIsAllowed) {
  auto c = base();
  merge_allowed_hosts(c.allowed_hosts, {" Mac.Example:9000 ", "other.example", "OTHER.example", ""});
  EXPECT_EQ(c.allowed_hosts, (std::vector<std::string>{"mac.example:9000", "other.example"}));
  for (const char* ok : {"", "   ", "8.8.8.8", "8.8.8.8:1", "[::1]:8675", "LOCALHOST:8675", "x.local",
                         "a.b.ts.net", "mac.example:9000", "other.example:1234"})
    EXPECT_TRUE(c.host_is_allowed(ok)) << ok;
  for (const char* refused : {"evil.example", "mac.example", "mac.example:9001", "[]", "::1"})
    EXPECT_FALSE(c.host_is_allowed(refused)) << refused;
}

TEST(ServerConfig, AdvertisedHostsMergeAndPairingHosts) {
  auto c = base().with_advertised_hosts(
      {AdvertisedHost::parse("mac.tail.ts.net"), AdvertisedHost::parse("lib.example.com"),
       AdvertisedHost::parse("lib.example.com=pinned"), AdvertisedHost::parse("127.0.0.1")});
  EXPECT_EQ(c.advertised_hosts.size(), 3u);
  EXPECT_EQ(c.allowed_hosts, (std::vector<std::string>{"mac.tail.ts.net", "lib.example.com", "127.0.0.1"}));
  const auto hosts = c.pairing_hosts("127.0.0.1:8675", std::nullopt);
  ASSERT_EQ(hosts.size(), 3u);
  EXPECT_EQ(hosts[0].host, "127.0.0.1:8675");
  EXPECT_EQ(hosts[1].host, "mac.tail.ts.net:8675");
  EXPECT_EQ(hosts[2].host, "lib.example.com");
  EXPECT_EQ(hosts[2].tls, HostTls::Provider);
  EXPECT_EQ(c.pairing_hosts("127.0.0.1:8675", 18675)[1].host, "mac.tail.ts.net:18675");
  EXPECT_EQ(c.pairing_hosts(std::nullopt, std::nullopt)[0].host, "mac.tail.ts.net");
  EXPECT_EQ(hosts[0].to_json().dump(), R"({"host":"127.0.0.1:8675","tls":"pinned"})");
}

TEST(ServerConfig, Builders) {
  auto c = base()
               .with_relay(" https://relay.example/// ", " id-1 ")
               .with_ai_endpoint(" http://127.0.0.1:1234/v1/ ")
               .with_ai_model("")
               .with_ytdlp(" ", " safari ")
               .with_backup_dir(std::filesystem::path());
  EXPECT_EQ(c.relay->url, "https://relay.example");
  EXPECT_EQ(c.relay->relay_id, "id-1");
  EXPECT_EQ(c.relay->to_json().dump(), R"({"relayId":"id-1","url":"https://relay.example"})");
  EXPECT_EQ(c.ai_endpoint, "http://127.0.0.1:1234/v1");
  EXPECT_EQ(c.ai_model, "local-model");
  EXPECT_FALSE(c.ytdlp_path.has_value());
  EXPECT_EQ(c.ytdlp_cookies_browser, "safari");
  EXPECT_FALSE(c.backup_dir.has_value());
  EXPECT_FALSE(base().with_relay("https://r.example", "  ").relay.has_value());
  EXPECT_EQ(base().with_relay(std::nullopt, "id").relay->url, kDefaultRelayUrl);
  EXPECT_FALSE(base().with_ai_endpoint("   ").ai_endpoint.has_value());
  EXPECT_EQ(base().with_external_endpoint("https://x.example/").external_metadata_url("//lookup/a"),
            "https://x.example/lookup/a");
  EXPECT_EQ(base().models_dir(), std::filesystem::path("/tmp/data/models"));
}

TEST(ServerConfig, BridgeBearerGoesOnlyToTheBridgeOrigin) {
  auto c = base().with_external_endpoint("http://127.0.0.1:18321");
  EXPECT_FALSE(c.bridge_bearer_for("http://127.0.0.1:18321/v1/chat/completions").has_value());
  c.ai_bridge_token = "feed";
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://127.0.0.1:18321/v1/chat/completions", true},
      {"HTTP://127.0.0.1:18321/external/x?q=1", true},
      {"http://127.0.0.1:18321", true},
      {"http://127.0.0.1:1234/v1/chat/completions", false},  // LM Studio itself
      {"http://127.0.0.1:183210/v1", false},
      {"https://127.0.0.1:18321/v1", false},
      {"http://localhost:18321/v1", false},
      {"http://127.0.0.1:18321@evil.example/v1", false},
      {"127.0.0.1:18321/v1", false},
  };
  for (const auto& [url, sent] : cases) EXPECT_EQ(c.bridge_bearer_for(url).has_value(), sent) << url;
  EXPECT_EQ(c.bridge_bearer_for("http://127.0.0.1:18321/v1"), "feed");
  c.external_endpoint.reset();
  EXPECT_FALSE(c.bridge_bearer_for("http://127.0.0.1:18321/v1").has_value());
}

TEST(ServerConfig, ValidateInOrder) {
  auto kind = [](const ServerConfig& c) { return c.validate() ? c.validate()->text() : std::string("ok"); };
  auto blank = ServerConfig("/d", "  ").with_ports({});
  EXPECT_EQ(kind(blank), "a pairing token is required");
  EXPECT_EQ(kind(base().with_ports({})), "at least one port must be configured");
  // Tokens are counted in characters after trimming.
  const std::string too_short = "the pairing token must be at least 32 characters long";
  const std::string accent = "\u00e9";
  std::string accents_31, accents_32;
  for (int i = 0; i < 31; ++i) accents_31 += accent;
  accents_32 = accents_31 + accent;
  for (const auto& [token, expected] :
       std::vector<std::pair<std::string, std::string>>{{"mac-secret", too_short},
                                                        {std::string(31, 'x'), too_short},
                                                        {"  " + std::string(31, 'x') + "\n", too_short},
                                                        {accents_31, too_short},
                                                        {accents_32, "ok"},
                                                        {" " + std::string(32, 'x') + " ", "ok"}})
    EXPECT_EQ(kind(ServerConfig("/d", token)), expected) << token;
  EXPECT_EQ(ServerConfig("/d", "short").with_ports({}).validate()->debug(), "PairingTokenTooShort");
  for (const char* loopback : {"127.0.0.1", "127.0.0.2", "::1"}) {
    auto c = base();
    c.plaintext = true;
    c.bind = *IpAddr::parse(loopback);
    EXPECT_EQ(kind(c), "ok") << loopback;
  }
  for (const char* other : {"0.0.0.0", "192.168.1.4", "::ffff:127.0.0.1"}) {
    auto c = base();
    c.plaintext = true;
    c.bind = *IpAddr::parse(other);
    EXPECT_EQ(kind(c), std::string("plain HTTP is only allowed on loopback, not ") + other);
  }
}

// https:// anywhere; plain http:// only to this machine. An unusable endpoint is a fault of the
// AI step alone: it never fails the start's checks.
TEST(ServerConfig, AiEndpointProblemsAreApartFromTheStartChecks) {
  for (const char* ok : {"http://127.0.0.1:1234/v1", "http://localhost:1234", "http://[::1]:8080/v1",
                         "http://127.0.0.2/v1", "https://models.example/v1"}) {
    EXPECT_FALSE(base().with_ai_endpoint(ok).ai_endpoint_problem().has_value()) << ok;
  }
  EXPECT_FALSE(base().ai_endpoint_problem().has_value());
  const std::vector<std::pair<std::string, ConfigError::Kind>> refused{
      {"http://192.168.1.9:1234/v1", ConfigError::Kind::AiEndpointPlainHttpOffLoopback},
      {"http://models.example/v1", ConfigError::Kind::AiEndpointPlainHttpOffLoopback},
      {"http://localhost.example/v1", ConfigError::Kind::AiEndpointPlainHttpOffLoopback},
      {"HTTP://127.0.0.1/v1", ConfigError::Kind::AiEndpointScheme},
      {"ftp://127.0.0.1", ConfigError::Kind::AiEndpointScheme},
      {"https:///v1", ConfigError::Kind::AiEndpointScheme},
  };
  for (const auto& [endpoint, expected] : refused) {
    const auto c = base().with_ai_endpoint(endpoint);
    const auto problem = c.ai_endpoint_problem();
    ASSERT_TRUE(problem.has_value()) << endpoint;
    EXPECT_EQ(problem->kind(), expected) << endpoint;
    EXPECT_EQ(problem->payload(), endpoint);
    EXPECT_FALSE(c.validate().has_value()) << endpoint;
  }
  EXPECT_EQ(base().with_ai_endpoint("ftp://127.0.0.1").ai_endpoint_problem()->debug(),
            "AiEndpointScheme(\"ftp://127.0.0.1\")");
}

}  // namespace
}  // namespace mivo_server::config

namespace mivo_server {
namespace {

TEST(StartUpErrors, AreStdExceptionsCarryingTheirText) {
  const config::ConfigError config_error(config::ConfigError::Kind::AdvertisedHostEmpty, " ");
  const tls::TlsError tls_error(tls::TlsError::Kind::Corrupt, "no certificate block");
  const auto serve_error = server::ServeError::tls(tls_error);
  const auto no_port = server::ServeError::no_port({8675, 8676});
  const std::pair<const std::exception*, std::string> cases[] = {
      {&config_error, config_error.text()},
      {&tls_error, tls_error.text()},
      {&serve_error, serve_error.text()},
      {&no_port, no_port.text()},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(error->what(), text);
  }
}

}  // namespace
}  // namespace mivo_server
