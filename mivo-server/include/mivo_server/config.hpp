// ServerConfig: every setting of one server process, built once at start-up
// by chaining the builders and then shared read-only by all threads.
// AdvertisedHost, HostTls, RelayConfig and ConfigError describe how the server
// is reached and how configuration fails. Pure values; any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "mivo_server/ip.hpp"

namespace mivo_server::config {

inline constexpr std::string_view kDefaultRelayUrl = "https://relay.mivo.app";
inline constexpr std::string_view kDefaultAiModel = "local-model";
// A pairing token shorter than this could be guessed despite the throttle.
inline constexpr std::size_t kMinPairingTokenChars = 32;

class ConfigError : public std::exception {
 public:
  enum class Kind {
    MissingPairingToken,
    PairingTokenTooShort,
    NoPorts,
    PlaintextOffLoopback,
    AdvertisedHostEmpty,
    AdvertisedHostMode,
    AiEndpointScheme,
    AiEndpointPlainHttpOffLoopback,
  };
  ConfigError(Kind kind, std::string payload = {})
      : kind_(kind), payload_(std::move(payload)), what_(text()) {}
  Kind kind() const { return kind_; }
  const std::string& payload() const { return payload_; }
  std::string text() const;   // the text shown to people
  std::string debug() const;  // variant name with payload, for the "Error: " line
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  Kind kind_;
  std::string payload_;
  std::string what_;  // text()
};

enum class HostTls { Pinned, Provider };

namespace host_tls {
std::optional<HostTls> parse(std::string_view mode);
HostTls inferred_for(std::string_view host);
std::string_view json_text(HostTls tls);
}  // namespace host_tls

struct AdvertisedHost {
  std::string host;
  HostTls tls = HostTls::Pinned;

  // Throws ConfigError (AdvertisedHostEmpty, AdvertisedHostMode).
  static AdvertisedHost parse(std::string_view value);
  nlohmann::json to_json() const;
  friend bool operator==(const AdvertisedHost&, const AdvertisedHost&) = default;
};

struct RelayConfig {
  std::string url;
  std::string relay_id;
  nlohmann::json to_json() const;
};

// The name part of a trimmed, lower-cased Host value ("[::1]:8675" -> "::1").
std::string host_name_of(std::string_view value);

struct ServerConfig {
  ServerConfig(std::filesystem::path data_dir, std::string pairing_token);

  std::filesystem::path data_dir;
  std::string pairing_token;
  IpAddr bind = IpAddr::v4(127, 0, 0, 1);
  std::vector<std::uint16_t> ports{8675, 18675, 28675};
  bool plaintext = false;
  std::vector<std::string> allowed_hosts;
  std::vector<AdvertisedHost> advertised_hosts;
  std::optional<RelayConfig> relay;
  std::optional<std::string> ai_endpoint;
  std::string ai_model{kDefaultAiModel};
  std::optional<std::string> external_endpoint;
  // The application's per-launch secret for its loopback AI bridge (the external endpoint's origin).
  std::optional<std::string> ai_bridge_token;
  std::optional<std::string> ytdlp_path;
  std::optional<std::string> ytdlp_cookies_browser;
  std::optional<std::filesystem::path> backup_dir;
  bool embeddings = true;
  bool allow_remote_peers = false;
  std::uint64_t max_upload_bytes = 536870912;
  std::uint64_t max_body_bytes = 8388608;
  std::int64_t media_url_lifetime_secs = 3600;
  // Whether smart import may run yt-dlp on links to loopback, private and link-local hosts.
  bool smart_import_private_hosts = false;

  ServerConfig with_ports(std::vector<std::uint16_t> list) &&;
  ServerConfig with_ai_endpoint(std::optional<std::string> endpoint) &&;
  ServerConfig with_external_endpoint(std::optional<std::string> endpoint) &&;
  ServerConfig with_ytdlp(const std::optional<std::string>& path,
                          const std::optional<std::string>& browser) &&;
  ServerConfig with_ai_model(const std::optional<std::string>& model) &&;
  ServerConfig with_backup_dir(std::optional<std::filesystem::path> dir) &&;
  ServerConfig with_advertised_hosts(const std::vector<AdvertisedHost>& hosts) &&;
  ServerConfig with_relay(std::optional<std::string> url, const std::optional<std::string>& relay_id) &&;

  std::filesystem::path models_dir() const { return data_dir / "models"; }
  bool host_is_allowed(std::string_view host) const;
  std::vector<AdvertisedHost> pairing_hosts(std::optional<std::string_view> request_host,
                                            std::optional<std::uint16_t> port) const;
  std::optional<std::string> external_metadata_url(std::string_view path) const;
  // The bridge token when `url` has the external endpoint's origin (scheme, host and port), so the
  // secret goes to the application's bridge and to nothing else.
  std::optional<std::string> bridge_bearer_for(std::string_view url) const;

  // The checks made when the server binds, first failure wins: blank token,
  // no ports, plain HTTP off loopback.
  [[nodiscard]] std::optional<ConfigError> validate() const;
  // Why the configured AI endpoint cannot be used (not http(s), plain http off this machine);
  // none without an endpoint or with a usable one. The AI step is optional: start-up drops such
  // an endpoint, says so, and serves the library without it.
  [[nodiscard]] std::optional<ConfigError> ai_endpoint_problem() const;
};

// Appends the entries of `values` to `out`, trimmed and ASCII-lower-cased,
// dropping empty ones and ones already present.
void merge_allowed_hosts(std::vector<std::string>& out, const std::vector<std::string>& values);

}  // namespace mivo_server::config
