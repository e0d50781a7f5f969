#include "mivo_server/options.hpp"

#include <iterator>

#include "mivo_server/config.hpp"
#include "mivo_server/text.hpp"

namespace mivo_server {
namespace {

std::string build_usage() {
  std::string u = R"(mivo-zuvaduv — the self-hosted Mivo server

  --data-dir DIR   store, media and TLS material (env MIVO_DATA_DIR,
                   default ~/.mivo/server)
  --bind HOST      interface to bind: an IP, `localhost` or `any`
                   (env MIVO_BIND, default 127.0.0.1)
  --port PORT      port to bind (env MIVO_PORT, default ladder 8675/18675/28675)
  --token TOKEN    pairing token (env MIVO_PAIRING_TOKEN, generated when
                   absent and printed once on stderr). Prefer
                   --token-stdin: an argument is visible in `ps` to every
                   user on the machine
  --token-stdin    read the pairing token as the first line of stdin
  --secrets-stdin  read NAME=VALUE lines from stdin until EOF:
                   PAIRING_TOKEN, DATABASE_KEY, AI_BRIDGE_TOKEN (the
                   application's AI bridge secret). Preferred over
                   every other route — an environment is readable by any
                   process running as the same user.
  --allow-host H   extra Host header value to accept (env
                   MIVO_ALLOWED_HOSTS, comma-separated). IP literals,
                   localhost, *.local and *.ts.net are always accepted;
                   anything else is refused as a DNS-rebinding attempt
  --advertise-host H[=pinned|provider]
                   host a paired phone should try when the LAN address
                   does not answer — a Tailscale name, an ngrok or
                   Cloudflare URL, your own domain (env
                   MIVO_ADVERTISE_HOSTS, comma-separated; repeatable).
                   The mode says how the phone establishes trust:
                   `pinned` (this server's own certificate — the default
                   for IPs, *.local and *.ts.net) or `provider` (a tunnel
                   terminates TLS — the default for public names).
                   Advertised hosts are allowed as Host headers too
  --relay-url URL  Mivo Relay base URL (env MIVO_RELAY_URL, default
                   )";
  u += config::kDefaultRelayUrl;
  u += R"()
  --relay-id ID    this computer's relay identity — set it to turn remote
                   access on (env MIVO_RELAY_ID). Without it the pairing
                   payloads carry relay: null and no relay token is
                   minted
  --no-tls         serve plain HTTP instead of the self-signed TLS that is
                   on by default; refused unless the bind is loopback
  --ai-endpoint URL  OpenAI-compatible /v1 base for Ask Mivo, e.g.
                   http://127.0.0.1:1234/v1 (env MIVO_AI_ENDPOINT). Must be
                   https://, or plain http:// to a model server on this
                   machine; any other is skipped at start (said on
                   stdout) and the library serves without it. Without
                   one, POST /v2/chat/ask answers self_hosted_ai_unconfigured
  --ai-model NAME  model name sent to that endpoint (env MIVO_AI_MODEL,
                   default `local-model`)
  --reindex        rebuild the search index from the stored documents,
                   re-embed every passage, and exit; use it after restoring
                   a backup or when a search result looks stale
  --no-embeddings  do not load the local bge-m3 model (env
                   MIVO_EMBEDDINGS=off); search and Ask Mivo then use the
                   text index only, exactly as they did before Phase 8
  --version        print the version and exit
  --parent-pid PID exit when this process is gone (env MIVO_PARENT_PID);
                   the desktop app passes its own pid so a crashed app never
                   leaves an orphan holding the port
  --backup-dir DIR encrypted backup set directory (env MIVO_BACKUP_DIR).
                   Enables POST /v2/backup/run, GET /v2/backup/status,
                   POST /v2/backup/restore and
                   POST /v2/backup/passphrase/generate; without it they
                   answer self_hosted_backup_unconfigured
)";
  return u;
}

// The environment value as text; a value that is not valid UTF-8 counts as unset.
std::optional<std::string> env_text(const EnvLookup& env, const char* name) {
  auto v = env(name);
  if (v && !text::is_valid_utf8(*v)) return std::nullopt;
  return v;
}

std::vector<std::string> split_list(const std::string& value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto comma = value.find(',', start);
    const auto piece = text::trim(std::string_view(value).substr(start, comma - start));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// A number-format failure named by its kind.
template <typename T>
T parse_number(const std::string& option, std::string_view value, std::int64_t min, std::int64_t max) {
  std::string_view digits = value;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) throw OptionsError(option + ": cannot parse integer from empty string");
  for (char c : digits)
    if (c < '0' || c > '9' || (negative && min == 0))
      throw OptionsError(option + ": invalid digit found in string");
  const auto parsed = text::parse_signed(value, min, max);
  if (!parsed)
    throw OptionsError(option + (negative ? ": number too small to fit in target type"
                                          : ": number too large to fit in target type"));
  return static_cast<T>(*parsed);
}

bool is_one_of(const std::optional<std::string>& v, std::initializer_list<std::string_view> words) {
  if (!v) return false;
  for (auto w : words)
    if (*v == w) return true;
  return false;
}

}  // namespace

const std::string& usage_text() {
  static const std::string usage = build_usage();
  return usage;
}

IpAddr parse_bind_host(std::string_view value) {
  const auto v = text::trim(value);
  if (v == "any" || v == "all") return IpAddr{};
  if (v == "localhost") return IpAddr::v4(127, 0, 0, 1);
  if (auto ip = IpAddr::parse(v)) return *ip;
  throw OptionsError("--bind needs an IP address (or localhost/any), got `" + std::string(v) + "`");
}

bool tls_debug_from_env(const EnvLookup& env) {
  return env("MIVO_TLS_DEBUG") == std::optional<std::string>("1");
}

std::variant<LaunchOptions, EarlyExit> gather_launch_options(const EnvLookup& env,
                                                             const std::vector<std::string>& args,
                                                             std::istream& in) {
  LaunchOptions o;
  o.tls_debug = tls_debug_from_env(env);
  o.data_dir = env("MIVO_DATA_DIR");
  if (auto bind = env_text(env, "MIVO_BIND"); bind && !text::trim(*bind).empty())
    o.bind = parse_bind_host(*bind);
  if (auto port = env_text(env, "MIVO_PORT"))
    if (auto p = text::parse_unsigned(*port, 65535)) o.port = static_cast<std::uint16_t>(*p);
  o.pairing_token = env_text(env, "MIVO_PAIRING_TOKEN");
  o.ai_endpoint = env_text(env, "MIVO_AI_ENDPOINT");
  o.external_endpoint = env_text(env, "MIVO_EXTERNAL_ENDPOINT");
  o.ytdlp_path = env_text(env, "MIVO_YTDLP_PATH");
  o.ytdlp_cookies_browser = env_text(env, "MIVO_YTDLP_COOKIES_BROWSER");
  o.ai_model = env_text(env, "MIVO_AI_MODEL");
  o.backup_dir = env("MIVO_BACKUP_DIR");
  o.relay_url = env_text(env, "MIVO_RELAY_URL");
  o.relay_id = env_text(env, "MIVO_RELAY_ID");
  if (auto pid = env_text(env, "MIVO_PARENT_PID"))
    if (auto p = text::parse_signed(*pid, INT32_MIN, INT32_MAX)) o.parent_pid = static_cast<std::int32_t>(*p);
  if (auto hosts = env_text(env, "MIVO_ALLOWED_HOSTS")) o.allowed_hosts = split_list(*hosts);
  if (auto hosts = env_text(env, "MIVO_ADVERTISE_HOSTS")) o.advertised_hosts = split_list(*hosts);
  if (is_one_of(env_text(env, "MIVO_EMBEDDINGS"), {"0", "no", "false", "off"})) o.embeddings = false;
  if (is_one_of(env_text(env, "MIVO_TLS"), {"0", "false", "off"})) o.tls = false;
  if (is_one_of(env_text(env, "MIVO_ALLOW_REMOTE_PEERS"), {"1", "on", "yes", "true"}))
    o.allow_remote_peers = true;
  if (is_one_of(env_text(env, "MIVO_SMART_IMPORT_PRIVATE_HOSTS"), {"1", "on", "yes", "true"}))
    o.smart_import_private_hosts = true;

  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw OptionsError(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--data-dir")
      o.data_dir = value();
    else if (arg == "--bind" || arg == "--host")
      o.bind = parse_bind_host(value());
    else if (arg == "--port")
      o.port = parse_number<std::uint16_t>(arg, value(), 0, 65535);
    else if (arg == "--token" || arg == "--pairing-token")
      o.pairing_token = value();
    else if (arg == "--token-stdin")
      o.token_stdin = true;
    else if (arg == "--secrets-stdin")
      o.secrets_stdin = true;
    else if (arg == "--allow-host")
      o.allowed_hosts.push_back(value());
    else if (arg == "--advertise-host")
      o.advertised_hosts.push_back(value());
    else if (arg == "--relay-url")
      o.relay_url = value();
    else if (arg == "--relay-id")
      o.relay_id = value();
    else if (arg == "--no-tls")
      o.tls = false;
    else if (arg == "--tls")
      o.tls = true;
    else if (arg == "--ai-endpoint")
      o.ai_endpoint = value();
    else if (arg == "--ai-model")
      o.ai_model = value();
    else if (arg == "--ytdlp-path")
      o.ytdlp_path = value();
    else if (arg == "--ytdlp-cookies-browser")
      o.ytdlp_cookies_browser = value();
    else if (arg == "--backup-dir")
      o.backup_dir = value();
    else if (arg == "--no-embeddings")
      o.embeddings = false;
    else if (arg == "--embeddings")
      o.embeddings = true;
    else if (arg == "--parent-pid")
      o.parent_pid = parse_number<std::int32_t>(arg, value(), INT32_MIN, INT32_MAX);
    else if (arg == "--reindex")
      o.reindex = true;
    else if (arg == "--version" || arg == "-V")
      return EarlyExit{std::string(kVersionLine) + "\n"};
    else if (arg == "--help" || arg == "-h")
      return EarlyExit{usage_text() + "\n"};
    else
      throw OptionsError("unknown argument `" + arg + "`\n\n" + usage_text());
  }

  if (o.token_stdin) {
    std::string line;
    std::getline(in, line);
    if (in.bad()) throw OptionsError("failed to read standard input");
    const auto token = text::trim(line);
    if (token.empty()) throw OptionsError("--token-stdin was given but stdin carried no token");
    o.pairing_token = std::string(token);
  }
  if (o.secrets_stdin) {
    const std::string rest{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw OptionsError("failed to read standard input");
    if (!text::is_valid_utf8(rest)) throw OptionsError("stream did not contain valid UTF-8");
    auto map = secrets::parse(rest);
    if (auto it = map.find("PAIRING_TOKEN"); it != map.end()) o.pairing_token = it->second;
    if (auto it = map.find("DATABASE_KEY"); it != map.end()) o.database_key = it->second;
    if (auto it = map.find("AI_BRIDGE_TOKEN"); it != map.end()) o.ai_bridge_token = it->second;
    if (!o.pairing_token) throw OptionsError("--secrets-stdin was given but stdin carried no PAIRING_TOKEN");
  }
  return o;
}

}  // namespace mivo_server
