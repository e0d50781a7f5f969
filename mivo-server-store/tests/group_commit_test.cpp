// Saves that arrive together share one transaction and one sync; a failing one costs only itself, a
// failing sync fails the whole group, and a crash after the sync leaves whole groups only.
#include "group_commit.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_testing/temp_dir.hpp"
#include "sync_fault_vfs.hpp"

namespace {

namespace fs = std::filesystem;
using mivo_server_store::store::Connection;
using mivo_server_store::store::GroupCommit;

// A connection to `path` through `vfs`: write-ahead log, each commit synced.
std::unique_ptr<Connection> open_logged(const fs::path& path, const char* vfs) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs);
  auto conn = std::make_unique<Connection>(db, mivo_server_store::time::system_clock());
  if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  conn->exec(
      "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; CREATE TABLE IF NOT EXISTS saves (name TEXT "
      "PRIMARY KEY)");
  return conn;
}

GroupCommit::Write insert(std::string name, std::function<void(Connection&)> after = {}) {
  return [name = std::move(name), after = std::move(after)](Connection& c) {
    c.prepare("INSERT INTO saves (name) VALUES (?1)").bind(1, name).run();
    if (after) after(c);
  };
}

std::set<std::string> names(Connection& conn) {
  std::set<std::string> out;
  auto s = conn.prepare("SELECT name FROM saves");
  while (s.step()) out.insert(s.as_text(0));
  return out;
}

// Runs `first` through `group` until `later` are all queued behind it in their order, then lets it
// finish; the
// error each write reported ("" when it committed), `first`'s before the others'. `answered(i)` is
// told of write i (0 = `first`) as soon as its run() returns.
std::vector<std::string> run_in_group_behind_one(GroupCommit& group, mivo_base::Mutex& store_mutex,
                                                 Connection& conn, const GroupCommit::Write& first,
                                                 const std::vector<GroupCommit::Write>& later,
                                                 const std::function<void(std::size_t)>& answered = {}) {
  std::promise<void> release;
  auto released = release.get_future().share();
  const auto run = [&](const GroupCommit::Write& write, std::size_t i) {
    try {
      group.run(store_mutex, conn, write);
      if (answered) answered(i);
      return std::string();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };
  const GroupCommit::Write held_first = [&](Connection& c) {
    released.wait();
    first(c);
  };
  auto held = std::async(std::launch::async, [&] { return run(held_first, 0); });
  while (group.queued() < 1) std::this_thread::yield();
  std::vector<std::future<std::string>> others;
  // One at a time, so they queue in the order given.
  for (std::size_t i = 0; i < later.size(); ++i) {
    others.push_back(std::async(std::launch::async, [&, i] { return run(later[i], i + 1); }));
    for (int wait = 0; wait < 60000 && group.queued() < i + 2; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(group.queued(), i + 2);
  }
  release.set_value();
  std::vector<std::string> errors{held.get()};
  for (auto& other : others) errors.push_back(other.get());
  return errors;
}

class GroupCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn = open_logged(path, vfs.name());
    sqlite3_commit_hook(
        conn->handle(),
        [](void* count) {
          ++*static_cast<int*>(count);
          return 0;
        },
        &commits);
  }

  std::vector<std::string> run_behind_one(const GroupCommit::Write& first,
                                          const std::vector<GroupCommit::Write>& later) {
    return run_in_group_behind_one(group, store_mutex, *conn, first, later);
  }

  // In a child process: two writes answered one by one, then a group whose sync reaches the disk and
  // the process ends before any of it is answered. Each answer is on disk before the next write.
  [[noreturn]] void write_until_crash(const fs::path& crashed, const fs::path& answers) {
    auto c = open_logged(crashed, vfs.name());
    GroupCommit g;
    mivo_base::Mutex m;
    mivo_base::Mutex file_mutex;
    std::ofstream out(answers);
    const auto note = [&](const std::string& name) {
      mivo_base::MutexLock lock(file_mutex);
      out << name << '\n' << std::flush;
    };
    for (const char* name : {"a", "b"}) {
      g.run(m, *c, insert(name));
      note(name);
    }
    const std::vector<std::string> later = {"d", "e", "f"};
    run_in_group_behind_one(
        g, m, *c, insert("c"),
        {insert("d"), insert("e"), insert("f", [&](Connection&) { vfs.crash_after_next_sync(); })},
        [&](std::size_t i) { note(i == 0 ? "c" : later[i - 1]); });
    std::exit(0);  // NOLINT(concurrency-mt-unsafe): every other thread of this child has ended
  }

  mivo_testing::TempDir dir;
  fs::path path = dir.path() / "group.sqlite";
  mivo_test::SyncFaultVfs vfs{"group-commit-test"};
  std::unique_ptr<Connection> conn;
  mivo_base::Mutex store_mutex;
  GroupCommit group;
  int commits = 0;  // counted by the commit hook, read once the writers are done
};

