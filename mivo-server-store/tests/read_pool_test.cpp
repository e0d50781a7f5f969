// The read connections: reads beside an open write, reads when read connections fail to open, and
// readers after a write that fails part way; long reads leave a connection to short ones; each thread
// keeps to its own connection; bookmarks as stored read-form text, and list pages written straight into
// an answer.
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <utility>

#include "fixture.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_server_store/cipher.hpp"
#include "mivo_server_store/shaping.hpp"
#include "read_pool.hpp"

namespace mivo_test {
namespace {

using mivo_server_store::service::ListOptions;
using mivo_server_store::store::OpenOptions;
using mivo_server_store::store::ServerStore;
using mivo_server_store::store::ServerStoreError;
using namespace std::chrono_literals;

constexpr const char* kNow = "2026-05-06T07:08:09.010Z";

Json saved(const std::string& id, const std::string& title) {
  return {{"id", id}, {"title", title}, {"createdAt", "2026-01-02T03:04:05.006Z"}};
}

// Runs `read` on another thread and gives its answer, or nothing when it did not finish in time.
template <class F>
auto read_elsewhere(F read) -> std::optional<decltype(read())> {
  auto answer = std::async(std::launch::async, std::move(read));
  if (answer.wait_for(20s) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

TEST_F(StoreTest, ReadsRunBesideAnOpenWriteAndSeeOnlyWhatIsCommitted) {
  library->put_bookmark("a", saved("a", "before"));
  bool checked = false;
  library->modify_bookmark("a", [&](const auto& row) {
    const auto seen = read_elsewhere([&] { return library->bookmark("a")->document.at("title"); });
    EXPECT_EQ(seen, std::optional<Json>("before")) << "a read waited for the write, or saw it uncommitted";
    checked = true;
    Json document = row.document;
    document["title"] = "after";
    return document;
  });
  EXPECT_TRUE(checked);
  EXPECT_EQ(library->bookmark("a")->document.at("title"), "after");
}

TEST_F(StoreTest, AWriteThatFailsPartWayLeavesReadersOnTheEarlierState) {
  library->ensure_day("2026-01-01", "UTC");
  EXPECT_THROW(library->put_day_items("2026-01-02", "UTC",
                                      [&](const auto&, double) -> std::optional<Json> {
                                        // The new day is written inside the open transaction: no reader sees
                                        // it.
                                        const auto seen = read_elsewhere(
                                            [&] { return library->day("2026-01-02").has_value(); });
                                        EXPECT_EQ(seen, std::optional<bool>(false));
                                        throw ServerStoreError::sql("injected failure");
                                      },
                                      {}),
               ServerStoreError);
  // Every read connection, all at once, sees the state before the failed write.
  std::vector<std::future<std::pair<bool, bool>>> readers;
  readers.reserve(8);
  for (int i = 0; i < 8; ++i)
    readers.push_back(std::async(std::launch::async, [&] {
      return std::make_pair(library->day("2026-01-01").has_value(), library->day("2026-01-02").has_value());
    }));
  for (auto& r : readers) EXPECT_EQ(r.get(), std::make_pair(true, false));
  library->ensure_day("2026-01-02", "UTC");
  EXPECT_TRUE(library->day("2026-01-02"));
}

TEST(ReadConnections, StoreWorksWhenReadConnectionsFailToOpen) {
  struct Case {
    const char* name;
    int failing;  // the first this many openings fail
  };
  for (const Case& c : {Case{"all fail", 100}, Case{"first fails", 1}, Case{"none fail", 0}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    int attempts = 0;
    OpenOptions options;
    options.read_connections = 3;
    options.open_reader = [&](const fs::path& path, const std::optional<std::string>& key) {
      if (attempts++ < c.failing) throw ServerStoreError::open("injected: read connection refused");
      return mivo_server_store::cipher::open_reader(path, key);
    };
    auto store = ServerStore::open(dir.path(), kKey, options);
    EXPECT_EQ(attempts, 3);
    store->put_bookmark("a", saved("a", "ramen in tokyo"));
    std::vector<std::future<std::size_t>> reads;
    reads.reserve(6);
    for (int i = 0; i < 6; ++i)
      reads.push_back(std::async(std::launch::async, [&] {
        return store->recent_bookmarks(10, std::nullopt).size() +
               store->search_bookmarks("ramen", {}).rows.size();
      }));
    for (auto& r : reads) EXPECT_EQ(r.get(), 2u);
    store->delete_bookmark("a");
    EXPECT_FALSE(store->bookmark("a"));
  }
}

TEST(ReadConnections, LongReadsLeaveOneConnectionToShortReads) {
  using mivo_server_store::store::Connection;
  using mivo_server_store::store::ReadPool;
  const auto pool_of = [](std::size_t n) {
    std::vector<std::unique_ptr<Connection>> connections;
    for (std::size_t i = 0; i < n; ++i) {
      sqlite3* db = nullptr;
      EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
      connections.push_back(std::make_unique<Connection>(db, mivo_server_store::time::system_clock()));
    }
    return std::make_unique<ReadPool>(std::move(connections));
  };

  auto pool = pool_of(3);
  EXPECT_EQ(pool->long_read_slots(), 2u);
  std::vector<ReadPool::Lease> searches;
  searches.reserve(2);
  for (int i = 0; i < 2; ++i) searches.push_back(*pool->acquire(ReadPool::Lane::long_read));
  auto third = std::async(std::launch::async, [&] { return pool->acquire(ReadPool::Lane::long_read); });
  // Short reads still get the connection the long ones may not take, one after another.
  for (int i = 0; i < 3; ++i) {
    const auto quick = read_elsewhere([&] { return pool->acquire().has_value(); });
    ASSERT_EQ(quick, std::optional<bool>(true)) << "a short read waited behind long reads";
  }
  EXPECT_NE(third.wait_for(0s), std::future_status::ready) << "a long read took the last connection";
  {
    // A read that may not wait gets the idle connection, and nothing while none is idle; a long one
    // never gets the last.
    EXPECT_FALSE(pool->try_acquire(ReadPool::Lane::long_read).has_value());
    auto idle = pool->try_acquire();
    EXPECT_TRUE(idle.has_value());
    EXPECT_FALSE(pool->try_acquire().has_value());
  }
  searches.pop_back();
  ASSERT_EQ(third.wait_for(20s), std::future_status::ready) << "a freed slot did not wake the long read";
  EXPECT_TRUE(third.get().has_value());
  {
    auto long_at_once = pool->try_acquire(ReadPool::Lane::long_read);
    EXPECT_TRUE(long_at_once.has_value()) << "a free long-read slot was refused";
    EXPECT_FALSE(pool->try_acquire(ReadPool::Lane::long_read).has_value());
  }

  // One connection serves both lanes; none lends nothing.
  auto single = pool_of(1);
  EXPECT_EQ(single->long_read_slots(), 1u);
  EXPECT_TRUE(single->acquire(ReadPool::Lane::long_read).has_value());
  EXPECT_FALSE(pool_of(0)->acquire(ReadPool::Lane::long_read).has_value());
  EXPECT_FALSE(pool_of(0)->try_acquire().has_value());
}

// Three connections to databases of their own in memory.
std::vector<std::unique_ptr<mivo_server_store::store::Connection>> three_connections() {
  std::vector<std::unique_ptr<mivo_server_store::store::Connection>> connections;
  for (int i = 0; i < 3; ++i) {
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) throw std::runtime_error("no database in memory");
    connections.push_back(
        std::make_unique<mivo_server_store::store::Connection>(db, mivo_server_store::time::system_clock()));
  }
  return connections;
}

// A thread of its own that runs what it is given, one closure at a time, on the caller's behalf.
class OwnThread {
 public:
  OwnThread() : worker_([this] { loop(); }) {}
  ~OwnThread() {
    {
      const mivo_base::MutexLock lock(mutex_);
      stop_ = true;
    }
    ready_.notify_all();
    worker_.join();
  }
  OwnThread(const OwnThread&) = delete;
  OwnThread& operator=(const OwnThread&) = delete;

  // Runs `f` there and gives its value.
  template <class F>
  auto run(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto answer = task.get_future();
    {
      const mivo_base::MutexLock lock(mutex_);
      work_ = [&task] { task(); };
    }
    ready_.notify_all();
    return answer.get();
  }

 private:
  void loop() {
    mivo_base::MutexLock lock(mutex_);
    for (;;) {
      ready_.wait(mutex_, [&]() REQUIRES(mutex_) { return stop_ || work_ != nullptr; });
      if (stop_) return;
      auto work = std::exchange(work_, nullptr);
      lock.unlock();
      work();
      lock.lock();
    }
  }
  mivo_base::Mutex mutex_;
  mivo_base::CondVar ready_;
  std::function<void()> work_ GUARDED_BY(mutex_);
  bool stop_ GUARDED_BY(mutex_) = false;
  std::thread worker_;
};

TEST(ReadConnections, EachThreadGetsBackTheConnectionItUsedLastWhileItIsIdle) {
  using mivo_server_store::store::Connection;
  using mivo_server_store::store::ReadPool;
  ReadPool pool(three_connections());
  OwnThread searches, lists;
  // One read on `thread`: the connection it was lent, given back there.
  const auto read_on = [&](OwnThread& thread, ReadPool::Lane lane) {
    return thread.run([&] { return &pool.acquire(lane)->conn(); });
  };
  const Connection* searched = read_on(searches, ReadPool::Lane::long_read);
  const Connection* listed = read_on(lists, ReadPool::Lane::quick);
  EXPECT_NE(listed, searched) << "a thread was lent the connection another had just given back";
  // Each keeps its own, whichever came back last and whatever the lane.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(read_on(searches, ReadPool::Lane::quick), searched);
    EXPECT_EQ(read_on(searches, ReadPool::Lane::long_read), searched);
    EXPECT_EQ(read_on(lists, ReadPool::Lane::quick), listed);
  }
  // While its own is lent, a thread gets the connection idle the longest, not another thread's, and
  // does not wait.
  auto held = searches.run([&] { return pool.try_acquire(); });
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(&held->conn(), searched);
  const Connection* other = searches.run([&] {
    auto lease = pool.try_acquire();
    return lease ? &lease->conn() : nullptr;
  });
  ASSERT_NE(other, nullptr) << "an idle connection was refused while the thread's own was lent";
  EXPECT_NE(other, searched);
  EXPECT_NE(other, listed) << "the connection another thread used last was taken while one idled longer";
  EXPECT_EQ(read_on(lists, ReadPool::Lane::quick), listed);
  searches.run([&] { held.reset(); });
  EXPECT_EQ(read_on(searches, ReadPool::Lane::quick), searched);
}

TEST(ReadConnections, ALongReadTakesTheConnectionTheLastLongReadGaveBack) {
  using mivo_server_store::store::Connection;
  using mivo_server_store::store::ReadPool;
  ReadPool pool(three_connections());
  // Two search threads (a request's own and a pool's) and one of list pages.
  OwnThread first, second, lists;
  const auto read_on = [&](OwnThread& thread, ReadPool::Lane lane) {
    return thread.run([&] { return &pool.acquire(lane)->conn(); });
  };
  const Connection* searched = read_on(first, ReadPool::Lane::long_read);
  EXPECT_EQ(read_on(second, ReadPool::Lane::long_read), searched) << "a search missed the last one's pages";
  const Connection* listed = read_on(lists, ReadPool::Lane::quick);
  EXPECT_NE(listed, searched);
  // Short reads keep to their thread's connection and do not move the searches'.
  EXPECT_EQ(read_on(second, ReadPool::Lane::quick), searched);
  EXPECT_EQ(read_on(lists, ReadPool::Lane::quick), listed);
  EXPECT_EQ(read_on(first, ReadPool::Lane::long_read), searched);
  // While it is lent, a search takes another without waiting, and that one is then the searches'.
  auto held = first.run([&] { return pool.try_acquire(ReadPool::Lane::long_read); });
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(&held->conn(), searched);
  const Connection* beside = read_on(second, ReadPool::Lane::long_read);
  EXPECT_NE(beside, searched);
  EXPECT_EQ(read_on(lists, ReadPool::Lane::long_read), beside);
  // The search tried at once gave its connection back last: that one is the searches' now.
  first.run([&] { held.reset(); });
  EXPECT_EQ(read_on(second, ReadPool::Lane::long_read), searched);
  // A search tried at once takes the searches' connection too, not the one its thread used last:
  // a client's requests run on whichever thread its connection landed on.
  const Connection* at_once = lists.run([&] {
    auto lease = pool.try_acquire(ReadPool::Lane::long_read);
    return lease ? &lease->conn() : nullptr;
  });
  EXPECT_EQ(at_once, searched) << "a search tried at once missed the pages the searches before it read";
}

TEST(ReadConnections, ListPagesAndSearchesKeepTheirPreparedStatementsWhateverTheirLimits) {
  TempDir dir;
  sqlite3* reader = nullptr;
  OpenOptions options;
  options.read_connections = 1;
  options.open_reader = [&](const fs::path& path, const std::optional<std::string>& key) {
    reader = mivo_server_store::cipher::open_reader(path, key);
    return reader;
  };
  auto store = ServerStore::open(dir.path(), kKey, options);
  ASSERT_NE(reader, nullptr);
  for (int i = 0; i < 12; ++i)
    store->put_bookmark("b" + std::to_string(i), saved("b" + std::to_string(i), "ramen"));
  store->put_record("notes", "n1", {{"title", "n1"}});
  store->ensure_day("2026-01-01", "UTC");
  const auto newest = store->recent_bookmarks(1, std::nullopt).at(0);
  struct Case {
    std::uint32_t limit;
    std::optional<double> before;
    std::optional<std::string> before_id;
  };
  for (const Case& c :
       {Case{3, {}, {}}, Case{5, {}, {}}, Case{2, newest.created_at, {}}, Case{4, newest.created_at, {}},
        Case{2, newest.created_at, newest.id}, Case{7, newest.created_at, newest.id}}) {
    SCOPED_TRACE(c.limit);
    EXPECT_LE(store->recent_bookmarks(c.limit, c.before, c.before_id).size(), c.limit);
    EXPECT_LE(store->recent_bookmark_texts(c.limit, c.before, c.before_id).size(), c.limit);
    EXPECT_LE(store->list_records("notes", c.limit, c.before, c.before_id).size(), c.limit);
    EXPECT_LE(store->recent_days(c.limit, std::nullopt).size(), c.limit);
    EXPECT_EQ(store->bookmarks_changed_since(0, c.limit).size(), c.limit);
    EXPECT_LE(store->pending_chunk_embeddings("m", 0, c.limit).size(), c.limit);
    mivo_server_store::store::BookmarkSearchOptions search;
    search.limit = c.limit;
    for (const char* query : {"ramen", "ame"})
      EXPECT_EQ(store->search_bookmarks(query, search).rows.size(), c.limit);
  }
  // A statement whose new binding makes SQLite prepare it again costs a compile on every request.
  int reprepared = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(reader, nullptr); s; s = sqlite3_next_stmt(reader, s)) {
    const int n = sqlite3_stmt_status(s, SQLITE_STMTSTATUS_REPREPARE, 0);
    EXPECT_EQ(n, 0) << sqlite3_sql(s);
    reprepared += n;
  }
  EXPECT_EQ(reprepared, 0);
}

TEST(ReadConnections, AReadConnectionCannotWrite) {
  TempDir dir;
  ServerStore::open(dir.path(), kKey).reset();
  sqlite3* db = mivo_server_store::cipher::open_reader(dir.path() / "store.sqlite", kKey);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(sqlite3_exec(db, "DELETE FROM bookmarks", nullptr, nullptr, nullptr), SQLITE_READONLY);
  sqlite3_close(db);
  EXPECT_THROW(mivo_server_store::cipher::open_reader(dir.path() / "store.sqlite", std::string(64, 'a')),
               ServerStoreError);
}

TEST_F(StoreTest, BookmarkTextIsTheReadFormWhetherStoredWithDefaultsOrNot) {
  namespace shaping = mivo_server_store::shaping;
  struct Case {
    const char* id;
    Json document;
    bool stored_as_read_form;
  };
  const std::vector<Case> cases = {
      {"shaped", shaping::shape_bookmark(saved("shaped", "Shaped"), kNow), true},
      {"bare", saved("bare", "  Bare  "), false},
      {"blank-title",
       [] {
         Json d = shaping::shape_bookmark(saved("blank-title", "T"), kNow);
         d["displayTitle"] = "";
         return d;
       }(),
       false},
      {"late-media",
       [] {
         Json d = shaping::shape_bookmark(saved("late-media", "M"), kNow);
         d["primaryMediaId"] = "m1";
         return d;
       }(),
       false},
  };
  for (const auto& c : cases) library->put_bookmark(c.id, c.document);
  const std::string later = "2027-01-01T00:00:00.000Z";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(library->bookmark_text(c.id)->read_form, c.stored_as_read_form);
    const Json expected = shaping::normalize_bookmark_for_read(*sqlite->get_bookmark(c.id), later);
    EXPECT_EQ(*sqlite->bookmark_text(c.id, later), expected.dump());
  }
  ListOptions options;
  options.limit = 10;
  const auto texts = sqlite->list_bookmark_texts(options, later);
  const auto documents = sqlite->list_bookmarks(options);
  ASSERT_EQ(texts.items.size(), documents.items.size());
  for (std::size_t i = 0; i < texts.items.size(); ++i)
    EXPECT_EQ(texts.items[i], shaping::normalize_bookmark_for_read(documents.items[i], later).dump());
  EXPECT_FALSE(sqlite->bookmark_text("missing", later));
}

TEST_F(StoreTest, ListPagesWrittenIntoAnAnswerAreTheTextPagesJoined) {
  namespace shaping = mivo_server_store::shaping;
  for (int i = 0; i < 12; ++i) {
    const std::string id = "b" + std::to_string(i);
    Json d = saved(id, "Title " + std::to_string(i));
    d["createdAt"] = "2026-01-02T03:04:" + std::to_string(10 + i) + ".000Z";
    if (i % 4 == 0) d["category"] = "rare";
    // Every third is stored without its read defaults, so its read form is made as it is read.
    library->put_bookmark(id, i % 3 == 0 ? d : shaping::shape_bookmark(d, kNow));
  }
  const std::string later = "2027-01-01T00:00:00.000Z";
  struct Case {
    const char* name;
    std::uint64_t limit;
    const char* category;  // nullptr: none
    int pages;             // followed by their cursors
  };
  const Case cases[] = {
      {"pages of five", 5, nullptr, 3},
      {"one page holding all", 100, nullptr, 1},
      {"no room", 0, nullptr, 1},
      {"a rare category, read in several batches", 2, "rare", 2},
      {"a category nobody has", 3, "none", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListOptions options;
    options.limit = c.limit;
    if (c.category) options.filters["category"] = c.category;
    for (int page = 0; page < c.pages; ++page) {
      const auto texts = sqlite->list_bookmark_texts(options, later);
      std::string joined = "[";
      for (std::size_t i = 0; i < texts.items.size(); ++i) joined += (i > 0 ? "," : "") + texts.items[i];
      std::string answer = "[";
      const auto next = sqlite->append_bookmark_texts(options, later, answer);
      EXPECT_EQ(answer, joined);
      EXPECT_EQ(next, texts.next_cursor);
      // Read at once only when the page is one read: never for a filter, which may need several.
      std::string at_once = "[";
      const auto appended = sqlite->append_bookmark_texts_at_once(options, later, at_once);
      EXPECT_EQ(appended.ran, c.category == nullptr);
      EXPECT_EQ(at_once, appended.ran ? joined : "[");
      EXPECT_EQ(appended.page, appended.ran ? texts.next_cursor : std::nullopt);
      if (!next) break;
      options.cursor = next;
    }
  }
}

}  // namespace
}  // namespace mivo_test
