// The app group store over real files in a temporary folder: the stored format, other keys kept,
// unreadable values kept aside before they are replaced, failed writes that change nothing, and
// concurrent writers that lose nothing.
#include "mivo_safari_extension/app_group_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "mivo_testing/temp_dir.hpp"

namespace mivo_safari_extension {
namespace {

// Gives an empty string for a missing file too, so tests that care about the difference check for
// existence separately.
std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const std::filesystem::path& file, const std::string& bytes) {
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file when the function returns.
  std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::filesystem::path> aside_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& item : std::filesystem::directory_iterator(folder))
    if (item.path().filename().string().find(".unreadable-") != std::string::npos)
      found.push_back(item.path());
  return found;
}

// Copies the queue out of the transaction so that tests can compare it afterwards. An unreadable
// value turns into a marker entry, which keeps it from comparing equal to an empty queue.
SaveQueue stored_queue(AppGroupStore& store, std::string_view key) {
  std::optional<SaveQueue> queue;
  store.update([&](AppGroupStore::Transaction& t) { queue = t.queue(key); });
  return queue.value_or(SaveQueue{{{"unreadable", "yes"}}});
}

// Fails every replace of the main file after the temporary file was written.
class FailingFiles final : public AppGroupFiles {
 public:
  std::optional<std::string> read(const std::filesystem::path& file) override {
    return system_app_group_files().read(file);
  }
  void replace(const std::filesystem::path& file, std::string_view bytes) override {
    // Throws before the real replace is called. Files with "unreadable" in their name still go
    // through, so only the main file's write fails.
    if (file.extension() == ".json" && file.filename().string().find("unreadable") == std::string::npos)
      throw StoreError("disk full");
    system_app_group_files().replace(file, bytes);
  }
  void append(const std::filesystem::path& file, std::string_view bytes) override {
    // Appends, like reads and removals, reach the real files, so this store sees the same state as
    // an ordinary one on the same folder.
    system_app_group_files().append(file, bytes);
  }
  void sync(const std::filesystem::path& file) override { system_app_group_files().sync(file); }
  std::uint64_t size(const std::filesystem::path& file) override {
    return system_app_group_files().size(file);
  }
  void remove(const std::filesystem::path& file) override { system_app_group_files().remove(file); }
};