TEST_F(GroupCommitTest, WritesQueuedTogetherCommitOnce) {
  const auto errors = run_behind_one(insert("a"), {insert("b"), insert("c"), insert("d")});
  EXPECT_EQ(errors, std::vector<std::string>(4));
  EXPECT_EQ(names(*conn), (std::set<std::string>{"a", "b", "c", "d"}));
  std::vector<std::string> written;
  for (auto s = conn->prepare("SELECT name FROM saves ORDER BY rowid"); s.step();)
    written.push_back(s.as_text(0));
  EXPECT_EQ(written, (std::vector<std::string>{"a", "b", "c", "d"}));
  // The first alone, then the three that waited behind it.
  EXPECT_EQ(commits, 2);
  EXPECT_EQ(group.queued(), 0u);
}

TEST_F(GroupCommitTest, AFailingWriteLosesOnlyItsOwnChanges) {
  struct Case {
    const char* name;
    std::function<void(Connection&)> fail;
  };
  const std::vector<Case> cases = {
      {"a statement of its own fails", [](Connection&) { throw std::runtime_error("refused"); }},
      // As SQLite does on some I/O errors: the whole transaction is gone with the failure.
      {"its failure ends the transaction",
       [](Connection& c) {
         c.exec("ROLLBACK");
         throw std::runtime_error("refused");
       }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    conn->exec("DELETE FROM saves");
    commits = 0;
    int runs_of_b = 0;
    int runs_of_c = 0;
    const auto counted_b = insert("b", [&](Connection&) { ++runs_of_b; });
    const auto counted_c = insert("c", [&](Connection&) { ++runs_of_c; });
    const auto errors = run_behind_one(insert("a"), {counted_b, insert("x", test.fail), counted_c});
    EXPECT_EQ(errors, (std::vector<std::string>{"", "", "refused", ""}));
    EXPECT_EQ(names(*conn), (std::set<std::string>{"a", "b", "c"}));
    // One sync for the group all the same: the write ahead of the failing one ran once more beside
    // the one after it, in a single transaction.
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(runs_of_b, 2);
    EXPECT_EQ(runs_of_c, 1);
  }
  // A write that throws outside any group fails alone, too.
  EXPECT_THROW(
      group.run(store_mutex, *conn, insert("y", [](Connection&) { throw std::runtime_error("no"); })),
      std::runtime_error);
  EXPECT_EQ(names(*conn), (std::set<std::string>{"a", "b", "c"}));
}

TEST_F(GroupCommitTest, AFailedSyncFailsEveryWriteOfItsGroupAndKeepsNoneOfThem) {
  const auto errors = run_behind_one(
      insert("a"), {insert("b"), insert("c"), insert("d", [&](Connection&) { vfs.fail_next_syncs(1); })});
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0], "");
  for (std::size_t i = 1; i < errors.size(); ++i)
    EXPECT_NE(errors[i].find("disk I/O error"), std::string::npos);
  EXPECT_EQ(names(*conn), (std::set<std::string>{"a"}));
  // The store goes on: the next write commits, and another connection sees just what was answered.
  group.run(store_mutex, *conn, insert("e"));
  EXPECT_EQ(names(*open_logged(path, nullptr)), (std::set<std::string>{"a", "e"}));
}

