// The plain-to-encrypted conversion stopped at each of its steps, lost and emptied store files, and
// opens refused for their key: the library is never lost, emptied or rewritten by a failure.
#include <fstream>
#include <iterator>

#include "fixture.hpp"
#include "mivo_server_store/cipher.hpp"

namespace mivo_test {
namespace {

using mivo_server_store::cipher::ConversionHook;
using mivo_server_store::cipher::ConversionStep;
using mivo_server_store::store::ServerStore;

struct Crash {};

// Stops the conversion at one step, as a crash there would.
class CrashAt : public ConversionHook {
 public:
  explicit CrashAt(ConversionStep step) : step_(step) {}
  void reached(ConversionStep step) override {
    if (step == step_) throw Crash{};
  }

 private:
  ConversionStep step_;
};

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Conversion : public ::testing::Test {
 protected:
  // A plain store holding three records.
  void SetUp() override {
    auto store = ServerStore::open(store_dir(), std::nullopt);
    for (const char* id : {"a", "b", "c"}) store->put_record("notes", id, {{"title", id}});
  }
  fs::path store_dir() const { return dir.path() / "store"; }
  // Puts the plain store of SetUp back and stops a keyed conversion of it at `step`.
  void convert_until(ConversionStep step) {
    const fs::path pristine = dir.path() / "pristine";
    if (!fs::exists(pristine)) fs::copy(store_dir(), pristine, fs::copy_options::recursive);
    fs::remove_all(store_dir());
    fs::copy(pristine, store_dir(), fs::copy_options::recursive);
    CrashAt crash(step);
    EXPECT_THROW(mivo_server_store::cipher::open(db(), kKey, &crash), Crash);
  }
  fs::path db() const { return store_dir() / "store.sqlite"; }
  fs::path beside(const char* suffix) const { return fs::path(db().string() + suffix); }

  void expect_whole(const std::shared_ptr<ServerStore>& store) {
    const auto rows = store->list_records("notes", 10, std::nullopt);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(store->record("notes", "b")->document.value("title", ""), "b");
  }
  // An unchecked copy from a conversion stopped before its journal is left to the next conversion.
  void expect_no_leftovers(bool unchecked_copy_allowed = false) {
    for (const char* suffix : {".encrypted", ".plaintext-backup", ".conversion-journal"}) {
      if (unchecked_copy_allowed && std::string_view(suffix) == ".encrypted") continue;
      EXPECT_FALSE(fs::exists(beside(suffix))) << suffix;
    }
  }

  TempDir dir;
};

constexpr ConversionStep kBeforeSwap[] = {ConversionStep::Exported, ConversionStep::Journaled,
                                          ConversionStep::SetAside};
constexpr ConversionStep kAfterSwap[] = {ConversionStep::Swapped, ConversionStep::SwapJournaled,
                                         ConversionStep::BackupRemoved};

TEST_F(Conversion, StoppedAtAnyStepTheNextKeyedStartFinishesIt) {
  std::vector<ConversionStep> steps(std::begin(kBeforeSwap), std::end(kBeforeSwap));
  steps.insert(steps.end(), std::begin(kAfterSwap), std::end(kAfterSwap));
  for (const auto step : steps) {
    SCOPED_TRACE(static_cast<int>(step));
    convert_until(step);

    auto store = ServerStore::open(store_dir(), kKey);
    EXPECT_TRUE(store->encrypted());
    expect_whole(store);
    store.reset();
    EXPECT_FALSE(mivo_server_store::cipher::is_plaintext(db()));
    expect_no_leftovers();
  }
}

TEST_F(Conversion, StoppedBeforeTheSwapAnUnkeyedStartGetsThePlainLibraryBack) {
  for (const auto step : kBeforeSwap) {
    SCOPED_TRACE(static_cast<int>(step));
    convert_until(step);

    auto store = ServerStore::open(store_dir(), std::nullopt);
    EXPECT_FALSE(store->encrypted());
    expect_whole(store);
    store.reset();
    EXPECT_TRUE(mivo_server_store::cipher::is_plaintext(db()));
    expect_no_leftovers(step == ConversionStep::Exported);
  }
}

TEST_F(Conversion, StoppedAfterTheSwapAnUnkeyedStartIsRefusedAndLosesNothing) {
  for (const auto step : kAfterSwap) {
    SCOPED_TRACE(static_cast<int>(step));
    convert_until(step);
    const std::string encrypted = bytes_of(db());
    EXPECT_NE(open_error(store_dir(), std::nullopt), "");
    EXPECT_EQ(bytes_of(db()), encrypted);
    expect_whole(ServerStore::open(store_dir(), kKey));
  }
}

TEST_F(Conversion, MissingOrEmptyStoreFileIsReportedNotReplaced) {
  struct Case {
    const char* name;
    bool truncate;  // else delete
    std::optional<std::string> key;
    const char* expected;
  };
  const Case cases[] = {{"deleted, unkeyed", false, std::nullopt, " is missing"},
                        {"deleted, keyed", false, kKey, " is missing"},
                        {"emptied, unkeyed", true, std::nullopt, " is empty"},
                        {"emptied, keyed", true, kKey, " is empty"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(store_dir());
    SetUp();
    for (const char* side : {"-wal", "-shm"}) fs::remove(beside(side));
    if (c.truncate) {
      std::ofstream(db(), std::ios::trunc).close();
    } else {
      fs::remove(db());
    }
    const std::string error = open_error(store_dir(), c.key);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_NE(error.find("already held a library"), std::string::npos) << error;
    EXPECT_EQ(fs::exists(db()), c.truncate);
    if (c.truncate) {
      EXPECT_EQ(fs::file_size(db()), 0u);
    }
  }
}

TEST_F(Conversion, RejectedOpensLeaveTheStoreFileAsItWas) {
  ServerStore::open(store_dir(), kKey).reset();
  const std::string before = bytes_of(db());
  const auto files_before = std::distance(fs::directory_iterator(store_dir()), fs::directory_iterator());
  std::string other = kKey;
  other[0] = other[0] == 'f' ? 'e' : 'f';
  for (const std::optional<std::string>& key :
       {std::optional<std::string>(other), std::optional<std::string>(std::nullopt),
        std::optional<std::string>(kKey.substr(1))}) {
    SCOPED_TRACE(key.value_or("(none)"));
    EXPECT_NE(open_error(store_dir(), key), "");
    EXPECT_EQ(bytes_of(db()), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(store_dir()), fs::directory_iterator()), files_before);
  }
  expect_whole(ServerStore::open(store_dir(), kKey));
}

}  // namespace
}  // namespace mivo_test
