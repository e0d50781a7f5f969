// Starts the real mivo-zuvaduv on a free loopback port and talks to it with
// curl (HTTP/1.1, HTTP/2 over ALPN, HTTP/2 with prior knowledge) and OpenSSL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "mivo_server/options.hpp"
#include "mivo_server/server.hpp"
#include "mivo_server/util.hpp"

extern char** environ;

namespace mivo_server {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A child process with pipes on its standard streams.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env_extra) {
    int in[2], out[2], err[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC) | ::pipe2(out, O_CLOEXEC) | ::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).substr(0, 5) != "MIVO_") env.emplace_back(*e);
    for (const auto& [k, v] : env_extra) env.push_back(k + "=" + v);
    std::vector<char*> cargv, cenv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    EXPECT_EQ(posix_spawnp(&pid_, cargv[0], &fa, nullptr, cargv.data(), cenv.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdin_, stdout_, stderr_})
      if (fd >= 0) ::close(fd);
  }

  void write_stdin(const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      const auto n = ::write(stdin_, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(stdin_);
    stdin_ = -1;
  }

  // Reads standard output until a line satisfies `done` or the deadline passes.
  std::string read_stdout_until(const std::function<bool(const std::string&)>& done,
                                std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
        const auto line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        out_ += line + "\n";
        if (done(line)) return line;
      }
      if (!pump(stdout_, pending_, deadline)) break;
    }
    return {};
  }

  // Waits for the exit; returns the status and collects both streams.
  int wait(std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pump(stdout_, pending_, deadline)) {
    }
    std::string err;
    while (pump(stderr_, err_, deadline)) {
    }
    out_ += pending_;
    pending_.clear();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  pid_t pid() const { return pid_; }

 private:
  static bool pump(int fd, std::string& into, std::chrono::steady_clock::time_point deadline) {
    pollfd p{fd, POLLIN, 0};
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (ms.count() <= 0 || ::poll(&p, 1, static_cast<int>(ms.count())) <= 0) return false;
    char buf[4096];
    const auto n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
  std::string pending_, out_, err_;
};

struct Reply {
  unsigned status = 0;
  std::string protocol;
  std::map<std::string, std::string> headers;
  std::string body;
  json body_json() const { return json::parse(body); }
};

enum class Proto { Http1, Http2, Http2PriorKnowledge };

std::string temp_dir() {
  char tmpl[] = "/tmp/mivo-e2e-XXXXXX";
  return mkdtemp(tmpl);
}

// One request through curl.
Reply request(const std::string& method, const std::string& url, const std::vector<std::string>& headers = {},
              const std::string& body = {}, Proto proto = Proto::Http1) {
  std::vector<std::string> argv{"curl", "-sS", "-k", "-i", "-X", method, "--max-time", "30"};
  argv.push_back(proto == Proto::Http1   ? "--http1.1"
                 : proto == Proto::Http2 ? "--http2"
                                         : "--http2-prior-knowledge");
  for (const auto& h : headers) argv.insert(argv.end(), {"-H", h});
  if (!body.empty()) argv.insert(argv.end(), {"--data-binary", "@-"});
  argv.push_back(url);
  Child curl(argv, {});
  curl.write_stdin(body);
  EXPECT_EQ(curl.wait(), 0) << curl.err();
  Reply r;
  std::string text = curl.out();
  // Skip interim answers ("100 Continue").
  while (true) {
    const auto end = text.find("\r\n\r\n");
    if (end == std::string::npos) break;
    const auto head = text.substr(0, end);
    text.erase(0, end + 4);
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    r.protocol = line.substr(0, line.find(' '));
    r.status = static_cast<unsigned>(std::stoi(line.substr(line.find(' ') + 1, 3)));
    if (r.status == 100) continue;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      auto name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(c));
      r.headers[name] = line.substr(colon + 2);
    }
    break;
  }
  r.body = text;
  return r;
}

