// Backups over HTTP against the real mivo-zuvaduv: a seeded library is backed up, reported,
// verified and restored; refused callers, set directories and passphrases are checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "mivo_server_store/library.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Spawns argv with its standard output on a pipe; returns the pid and the pipe's read end.
std::pair<pid_t, int> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  return {pid, out[0]};
}

struct Reply {
  unsigned status = 0;
  json body;
};

Reply call(const std::string& method, const std::string& url, const std::string& token,
           const json& body = {}) {
  std::vector<std::string> argv{"curl",       "-sS",
                                "--max-time", "120",
                                "-X",         method,
                                "-o",         "/dev/stdout",
                                "-w",         "\n%{http_code}",
                                "-H",         "Authorization: Bearer " + token};
  if (!body.is_null())
    argv.insert(argv.end(), {"-H", "content-type: application/json", "--data-binary", body.dump()});
  argv.push_back(url);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  auto [pid, fd] = spawn(argv, env);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  ::waitpid(pid, nullptr, 0);
  Reply r;
  const auto nl = text.rfind('\n');
  if (nl == std::string::npos) return r;
  r.status = static_cast<unsigned>(std::stoul(text.substr(nl + 1)));
  r.body = json::parse(text.substr(0, nl), nullptr, false);
  return r;
}

const std::string kMac = "mac-secret";

// A plain-HTTP loopback server over a data directory that may be seeded first.
class Server {
 public:
  Server(const fs::path& dir, std::vector<std::string> args) {
    std::vector<std::string> argv{MIVO_ZUVADUV_PATH, "--data-dir", (dir / "data").string(),
                                  "--port",          "0",          "--no-embeddings",
                                  "--no-tls",        "--bind",     "localhost"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).substr(0, 5) != "MIVO_") env.emplace_back(*e);
    env.push_back("MIVO_PAIRING_TOKEN=" + kMac);
    std::tie(pid_, out_) = spawn(argv, env);
    std::string pending;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (url_.empty() && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char buf[4096];
      const auto n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
        const auto line = json::parse(pending.substr(0, nl), nullptr, false);
        if (line.is_object() && line.value("event", "") == "ready") url_ = line.value("url", "");
      }
    }
    EXPECT_FALSE(url_.empty()) << pending;
  }
  ~Server() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
  }
  std::string v2(const std::string& path) const { return url_ + "/v2" + path; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string url_;
};

class BackupEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mivo-backup-e2e-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    backups_ = dir_ / "backups";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A library with one bookmark and one media blob ("hello").
  void seed() {
    auto library = mivo_server_store::store::ServerStore::open(dir_ / "data" / "store", std::nullopt);
    library->put_bookmark("b1", {{"updatedAt", 1.5e12}, {"title", "kept"}});
    library->begin_upload("m1", "attachment", std::nullopt, std::nullopt, kHelloSha);
    std::ofstream(library->staging_path("m1")) << "hello";
    library->finalize_upload("m1");
  }

  static constexpr const char* kHelloSha = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
  fs::path dir_, backups_;
};

TEST_F(BackupEndToEnd, BackupStatusVerifyRestoreRoundTrip) {
  seed();
  Server s(dir_, {"--backup-dir", backups_.string()});
  const auto run = call("POST", s.v2("/backup/run"), kMac, {{"passphrase", " pass phrase "}});
  ASSERT_EQ(run.status, 200u) << run.body;
  const auto manifest = run.body["data"]["manifestName"].get<std::string>();
  EXPECT_EQ(run.body["data"]["mediaObjects"], 1);
  EXPECT_EQ(run.body["data"]["manifestsKept"], 1);

  const auto status = call("GET", s.v2("/backup/status"), kMac);
  ASSERT_EQ(status.status, 200u);
  EXPECT_EQ(status.body["data"]["initialized"], true);
  EXPECT_EQ(status.body["data"]["manifestCount"], 1);
  EXPECT_EQ(status.body["data"]["lastManifest"], manifest);
  EXPECT_EQ(status.body["data"]["lastSuccessAt"], status.body["data"]["lastRunAt"]);
  EXPECT_FALSE(status.body["data"].contains("error"));
  // The status file was written whole, under its own name, with nothing left beside it.
  EXPECT_EQ(json::parse(std::ifstream(dir_ / "data" / "backup-status.json"))["lastManifest"], manifest);
  EXPECT_FALSE(fs::exists(dir_ / "data" / "backup-status.json.partial"));

  // The passphrase is used as sent: trimmed it does not open the set.
  const auto trimmed = call("POST", s.v2("/backup/verify"), kMac, {{"passphrase", "pass phrase"}});
  EXPECT_EQ(trimmed.status, 403u);
  EXPECT_EQ(trimmed.body["error"], "backup_passphrase_invalid");

  const auto verify = call("POST", s.v2("/backup/verify"), kMac, {{"passphrase", " pass phrase "}});
  ASSERT_EQ(verify.status, 200u) << verify.body;
  EXPECT_EQ(verify.body["data"]["ok"], true) << verify.body;
  EXPECT_EQ(verify.body["data"]["manifestId"], manifest);
  EXPECT_EQ(verify.body["data"]["bookmarks"], 1);
  EXPECT_EQ(verify.body["data"]["mediaObjects"], 1);
  EXPECT_EQ(verify.body["data"]["mediaBytes"], 5);
  EXPECT_EQ(call("GET", s.v2("/backup/status"), kMac).body["data"]["lastVerifyResult"], verify.body["data"]);
  for (const auto& entry : fs::directory_iterator(dir_ / "data"))
    EXPECT_EQ(entry.path().filename().string().rfind("backup-verify-", 0), std::string::npos);

  const json restore_body{
      {"passphrase", " pass phrase "}, {"target", " staging "}, {"setDir", backups_.string()}};
  const auto restore = call("POST", s.v2("/backup/restore"), kMac, restore_body);
  ASSERT_EQ(restore.status, 200u) << restore.body;
  EXPECT_EQ(restore.body["data"]["manifestName"], manifest);
  EXPECT_EQ(restore.body["data"]["mediaBlobs"], 1);
  const auto staging = dir_ / "data" / "restore-staging";
  {
    // The staged copy opens as a library with the bookmark findable and the blob in place.
    auto copy = mivo_server_store::store::ServerStore::open(staging, std::nullopt);
    EXPECT_EQ(copy->live_counts().bookmarks, 1u);
    EXPECT_FALSE(copy->verify_index());
    std::ifstream blob(copy->blob_path(kHelloSha));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(blob), {}), "hello");
  }
  const auto again = call("POST", s.v2("/backup/restore"), kMac, {{"passphrase", " pass phrase "}});
  EXPECT_EQ(again.status, 409u);
  EXPECT_EQ(again.body["error"], "backup_restore_target_not_empty");
}