TEST(AppGroupStore, KeepsOneJSONObjectPerSuiteAndOtherKeys) {
  mivo_testing::TempDir dir;
  const auto folder = dir.path() / "Mivo" / "app-group";
  auto store = AppGroupStore::open(folder);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->file(), folder / "group.com.ondrel.MivoMac.json");
  // With no file yet the queue is readable and empty, not unreadable; the marker from
  // stored_queue() would fail this comparison.
  EXPECT_EQ(stored_queue(*store, kSafariSavesKey), SaveQueue{});
  EXPECT_FALSE(std::filesystem::exists(store->file()));  // a read alone writes nothing

  // Written behind the open store's back. The update below must read the file afresh, or these two
  // foreign keys would be lost.
  spit(store->file(),
       R"({"widgetPayload":{"count":3},"pendingShareSaves":[{"url":"https://s.example/","note":"n"}]})");
  store->update([](AppGroupStore::Transaction& t) {
    t.set_queue(kSafariSavesKey, {{{"url", "https://a.example/"}, {"title", "A"}}});
  });
  const auto stored = nlohmann::json::parse(slurp(store->file()));
  EXPECT_EQ(stored["widgetPayload"]["count"], 3);
  EXPECT_EQ(stored["pendingShareSaves"][0]["note"], "n");
  // Compared as parsed JSON, so neither key order nor spacing matters.
  EXPECT_EQ(stored["pendingSafariSaves"],
            nlohmann::json::parse(R"([{"url":"https://a.example/","title":"A"}])"));
  // The file made by spit() had whatever mode the umask left; replacing it must narrow that to
  // owner read and write, 0600.
  EXPECT_EQ(std::filesystem::status(store->file()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  store->update([](AppGroupStore::Transaction& t) { t.remove(kShareSavesKey); });
  // Removing a queue erases its key and does not leave an empty list behind.
  EXPECT_FALSE(nlohmann::json::parse(slurp(store->file())).contains("pendingShareSaves"));
  EXPECT_TRUE(aside_files(folder).empty());
}

TEST(AppGroupStore, UnreadableValuesAreLeftByReadsAndKeptAsideWhenReplaced) {
  struct Case {
    const char* name;
    std::string stored;
  };
  // The first two cases spoil the whole file and the other three only the queue's value. One bad
  // element is enough to make a queue unreadable, even beside a good one.
  for (const Case& c :
       {Case{"not JSON", "{\"pendingSafariSaves\": [tru"}, Case{"not an object", "[1,2,3]"},
        Case{"queue not a list", R"({"pendingSafariSaves":"https://a.example/"})"},
        Case{"element not an object", R"({"pendingSafariSaves":[{"url":"https://a.example/"},5]})"},
        Case{"value not text", R"({"pendingSafariSaves":[{"url":"https://a.example/","n":1}]})"}}) {
    SCOPED_TRACE(c.name);
    mivo_testing::TempDir dir;
    auto store = AppGroupStore::open(dir.path());
    ASSERT_TRUE(store);
    spit(store->file(), c.stored);
    std::optional<SaveQueue> read;
    store->update([&](AppGroupStore::Transaction& t) { read = t.queue(kSafariSavesKey); });
    // An unreadable value is reported as nullopt, so a caller can't mistake it for an empty queue.
    EXPECT_FALSE(read.has_value());
    EXPECT_EQ(slurp(store->file()), c.stored);
    EXPECT_TRUE(aside_files(dir.path()).empty());

    // Sets the queue without reading it first, so the store itself has to notice that it is about
    // to overwrite something unreadable.
    store->update(
        [](AppGroupStore::Transaction& t) { t.set_queue(kSafariSavesKey, {{{"url", "u"}, {"title", ""}}}); });
    EXPECT_EQ(stored_queue(*store, kSafariSavesKey), (SaveQueue{{{"url", "u"}, {"title", ""}}}));
    const auto aside = aside_files(dir.path());
    // One copy and no more. The read in stored_queue() above must not have added another, and the
    // index below needs at least one element.
    ASSERT_EQ(aside.size(), 1u);
    // The copy holds the entire old file byte for byte, even where only one value in it was bad.
    EXPECT_EQ(slurp(aside[0]), c.stored);
  }
}

TEST(AppGroupStore, AFailedWriteOrAFailingUpdateChangesNothing) {
  mivo_testing::TempDir dir;
  const std::string before = R"({"pendingSafariSaves":[{"title":"","url":"https://a.example/"}]})";
  {
    auto store = AppGroupStore::open(dir.path());
    ASSERT_TRUE(store);
    spit(store->file(), before);
    // The queue is changed before the throw, so this shows that a pending change is discarded. The
    // callback's own exception must come out with its type unchanged.
    EXPECT_THROW(store->update([](AppGroupStore::Transaction& t) {
      t.set_queue(kSafariSavesKey, {});
      throw std::runtime_error("interrupted");
    }),
                 std::runtime_error);
    EXPECT_EQ(slurp(store->file()), before);
  }
  // Declared before the store that uses it, so it is destroyed after that store.
  FailingFiles failing;
  auto store = AppGroupStore::open(dir.path(), kSuiteName, failing);
  ASSERT_TRUE(store);
  // Here the callback succeeds and the write fails. The caller must see a StoreError, as the save
  // did not happen.
  EXPECT_THROW(store->update([](AppGroupStore::Transaction& t) { t.set_queue(kSafariSavesKey, {}); }),
               StoreError);
  EXPECT_EQ(slurp(store->file()), before);
  // The lock was released: another update goes through.
  auto again = AppGroupStore::open(dir.path());
  again->update([](AppGroupStore::Transaction& t) { t.remove(kSafariSavesKey); });
  // The queue was the only key, so removing it leaves an empty object and not an empty or missing
  // file.
  EXPECT_EQ(slurp(again->file()), "{}");
  // replace() gives its temporary files names that start with a dot, so a first character of '.'
  // means one was left behind.
  for (const auto& item : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(item.path().filename().string().front(), '.') << "temporary file left: " << item.path();
}

TEST(AppGroupStore, AppendedEntriesJoinTheirQueueAndAreFoldedInByTheNextWrite) {
  mivo_testing::TempDir dir;
  auto store = AppGroupStore::open(dir.path());
  ASSERT_TRUE(store);
  // Each queue has its own append file, named after the suite and the queue's key, with one JSON
  // object on a line.
  const std::filesystem::path appended =
      dir.path() / "group.com.ondrel.MivoMac.pendingSafariSaves.appended.jsonl";
  spit(store->file(), R"({"pendingSafariSaves":[{"url":"https://old.example/","title":"Old"}],"w":1})");
  ASSERT_EQ(store->append(kSafariSavesKey, {{"url", "https://a.example/"}, {"title", "A"}}),
            AppGroupStore::Appended::appended);
  // A crash cut the next line short; the save after it is still whole.
  std::ofstream(appended, std::ios::app) << R"({"url":"https://cut.exa)";
  // This append finds no newline at the end of the file and writes one first, so the cut line
  // stays apart from the new entry.
  ASSERT_EQ(store->append(kSafariSavesKey, {{"url", "https://b.example/"}, {"title", ""}}),
            AppGroupStore::Appended::appended);
  // The stored entries come first, then the appended ones in the order they were added. The cut
  // line contributes nothing.
  const SaveQueue expected{{{"url", "https://old.example/"}, {"title", "Old"}},
                           {{"url", "https://a.example/"}, {"title", "A"}},
                           {{"url", "https://b.example/"}, {"title", ""}}};
  EXPECT_EQ(stored_queue(*store, kSafariSavesKey), expected);  // a read folds nothing in
  EXPECT_TRUE(std::filesystem::exists(appended));

  FailingFiles failing;
  auto failing_store = AppGroupStore::open(dir.path(), kSuiteName, failing);
  // Changing "w" alone still rewrites the main file, and that write would take in the appended
  // entries. As it fails, the append file must stay, or the entries A and B would be lost.
  EXPECT_THROW(failing_store->update([](AppGroupStore::Transaction& t) { t.set_value("w", 2); }), StoreError);
  EXPECT_EQ(stored_queue(*store, kSafariSavesKey), expected);  // a failed write keeps the appended file

  store->update([](AppGroupStore::Transaction& t) { t.set_value("w", 2); });
  // The append file goes only once the main file holds its entries; the next line checks that they
  // arrived.
  EXPECT_FALSE(std::filesystem::exists(appended));
  const auto written = nlohmann::json::parse(slurp(store->file()));
  EXPECT_EQ(decode_queue(written["pendingSafariSaves"]), expected);
  EXPECT_EQ(written["w"], 2);
  // Dropping the cut line does not count as replacing an unreadable value, so no copy is set aside
  // for it.
  EXPECT_TRUE(aside_files(dir.path()).empty());
  // Appending works for known queues only; another key is an error and not a new file.
  EXPECT_THROW(store->append("widgetBookmarks", {{"url", "u"}}), StoreError);
}

TEST(AppGroupStore, AppendsPastTheBoundAreRefusedUntilTheQueueIsTaken) {
  mivo_testing::TempDir dir;
  auto store = AppGroupStore::open(dir.path());
  // The title alone is 1 MiB, so with its URL and the JSON around it each line is slightly larger
  // than that.
  const SaveEntry big{{"url", "https://a.example/"}, {"title", std::string(std::size_t{1024} * 1024, 't')}};
  int appended = 0;
  while (store->append(kSafariSavesKey, big) == AppGroupStore::Appended::appended) ++appended;
  // Because each line exceeds 1 MiB, one fewer fits than the bound has MiB. With a bound of 8 MiB,
  // seven lines would fit and the eighth would pass it.
  EXPECT_EQ(appended, int(kMaxQueuedBytes / (std::uint64_t{1024} * 1024)) - 1);
  // Folded into the file, the entries still count.
  store->update([](AppGroupStore::Transaction& t) { t.set_value("w", 1); });
  // The other queue is refused as well, though nothing was put in it: the bound covers both queues
  // together.
  EXPECT_EQ(store->append(kShareSavesKey, big), AppGroupStore::Appended::full);
  EXPECT_EQ(stored_queue(*store, kSafariSavesKey).size(), std::size_t(appended));
  // Taking the queue away frees its room, so the next append is accepted again.
  store->update([](AppGroupStore::Transaction& t) { t.remove(kSafariSavesKey); });
  EXPECT_EQ(store->append(kSafariSavesKey, big), AppGroupStore::Appended::appended);
}

TEST(AppGroupStore, CannotOpenWhereNoFolderCanBe) {
  mivo_testing::TempDir dir;
  // A plain file stands where a parent folder is needed, so the folder can't be created. An empty
  // path is refused as well.
  spit(dir.file("Mivo"), "a file where the folder goes");
  EXPECT_FALSE(AppGroupStore::open(dir.path() / "Mivo" / "app-group"));
  EXPECT_FALSE(AppGroupStore::open({}));
}

// Four writers add 50 entries each while this thread keeps taking the queue away. At the end each
// entry must have been taken exactly once and in its writer's order.
TEST(AppGroupStore, ConcurrentWritersAndATakerLoseNothing) {
  mivo_testing::TempDir dir;
  constexpr int kWriters = 4;
  constexpr int kEach = 50;
  std::atomic<int> finished = 0;
  std::vector<std::thread> writers;
  writers.reserve(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    // The writer's number is captured by value, since the loop variable changes while the thread
    // runs. The other captures outlive the threads, which are joined below.
    writers.emplace_back([&, w] {
      // Each thread opens its own store, so updates must exclude each other across store objects
      // and not just within one.
      auto store = AppGroupStore::open(dir.path());
      for (int i = 0; i < kEach; ++i) {
        // Reading and writing back happen in one update. Split over two, an entry added or a queue
        // taken in between would be overwritten.
        store->update([&](AppGroupStore::Transaction& t) {
          SaveQueue queue = t.queue(kSafariSavesKey).value_or(SaveQueue{});
          queue.push_back({{"url", std::to_string(w) + "/" + std::to_string(i)}, {"title", ""}});
          t.set_queue(kSafariSavesKey, queue);
        });
      }
      ++finished;
    });
  }
  // Only the main thread touches this list, so it needs no lock.
  std::vector<std::string> taken;
  auto taker = AppGroupStore::open(dir.path());
  auto take = [&] {
    taker->update([&](AppGroupStore::Transaction& t) {
      for (const SaveEntry& entry : t.queue(kSafariSavesKey).value_or(SaveQueue{}))
        taken.push_back(entry.at("url"));
      // Removal belongs to the same update as the read; otherwise an entry added between them
      // would vanish untaken.
      t.remove(kSafariSavesKey);
    });
  };
  while (finished < kWriters) {
    take();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (std::thread& writer : writers) writer.join();
  // A writer may add its last entries after the loop's final take, so one more is needed once all
  // threads have ended.
  take();
  ASSERT_EQ(taken.size(), std::size_t(kWriters * kEach));
  // Holds the number expected next from each writer. "2/7" is right only if next[2] is 7; a repeat
  // or a gap fails the comparison.
  std::vector<int> next(kWriters, 0);
  for (const std::string& url : taken) {
    const int w = std::stoi(url.substr(0, url.find('/')));
    EXPECT_EQ(url, std::to_string(w) + "/" + std::to_string(next[w]++)) << "out of order or repeated";
  }
}

// The test changes its own environment while no other thread runs.
// NOLINTBEGIN(concurrency-mt-unsafe)
TEST(AppGroupStore, FolderComesFromTheConfigurationHome) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, because setenv may invalidate the pointer from getenv. Afterwards xdg serves
  // only to tell whether the variable was set.
  const std::string saved = xdg ? xdg : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(default_app_group_folder(), std::filesystem::path("/tmp/cfg/Mivo/app-group"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  const char* home = std::getenv("HOME");
  if (home) {
    // A relative XDG_CONFIG_HOME is ignored and the folder falls back to .config under the home
    // folder.
    EXPECT_EQ(default_app_group_folder(), std::filesystem::path(home) / ".config/Mivo/app-group");
  }
  // A variable that was unset is unset again, since setting it to an empty string would not
  // restore the same state.
  if (xdg) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}
// NOLINTEND(concurrency-mt-unsafe)

}  // namespace
}  // namespace mivo_safari_extension
