// A process killed in the middle of writing leaves a readable cache and a
// consistent outbox behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "mivo_store/store.hpp"
#include "mivo_sync/file_store.hpp"
#include "support.hpp"

using namespace mivo_sync::testing;
using mivo_store::store::CachedBookmark;
using mivo_store::store::Store;

namespace {

constexpr int kBookmarks = 300;

std::vector<CachedBookmark> generation(int n) {
  std::vector<CachedBookmark> list;
  for (int i = 0; i < kBookmarks; ++i) {
    CachedBookmark b;
    b.id = std::string("b").append(std::to_string(i));
    b.created_at_epoch_secs = i;
    b.title = std::string("generation ").append(std::to_string(n));
    const std::string payload = "{\"gen\":" + std::to_string(n) + "}";
    b.payload.assign(payload.begin(), payload.end());
    list.push_back(std::move(b));
  }
  return list;
}

// Writes forever; reports on `ready` once a few rounds have committed.
[[noreturn]] void write_until_killed(const std::string& db_path, const std::filesystem::path& outbox_path,
                                     int ready) {
  auto store = Store::open(db_path);
  mivo_sync::file_store::JsonFileOutboxStore file(outbox_path);
  for (int round = 0;; ++round) {
    store->replace_bookmarks("u", generation(round));
    store->enqueue(queued(std::string("t").append(std::to_string(round)), "u", round));
    file.enqueue(queued(std::string("f").append(std::to_string(round)), "u", round));
    if (round == 3) {
      const char byte = 1;
      if (::write(ready, &byte, 1) != 1) _exit(2);
    }
  }
}

}  // namespace

TEST(Crash, KilledWriterLeavesConsistentFiles) {
  TempDir dir;
  const std::string db_path = dir.file("mivo-v2.sqlite").string();
  const auto outbox_path = dir.file("outbox.json");
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    write_until_killed(db_path, outbox_path, pipe_fds[1]);
  }
  ::close(pipe_fds[1]);
  char byte = 0;
  ASSERT_EQ(::read(pipe_fds[0], &byte, 1), 1);
  ::close(pipe_fds[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  auto store = Store::open(db_path);
  const auto bookmarks = store->load_bookmarks("u", 10000);
  ASSERT_EQ(bookmarks.size(), static_cast<std::size_t>(kBookmarks));
  std::set<std::optional<std::string>> titles;
  for (const auto& b : bookmarks) titles.insert(b.title);
  EXPECT_EQ(titles.size(), 1u) << "a replace was half applied";
  const auto generation_title = *bookmarks.front().title;
  EXPECT_EQ(store->search_bookmarks("u", generation_title, {}, 1000, false).size(),
            static_cast<std::size_t>(kBookmarks));

  const auto table = store->pending("u", 100000);
  EXPECT_GE(table.size(), 4u);
  for (std::size_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(table[i].id, std::string("t").append(std::to_string(i)));

  const auto file = mivo_sync::file_store::JsonFileOutboxStore(outbox_path).pending("u", 100000);
  EXPECT_GE(file.size(), 4u);
  for (std::size_t i = 0; i < file.size(); ++i)
    EXPECT_EQ(file[i].id, std::string("f").append(std::to_string(i)));
}
