/*
 * Runs cached records, media URLs, sync watermarks and the clearing of cached data through one
 * Store on a temporary file. The fixture gives the store a clock that reads now_, so a test moves
 * time by assigning to that field before its next write. Reading back then shows what the write
 * changed, left alone or removed. One test also opens a second connection to make SQLite refuse an
 * insert.
 */
#include <gtest/gtest.h>

#include "mivo_store/store.hpp"
#include "support.hpp"

using namespace mivo_store;
using namespace mivo_store::testing;
using store::CachedMediaUrl;
using store::Store;
using Ids = std::vector<std::string>;

class Records : public ::testing::Test {
 protected:
  // The clock lambda captures this and reads now_ at the time of the call, so later assignments
  // reach the store that is already open.
  Records() : path_(dir_.file("c.sqlite").string()), store_(Store::open(path_, [this] { return now_; })) {}

  Ids ids(const std::string& owner, const std::string& collection) {
    Ids out;
    for (const auto& r : store_->load_records(owner, collection, 100)) out.push_back(r.id);
    return out;
  }

  // Declaration order matters: path_ is built from dir_, and the store is opened last with both
  // ready. Destruction runs in reverse, so the fixture lets go of the store before the directory
  // goes.
  TempDir dir_;
  std::string path_;
  double now_ = 100.0;
  std::shared_ptr<Store> store_;
};

TEST_F(Records, RecentlyChangedFirstAndUnchangedPayloadsStayPut) {
  store_->upsert_record("u", "c", {"a", bytes("1"), 500.0});
  now_ = 101;
  store_->upsert_record("u", "c", {"b", bytes("1"), std::nullopt});
  now_ = 102;
  store_->upsert_record("u", "c", {"a", bytes("1"), 900.0});  // same payload: no move, old expiry kept
  EXPECT_EQ(ids("u", "c"), (Ids{"b", "a"}));
  EXPECT_EQ(store_->record("u", "c", "a")->expires_at_epoch_secs, 500.0);
  // The clock still stands at 102, later than the 101 of "b", so the changed payload brings "a" to
  // the front.
  store_->upsert_record("u", "c", {"a", bytes("2"), std::nullopt});  // new payload clears the expiry
  EXPECT_EQ(ids("u", "c"), (Ids{"a", "b"}));
  EXPECT_FALSE(store_->record("u", "c", "a")->expires_at_epoch_secs);
  EXPECT_TRUE(store_->load_records("u", "c", 0).empty());
}

TEST_F(Records, ExpiryIsOnlyActedOnByPrune) {
  store_->upsert_record("u", "c", {"old", bytes("x"), 50.0});
  store_->upsert_record("v", "c", {"edge", bytes("x"), 60.0});
  store_->upsert_record("u", "c", {"forever", bytes("x"), std::nullopt});
  // The clock is at 100, well past the expiry of 50, yet the record is still returned.
  EXPECT_TRUE(store_->record("u", "c", "old"));
  // Pruning takes no owner and includes the boundary: at 60 it removes "old" (50) of "u" and
  // "edge" (60) of "v". A record without an expiry stays.
  store_->prune_expired_records(60.0);
  EXPECT_FALSE(store_->record("u", "c", "old"));
  EXPECT_FALSE(store_->record("v", "c", "edge"));
  EXPECT_TRUE(store_->record("u", "c", "forever"));
}

TEST_F(Records, ReplaceAndDeleteStayInsideTheirScope) {
  store_->replace_records("u", "c", {{"a", bytes("1"), {}}, {"b", bytes("1"), {}}});
  store_->replace_records("v", "c", {{"a", bytes("1"), {}}});
  store_->upsert_record("u", "d", {"x", bytes("1"), {}});
  // The new list is the whole content of the scope, so "a" disappears because it is not named. An
  // empty list, as used below, empties the scope.
  store_->replace_records("u", "c", {{"b", bytes("1"), {}}});
  EXPECT_EQ(ids("u", "c"), Ids{"b"});
  store_->replace_records("u", "c", {});
  EXPECT_TRUE(ids("u", "c").empty());
  EXPECT_EQ(ids("v", "c"), Ids{"a"});
  EXPECT_EQ(ids("u", "d"), Ids{"x"});

  store_->upsert_record("u", "c", {"a", bytes("1"), {}});
  store_->delete_records(std::string("u"), "c");
  EXPECT_EQ(ids("v", "c"), Ids{"a"});
  store_->upsert_record("u", "c", {"a", bytes("1"), {}});
  // No owner means the collection is cleared for all owners, unlike the call above, which left the
  // record of "v" in place.
  store_->delete_records(std::nullopt, "c");
  EXPECT_TRUE(ids("u", "c").empty());
  EXPECT_TRUE(ids("v", "c").empty());
  store_->delete_all_records("u");
  EXPECT_TRUE(ids("u", "d").empty());
  // Deleting a record that does not exist must not throw.
  store_->delete_record("u", "d", "missing");
}

