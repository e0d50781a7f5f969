// LaunchOptions: the settings gathered at process start from the environment,
// the argument list and, when asked for, standard input. Called once on the
// main thread; touches neither disk nor network.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mivo_server/ip.hpp"

namespace mivo_server {

inline constexpr std::string_view kVersionLine = "mivo-zuvaduv 0.1.0";

// The usage text printed by --help (ends with a line feed).
const std::string& usage_text();

struct LaunchOptions {
  std::optional<std::string> data_dir;  // raw operating-system string
  std::optional<IpAddr> bind;
  std::optional<std::uint16_t> port;
  std::optional<std::string> pairing_token;
  std::optional<std::string> database_key;
  std::optional<std::string> ai_bridge_token;  // standard input only
  std::optional<std::string> ai_endpoint;
  std::optional<std::string> ai_model;
  std::optional<std::string> external_endpoint;
  std::optional<std::string> ytdlp_path;
  std::optional<std::string> ytdlp_cookies_browser;
  std::optional<std::string> backup_dir;  // raw operating-system string
  std::optional<std::string> relay_url;
  std::optional<std::string> relay_id;
  std::optional<std::int32_t> parent_pid;
  std::vector<std::string> allowed_hosts;
  std::vector<std::string> advertised_hosts;
  bool embeddings = true;
  bool tls = true;
  bool allow_remote_peers = false;
  bool reindex = false;
  bool token_stdin = false;
  bool secrets_stdin = false;
  bool tls_debug = false;
  bool smart_import_private_hosts = false;
};

// A failure of gathering; what() is the failure text.
class OptionsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --help or --version: print `output` on standard output and exit with 0.
struct EarlyExit {
  std::string output;
};

// Looks an environment variable up; raw bytes, nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Gathers the options in the documented order. Throws OptionsError.
std::variant<LaunchOptions, EarlyExit> gather_launch_options(const EnvLookup& env,
                                                             const std::vector<std::string>& args,
                                                             std::istream& in);

// Trims the value; "any"/"all" give 0.0.0.0, "localhost" 127.0.0.1, else an IP literal.
IpAddr parse_bind_host(std::string_view value);  // throws OptionsError

bool tls_debug_from_env(const EnvLookup& env);

namespace secrets {
std::map<std::string, std::string> parse(std::string_view text);
}  // namespace secrets

}  // namespace mivo_server
