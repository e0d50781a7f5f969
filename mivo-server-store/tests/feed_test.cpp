// The change feed across its seven families.
#include "change_feed_sql.hpp"
#include "fixture.hpp"
#include "mivo_server_store/time.hpp"

namespace mivo_test {
namespace {

// The documents keep the order the feed gave them, so comparing the result with a list checks
// order as well as content. A document without an id throws here.
std::vector<std::string> ids(const std::vector<Json>& docs) {
  std::vector<std::string> out;
  out.reserve(docs.size());
  for (const auto& d : docs) out.push_back(d.at("id").get<std::string>());
  return out;
}

using Feed = StoreTest;

TEST_F(Feed, EmptyStoreAndFutureCursor) {
  auto set = sqlite->changes_since(0, 10);
  EXPECT_TRUE(set.bookmarks.empty() && set.records.empty() && set.media_objects.empty());
  EXPECT_EQ(set.next_since, 0);
  library->put_bookmark("a", {{"updatedAt", 0.1}});
  // This cursor lies past the only row, at 100 ms. The read must hand it back unchanged, not pull
  // it back to 101.
  const std::int64_t later = kStartMillis + 100000;
  set = sqlite->changes_since(later, 10);
  EXPECT_TRUE(set.bookmarks.empty());
  EXPECT_EQ(set.next_since, later);
}

TEST_F(Feed, RowsOfOneMillisecondAreNeverSplit) {
  library->put_bookmark("a", {{"updatedAt", 0.1}});
  library->put_bookmark("b", {{"updatedAt", 0.2}});
  library->put_bookmark("c", {{"updatedAt", 0.2}});
  // The limit of 2 would end the page between b and c, both at 200 ms. The page grows to three
  // rows instead, because the cursor moves to 200 + 1 = 201 and a later read from there would miss
  // c.
  auto set = sqlite->changes_since(0, 2);
  EXPECT_EQ(ids(set.bookmarks), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(set.next_since, 201);
  // A millisecond holding more rows than several pages, with later rows after it: all of it, none
  // of them.
  std::vector<std::string> expected{"a", "b", "c"};
  for (int i = 0; i < 20; ++i) {
    const std::string id = "m" + std::to_string(100 + i);
    library->put_bookmark(id, {{"updatedAt", 0.2}});
    expected.push_back(id);
  }
  for (int i = 0; i < 30; ++i) library->put_bookmark("z" + std::to_string(i), {{"updatedAt", 0.3 + i}});
  // Only a, at 100 ms, has a place of its own. The others share 200 ms and are expected in id
  // order; numbering from 100 keeps the ids equally long, so text order matches number order.
  std::sort(expected.begin() + 1, expected.end());
  set = sqlite->changes_since(0, 2);
  EXPECT_EQ(ids(set.bookmarks), expected);
  EXPECT_EQ(set.next_since, 201);
}

TEST_F(Feed, CutFamiliesHoldTheCursorBack) {
  library->put_bookmark("a", {{"updatedAt", 0.1}});
  library->put_bookmark("b", {{"updatedAt", 0.4}});
  library->put_day("2024-05-01", "UTC", {{"updatedAt", 0.15}});
  // With a limit of 1 the bookmarks are cut after a, at 100 ms, while the single day at 150 ms
  // fits. The cursor follows the cut family to 101: moving to 151 could pass over bookmarks not
  // yet returned.
  auto set = sqlite->changes_since(0, 1);
  EXPECT_EQ(ids(set.bookmarks), (std::vector<std::string>{"a"}));
  EXPECT_EQ(set.days.size(), 1u);
  EXPECT_EQ(set.next_since, 101);
  set = sqlite->changes_since(set.next_since, 1);
  EXPECT_EQ(ids(set.bookmarks), (std::vector<std::string>{"b"}));
  // The day at 150 ms comes a second time, since the cursor was held at 101. A reader of the feed
  // has to accept repeated rows.
  EXPECT_EQ(set.days.size(), 1u);
}

TEST_F(Feed, InternalRecordsMoveTheCursorWithoutEntries) {
  // The profile record is the newest row but is not listed. The cursor still passes it, to 301 and
  // not 201, or later reads would keep meeting it.
  library->put_record("__mivo_profile", "local", {{"updatedAt", 0.3}});
  library->put_record("__mivo_chat_sessions", "s", {{"updatedAt", 0.2}});
  const auto set = sqlite->changes_since(0, 10);
  ASSERT_EQ(set.records.size(), 1u);
  EXPECT_EQ(set.records[0]["id"], "s");
  EXPECT_EQ(set.next_since, 301);
}

TEST_F(Feed, DeletionsShowInEveryFamily) {
  const Json b = sqlite->create_bookmark({{"title", "x"}}, std::nullopt);
  sqlite->create_custom_collection({{"id", "c"}}, std::nullopt);
  sqlite->add_custom_collection_items("c", {"z"}, std::nullopt);
  library->put_custom_collection("c", {{"id", "c"}});
  const auto media = sqlite->create_media_object({"text/plain", "private", {}, {}, {}, 0});
  sqlite->delete_bookmark(b["id"]);
  sqlite->delete_custom_collection("c");
  sqlite->delete_media_object(media.id);
  const auto set = sqlite->changes_since(0, 100);
  ASSERT_EQ(set.bookmarks.size(), 1u);
  // A deletion is itself a change, so it moves updatedAt to the same stamp; that is how a reader
  // with an older cursor learns of it.
  EXPECT_EQ(set.bookmarks[0]["deletedAt"], set.bookmarks[0]["updatedAt"]);
  ASSERT_EQ(set.collection_items.size(), 1u);
  EXPECT_TRUE(set.collection_items[0].contains("deletedAt"));
  // The text is compared because the JSON values 0 and 0.0 are equal; only dump() shows that the
  // position stays a real number.
  EXPECT_EQ(set.collection_items[0]["position"].dump(), "0.0");
  ASSERT_EQ(set.media_objects.size(), 1u);
  EXPECT_EQ(set.media_objects[0]["status"], "deleted");
  EXPECT_TRUE(set.media_objects[0].contains("deletedAt"));
  EXPECT_EQ(set.media_objects[0]["sha256"], nullptr);
  EXPECT_EQ(library->live_counts().bookmarks, 0u);
}

// Each family's read goes through an index on the modification time: its cost is the rows it
// returns, however large the table (a scan of a large library made every read slow).
TEST_F(Feed, EveryFamilyIsReadByItsModificationTimeIndex) {
  // query_plan closes the store before its first plan, so nothing in this loop may use library or
  // sqlite.
  for (const char* sql : mivo_server_store::store::feed_sql::kAll) {
    SCOPED_TRACE(sql);
    std::string steps;
    for (const std::string& step : query_plan(sql)) steps += step + "; ";
    EXPECT_NE(steps.find("SEARCH"), std::string::npos) << steps;
    // The closing bracket matters: it shows the time range is the last term the index search uses.
    EXPECT_NE(steps.find("(updated_at>?)"), std::string::npos) << steps;
    EXPECT_EQ(steps.find("SCAN"), std::string::npos) << steps;
  }
}

}  // namespace
}  // namespace mivo_test