TEST_F(GroupCommitTest, ACrashBetweenCommitAndAnswerLeavesWholeAnsweredGroups) {
  const fs::path crashed = dir.path() / "crashed.sqlite";
  const fs::path answers = dir.path() / "answered";
  EXPECT_EXIT(write_until_crash(crashed, answers),
              ::testing::ExitedWithCode(mivo_test::SyncFaultVfs::kCrashExit), "");
  std::set<std::string> answered;
  std::ifstream in(answers);
  for (std::string line; std::getline(in, line);) answered.insert(line);
  const auto kept = names(*open_logged(crashed, nullptr));
  // Every answered write is kept; the crashed group is kept whole, none of it answered.
  for (const auto& name : answered) EXPECT_TRUE(kept.contains(name)) << name;
  EXPECT_TRUE(answered.contains("a") && answered.contains("b"));
  for (const char* name : {"d", "e", "f"}) EXPECT_FALSE(answered.contains(name)) << name;
  EXPECT_EQ(kept, (std::set<std::string>{"a", "b", "c", "d", "e", "f"}));
}

// Full-text work handed over with index_later runs after all the group's writes: the trigger-fired
// statements of later writes no longer make the index flush each write's rows as a segment of its
// own. Work for a key handed over twice keeps the later; failing work fails only its own write.
TEST_F(GroupCommitTest, AGroupWritesItsFullTextWorkLastAsOneSegment) {
  conn->exec(
      "CREATE TABLE keyed (name TEXT PRIMARY KEY, n INTEGER NOT NULL); CREATE TABLE keyed_log (name TEXT);"
      "CREATE TRIGGER keyed_logged AFTER INSERT ON keyed BEGIN INSERT INTO keyed_log VALUES (NEW.name); "
      "END; CREATE VIRTUAL TABLE words USING fts5(text, content='', contentless_delete=1);"
      "INSERT INTO words(words, rank) VALUES('automerge', 0);");
  commits = 0;
  const auto keyed = [](const std::string& name, std::int64_t key, const std::string& text,
                        bool fails = false) {
    return GroupCommit::Write([=](Connection& c) {
      c.prepare("INSERT INTO keyed (name, n) VALUES (?1, ?2)").bind(1, name).bind(2, key).run();
      c.index_later(key, [=](Connection& later) {
        later.prepare("DELETE FROM words WHERE rowid = ?1").bind(1, key).run();
        later.prepare("INSERT INTO words (rowid, text) VALUES (?1, ?2)").bind(1, key).bind(2, text).run();
        if (fails) throw std::runtime_error("refused");
      });
    });
  };
  const auto errors =
      run_behind_one(keyed("a", 1, "alpha"), {keyed("b", 2, "bravo"), keyed("c", 3, "charlie"),
                                              keyed("d", 2, "delta"), keyed("e", 4, "echo", true)});
  EXPECT_EQ(errors, (std::vector<std::string>{"", "", "", "", "refused"}));
  EXPECT_EQ(commits, 2);
  const auto rows = [&](const char* sql) {
    std::vector<std::int64_t> out;
    for (auto s = conn->prepare(sql); s.step();) out.push_back(s.as_integer(0));
    return out;
  };
  EXPECT_EQ(rows("SELECT n FROM keyed ORDER BY name"), (std::vector<std::int64_t>{1, 2, 3, 2}));
  EXPECT_EQ(rows("SELECT rowid FROM words WHERE words MATCH 'alpha OR charlie OR delta' ORDER BY rowid"),
            (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_TRUE(rows("SELECT rowid FROM words WHERE words MATCH 'bravo OR echo'").empty());
  // One segment for the first write alone, one for the group behind it.
  EXPECT_EQ(rows("SELECT count(DISTINCT id >> 37) FROM words_data WHERE id >> 37 > 0"),
            (std::vector<std::int64_t>{2}));
}

}  // namespace
