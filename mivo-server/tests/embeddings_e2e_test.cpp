// The embeddings switch and a missing model, seen from outside the real mivo-zuvaduv.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "mivo_server_store/library.hpp"
#include "mivo_server_store/sqlite_store.hpp"
#include "mivo_testing/server_process.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using mivo_testing::Child;
using nlohmann::json;

// mivo-zuvaduv with `args`.
class Program {
 public:
  Program(std::vector<std::string> args, const std::map<std::string, std::string>& env)
      : child_(with_program(std::move(args)), env) {
    // Nothing is passed on standard input; the tests steer the program through its arguments and
    // environment alone.
    child_.write_stdin({});
  }

  // The first standard-output line holding an event of that name and state ("" for any state).
  json await_event(const std::string& event, const std::string& state = "") {
    // Parsing with exceptions off turns a plain-text line into a discarded value, which is not an
    // object, so ordinary log lines are skipped rather than ending the wait.
    const auto matches = [&](const std::string& line) {
      const auto value = json::parse(line, nullptr, false);
      return value.is_object() && value.value("event", "") == event &&
             (state.empty() || value.value("state", "") == state);
    };
    // Output read so far is searched first, because an earlier wait may have read past the wanted
    // line: "failed" can be printed before "ready" and would not arrive a second time. Asking
    // twice for the same event therefore gives the same line.
    std::istringstream seen(child_.out());
    for (std::string line; std::getline(seen, line);)
      if (matches(line)) return json::parse(line);
    const auto line = child_.read_stdout_until(matches);
    // An empty line means no match came. The failure is recorded without stopping the test, and
    // the null value returned makes a caller's value() lookup throw.
    if (line.empty()) {
      ADD_FAILURE() << "no " << event << " " << state << " event in:\n" << child_.out();
      return {};
    }
    return json::parse(line);
  }

  Child& child() { return child_; }

 private:
  static std::vector<std::string> with_program(std::vector<std::string> args) {
    // The program path goes first, so callers list options only.
    args.insert(args.begin(), mivo_testing::server_program());
    return args;
  }
  Child child_;
};

struct DataDir {
  // Writes one bookmark straight into the data directory's store, as an earlier run would have.
  void seed_bookmark() const {
    // The handle is local and dropped on return, so the store is released before a test starts the
    // program on the same directory.
    auto library = mivo_server_store::store::ServerStore::open(data / "store", std::nullopt);
    mivo_server_store::sqlite::SqliteStore(library).create_bookmark(
        {{"displayTitle", "Tea gardens of Darjeeling"}, {"previewText", "Terraced slopes and first flush."}},
        std::nullopt);
  }
  // Members initialise in declaration order: root needs temp, and data needs root.
  mivo_testing::TempDir temp{"mivo-embed-e2e"};
  const fs::path root = temp.path();
  const fs::path data = root / "data";
};

// Points the model hub at a loopback port where no server is expected, so fetching a model fails
// without leaving the machine.
const std::map<std::string, std::string> kNoHub = {{"MIVO_MODEL_HUB_URL", "http://127.0.0.1:1"}};

TEST(EmbeddingsEndToEnd, SwitchedOffPrintsTheOffEvent) {
  // The switch is tried once as an option and once as an environment variable, each with a fresh
  // data directory.
  for (const auto& [args, env] :
       std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>>{
           {{"--no-embeddings"}, {}}, {{}, {{"MIVO_EMBEDDINGS", "off"}}}}) {
    DataDir dir;
    std::vector<std::string> argv{"--data-dir", dir.data.string(), "--port",
                                  "0",          "--token",         "tok-0123456789abcdef0123456789abcdef"};
    argv.insert(argv.end(), args.begin(), args.end());
    Program p(argv, env);
    // Comparing the whole dump also rejects extra members, such as a reason.
    EXPECT_EQ(p.await_event("embeddings").dump(), R"({"event":"embeddings","state":"off"})");
  }
}

TEST(EmbeddingsEndToEnd, MissingModelFailsOnceAndTheServerKeepsServing) {
  DataDir dir;
  dir.seed_bookmark();
  Program p(
      {"--data-dir", dir.data.string(), "--port", "0", "--token", "tok-0123456789abcdef0123456789abcdef"},
      kNoHub);
  const auto ready = p.await_event("ready");
  const auto failed = p.await_event("embeddings", "failed");
  EXPECT_FALSE(failed.value("reason", "").empty());
  // A model that cannot be had must be reported as a failure, not as the feature being switched
  // off.
  EXPECT_EQ(p.child().out().find(R"("state":"off")"), std::string::npos);
  // Standard output and standard error are separate streams, so the event may be seen before the
  // message; wait for it before checking err().
  p.child().read_stderr_until(
      [](const std::string& line) { return line.find("mivo-server: embeddings unavailable") == 0; });
  EXPECT_NE(p.child().err().find("mivo-server: embeddings unavailable (" + failed.value("reason", "") +
                                 "); search and Ask Mivo continue with the text index only"),
            std::string::npos)
      << p.child().err();

  // Port 0 lets the system pick a port, hence the address comes from the ready event. Asking after
  // the failure shows that the server outlives it.
  EXPECT_EQ(mivo_testing::request("GET", ready.value("url", "") + "/v2/health").status, 200);
}

TEST(EmbeddingsEndToEnd, ReindexReportsUnembeddedPassagesWithoutAModel) {
  DataDir dir;
  dir.seed_bookmark();
  Program p({"--data-dir", dir.data.string(), "--reindex"}, kNoHub);
  // Unembedded passages do not make the reindex run fail: the exit status is still zero.
  EXPECT_EQ(p.child().wait(), 0) << p.child().err();
  const auto out = p.child().out();
  EXPECT_NE(out.find("reindexed 1 bookmarks\n"), std::string::npos) << out;
  EXPECT_NE(out.find("embeddings: unavailable \u2014 "), std::string::npos) << out;
  EXPECT_NE(out.find(" passages left unembedded (search stays lexical)\n"), std::string::npos) << out;
  // The count is left open because it depends on how a bookmark is split, but zero would mean the
  // seeded one was missed. The leading dash keeps a count like 10 from matching.
  EXPECT_EQ(out.find("embeddings: unavailable \u2014 0 "), std::string::npos) << out;
}

}  // namespace
