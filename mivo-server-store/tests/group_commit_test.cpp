// Saves that arrive together share one transaction; a failing one costs only itself.
#include "group_commit.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mivo_testing/temp_dir.hpp"

namespace {

using mivo_server_store::store::Connection;
using mivo_server_store::store::GroupCommit;

class GroupCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "group.sqlite").c_str(), &db), SQLITE_OK);
    conn = std::make_unique<Connection>(db);
    conn->exec("PRAGMA journal_mode = WAL; CREATE TABLE saves (name TEXT PRIMARY KEY)");
    sqlite3_commit_hook(
        db,
        [](void* count) {
          ++*static_cast<int*>(count);
          return 0;
        },
        &commits);
  }

  GroupCommit::Write insert(std::string name, bool fail_after = false) {
    return [name = std::move(name), fail_after](Connection& c) {
      c.prepare("INSERT INTO saves (name) VALUES (?1)").bind(1, name).run();
      if (fail_after) throw std::runtime_error("refused " + name);
    };
  }

  std::vector<std::string> names() {
    std::vector<std::string> out;
    auto s = conn->prepare("SELECT name FROM saves ORDER BY name");
    while (s.step()) out.push_back(s.text(0));
    return out;
  }

  // Runs `first` until `later` are all queued behind it, then lets it finish; the error each write
  // reported ("" when it committed), `first`'s before the others'.
  std::vector<std::string> run_behind_one(const GroupCommit::Write& first,
                                          const std::vector<GroupCommit::Write>& later) {
    std::promise<void> release;
    auto released = release.get_future().share();
    const auto run = [&](const GroupCommit::Write& write) {
      try {
        group.run(store_mutex, *conn, write);
        return std::string();
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
    };
    auto held = std::async(std::launch::async, [&] {
      return run([&](Connection& c) {
        released.wait();
        first(c);
      });
    });
    while (group.queued() < 1) std::this_thread::yield();
    std::vector<std::future<std::string>> others;
    for (const auto& write : later)
      others.push_back(std::async(std::launch::async, [&] { return run(write); }));
    for (int i = 0; i < 60000 && group.queued() < 1 + later.size(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(group.queued(), 1 + later.size());
    release.set_value();
    std::vector<std::string> errors{held.get()};
    for (auto& other : others) errors.push_back(other.get());
    return errors;
  }

  mivo_testing::TempDir dir;
  std::unique_ptr<Connection> conn;
  std::mutex store_mutex;
  GroupCommit group;
  int commits = 0;
};

TEST_F(GroupCommitTest, WritesQueuedTogetherCommitOnce) {
  const auto errors = run_behind_one(insert("a"), {insert("b"), insert("c"), insert("d")});
  EXPECT_EQ(errors, std::vector<std::string>(4));
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d"}));
  // The first alone, then the three that waited behind it.
  EXPECT_EQ(commits, 2);
  EXPECT_EQ(group.queued(), 0u);
}

TEST_F(GroupCommitTest, AFailingWriteLosesOnlyItsOwnChanges) {
  const auto errors = run_behind_one(insert("a"), {insert("b"), insert("x", true), insert("c")});
  EXPECT_EQ(errors, (std::vector<std::string>{"", "", "refused x", ""}));
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
  // A write that throws outside any group fails alone, too.
  EXPECT_THROW(group.run(store_mutex, *conn, insert("y", true)), std::runtime_error);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
