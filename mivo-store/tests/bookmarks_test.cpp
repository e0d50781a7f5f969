/*
 * Runs the store's bookmark calls against a real SQLite file and checks the results through the
 * public reads. The fixture opens a Store on a path in its own temporary directory and hands it a
 * clock the tests can set. Where the public calls can't show or cause something, a test opens a
 * second connection, RawDb, on the same path to alter rows, add a trigger or read a column
 * directly. Rows of a second owner are mixed in to show that reads and replacements stay within
 * one owner.
 */
#include <gtest/gtest.h>

#include "mivo_store/store.hpp"
#include "support.hpp"

using namespace mivo_store;
using namespace mivo_store::testing;
using store::CachedBookmark;
using store::Store;
using Ids = std::vector<std::string>;

class Bookmarks : public ::testing::Test {
 protected:
  // The initialisers depend on the order of the fields below: path_ needs dir_, and store_ needs
  // path_. The clock captures this and reads now_ at each call, so assigning now_ in a test moves
  // the store's time without reopening it.
  Bookmarks() : path_(dir_.file("c.sqlite").string()), store_(Store::open(path_, [this] { return now_; })) {}

  TempDir dir_;
  std::string path_;
  double now_ = 1000.0;
  std::shared_ptr<Store> store_;
};

TEST_F(Bookmarks, ListsNewestFirstWithinOneOwner) {
  // b and c share the time 9, so the expected order c, b, a also pins the tie-break: the higher id
  // comes first.
  store_->merge_bookmarks("u", {bookmark("a", 5, "A"), bookmark("b", 9, "B"), bookmark("c", 9, "C")});
  store_->upsert_bookmark("other", bookmark("z", 99, "Z"));
  EXPECT_EQ(ids_of(store_->load_bookmarks("u", 10)), (Ids{"c", "b", "a"}));
  EXPECT_EQ(ids_of(store_->load_bookmarks("u", 2)), (Ids{"c", "b"}));
  EXPECT_TRUE(store_->load_bookmarks("u", 0).empty());
  EXPECT_EQ(store_->count_bookmarks("u"), 3u);
  EXPECT_EQ(store_->count_bookmarks("other"), 1u);
  EXPECT_EQ(store_->count_bookmarks("nobody"), 0u);
  EXPECT_FALSE(store_->bookmark("u", "z"));
  EXPECT_EQ(store_->bookmark("other", "z")->title, "Z");

  RawDb raw(path_);
  raw.exec("UPDATE cached_bookmarks SET created_at = 7 WHERE bookmark_id = 'a'");  // stored as INTEGER
  EXPECT_EQ(store_->bookmark("u", "a")->created_at_epoch_secs, 7.0);
  // A payload of the wrong storage type makes the whole load throw; the row is not skipped.
  raw.exec("UPDATE cached_bookmarks SET payload = 'text' WHERE bookmark_id = 'a'");
  EXPECT_THROW(store_->load_bookmarks("u", 10), store::StoreError);
}

TEST_F(Bookmarks, PagesAfterAPointNeitherRepeatNorSkipAcrossWrites) {
  store_->merge_bookmarks("u", {bookmark("a", 5, "A"), bookmark("b", 9, "B"), bookmark("c", 9, "C"),
                                bookmark("d", 3, "D"), bookmark("e", 1, "E")});
  store_->upsert_bookmark("other", bookmark("y", 4, "Y"));
  const auto first = store_->load_bookmarks("u", 2);
  EXPECT_EQ(ids_of(first), (Ids{"c", "b"}));
  // Written between pages: a newer save, and one older than the point (it belongs to a later page).
  store_->upsert_bookmark("u", bookmark("n", 50, "N"));
  store_->upsert_bookmark("u", bookmark("f", 4, "F"));
  const auto& last = first.back();
  // The point is b at time 9. The new row n at 50 sorts before it and stays out, while f at 4
  // sorts after it and follows a at 5.
  EXPECT_EQ(ids_of(store_->load_bookmarks_after("u", last.created_at_epoch_secs, last.id, 2)),
            (Ids{"a", "f"}));
  EXPECT_EQ(ids_of(store_->load_bookmarks_after("u", 4, "f", 10)), (Ids{"d", "e"}));
  // Ties on the time are ordered by id; the point need not exist.
  EXPECT_EQ(ids_of(store_->load_bookmarks_after("u", 9, "bz", 10)), (Ids{"b", "a", "f", "d", "e"}));
  // e at time 1 is the oldest row, so nothing follows it. The next line asks for zero rows at a
  // point that does have successors.
  EXPECT_TRUE(store_->load_bookmarks_after("u", 1, "e", 10).empty());
  EXPECT_TRUE(store_->load_bookmarks_after("u", 9, "c", 0).empty());
}

