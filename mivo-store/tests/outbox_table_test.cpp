/*
 * Checks the queued mutations of a Store against a real SQLite file in a temporary directory. Each
 * test opens its own store, enqueues records built by mutation() and reads them back through
 * pending(), which shows order, owner scope and failure counts alike. The last test damages the
 * table through a second connection to see how a failed read is reported.
 */
#include <gtest/gtest.h>

#include "mivo_store/store.hpp"
#include "support.hpp"

using namespace mivo_store::testing;
using mivo_store::store::Store;
using mivo_sync::store::QueuedMutation;

namespace {

QueuedMutation mutation(std::string id, std::string owner, double created) {
  return {std::move(id), std::move(owner), "POST", "/notes",    bytes("{\"a\":1}"),
          "key",         created,          0,      std::nullopt};
}

std::vector<std::string> pending_ids(Store& store, const std::string& owner, std::uint32_t limit = 100) {
  std::vector<std::string> out;
  for (const auto& m : store.pending(owner, limit)) out.push_back(m.id);
  return out;
}

}  // namespace

TEST(OutboxTable, KeepsTheFirstRecordOfAnId) {
  TempDir dir;
  auto store = Store::open(dir.file("c.sqlite").string());
  QueuedMutation first = mutation("m1", "u", 5);
  first.attempt_count = 3;
  first.last_error = "old";
  store->enqueue(first);
  // The same id under another owner still counts as a duplicate: the call does not throw, and
  // neither owner's list takes anything from it.
  QueuedMutation second = mutation("m1", "v", 6);
  second.payload.reset();
  store->enqueue(second);
  const auto records = store->pending("u", 10);
  ASSERT_EQ(records.size(), 1u);
  QueuedMutation expected = first;
  // The caller's 3 attempts and "old" error are not stored; a newly queued record starts at 0 with
  // no error.
  expected.attempt_count = 0;
  expected.last_error.reset();
  EXPECT_EQ(records[0], expected);
  EXPECT_TRUE(store->pending("v", 10).empty());
}

TEST(OutboxTable, OrdersCountsAndCompletesPerOwner) {
  TempDir dir;
  auto store = Store::open(dir.file("c.sqlite").string());
  store->enqueue(mutation("c", "u", 2));
  store->enqueue(mutation("b", "u", 1));
  store->enqueue(mutation("a", "u", 2));
  store->enqueue(mutation("x", "v", 0));
  // "b" leads with time 1; "a" and "c" share time 2, so the id decides between them.
  EXPECT_EQ(pending_ids(*store, "u"), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(pending_ids(*store, "u", 2), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(pending_ids(*store, "u", 0).empty());

  store->record_failure("a", "u", "http 503");
  store->record_failure("a", "u", "");
  // "x" belongs to "v", so both calls made as "u" must leave it queued and uncounted, without
  // throwing.
  store->record_failure("x", "u", "wrong owner");
  store->complete("x", "u");
  // Index 1 is "a", because "b" is older.
  const auto a = store->pending("u", 2)[1];
  EXPECT_EQ(a.attempt_count, 2);
  EXPECT_EQ(a.last_error, std::optional<std::string>(""));
  EXPECT_EQ(store->pending("v", 10).at(0).attempt_count, 0);

  store->complete("a", "u");
  store->complete("missing", "u");
  EXPECT_EQ(pending_ids(*store, "u"), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(pending_ids(*store, "v"), std::vector<std::string>{"x"});
}

TEST(OutboxTable, ErrorsCarryTheBareSqliteText) {
  TempDir dir;
  const auto path = dir.file("c.sqlite").string();
  auto store = Store::open(path);
  store->enqueue(mutation("a", "u", 1));
  // SQLite accepts the text here, so the fault only shows when pending() reads the count.
  RawDb(path).exec("UPDATE mutation_outbox SET attempt_count = 'many'");
  try {
    store->pending("u", 10);
    FAIL() << "pending succeeded";
  } catch (const mivo_sync::store::OutboxStoreError& e) {
    EXPECT_EQ(e.message().rfind("invalid column type", 0), 0u) << e.message();
    EXPECT_EQ(std::string(e.what()), "outbox store: " + e.message());
  }
}