TEST_F(Records, AFailedReplaceChangesNothing) {
  store_->replace_records("u", "c", {{"keep", bytes("1"), {}}});
  RawDb raw(path_);
  // The trigger is stored in the database file, so it also fires for the store's own connection.
  // It rejects "bad", the second record of the list; afterwards neither "n" may have been added
  // nor "keep" lost.
  raw.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON cached_records WHEN new.record_id = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(store_->replace_records("u", "c", {{"n", bytes("1"), {}}, {"bad", bytes("1"), {}}}),
               store::StoreError);
  EXPECT_EQ(ids("u", "c"), Ids{"keep"});
}

TEST_F(Records, MediaUrls) {
  store_->store_media_url("u", {"m", "thumb", "https://a", 200.0});
  EXPECT_EQ(store_->media_url("u", "m", "thumb", 150.0), (CachedMediaUrl{"m", "thumb", "https://a", 200.0}));
  EXPECT_FALSE(store_->media_url("u", "m", "thumb", 200.0));  // valid until is exclusive

  store_->store_media_url("u", {"m", "thumb", "https://a", 150.0});  // same URL, earlier: kept
  // Asking as of time 0 makes any positive expiry still valid, so this reads what is stored.
  // Further down, an empty answer at time 0 therefore means that the row is gone.
  EXPECT_EQ(store_->media_url("u", "m", "thumb", 0)->valid_until_epoch_secs, 200.0);
  store_->store_media_url("u", {"m", "thumb", "https://b", 150.0});  // new URL: replaced
  EXPECT_EQ(store_->media_url("u", "m", "thumb", 0)->url, "https://b");

  store_->store_media_url("v", {"m", "full", "https://v", 120.0});
  now_ = 130;
  // This write also sweeps out expired rows: the URL of "v" was valid until 120 and the clock now
  // says 130.
  store_->store_media_url("u", {"n", "thumb", "https://past", 90.0});  // already expired: not kept
  EXPECT_FALSE(store_->media_url("u", "n", "thumb", 0));
  EXPECT_FALSE(store_->media_url("v", "m", "full", 0));  // another owner's expired URL went too

  store_->store_media_url("u", {"m", "full", "https://f", 999.0});
  store_->store_media_url("u", {"k", "full", "https://k", 999.0});
  // Naming a media id removes both its "thumb" and "full" entries but leaves "k"; passing no id
  // removes the rest of the owner's URLs.
  store_->delete_media_urls("u", std::string("m"));
  EXPECT_FALSE(store_->media_url("u", "m", "thumb", 0));
  EXPECT_FALSE(store_->media_url("u", "m", "full", 0));
  EXPECT_TRUE(store_->media_url("u", "k", "full", 0));
  store_->delete_media_urls("u", std::nullopt);
  EXPECT_FALSE(store_->media_url("u", "k", "full", 0));
}

TEST_F(Records, ClearKeepsWatermarksAndQueuedMutations) {
  for (const std::string owner : {"u", "v"}) {
    store_->upsert_bookmark(owner, bookmark("b", 1, "t"));
    store_->upsert_record(owner, "c", {"r", bytes("1"), {}});
    store_->store_media_url(owner, {"m", "t", "https://x", 999.0});
    store_->set_sync_watermark(owner, "server", 42);
    // The id includes the owner because queued ids are unique across owners; a shared id would
    // drop the second record.
    store_->enqueue({"id-" + owner, owner, "POST", "/x", std::nullopt, "k", 1.0, 0, std::nullopt});
  }
  store_->clear_cached_data(std::string("u"));
  EXPECT_TRUE(store_->load_bookmarks("u", 10).empty());
  EXPECT_TRUE(ids("u", "c").empty());
  EXPECT_FALSE(store_->media_url("u", "m", "t", 0));
  EXPECT_EQ(store_->sync_watermark("u", "server"), 42);
  EXPECT_EQ(store_->pending("u", 10).size(), 1u);
  EXPECT_EQ(store_->load_bookmarks("v", 10).size(), 1u);
  store_->clear_cached_data(std::nullopt);
  EXPECT_TRUE(store_->load_bookmarks("v", 10).empty());
  // Searching as well shows that the cleared bookmark can no longer be found through its title.
  EXPECT_TRUE(store_->search_bookmarks("v", "t", {}, 10, true).empty());
}

TEST_F(Records, Watermarks) {
  EXPECT_FALSE(store_->sync_watermark("u", "s"));
  store_->set_sync_watermark("u", "s", 1'700'000'000'000);
  store_->set_sync_watermark("u", "s", -5);  // smaller values replace larger ones
  EXPECT_EQ(store_->sync_watermark("u", "s"), -5);
  // A watermark belongs to one owner, so "v" has none for the same name.
  EXPECT_FALSE(store_->sync_watermark("v", "s"));
}
