/*
 * Holds the server's settings and turns loosely typed option text into normalized values, checked
 * errors and host decisions. Configuration is built by chaining the rvalue `with_...` calls, each
 * of which consumes the object and returns it moved, so a chain has to keep the returned value.
 * Host handling rests on two helpers, one that strips brackets and a numeric port and one that
 * recognises local names, and both the TLS mode and the allow decision come from them. Building
 * the configuration reports no problems by itself: the two checks at the end return the first one
 * they find as a value, whereas parsing an advertised host throws.
 */
#include "mivo_server/config.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "mivo_server/text.hpp"

namespace mivo_server::config {

using text::ascii_lower;
using text::ends_with;
using text::starts_with;
using text::trim;

namespace {

std::string_view kind_name(ConfigError::Kind kind) {
  switch (kind) {
    case ConfigError::Kind::MissingPairingToken:
      return "MissingPairingToken";
    case ConfigError::Kind::PairingTokenTooShort:
      return "PairingTokenTooShort";
    case ConfigError::Kind::NoPorts:
      return "NoPorts";
    case ConfigError::Kind::PlaintextOffLoopback:
      return "PlaintextOffLoopback";
    case ConfigError::Kind::AdvertisedHostEmpty:
      return "AdvertisedHostEmpty";
    case ConfigError::Kind::AdvertisedHostMode:
      return "AdvertisedHostMode";
    case ConfigError::Kind::AiEndpointScheme:
      return "AiEndpointScheme";
    case ConfigError::Kind::AiEndpointPlainHttpOffLoopback:
      return "AiEndpointPlainHttpOffLoopback";
  }
  return "";
}

std::string strip_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// Folds absent, empty and blank text into `nullopt`, so callers have one "not set" case to test.
std::optional<std::string> trimmed_nonempty(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const auto t = trim(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

bool is_ip_literal(std::string_view name) { return IpAddr::parse(name).has_value(); }

// Expects a lower-cased name with its port already removed, because the suffixes are compared as
// written here. The answer serves two decisions: such a name gets the pinned TLS mode by default,
// and it passes `host_is_allowed` without being listed. A suffix added here therefore changes
// both.
bool is_pinned_name(std::string_view name) {
  return is_ip_literal(name) || name == "localhost" || ends_with(name, ".local") ||
         ends_with(name, ".ts.net");
}

// The host of an http(s) URL's authority, brackets removed, lower-cased.
std::string url_host(std::string_view rest) {
  // The authority is cut off before the search for '@', so an '@' in a path is not taken for the
  // end of user information: "box.example/a@b" yields "box.example".
  const auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return ascii_lower(host_name_of(ascii_lower(authority)));
}

// A bracketed IPv6 host has a port only after "]:". Without brackets exactly one colon means a
// port, so "nas.local:8443" has one, while a bare IPv6 address with several colons does not.
bool has_port(std::string_view host) {
  if (starts_with(host, "[")) return host.substr(1).find("]:") != std::string_view::npos;
  return std::count(host.begin(), host.end(), ':') == 1;
}

}  // namespace

std::string ConfigError::text() const {
  switch (kind_) {
    case Kind::MissingPairingToken:
      return "a pairing token is required";
    case Kind::PairingTokenTooShort:
      return "the pairing token must be at least " + std::to_string(kMinPairingTokenChars) +
             " characters long";
    case Kind::NoPorts:
      return "at least one port must be configured";
    case Kind::PlaintextOffLoopback:
      return "plain HTTP is only allowed on loopback, not " + payload_;
    case Kind::AdvertisedHostEmpty:
      return "--advertise-host needs a host name, got `" + payload_ + "`";
    case Kind::AdvertisedHostMode:
      return "--advertise-host mode must be `pinned` or `provider`, got `" + payload_ + "`";
    case Kind::AiEndpointScheme:
      return "--ai-endpoint must be an http:// or https:// URL to a model server, not `" + payload_ + "`";
    case Kind::AiEndpointPlainHttpOffLoopback:
      return "--ai-endpoint over plain http:// must name this machine (127.0.0.1, ::1 or localhost), not `" +
             payload_ + "` \u2014 use https:// for a model server on another machine";
  }
  return {};
}

// Gives the kind's name, followed by the payload in parentheses for the kinds that carry one. The
// bind address is printed bare and the other payloads, which are user input, are quoted.
std::string ConfigError::debug() const {
  std::string out(kind_name(kind_));
  if (kind_ != Kind::MissingPairingToken && kind_ != Kind::PairingTokenTooShort && kind_ != Kind::NoPorts)
    out += "(" + (kind_ == Kind::PlaintextOffLoopback ? payload_ : text::debug_quoted(payload_)) + ")";
  return out;
}

namespace host_tls {

std::optional<HostTls> parse(std::string_view mode) {
  const auto m = ascii_lower(trim(mode));
  if (m == "pinned") return HostTls::Pinned;
  if (m == "provider") return HostTls::Provider;
  return std::nullopt;
}

// Chooses the mode when the user gave none: "NAS.local:8443" is lower-cased, loses its port and
// ends in ".local", so it is pinned, while "box.example" gets the provider mode.
HostTls inferred_for(std::string_view host) {
  return is_pinned_name(host_name_of(ascii_lower(trim(host)))) ? HostTls::Pinned : HostTls::Provider;
}

std::string_view json_text(HostTls tls) { return tls == HostTls::Pinned ? "pinned" : "provider"; }

}  // namespace host_tls

// With brackets, the text up to ']' is returned, or the whole remainder when the bracket is never
// closed, so "[::1]:8443" gives "::1". Without them, a tail is dropped only if it is a non-empty
// run of digits: "box:8443" gives "box", but "box:" and "box:http" come back unchanged. Case is
// kept, so callers lower-case for themselves.
std::string host_name_of(std::string_view value) {
  if (starts_with(value, "[")) {
    const auto rest = value.substr(1);
    return std::string(rest.substr(0, rest.find(']')));
  }
  if (const auto colon = value.rfind(':'); colon != std::string_view::npos) {
    const auto port = value.substr(colon + 1);
    if (!port.empty() && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::string(value.substr(0, colon));
  }
  return std::string(value);
}

AdvertisedHost AdvertisedHost::parse(std::string_view value) {
  const auto trimmed = trim(value);
  std::string_view host_part = trimmed;
  std::optional<std::string_view> mode;
  if (const auto eq = trimmed.rfind('='); eq != std::string_view::npos) {
    const auto after = trimmed.substr(eq + 1);
    // A '/' after the last '=' means that the '=' belongs to a URL, so the whole text is then
    // treated as the host part.
    if (after.find('/') == std::string_view::npos) {
      host_part = trimmed.substr(0, eq);
      mode = after;
    }
  }
  auto host = ascii_lower(trim(host_part));
  if (starts_with(host, "https://"))
    host.erase(0, 8);
  else if (starts_with(host, "http://"))
    host.erase(0, 7);
  // `h` is a view into `host`, so `host` must not change from here until the result has copied the
  // view.
  std::string_view h = host;
  while (!h.empty() && h.front() == '/') h.remove_prefix(1);
  while (!h.empty() && h.back() == '/') h.remove_suffix(1);
  h = trim(h);
  if (h.empty()) throw ConfigError(ConfigError::Kind::AdvertisedHostEmpty, std::string(trimmed));
  AdvertisedHost out{std::string(h), HostTls::Pinned};
  if (mode) {
    const auto tls = host_tls::parse(*mode);
    if (!tls) throw ConfigError(ConfigError::Kind::AdvertisedHostMode, std::string(trimmed));
    out.tls = *tls;
  } else {
    out.tls = host_tls::inferred_for(out.host);
  }
  return out;
}

nlohmann::json AdvertisedHost::to_json() const {
  return {{"host", host}, {"tls", std::string(host_tls::json_text(tls))}};
}

nlohmann::json RelayConfig::to_json() const { return {{"relayId", relay_id}, {"url", url}}; }

// Adds to the list without clearing it, keeping first-seen order and skipping blanks and
// duplicates. Entries are stored in lower case because `host_is_allowed` compares them unchanged
// with a lower-cased host.
void merge_allowed_hosts(std::vector<std::string>& out, const std::vector<std::string>& values) {
  for (const auto& v : values) {
    auto entry = ascii_lower(trim(v));
    if (entry.empty() || std::find(out.begin(), out.end(), entry) != out.end()) continue;
    out.push_back(std::move(entry));
  }
}

ServerConfig::ServerConfig(std::filesystem::path dir, std::string token)
    : data_dir(std::move(dir)), pairing_token(std::move(token)) {}

ServerConfig ServerConfig::with_ports(std::vector<std::uint16_t> list) && {
  ports = std::move(list);
  return std::move(*this);
}

ServerConfig ServerConfig::with_ai_endpoint(std::optional<std::string> endpoint) && {
  // Cleared first, so an absent or blank argument, or one made only of slashes, removes an
  // endpoint set earlier.
  ai_endpoint.reset();
  if (endpoint) {
    auto value = strip_trailing_slashes(trim(*endpoint));
    if (!value.empty()) ai_endpoint = std::move(value);
  }
  return std::move(*this);
}

ServerConfig ServerConfig::with_external_endpoint(std::optional<std::string> endpoint) && {
  // Stored as given; `external_metadata_url` strips trailing slashes when it builds a URL.
  external_endpoint = std::move(endpoint);
  return std::move(*this);
}

ServerConfig ServerConfig::with_ytdlp(const std::optional<std::string>& path,
                                      const std::optional<std::string>& browser) && {
  ytdlp_path = trimmed_nonempty(path);
  ytdlp_cookies_browser = trimmed_nonempty(browser);
  return std::move(*this);
}

ServerConfig ServerConfig::with_ai_model(const std::optional<std::string>& model) && {
  // Unlike the endpoint setters, a blank model name keeps the current one instead of clearing it.
  if (auto m = trimmed_nonempty(model)) ai_model = std::move(*m);
  return std::move(*this);
}

ServerConfig ServerConfig::with_backup_dir(std::optional<std::filesystem::path> dir) && {
  backup_dir.reset();
  if (dir && !dir->empty()) backup_dir = std::move(dir);
  return std::move(*this);
}

// Appends to the hosts already present. On a repeated host the first entry wins, including its TLS
// mode.
ServerConfig ServerConfig::with_advertised_hosts(const std::vector<AdvertisedHost>& hosts) && {
  for (const auto& h : hosts) {
    if (h.host.empty()) continue;
    if (std::any_of(advertised_hosts.begin(), advertised_hosts.end(),
                    [&](const AdvertisedHost& e) { return e.host == h.host; }))
      continue;
    // An advertised host is one that clients will use in requests, so it must also be on the list
    // that `host_is_allowed` consults.
    merge_allowed_hosts(allowed_hosts, {h.host});
    advertised_hosts.push_back(h);
  }
  return std::move(*this);
}

ServerConfig ServerConfig::with_relay(std::optional<std::string> url,
                                      const std::optional<std::string>& relay_id) && {
  // The relay id decides whether there is a relay at all: without one the relay is removed, even
  // when a URL was given. With an id, a blank URL falls back to the default.
  const auto id = trimmed_nonempty(relay_id);
  if (!id) {
    relay.reset();
    return std::move(*this);
  }
  std::string base;
  if (url) base = strip_trailing_slashes(trim(*url));
  if (base.empty()) base = kDefaultRelayUrl;
  relay = RelayConfig{std::move(base), *id};
  return std::move(*this);
}

bool ServerConfig::host_is_allowed(std::string_view host) const {
  const auto trimmed = trim(host);
  if (trimmed.empty()) return true;
  const auto full = ascii_lower(trimmed);
  const auto name = host_name_of(full);
  if (name.empty()) return false;
  if (is_pinned_name(name)) return true;
  // An entry matches with or without the port. For the request host "box.example:9000", the entry
  // "box.example" matches by name, while "box.example:8443" matches neither form and so admits
  // that one port only.
  return std::any_of(allowed_hosts.begin(), allowed_hosts.end(),
                     [&](const std::string& e) { return e == full || e == name; });
}

// Lists the hosts for pairing, with the one the client just used first, as it is known to reach
// this server. Advertised hosts follow in their configured order.
std::vector<AdvertisedHost> ServerConfig::pairing_hosts(std::optional<std::string_view> request_host,
                                                        std::optional<std::uint16_t> port) const {
  std::vector<AdvertisedHost> out;
  if (request_host) {
    const auto t = trim(*request_host);
    if (!t.empty()) out.push_back({ascii_lower(t), HostTls::Pinned});
  }
  // An explicit port wins; otherwise the digits after the last colon of the request host are
  // tried. If neither gives a port, hosts are listed without one.
  auto use_port = port;
  if (!use_port && request_host) {
    if (const auto colon = request_host->rfind(':'); colon != std::string_view::npos) {
      if (const auto p = text::parse_unsigned(request_host->substr(colon + 1), 65535))
        use_port = static_cast<std::uint16_t>(*p);
    }
  }
  for (const auto& h : advertised_hosts) {
    AdvertisedHost entry = h;
    // Only pinned hosts get the port, and only when they name none themselves: with port 8443,
    // "nas.local" becomes "nas.local:8443", while a provider host stays as configured.
    if (h.tls == HostTls::Pinned && use_port && !has_port(h.host))
      entry.host += ":" + std::to_string(*use_port);
    // Compared after the port was added, so the request host "nas.local:8443" and the advertised
    // "nas.local" end up as one entry.
    if (std::any_of(out.begin(), out.end(), [&](const AdvertisedHost& e) { return e.host == entry.host; }))
      continue;
    out.push_back(std::move(entry));
  }
  return out;
}

std::optional<std::string> ServerConfig::external_metadata_url(std::string_view path) const {
  if (!external_endpoint) return std::nullopt;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return strip_trailing_slashes(*external_endpoint) + "/" + std::string(path);
}

std::optional<std::string> ServerConfig::bridge_bearer_for(std::string_view url) const {
  if (!ai_bridge_token || !external_endpoint) return std::nullopt;
  // "scheme://authority" of a URL, lower-cased; empty when it has none.
  const auto origin = [](std::string_view u) {
    const auto scheme_end = u.find("://");
    if (scheme_end == std::string_view::npos) return std::string();
    const auto end = u.find_first_of("/?#", scheme_end + 3);
    return ascii_lower(u.substr(0, end));
  };
  const auto bridge = origin(*external_endpoint);
  // The emptiness test is needed because two URLs without a scheme would both give an empty origin
  // and compare equal.
  if (bridge.empty() || origin(url) != bridge) return std::nullopt;
  return ai_bridge_token;
}

// Reports only the first problem, in the order written here. The model endpoint is not covered;
// `ai_endpoint_problem` has to be called for that.
std::optional<ConfigError> ServerConfig::validate() const {
  if (trim(pairing_token).empty()) return ConfigError(ConfigError::Kind::MissingPairingToken);
  if (text::char_count(trim(pairing_token)) < kMinPairingTokenChars)
    return ConfigError(ConfigError::Kind::PairingTokenTooShort);
  if (ports.empty()) return ConfigError(ConfigError::Kind::NoPorts);
  if (plaintext && !bind.is_loopback())
    return ConfigError(ConfigError::Kind::PlaintextOffLoopback, bind.to_string());
  return std::nullopt;
}

// An absent endpoint is no problem. Plain HTTP is accepted for this machine only, because requests
// to another host would cross the network unencrypted; https may name any host but must name one.
std::optional<ConfigError> ServerConfig::ai_endpoint_problem() const {
  if (ai_endpoint) {
    const std::string_view endpoint = *ai_endpoint;
    if (starts_with(endpoint, "https://")) {
      if (url_host(endpoint.substr(8)).empty())
        return ConfigError(ConfigError::Kind::AiEndpointScheme, *ai_endpoint);
    } else if (starts_with(endpoint, "http://")) {
      const auto host = url_host(endpoint.substr(7));
      const auto ip = IpAddr::parse(host);
      if (!(host == "localhost" || (ip && ip->is_loopback())))
        return ConfigError(ConfigError::Kind::AiEndpointPlainHttpOffLoopback, *ai_endpoint);
    } else {
      return ConfigError(ConfigError::Kind::AiEndpointScheme, *ai_endpoint);
    }
  }
  return std::nullopt;
}

}  // namespace mivo_server::config
