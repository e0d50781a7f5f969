// Starts the real mivo-zuvaduv on a free loopback port and talks to it over
// HTTP/1.1, HTTP/2 over ALPN and HTTP/2 with prior knowledge, and with OpenSSL.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "mivo_server/options.hpp"
#include "mivo_server/pairing.hpp"
#include "mivo_server/server.hpp"
#include "mivo_server/util.hpp"
#include "mivo_server_store/shaping.hpp"
#include "mivo_testing/server_process.hpp"

namespace mivo_server {
namespace {

using namespace std::chrono_literals;
using mivo_testing::Child;
using mivo_testing::is_event;
using mivo_testing::json;
using mivo_testing::Proto;
using mivo_testing::request;
using mivo_testing::Server;
using mivo_testing::TempDir;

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

const std::string kMac = "Authorization: Bearer mac-secret-0123456789abcdef0123456789";

mivo_testing::Exit run(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env = {}) {
  return mivo_testing::run_to_exit(args, env);
}

TEST(EndToEnd, TlsStartServesBothProtocolsWithThePinnedCertificate) {
  Server s({"--token", "mac-secret-0123456789abcdef0123456789"});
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
  EXPECT_EQ(h1.status, 200);
  EXPECT_EQ(h1.headers.at("x-correlation-id"), "abc");
  EXPECT_EQ(h1.js()["correlationId"], "abc");
  EXPECT_NE(h1.js()["requestId"], "mine");
  EXPECT_EQ(h1.js()["status"], "ok");
  const auto h2 = request("GET", s.v2("/pairing/hosts"), {kMac}, {}, Proto::Http2);
  EXPECT_EQ(h2.protocol, "HTTP/2");
  EXPECT_EQ(h2.status, 200);
  EXPECT_EQ(h2.js()["data"]["fingerprint"], fp);

  struct stat st{};
  ASSERT_EQ(::stat((s.data_dir() / "tls/server-key.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  ASSERT_EQ(::stat(s.data_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700);
}

// The cipher `openssl s_client` settles on when it offers only `args`'s choice; "" when refused.
std::string negotiated_cipher(const std::string& host_port, const std::string& args) {
  const auto command = "openssl s_client -connect " + host_port + " " + args + " </dev/null 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  std::array<char, 4096> buf{};
  while (const auto n = std::fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
  std::smatch m;
  static const std::regex kCipher("Cipher is ([A-Z0-9_-]+)");
  if (!std::regex_search(out, m, kCipher) || m[1] == "(NONE)") return {};
  return m[1];
}

TEST(EndToEnd, TlsOffersOnlyAeadSuites) {
  Server s({"--token", "mac-secret-0123456789abcdef0123456789"});
  const auto at = s.url().substr(8);
  for (const char* cbc : {"ECDHE-ECDSA-AES128-SHA", "ECDHE-ECDSA-AES256-SHA", "ECDHE-ECDSA-AES128-SHA256",
                          "ECDHE-ECDSA-AES256-SHA384", "AES128-SHA", "AES256-SHA256", "AES128-GCM-SHA256"})
    EXPECT_EQ(negotiated_cipher(at, std::string("-tls1_2 -cipher ") + cbc), "") << cbc;
  for (const char* aead :
       {"ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES256-GCM-SHA384", "ECDHE-ECDSA-CHACHA20-POLY1305"})
    EXPECT_EQ(negotiated_cipher(at, std::string("-tls1_2 -cipher ") + aead), aead);
  EXPECT_EQ(negotiated_cipher(at, "-tls1_3"), "TLS_AES_256_GCM_SHA384");
}

// TLS records go to standard error: refused handshakes always, handshake progress with the debug flag.
TEST(EndToEnd, TlsRecordsReachStandardErrorByLevel) {
  for (const bool debug : {false, true}) {
    Server s({"--token", "mac-secret-0123456789abcdef0123456789"},
             debug ? std::map<std::string, std::string>{{"MIVO_TLS_DEBUG", "1"}}
                   : std::map<std::string, std::string>{});
    const auto at = s.url().substr(8);
    EXPECT_EQ(negotiated_cipher(at, "-tls1_3"), "TLS_AES_256_GCM_SHA384");
    EXPECT_EQ(negotiated_cipher(at, "-tls1_2 -cipher AES128-SHA"), "");
    const std::string alert = s.child().read_stderr_until([](const std::string& line) {
      return line.rfind("mivo-zuvaduv tls [WARN] openssl: sending fatal alert ", 0) == 0;
    });
    EXPECT_FALSE(alert.empty()) << s.child().err();
    const bool progress = s.child().err().find(
                              "mivo-zuvaduv tls [DEBUG] openssl: handshake done: TLSv1.3 "
                              "TLS_AES_256_GCM_SHA384\n") != std::string::npos;
    EXPECT_EQ(progress, debug) << s.child().err();
    EXPECT_EQ(s.child().err().find("mivo-zuvaduv tls [TRACE]"), std::string::npos);
  }
}

TEST(EndToEnd, PlainLoopbackSpeaksHttp1AndPriorKnowledgeHttp2) {
  Server s({"--no-tls", "--bind", "localhost"},
           {{"MIVO_PAIRING_TOKEN", "mac-secret-0123456789abcdef0123456789"}});
  EXPECT_TRUE(s.ready["fingerprint"].is_null());
  EXPECT_EQ(s.url().rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_EQ(s.child().out().find("certificate sha256"), std::string::npos);
  EXPECT_EQ(request("GET", s.v2("/health")).status, 200);
  const auto h2 = request("GET", s.v2("/self-host/stats"), {kMac}, {}, Proto::Http2PriorKnowledge);
  EXPECT_EQ(h2.protocol, "HTTP/2");
  EXPECT_EQ(h2.js()["data"]["traffic"]["requests"], 1);
  // HTTP/2 bodies pass through the same limits and envelope.
  const auto bad = request("POST", s.v2("/pairing/redeem"), {"content-type: application/json"}, "[1]",
                           Proto::Http2PriorKnowledge);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.js()["message"], "Request body must be a JSON object");
}

// Over HTTP/2 an oversized body is refused as soon as it passes the limit, not after its end, and
// header values lose the white space around them as over HTTP/1.1.
TEST(EndToEnd, Http2RefusesOversizedBodiesEarlyAndTrimsHeaderValues) {
  Server s({"--no-tls", "--bind", "localhost"},
           {{"MIVO_PAIRING_TOKEN", "mac-secret-0123456789abcdef0123456789"}});
  constexpr std::uint64_t kBody = std::uint64_t{512} << 20;
  const auto big =
      mivo_testing::stream_request("POST", s.v2("/bookmarks"), {kMac, "content-type: application/json"},
                                   kBody, Proto::Http2PriorKnowledge);
  EXPECT_EQ(big.reply.status, 413) << big.result;
  // The answer came while most of the body was still unsent.
  EXPECT_LT(big.sent_before_answer, kBody / 4) << big.result;
  // The connection's other streams go on.
  EXPECT_EQ(request("GET", s.v2("/health"), {}, {}, Proto::Http2PriorKnowledge).status, 200);

  const std::vector<std::string> padded{"Authorization: Bearer mac-secret-0123456789abcdef0123456789 \t",
                                        "idempotency-key: \tk1  ", "content-type: application/json"};
  const auto first = request("POST", s.v2("/bookmarks"), padded, R"({"url":"https://a.example"})",
                             Proto::Http2PriorKnowledge);
  ASSERT_EQ(first.status, 201) << first.body;
  const auto again = request("POST", s.v2("/bookmarks"), {kMac, "idempotency-key: k1"},
                             R"({"url":"https://b.example"})", Proto::Http2PriorKnowledge);
  EXPECT_EQ(again.js()["data"]["id"], first.js()["data"]["id"]) << again.body;
}

TEST(EndToEnd, EnvelopeRouterAndGuardAnswers) {
  Server s({"--token", "mac-secret-0123456789abcdef0123456789", "--allow-host", "mac.example"});
  const struct {
    const char* method;
    const char* path;
    std::vector<std::string> headers;
    long status;
    const char* code;
  } cases[] = {
      {"GET", "/v2/nowhere", {kMac}, 404, "self_hosted_unsupported"},
      {"GET", "/health", {}, 404, "self_hosted_unsupported"},
      {"GET", "/v2/nowhere", {}, 401, "unauthorized"},
      {"GET", "/v2/bookmarks/smart-import", {kMac}, 405, nullptr},
      {"GET",
       "/v2/devices",
       {"Authorization: bearer mac-secret-0123456789abcdef0123456789"},
       401,
       "unauthorized"},
      {"GET", "/v2/health", {"Origin: https://127.0.0.1"}, 403, "origin_not_allowed"},
      {"GET", "/v2/health", {"Host: evil.example"}, 403, "host_not_allowed"},
      {"GET", "/v2/health", {"Host: mac.example:1234"}, 200, nullptr},
      {"GET", "/v2/media/x/read-url", {}, 401, "unauthorized"},
  };
  for (const auto& c : cases) {
    const auto r = request(c.method, s.url() + c.path, c.headers);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    if (c.code) {
      const auto body = r.js();
      EXPECT_EQ(body["error"], c.code) << r.body;
      EXPECT_EQ(body.size(), 4u);
      EXPECT_EQ(r.headers.at("content-type"), "application/json; charset=utf-8");
      EXPECT_EQ(r.headers.at("x-request-id"), body["requestId"].get<std::string>());
    }
  }
  const std::string big(std::size_t{9} * 1024 * 1024, ' ');
  EXPECT_EQ(request("POST", s.v2("/bookmarks"), {kMac}, big).status, 413);
  EXPECT_EQ(request("POST", s.v2("/bookmarks"), {kMac}, big, Proto::Http2).status, 413);
  EXPECT_EQ(request("POST", s.v2("/bookmarks"), {}, big).status, 401);
  EXPECT_EQ(request("POST", s.v2("/bookmarks"), {}, big, Proto::Http2).status, 401);
}

// A device paired through a fresh code; returns its bearer header.
std::string pair_device(const Server& s) {
  const auto code = request("POST", s.v2("/pairing/codes"), {kMac});
  const auto redeemed =
      request("POST", s.v2("/pairing/redeem"), {}, json{{"code", code.js()["data"]["code"]}}.dump());
  EXPECT_EQ(redeemed.status, 200) << redeemed.body;
  return "Authorization: Bearer " + redeemed.js()["data"]["token"].get<std::string>();
}

// Ten more wrong tokens: all answered 401, the next one 429.
void expect_block_after_ten_wrong_tokens(const Server& s) {
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(request("GET", s.v2("/devices"), {"Authorization: Bearer wrong"}).status, 401) << i;
  const auto blocked = request("GET", s.v2("/devices"), {"Authorization: Bearer wrong"});
  EXPECT_EQ(blocked.status, 429);
  EXPECT_EQ(blocked.js()["error"], "too_many_auth_failures");
  const int retry = std::stoi(blocked.headers.at("retry-after"));
  EXPECT_GE(retry, 1);
  EXPECT_LE(retry, 60);
}

TEST(EndToEnd, WrongTokensBlockTheirSenderButNeverAValidToken) {
  Server s({"--token", "mac-secret-0123456789abcdef0123456789"});
  const auto device = pair_device(s);
  expect_block_after_ten_wrong_tokens(s);
  EXPECT_EQ(request("GET", s.v2("/health")).status, 200);  // no credential: never counted, never blocked
  EXPECT_EQ(request("GET", s.v2("/devices"), {}).status, 429);
  // Valid tokens from the same address are still served.
  EXPECT_EQ(request("GET", s.v2("/devices"), {kMac}).status, 200);
  EXPECT_EQ(request("GET", s.v2("/pairing/hosts"), {device}).status, 200);
  // Redemption has its own throttle.
  EXPECT_EQ(request("POST", s.v2("/pairing/redeem"), {}, R"({"code":"000000-AAAA"})").status, 401);
}

TEST(EndToEnd, RefusedRightsAndExpiredMediaUrlsAreNoFailedAuthentication) {
  Server s({"--token", "mac-secret-0123456789abcdef0123456789"});
  const auto device = pair_device(s);
  for (int i = 0; i < 15; ++i) {
    // A paired phone calling a Mac-only route.
    EXPECT_EQ(request("GET", s.v2("/devices"), {device}).js()["error"], "mac_token_required") << i;
    // An expired or forged media URL.
    EXPECT_EQ(request("GET", s.v2("/media/m1/content?t=m1.1000.bogus")).js()["error"], "invalid_media_token");
  }
  EXPECT_EQ(request("GET", s.v2("/pairing/hosts"), {device}).status, 200);
  // None of those counted: a full ten wrong tokens are still needed for a block.
  expect_block_after_ten_wrong_tokens(s);
}

TEST(EndToEnd, PairingCodesKeepTheirStrictThrottle) {
  Server s({"--token", "mac-secret-0123456789abcdef0123456789"});
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(request("POST", s.v2("/pairing/redeem"), {}, R"({"code":"000000-AAAA"})").status, 401) << i;
  const auto blocked = request("POST", s.v2("/pairing/redeem"), {}, R"({"code":"000000-AAAA"})");
  EXPECT_EQ(blocked.status, 429);
  EXPECT_GT(std::stoi(blocked.headers.at("retry-after")), 60);
  EXPECT_EQ(request("GET", s.v2("/devices"), {kMac}).status, 200);
}

TEST(EndToEnd, PairingAndDeviceRevocation) {
  Server s({"--token-stdin"}, {{"MIVO_PAIRING_TOKEN", "ignored"}}, "mac-secret-0123456789abcdef0123456789\n");
  const auto code = request("POST", s.v2("/pairing/codes"), {kMac});
  ASSERT_EQ(code.status, 200) << code.body;
  const auto data = code.js()["data"];
  EXPECT_EQ(data["expiresInSeconds"], 120);
  EXPECT_TRUE(data["relay"].is_null());
  std::string typed = data["code"].get<std::string>();
  for (auto& c : typed) c = static_cast<char>(std::tolower(c));
  typed.erase(6, 1);  // without the hyphen, in lower case
  const std::string name(200, 'n');
  const auto redeemed = request("POST", s.v2("/pairing/redeem"), {},
                                json{{"code", " " + typed + " "}, {"name", name}, {"platform", "  "}}.dump());
  ASSERT_EQ(redeemed.status, 200) << redeemed.body;
  const auto device = redeemed.js()["data"];
  EXPECT_EQ(device["name"], std::string(120, 'n'));
  EXPECT_TRUE(device["platform"].is_null());
  EXPECT_EQ(device["fingerprint"], s.ready["fingerprint"]);
  const auto token = device["token"].get<std::string>();
  const auto id = device["deviceId"].get<std::string>();
  const std::string bearer = "Authorization: Bearer " + token;

  EXPECT_EQ(request("POST", s.v2("/pairing/redeem"), {}, json{{"code", data["code"]}}.dump()).js()["error"],
            "pairing_invalid");
  EXPECT_EQ(request("GET", s.v2("/pairing/hosts"), {bearer}).status, 200);
  EXPECT_EQ(request("GET", s.v2("/devices"), {bearer}).js()["error"], "mac_token_required");
  // The device's last-seen time is written after its request is answered, off the request's path.
  auto list = request("GET", s.v2("/devices"), {kMac}, {}, Proto::Http2).js();
  for (int wait = 0; wait < 100 && list["data"][0]["lastSeenAt"].is_null(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    list = request("GET", s.v2("/devices"), {kMac}, {}, Proto::Http2).js();
  }
  ASSERT_EQ(list["devices"].size(), 1u);
  EXPECT_EQ(list["data"], list["devices"]);
  EXPECT_EQ(list["data"][0]["id"], id);
  // The name the device gave is stored, and listed as it was answered.
  EXPECT_EQ(list["data"][0]["name"], std::string(120, 'n'));
  EXPECT_TRUE(list["data"][0]["platform"].is_null());
  EXPECT_FALSE(list["data"][0]["lastSeenAt"].is_null());
  EXPECT_FALSE(list["data"][0].contains("tokenHash"));
  EXPECT_TRUE(list["data"][0]["relayTokenHash"].is_null());  // no relay, no relay token

  for (int i = 0; i < 2; ++i) {
    const auto revoked = request("DELETE", s.v2("/devices/" + id), {kMac}).js();
    EXPECT_EQ(revoked["success"], true);
    EXPECT_EQ(revoked["data"], (json{{"id", id}, {"revoked", true}}));
  }
  EXPECT_EQ(request("GET", s.v2("/pairing/hosts"), {bearer}).js()["error"], "device_revoked");
  EXPECT_EQ(request("DELETE", s.v2("/devices/nope"), {kMac}).js()["message"], "device `nope` not found");
}

// The Mac's relay allow list: each device reports the hash of the relay token it was given.
TEST(EndToEnd, DevicesReportTheirRelayTokenHash) {
  Server s({"--token", "mac-secret-0123456789abcdef0123456789", "--relay-id", "macrelayid"});
  const auto code = request("POST", s.v2("/pairing/codes"), {kMac}).js()["data"];
  // Redeemed over HTTP/2: the name and platform the phone gives are kept as over HTTP/1.1.
  const auto redeemed =
      request("POST", s.v2("/pairing/redeem"), {},
              json{{"code", code["code"]}, {"name", " Ada's phone "}, {"platform", "ios"}}.dump(),
              Proto::Http2)
          .js()["data"];
  const auto relay_token = redeemed["relay"]["token"].get<std::string>();
  const auto list = request("GET", s.v2("/devices"), {kMac}).js();
  ASSERT_EQ(list["data"].size(), 1u);
  EXPECT_EQ(list["data"][0]["relayTokenHash"], mivo_server::pairing::token_hash(relay_token));
  EXPECT_TRUE(list["data"][0]["revokedAt"].is_null());
  EXPECT_EQ(list["data"][0]["name"], "Ada's phone");
  EXPECT_EQ(list["data"][0]["platform"], "ios");
}

TEST(EndToEnd, SecretsFromStandardInput) {
  Server s(
      {"--secrets-stdin"}, {},
      "PAIRING_TOKEN=mac-secret-0123456789abcdef0123456789\nDATABASE_KEY=" + std::string(64, 'a') + "\n");
  EXPECT_EQ(request("GET", s.v2("/devices"), {kMac}).status, 200);
  EXPECT_EQ(s.child().err().find("mac-secret-0123456789abcdef0123456789"), std::string::npos);
  EXPECT_NE(s.child().out().find("\nstore: encrypted\n"), std::string::npos) << s.child().out();
  // Without a database key the store is unkeyed, and the start-up output says so.
  Server unkeyed({"--token", "mac-secret-0123456789abcdef0123456789"});
  EXPECT_NE(unkeyed.child().out().find("\nstore: NOT encrypted"), std::string::npos) << unkeyed.child().out();
}

// An encrypted store opened without its key, or with a wrong one, stops start-up with one line.
TEST(EndToEnd, EncryptedStoreWithoutOrWithAWrongKeySaysSoInOneLine) {
  const TempDir temp;
  const std::string key(64, 'a');
  {
    mivo_testing::ServerOptions options;
    options.args = {"--secrets-stdin"};
    options.stdin_text = "PAIRING_TOKEN=tok-0123456789abcdef0123456789abcdef\nDATABASE_KEY=" + key + "\n";
    options.data_dir = temp.path();
    Server s(options);
  }
  const auto db = (temp.path() / "store" / "store.sqlite").string();
  struct Case {
    std::string secrets, message;
  } cases[] = {
      {"PAIRING_TOKEN=tok-0123456789abcdef0123456789abcdef\n",
       "the store at " + db + " is encrypted; start the server with its database key"},
      {"PAIRING_TOKEN=tok-0123456789abcdef0123456789abcdef\nDATABASE_KEY=" + std::string(64, 'b') + "\n",
       "database key rejected: it does not open the encrypted store at " + db},
  };
  for (const auto& c : cases) {
    const auto r = mivo_testing::run_to_exit(
        {"--data-dir", temp.str(), "--secrets-stdin", "--no-tls", "--port", "0"}, {}, c.secrets);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("Error: Store(\"could not open the Mivo server store: " + c.message, 0), 0u)
        << r.err;
  }
}

// A key file that is not a private key stops a TLS start with a line naming the file and the cause.
TEST(EndToEnd, CorruptTlsKeyNamesTheFile) {
  const TempDir temp;
  {
    mivo_testing::ServerOptions options;
    options.args = {"--token", "tok-0123456789abcdef0123456789abcdef"};
    options.data_dir = temp.path();
    Server s(options);
  }
  const auto key = temp.path() / "tls" / "server-key.pem";
  std::ofstream(key, std::ios::trunc)
      << "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n";
  const auto r =
      run({"--token", "tok-0123456789abcdef0123456789abcdef", "--data-dir", temp.str(), "--port", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Error: Tls(Corrupt(\"" + key.string() + ": no PEM private key", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.out.find("listening"), std::string::npos);
}

TEST(EndToEnd, StartupFailuresAndEarlyExits) {
  const TempDir temp;
  const auto dir = temp.str();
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
      {{"--token", "tok-0123456789abcdef0123456789abcdef", "--advertise-host", "x=bogus"},
       {},
       1,
       "Error: AdvertisedHostMode(\"x=bogus\")\n"},
      {{"--token", "tok-0123456789abcdef0123456789abcdef", "--no-tls", "--bind", "any", "--port", "0"},
       {},
       1,
       "Error: Config(PlaintextOffLoopback(0.0.0.0))\n"},
      {{"--token", " " + std::string(31, 'x') + " ", "--port", "0"},
       {},
       1,
       "Error: Config(PairingTokenTooShort)\n"},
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
}

TEST(EndToEnd, GeneratedTokenGoesToAnOwnerOnlyFileNotToCapturedOutput) {
  Server s(std::vector<std::string>{});
  std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_EQ(request("GET", s.v2("/health")).status, 200);
  const auto file = s.data_dir() / "pairing-token";
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(file);
  std::string token;
  std::getline(in, token);
  ASSERT_TRUE(std::regex_match(token, uuid)) << token;
  // The token in the file is the one the server pairs with.
  EXPECT_EQ(request("GET", s.v2("/bookmarks"), {"Authorization: Bearer " + token}).status, 200);
  EXPECT_EQ(
      request("GET", s.v2("/bookmarks"), {"Authorization: Bearer " + mivo_server_store::shaping::new_uuid()})
          .status,
      401);
  s.child().read_stdout_until([](const std::string&) { return true; }, 1s);
  ::kill(s.child().pid(), SIGTERM);
  s.child().wait();
  // Captured stderr names the file, never the token itself.
  EXPECT_NE(s.child().err().find("pairing token (generated): written to " + file.string()), std::string::npos)
      << s.child().err();
  EXPECT_FALSE(std::regex_search(s.child().err(), uuid));
  EXPECT_FALSE(std::regex_search(s.child().out(), uuid));
  // A later start with a token of its own removes the stale file.
  auto options = Server::plain("given-0123456789abcdef0123456789abcdef");
  options.data_dir = s.data_dir();
  Server again(options);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(EndToEnd, WatchdogEndsTheServerWhenTheParentPidIsGone) {
  Child gone({"true"}, {});
  const pid_t dead = gone.pid();
  gone.wait();
  // Run as a bare child: the watchdog may end a server slowed by a loaded machine before it is ready.
  const TempDir temp;
  Child server({mivo_testing::server_program(), "--data-dir", (temp.path() / "data").string(), "--port", "0",
                "--no-embeddings", "--token", "tok-0123456789abcdef0123456789abcdef", "--parent-pid",
                std::to_string(dead)},
               {});
  server.write_stdin({});
  EXPECT_EQ(server.wait(60s), 0);
  EXPECT_NE(server.err().find("mivo-zuvaduv: parent " + std::to_string(dead) + " exited; shutting down"),
            std::string::npos)
      << server.err();
}

TEST(Binding, PortLadderAndItsFailures) {
  // Hold one port, then ask for it and a free one after it.
  const auto held = server::bind_listener(IpAddr::v4(127, 0, 0, 1), 0);
  const auto held_port = server::local_port(held);
  const TempDir temp;
  const auto dir = temp.str();
  auto config = std::make_shared<config::ServerConfig>(dir, std::string(32, 't'));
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
}

}  // namespace
}  // namespace mivo_server