TEST_F(BackupEndToEnd, OnlyTheMacInsideTheBackupDirectory) {
  fs::create_directories(dir_ / "elsewhere");
  Server s(dir_, {"--backup-dir", backups_.string()});
  // A paired device is refused by every backup route.
  const auto code = call("POST", s.v2("/pairing/codes"), kMac);
  ASSERT_EQ(code.status, 200u) << code.body;
  const auto redeemed = call("POST", s.v2("/pairing/redeem"), "", {{"code", code.body["data"]["code"]}});
  ASSERT_EQ(redeemed.status, 200u) << redeemed.body;
  const auto device = redeemed.body["data"]["token"].get<std::string>();
  for (const auto& [method, path] :
       std::vector<std::pair<std::string, std::string>>{{"GET", "/backup/status"},
                                                        {"POST", "/backup/run"},
                                                        {"POST", "/backup/verify"},
                                                        {"POST", "/backup/restore"},
                                                        {"POST", "/backup/passphrase/generate"}}) {
    const auto r = call(method, s.v2(path), device, method == "GET" ? json() : json{{"passphrase", "x"}});
    EXPECT_EQ(r.status, 403u) << path;
    EXPECT_EQ(r.body["error"], "mac_token_required") << path;
  }
  const auto phrase = call("POST", s.v2("/backup/passphrase/generate"), kMac);
  EXPECT_EQ(phrase.body["data"]["wordCount"], 12);

  // A set directory outside the configured one is refused, however it is spelled.
  fs::create_symlink(dir_ / "elsewhere", dir_ / "link");
  fs::create_directories(backups_);
  fs::create_symlink(dir_ / "elsewhere", backups_ / "escape");
  for (const auto& set_dir : {(dir_ / "elsewhere").string(), (backups_ / ".." / "elsewhere").string(),
                              (backups_ / "escape").string(), std::string("/")}) {
    const auto r = call("POST", s.v2("/backup/restore"), kMac, {{"passphrase", "x"}, {"setDir", set_dir}});
    EXPECT_EQ(r.status, 400u) << set_dir;
    EXPECT_EQ(r.body["message"], "setDir must lie inside the configured backup directory");
  }
  // Inside it, the set is looked up as asked.
  const auto inside = call("POST", s.v2("/backup/restore"), kMac,
                           {{"passphrase", "x"}, {"setDir", (backups_ / "old").string()}});
  EXPECT_EQ(inside.status, 404u) << inside.body;
  EXPECT_EQ(inside.body["error"], "not_found");
}

TEST_F(BackupEndToEnd, WrongPassphrasesAreThrottled) {
  Server s(dir_, {"--backup-dir", backups_.string()});
  ASSERT_EQ(call("POST", s.v2("/backup/run"), kMac, {{"passphrase", "right"}}).status, 200u);
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(call("POST", s.v2("/backup/verify"), kMac, {{"passphrase", "wrong"}}).status, 403u) << i;
  // Even the right passphrase now waits.
  const auto blocked = call("POST", s.v2("/backup/verify"), kMac, {{"passphrase", "right"}});
  EXPECT_EQ(blocked.status, 429u) << blocked.body;
  EXPECT_EQ(call("GET", s.v2("/backup/status"), kMac).status, 200u);
}

TEST_F(BackupEndToEnd, UnconfiguredServerAnswers503) {
  Server s(dir_, {});
  const auto r = call("POST", s.v2("/backup/passphrase/generate"), kMac);
  EXPECT_EQ(r.status, 503u);
  EXPECT_EQ(r.body["error"], "self_hosted_backup_unconfigured");
}

}  // namespace
