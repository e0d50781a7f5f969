// The embeddings switch and a missing model, seen from outside the real mivo-zuvaduv.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "mivo_server_store/library.hpp"
#include "mivo_server_store/sqlite_store.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The program with its standard output and error written to files in `dir`.
class Program {
 public:
  Program(const fs::path& dir, std::vector<std::string> args,
          const std::map<std::string, std::string>& env_extra)
      : out_(dir / "stdout"), err_(dir / "stderr") {
    args.insert(args.begin(), MIVO_ZUVADUV_PATH);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).substr(0, 5) != "MIVO_") env.emplace_back(*e);
    for (const auto& [k, v] : env_extra) env.push_back(k + "=" + v);
    std::vector<char*> cargs, cenv;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(posix_spawn(&pid_, cargs[0], &fa, nullptr, cargs.data(), cenv.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The first standard-output line holding an event of that name and state ("" for any state).
  json await_event(const std::string& event, const std::string& state = "") {
    for (int i = 0; i < 3000; ++i) {
      std::istringstream lines(slurp(out_));
      for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != '{') continue;
        const auto value = json::parse(line, nullptr, false);
        if (value.value("event", "") == event && (state.empty() || value.value("state", "") == state))
          return value;
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no " << event << " " << state << " event in:\n" << slurp(out_);
    return {};
  }

  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out() const { return slurp(out_); }
  std::string err() const { return slurp(err_); }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
};

struct DataDir {
  DataDir() {
    char tmpl[] = "/tmp/mivo-embed-e2e-XXXXXX";
    root = ::mkdtemp(tmpl);
    data = root / "data";
  }
  ~DataDir() { fs::remove_all(root); }

  // Writes one bookmark straight into the data directory's store, as an earlier run would have.
  void seed_bookmark() const {
    auto library = mivo_server_store::store::ServerStore::open(data / "store", std::nullopt);
    mivo_server::sqlite::SqliteStore(library).create_bookmark(
        {{"displayTitle", "Tea gardens of Darjeeling"}, {"previewText", "Terraced slopes and first flush."}},
        std::nullopt);
  }
  fs::path root, data;
};

const std::map<std::string, std::string> kNoHub = {{"MIVO_MODEL_HUB_URL", "http://127.0.0.1:1"}};

TEST(EmbeddingsEndToEnd, SwitchedOffPrintsTheOffEvent) {
  for (const auto& [args, env] :
       std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>>{
           {{"--no-embeddings"}, {}}, {{}, {{"MIVO_EMBEDDINGS", "off"}}}}) {
    DataDir dir;
    std::vector<std::string> argv{"--data-dir", dir.data.string(), "--port", "0", "--token", "t"};
    argv.insert(argv.end(), args.begin(), args.end());
    Program p(dir.root, argv, env);
    EXPECT_EQ(p.await_event("embeddings").dump(), R"({"event":"embeddings","state":"off"})");
  }
}

TEST(EmbeddingsEndToEnd, MissingModelFailsOnceAndTheServerKeepsServing) {
  DataDir dir;
  dir.seed_bookmark();
  Program p(dir.root, {"--data-dir", dir.data.string(), "--port", "0", "--token", "t"}, kNoHub);
  const auto ready = p.await_event("ready");
  const auto failed = p.await_event("embeddings", "failed");
  EXPECT_FALSE(failed.value("reason", "").empty());
  EXPECT_EQ(p.out().find(R"("state":"off")"), std::string::npos);
  for (int i = 0; i < 500 && p.err().find("mivo-server: embeddings unavailable") == std::string::npos; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_NE(p.err().find("mivo-server: embeddings unavailable (" + failed.value("reason", "") +
                         "); search and Ask Mivo continue with the text index only"),
            std::string::npos)
      << p.err();

  const std::string curl = "curl -sk --max-time 20 -o /dev/null -w '%{http_code}' " + ready.value("url", "") +
                           "/v2/health > " + (dir.root / "status").string();
  ASSERT_EQ(std::system(curl.c_str()), 0);
  EXPECT_EQ(slurp(dir.root / "status"), "200");
}

TEST(EmbeddingsEndToEnd, ReindexReportsUnembeddedPassagesWithoutAModel) {
  DataDir dir;
  dir.seed_bookmark();
  Program p(dir.root, {"--data-dir", dir.data.string(), "--reindex"}, kNoHub);
  EXPECT_EQ(p.wait(), 0) << p.err();
  const auto out = p.out();
  EXPECT_NE(out.find("reindexed 1 bookmarks\n"), std::string::npos) << out;
  EXPECT_NE(out.find("embeddings: unavailable \u2014 "), std::string::npos) << out;
  EXPECT_NE(out.find(" passages left unembedded (search stays lexical)\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("embeddings: unavailable \u2014 0 "), std::string::npos) << out;
}

}  // namespace