TEST_F(Bookmarks, UpsertChangesNothingWhenThePayloadIsTheSame) {
  CachedBookmark b = bookmark("a", 1, "old title", R"({"same":true})");
  b.tags = "x";
  store_->upsert_bookmark("u", b);
  now_ = 2000;
  CachedBookmark renamed = b;
  renamed.title = "new title";
  renamed.created_at_epoch_secs = 50;
  // The payload decides whether a row counts as changed. It is equal here, so the new title and
  // time are dropped, the index keeps the old word and cached_at stays at 1000.
  store_->upsert_bookmark("u", renamed);
  EXPECT_EQ(store_->bookmark("u", "a"), b);
  EXPECT_EQ(ids_of(store_->search_bookmarks("u", "old", {}, 5, false)), Ids{"a"});
  EXPECT_TRUE(store_->search_bookmarks("u", "new", {}, 5, false).empty());
  RawDb raw(path_);
  EXPECT_EQ(raw.value("SELECT cached_at FROM cached_bookmarks"), "1000.0");

  CachedBookmark changed = renamed;
  changed.payload = bytes(R"({"same":false})");
  // Clearing tags checks that a real change writes the absent value over the earlier "x".
  changed.tags.reset();
  store_->upsert_bookmark("u", changed);
  EXPECT_EQ(store_->bookmark("u", "a"), changed);
  EXPECT_EQ(raw.value("SELECT cached_at FROM cached_bookmarks"), "2000.0");
  EXPECT_EQ(ids_of(store_->search_bookmarks("u", "new", {}, 5, false)), Ids{"a"});
}

TEST_F(Bookmarks, EmptyTextsAndPayloadsStayEmpty) {
  CachedBookmark b = bookmark("a", 1, "", "");
  b.payload.clear();
  store_->upsert_bookmark("u", b);
  const auto back = store_->bookmark("u", "a");
  ASSERT_TRUE(back);
  // An empty title must come back as an empty string, distinct from no title.
  EXPECT_EQ(back->title, std::optional<std::string>(""));
  EXPECT_TRUE(back->payload.empty());
}

TEST_F(Bookmarks, ReplaceKeepsExactlyTheList) {
  store_->merge_bookmarks("u", {bookmark("a", 1, "A"), bookmark("b", 2, "B")});
  store_->upsert_bookmark("other", bookmark("a", 1, "theirs"));
  store_->replace_bookmarks(
      "u", {bookmark("b", 2, "B"), bookmark("c", 3, "C", "{\"v\":1}"), bookmark("c", 3, "C2", "{\"v\":2}")});
  EXPECT_EQ(ids_of(store_->load_bookmarks("u", 10)), (Ids{"c", "b"}));
  EXPECT_EQ(store_->bookmark("u", "c")->title, "C2");  // the later duplicate wins
  store_->replace_bookmarks("u", {});
  EXPECT_TRUE(store_->load_bookmarks("u", 10).empty());
  // The other owner also has a row with id a, which both replacements for u must leave alone.
  EXPECT_EQ(ids_of(store_->load_bookmarks("other", 10)), Ids{"a"});
  // An empty merge and the deletion of an absent id must both pass without throwing.
  store_->merge_bookmarks("u", {});
  store_->delete_bookmark("u", "never-cached");
}

TEST_F(Bookmarks, AFailedBatchLeavesTheTableAsItWas) {
  store_->merge_bookmarks("u", {bookmark("keep", 1, "K")});
  RawDb raw(path_);
  // The trigger refuses one id, which stands last in the list, so the batch fails although its
  // other rows are acceptable. Neither n1 nor n2 may remain, and keep must survive the failed
  // replace.
  raw.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON cached_bookmarks WHEN new.bookmark_id = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::vector<CachedBookmark> list{bookmark("n1", 2, "N"), bookmark("n2", 3, "N"),
                                         bookmark("bad", 4, "N")};
  try {
    store_->replace_bookmarks("u", list);
    FAIL() << "replace succeeded";
  } catch (const store::StoreError& e) {
    EXPECT_STREQ(e.what(), "store: refused");
  }
  EXPECT_THROW(store_->merge_bookmarks("u", list), store::StoreError);
  EXPECT_EQ(ids_of(store_->load_bookmarks("u", 10)), Ids{"keep"});
  raw.exec("INSERT INTO bookmarks_fts(bookmarks_fts) VALUES('integrity-check')");
}

TEST_F(Bookmarks, ReplaceTakesMoreIdsThanSqliteHasParameters) {
  std::vector<CachedBookmark> list;
  list.reserve(33000);
  // 33000 ids exceed 32766, SQLite's default limit on bound parameters, so one statement with a
  // parameter for each id would fail.
  for (int i = 0; i < 33000; ++i) list.push_back(bookmark("id" + std::to_string(i), i, "t", "{}"));
  store_->upsert_bookmark("u", bookmark("stale", 0, "gone"));
  store_->replace_bookmarks("u", list);
  RawDb raw(path_);
  EXPECT_EQ(raw.value("SELECT count(*) FROM cached_bookmarks WHERE owner_uid = 'u'"), "33000");
  EXPECT_FALSE(store_->bookmark("u", "stale"));
}