// SHA-256 of the DER certificate that the server presents.
std::string served_fingerprint(const std::string& host_port) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  BIO* bio = BIO_new_ssl_connect(ctx);
  BIO_set_conn_hostname(bio, host_port.c_str());
  std::string out;
  if (BIO_do_handshake(bio) == 1) {
    SSL* ssl = nullptr;
    BIO_get_ssl(bio, &ssl);
    X509* cert = SSL_get1_peer_certificate(ssl);
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    out = util::sha256_hex(std::string_view(reinterpret_cast<char*>(der), static_cast<std::size_t>(len)));
    OPENSSL_free(der);
    X509_free(cert);
  }
  BIO_free_all(bio);
  SSL_CTX_free(ctx);
  return out;
}

bool is_event(const std::string& line, const char* name) {
  return line.rfind("{", 0) == 0 && json::parse(line).value("event", "") == name;
}

// A running server with its ready event.
class Server {
 public:
  explicit Server(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                  std::string stdin_text = {})
      : dir_(temp_dir()) {
    std::vector<std::string> argv{MIVO_ZUVADUV_PATH, "--data-dir", dir_ + "/data",
                                  "--port",          "0",          "--no-embeddings"};
    argv.insert(argv.end(), args.begin(), args.end());
    child_ = std::make_unique<Child>(argv, env);
    child_->write_stdin(stdin_text);
    const auto line = child_->read_stdout_until([](const std::string& l) { return is_event(l, "ready"); });
    EXPECT_FALSE(line.empty()) << child_->out();
    if (!line.empty()) ready = json::parse(line);
  }
  ~Server() {
    child_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::string url() const { return ready.value("url", ""); }
  std::string v2(const std::string& path) const { return url() + "/v2" + path; }
  Child& child() { return *child_; }
  const std::string& dir() const { return dir_; }

  json ready;

 private:
  std::string dir_;
  std::unique_ptr<Child> child_;
};

const std::string kMac = "Authorization: Bearer mac-secret";

// Runs the program to its exit.
struct Exit {
  int status;
  std::string out, err;
};
Exit run(std::vector<std::string> args, std::map<std::string, std::string> env = {},
         std::string stdin_text = {}) {
  std::vector<std::string> argv{MIVO_ZUVADUV_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  Child c(argv, env);
  c.write_stdin(stdin_text);
  const int status = c.wait();
  return {status, c.out(), c.err()};
}

TEST(EndToEnd, TlsStartServesBothProtocolsWithThePinnedCertificate) {
  Server s({"--token", "mac-secret"});
  ASSERT_TRUE(s.ready.contains("fingerprint"));
  const auto fp = s.ready["fingerprint"].get<std::string>();
  EXPECT_EQ(s.url().rfind("https://127.0.0.1:", 0), 0u);
  EXPECT_EQ(served_fingerprint(s.url().substr(8)), fp);
  EXPECT_EQ(s.ready["hosts"], json::array({{{"host", s.url().substr(8)}, {"tls", "pinned"}}}));
  EXPECT_NE(s.child().out().find("certificate sha256: " + fp + "\n"), std::string::npos);
  EXPECT_NE(s.child().out().find("mivo-zuvaduv listening on " + s.url() + "\n"), std::string::npos);
  EXPECT_FALSE(
      s.child().read_stdout_until([](const std::string& l) { return is_event(l, "embeddings"); }).empty());

  const auto h1 = request("GET", s.v2("/health"), {"x-correlation-id: abc", "x-request-id: mine"});
  EXPECT_EQ(h1.protocol, "HTTP/1.1");
  EXPECT_EQ(h1.status, 200u);
  EXPECT_EQ(h1.headers.at("x-correlation-id"), "abc");
  EXPECT_EQ(h1.body_json()["correlationId"], "abc");
  EXPECT_NE(h1.body_json()["requestId"], "mine");
  EXPECT_EQ(h1.body_json()["status"], "ok");
  const auto h2 = request("GET", s.v2("/pairing/hosts"), {kMac}, {}, Proto::Http2);
  EXPECT_EQ(h2.protocol, "HTTP/2");
  EXPECT_EQ(h2.status, 200u);
  EXPECT_EQ(h2.body_json()["data"]["fingerprint"], fp);

  struct stat st {};
  ASSERT_EQ(::stat((s.dir() + "/data/tls/server-key.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((s.dir() + "/data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(EndToEnd, PlainLoopbackSpeaksHttp1AndPriorKnowledgeHttp2) {
  Server s({"--no-tls", "--bind", "localhost"}, {{"MIVO_PAIRING_TOKEN", "mac-secret"}});
  EXPECT_TRUE(s.ready["fingerprint"].is_null());
  EXPECT_EQ(s.url().rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_EQ(s.child().out().find("certificate sha256"), std::string::npos);
  EXPECT_EQ(request("GET", s.v2("/health")).status, 200u);
  const auto h2 = request("GET", s.v2("/self-host/stats"), {kMac}, {}, Proto::Http2PriorKnowledge);
  EXPECT_EQ(h2.protocol, "HTTP/2");
  EXPECT_EQ(h2.body_json()["data"]["traffic"]["requests"], 1);
  // HTTP/2 bodies pass through the same limits and envelope.
  const auto bad = request("POST", s.v2("/pairing/redeem"), {"content-type: application/json"}, "[1]",
                           Proto::Http2PriorKnowledge);
  EXPECT_EQ(bad.status, 400u);
  EXPECT_EQ(bad.body_json()["message"], "Request body must be a JSON object");
}

TEST(EndToEnd, EnvelopeRouterAndGuardAnswers) {
  Server s({"--token", "mac-secret", "--allow-host", "mac.example"});
  const struct {
    const char* method;
    const char* path;
    std::vector<std::string> headers;
    unsigned status;
    const char* code;
  } cases[] = {
      {"GET", "/v2/nowhere", {kMac}, 404, "self_hosted_unsupported"},
      {"GET", "/health", {}, 404, "self_hosted_unsupported"},
      {"GET", "/v2/nowhere", {}, 401, "unauthorized"},
      {"GET", "/v2/bookmarks/smart-import", {kMac}, 405, nullptr},
      {"GET", "/v2/devices", {"Authorization: bearer mac-secret"}, 401, "unauthorized"},
      {"GET", "/v2/health", {"Origin: https://127.0.0.1"}, 403, "origin_not_allowed"},
      {"GET", "/v2/health", {"Host: evil.example"}, 403, "host_not_allowed"},
      {"GET", "/v2/health", {"Host: mac.example:1234"}, 200, nullptr},
      {"GET", "/v2/media/x/read-url", {}, 401, "unauthorized"},
  };
  for (const auto& c : cases) {
    const auto r = request(c.method, s.url() + c.path, c.headers);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    if (c.code) {
      const auto body = r.body_json();
      EXPECT_EQ(body["error"], c.code) << r.body;
      EXPECT_EQ(body.size(), 4u);
      EXPECT_EQ(r.headers.at("content-type"), "application/json; charset=utf-8");
      EXPECT_EQ(r.headers.at("x-request-id"), body["requestId"]);
    }
  }
  const std::string big(9 * 1024 * 1024, ' ');
  EXPECT_EQ(request("POST", s.v2("/bookmarks"), {kMac}, big).status, 413u);
  EXPECT_EQ(request("POST", s.v2("/bookmarks"), {kMac}, big, Proto::Http2).status, 413u);
  EXPECT_EQ(request("POST", s.v2("/bookmarks"), {}, big).status, 401u);
}

TEST(EndToEnd, ThrottleBlocksAfterTenFailuresAndHealthDoesNotClearIt) {
  Server s({"--token", "mac-secret"});
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(request("GET", s.v2("/devices"), {"Authorization: Bearer wrong"}).status, 401u);
  EXPECT_EQ(request("GET", s.v2("/health")).status, 200u);  // unauthenticated: the count stays
  EXPECT_EQ(request("GET", s.v2("/devices"), {"Authorization: Bearer wrong"}).status, 401u);
  const auto blocked = request("GET", s.v2("/devices"), {kMac});
  EXPECT_EQ(blocked.status, 429u);
  EXPECT_EQ(blocked.body_json()["error"], "too_many_auth_failures");
  const int retry = std::stoi(blocked.headers.at("retry-after"));
  EXPECT_GE(retry, 1);
  EXPECT_LE(retry, 60);
  // Redemption has its own throttle.
  EXPECT_EQ(request("POST", s.v2("/pairing/redeem"), {}, R"({"code":"000000-AAAA"})").status, 401u);
}

TEST(EndToEnd, PairingAndDeviceRevocation) {
  Server s({"--token-stdin"}, {{"MIVO_PAIRING_TOKEN", "ignored"}}, "mac-secret\n");
  const auto code = request("POST", s.v2("/pairing/codes"), {kMac});
  ASSERT_EQ(code.status, 200u) << code.body;
  const auto data = code.body_json()["data"];
  EXPECT_EQ(data["expiresInSeconds"], 120);
  EXPECT_TRUE(data["relay"].is_null());
  std::string typed = data["code"].get<std::string>();
  for (auto& c : typed) c = static_cast<char>(std::tolower(c));
  typed.erase(6, 1);  // without the hyphen, in lower case
  const std::string name(200, 'n');
  const auto redeemed = request("POST", s.v2("/pairing/redeem"), {},
                                json{{"code", " " + typed + " "}, {"name", name}, {"platform", "  "}}.dump());
  ASSERT_EQ(redeemed.status, 200u) << redeemed.body;
  const auto device = redeemed.body_json()["data"];
  EXPECT_EQ(device["name"], std::string(120, 'n'));
  EXPECT_TRUE(device["platform"].is_null());
  EXPECT_EQ(device["fingerprint"], s.ready["fingerprint"]);
  const auto token = device["token"].get<std::string>();
  const auto id = device["deviceId"].get<std::string>();
  const std::string bearer = "Authorization: Bearer " + token;

  EXPECT_EQ(
      request("POST", s.v2("/pairing/redeem"), {}, json{{"code", data["code"]}}.dump()).body_json()["error"],
      "pairing_invalid");
  EXPECT_EQ(request("GET", s.v2("/pairing/hosts"), {bearer}).status, 200u);
  EXPECT_EQ(request("GET", s.v2("/devices"), {bearer}).body_json()["error"], "mac_token_required");
  const auto list = request("GET", s.v2("/devices"), {kMac}, {}, Proto::Http2).body_json();
  ASSERT_EQ(list["devices"].size(), 1u);
  EXPECT_EQ(list["data"], list["devices"]);
  EXPECT_EQ(list["data"][0]["id"], id);
  EXPECT_FALSE(list["data"][0]["lastSeenAt"].is_null());
  EXPECT_FALSE(list["data"][0].contains("tokenHash"));

  for (int i = 0; i < 2; ++i) {
    const auto revoked = request("DELETE", s.v2("/devices/" + id), {kMac}).body_json();
    EXPECT_EQ(revoked["success"], true);
    EXPECT_EQ(revoked["data"], (json{{"id", id}, {"revoked", true}}));
  }
  EXPECT_EQ(request("GET", s.v2("/pairing/hosts"), {bearer}).body_json()["error"], "device_revoked");
  EXPECT_EQ(request("DELETE", s.v2("/devices/nope"), {kMac}).body_json()["message"],
            "device `nope` not found");
}

TEST(EndToEnd, SecretsFromStandardInput) {
  Server s({"--secrets-stdin"}, {}, "PAIRING_TOKEN=mac-secret\nDATABASE_KEY=" + std::string(64, 'a') + "\n");
  EXPECT_EQ(request("GET", s.v2("/devices"), {kMac}).status, 200u);
  EXPECT_EQ(s.child().err().find("mac-secret"), std::string::npos);
}

TEST(EndToEnd, StartupFailuresAndEarlyExits) {
  const auto dir = temp_dir();
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string err;
  } cases[] = {
      {{"--port", "eighty"}, {}, 1, "Error: \"--port: invalid digit found in string\"\n"},
      {{},
       {{"MIVO_BIND", "LOCALHOST"}},
       1,
       "Error: \"--bind needs an IP address (or localhost/any), got `LOCALHOST`\"\n"},
      {{"--token-stdin"}, {}, 1, "Error: \"--token-stdin was given but stdin carried no token\"\n"},
      {{"--token", "t", "--advertise-host", "x=bogus"}, {}, 1, "Error: AdvertisedHostMode(\"x=bogus\")\n"},
      {{"--token", "t", "--no-tls", "--bind", "any", "--port", "0"},
       {},
       1,
       "Error: Config(PlaintextOffLoopback(0.0.0.0))\n"},
      {{"--token", "t", "--ai-endpoint", "http://192.168.1.9:1234/v1", "--port", "0"},
       {},
       1,
       "Error: Config(AiEndpointPlainHttpOffLoopback(\"http://192.168.1.9:1234/v1\"))\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto args = c.args;
    const auto data = dir + "/data" + std::to_string(n++);
    args.insert(args.begin(), {"--data-dir", data});
    const auto r = run(args, c.env);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.find("listening"), std::string::npos);
    // Options and advertised hosts are checked before anything touches the store.
    if (n <= 4) {
      EXPECT_FALSE(std::filesystem::exists(data + "/store")) << data;
    }
  }
  const auto version = run({"--version", "--bogus"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "mivo-zuvaduv 0.1.0\n");
  EXPECT_EQ(run({"--help"}).out, usage_text() + "\n");
  const auto unknown = run({"--bogus"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err.rfind("Error: \"unknown argument `--bogus`\\n\\nmivo-zuvaduv", 0), 0u);
  std::filesystem::remove_all(dir);
}

TEST(EndToEnd, GeneratedTokenStaysOutOfCapturedOutput) {
  Server s({});
  std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_EQ(request("GET", s.v2("/health")).status, 200u);
  s.child().read_stdout_until([](const std::string&) { return true; }, 1s);
  ::kill(s.child().pid(), SIGTERM);
  s.child().wait();
  EXPECT_NE(s.child().err().find("pairing token (generated): not shown"), std::string::npos)
      << s.child().err();
  EXPECT_FALSE(std::regex_search(s.child().err(), uuid));
  EXPECT_FALSE(std::regex_search(s.child().out(), uuid));
}

TEST(EndToEnd, WatchdogEndsTheServerWhenTheParentPidIsGone) {
  Child gone({"true"}, {});
  const pid_t dead = gone.pid();
  gone.wait();
  Server s({"--token", "t", "--parent-pid", std::to_string(dead)});
  EXPECT_EQ(s.child().wait(20s), 0);
  EXPECT_NE(s.child().err().find("mivo-zuvaduv: parent " + std::to_string(dead) + " exited; shutting down"),
            std::string::npos);
}

TEST(Binding, PortLadderAndItsFailures) {
  // Hold one port, then ask for it and a free one after it.
  const auto held = server::bind_listener(IpAddr::v4(127, 0, 0, 1), 0);
  const auto held_port = server::local_port(held);
  const auto dir = temp_dir();
  auto config = std::make_shared<config::ServerConfig>(dir, "token");
  config->plaintext = true;
  config->ports = {held_port};
  try {
    server::bind_state(routes::AppState::with_store(nullptr, config), *config);
    ADD_FAILURE();
  } catch (const server::ServeError& e) {
    EXPECT_EQ(e.text(), "none of the configured ports could be bound: [" + std::to_string(held_port) + "]");
  }
  config->ports = {held_port, 0};
  const auto bound = server::bind_state(routes::AppState::with_store(nullptr, config), *config);
  EXPECT_NE(bound.port, held_port);
  EXPECT_EQ(bound.router->state()->bound_port, bound.port);
  EXPECT_FALSE(bound.router->state()->fingerprint.has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mivo_server
