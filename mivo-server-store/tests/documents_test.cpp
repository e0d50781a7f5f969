// Bookmarks, records, the profile, day dumps, custom collections, devices and pairing codes.
#include <latch>
#include <set>
#include <thread>

#include "fixture.hpp"
#include "mivo_server_store/time.hpp"

namespace mivo_test {
namespace {

using mivo_server_store::service::ListOptions;
using mivo_server_store::service::StoreServiceError;
using Kind = StoreServiceError::Kind;

template <class F>
StoreServiceError service_error(F&& f) {
  try {
    f();
  } catch (const StoreServiceError& e) {
    return e;
  }
  ADD_FAILURE() << "no StoreServiceError";
  return StoreServiceError::storage("none");
}

ListOptions page(std::uint64_t limit, std::optional<std::string> cursor = {}) {
  ListOptions o;
  o.limit = limit;
  o.cursor = std::move(cursor);
  return o;
}

std::vector<std::string> ids(const std::vector<Json>& docs, const char* key = "id") {
  std::vector<std::string> out;
  out.reserve(docs.size());
  for (const auto& d : docs) out.push_back(d.at(key).get<std::string>());
  return out;
}

// Runs `write(i)` on `n` threads released together; answers in thread order.
template <class F>
std::vector<Json> concurrently(int n, F write) {
  std::vector<Json> answers(static_cast<std::size_t>(n));
  std::latch start(n);
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      answers[static_cast<std::size_t>(i)] = write(i);
    });
  for (auto& t : threads) t.join();
  return answers;
}

using Bookmarks = StoreTest;

TEST_F(Bookmarks, CreateShapesStoresAndIndexes) {
  const Json doc = sqlite->create_bookmark(
      {{"title", "Ramen"}, {"url", ""}, {"sourceUrl", "https://x.y/z"}, {"deletedAt", "x"}}, std::nullopt);
  const std::string id = doc["id"];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(doc["status"], "ready");  // sourceUrl alone does not start processing
  EXPECT_FALSE(doc.contains("deletedAt"));
  EXPECT_EQ(doc["evidence"]["status"], "ready");
  EXPECT_EQ(*sqlite->get_bookmark(id), doc);
  EXPECT_EQ(service_error([&] { sqlite->create_bookmark(Json::array(), std::nullopt); }).message(),
            "document must be a JSON object");
}

TEST_F(Bookmarks, StaleWritesConflictAndEqualTimesPass) {
  library->put_bookmark("b", {{"updatedAt", 1.5e12}, {"title", "t"}});
  EXPECT_DOUBLE_EQ(library->bookmark("b")->updated_at, 1.5e9);
  EXPECT_NO_THROW(library->put_bookmark("b", {{"updatedAt", 1.5e9}, {"title", "t2"}}));
  try {
    library->put_bookmark("b", {{"updatedAt", 1.5e9 - 0.001}});
    ADD_FAILURE();
  } catch (const mivo_server_store::store::ServerStoreError& e) {
    EXPECT_EQ(
        std::string(e.what()),
        "stale write for bookmark `b`: incoming updated_at 1499999999.999 is older than stored 1500000000");
  }
  EXPECT_EQ(library->bookmark("b")->document["title"], "t2");
}

TEST_F(Bookmarks, UpdateStampsPastAFutureStoredTime) {
  const double future = clock->now_epoch() + 5;
  library->put_bookmark("b", {{"updatedAt", future}, {"title", "t"}});
  const auto updated = sqlite->update_bookmark("b", {{"title", "new"}, {"updatedAt", 1}});
  ASSERT_TRUE(updated);
  EXPECT_EQ((*updated)["title"], "new");
  EXPECT_EQ((*updated)["updatedAt"],
            mivo_server_store::time::format_iso8601(std::ceil(future * 1000) / 1000));
  EXPECT_FALSE(sqlite->update_bookmark("missing", Json::object()));
}

TEST_F(Bookmarks, DeleteTombstonesAndDropsMemberships) {
  const Json b = sqlite->create_bookmark({{"title", "x"}}, std::nullopt);
  const std::string id = b["id"];
  for (const char* c : {"c1", "c2"}) {
    sqlite->create_custom_collection({{"id", c}}, std::nullopt);
    sqlite->add_custom_collection_items(c, {id}, std::nullopt);
  }
  EXPECT_TRUE(sqlite->delete_bookmark(id));
  EXPECT_FALSE(sqlite->delete_bookmark(id));
  EXPECT_FALSE(sqlite->get_bookmark(id));
  EXPECT_TRUE(library->collection_items("c1", 10).empty());
  EXPECT_TRUE(library->collection_items("c2", 10).empty());
  EXPECT_EQ(library->search_chunks("x", 10, 3).size(), 0u);
}

TEST_F(Bookmarks, IdempotencyKeyReturnsTheLiveDocument) {
  const Json first = sqlite->create_bookmark({{"title", "a"}}, std::string("k"));
  const Json again = sqlite->create_bookmark({{"title", "b"}}, std::string(" k "));
  EXPECT_EQ(again, first);
  EXPECT_NE(sqlite->create_bookmark({{"title", "c"}}, std::string("  "))["id"], first["id"]);
  sqlite->delete_bookmark(first["id"]);
  const Json fresh = sqlite->create_bookmark({{"title", "d"}}, std::string("k"));
  EXPECT_NE(fresh["id"], first["id"]);
  EXPECT_EQ(*library->idempotent_document_id("bookmarks", "k"), first["id"].get<std::string>());
  // The same key in a day-item scope is a different key.
  const Json item = sqlite->create_day_item("2024-05-01", {{"text", "x"}}, std::string("k"));
  EXPECT_NE(item["id"], first["id"]);
}

TEST_F(Bookmarks, KeyedCreateWritesOnceEvenForConcurrentFirstUses) {
  // Half the threads share one key, the others have keys of their own: one bookmark for the shared key,
  // answered to all of them, and one for each other key, each stored and indexed.
  const auto answers = concurrently(8, [&](int i) {
    const std::string key = i % 2 == 0 ? "shared" : "own-" + std::to_string(i);
    const auto created = sqlite->create_bookmark_once(
        {{"title", "keyedcreate " + std::to_string(i)}, {"url", "https://k.example/" + std::to_string(i)}},
        key);
    return Json{{"document", created.document}, {"replayed", created.replayed}};
  });
  std::set<std::string> shared_ids;
  int fresh_shared = 0;
  for (int i = 0; i < 8; ++i) {
    const Json& a = answers[static_cast<std::size_t>(i)];
    if (i % 2 == 0) {
      shared_ids.insert(a["document"]["id"].get<std::string>());
      fresh_shared += a["replayed"].get<bool>() ? 0 : 1;
    } else {
      EXPECT_FALSE(a["replayed"].get<bool>());
    }
    const auto stored = sqlite->get_bookmark(a["document"]["id"].get<std::string>());
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["title"], a["document"]["title"]);
    EXPECT_EQ((*stored)["createdAt"], a["document"]["createdAt"]);
  }
  EXPECT_EQ(shared_ids.size(), 1u);
  EXPECT_EQ(fresh_shared, 1);
  EXPECT_EQ(sqlite->list_bookmarks(page(50)).items.size(), 5u);
  EXPECT_EQ(
      library->search_bookmarks("keyedcreate", {std::nullopt, std::nullopt, std::nullopt, 10}).rows.size(),
      5u);
  // Refused documents are refused whether or not the key was seen.
  for (const char* key : {"shared", "unseen"})
    EXPECT_EQ(service_error([&] { sqlite->create_bookmark_once(Json::array(), std::string(key)); }).kind(),
              Kind::Invalid);
}

TEST_F(Bookmarks, ListPagesWithoutSkippingRowsOfOneTime) {
  // Five bookmarks at the same created time, two at others.
  for (const char* id : {"a", "b", "c", "d", "e"})
    library->put_bookmark(id, {{"createdAt", 2000}, {"updatedAt", 2000}});
  library->put_bookmark("new", {{"createdAt", 3000}, {"updatedAt", 3000}});
  library->put_bookmark("old", {{"createdAt", 1000}, {"updatedAt", 1000}});
  std::vector<std::string> seen;
  std::optional<std::string> cursor;
  do {
    auto p = sqlite->list_bookmarks(page(2, cursor));
    for (const auto& id : ids(p.items)) seen.push_back(id);
    cursor = p.next_cursor;
  } while (cursor);
  EXPECT_EQ(seen, (std::vector<std::string>{"new", "e", "d", "c", "b", "a", "old"}));
  // The plain time cursor is still understood.
  EXPECT_EQ(ids(sqlite->list_bookmarks(page(5, "created:2000")).items), (std::vector<std::string>{"old"}));
  for (const char* bad : {"updated:2000", "created:abc"}) {
    EXPECT_EQ(ids(sqlite->list_bookmarks(page(1, bad)).items), (std::vector<std::string>{"new"}));
  }
}

TEST_F(Bookmarks, CategoryFilterMatchesExactStrings) {
  for (int i = 0; i < 30; ++i) {
    Json doc = {{"id", "b" + std::to_string(i)}, {"createdAt", 1000 + i}, {"updatedAt", 1000 + i}};
    doc["category"] = i % 10 == 0 ? Json("food") : i == 5 ? Json("Food") : Json(7);
    library->put_bookmark(doc["id"], doc);
  }
  ListOptions o = page(2);
  o.filters["category"] = "food";
  auto p = sqlite->list_bookmarks(o);
  EXPECT_EQ(ids(p.items), (std::vector<std::string>{"b20", "b10"}));
  o.cursor = p.next_cursor;
  p = sqlite->list_bookmarks(o);
  EXPECT_EQ(ids(p.items), (std::vector<std::string>{"b0"}));
  EXPECT_FALSE(p.next_cursor);
}

TEST_F(Bookmarks, AllBookmarksCollectsPagesUpToTheMaximum) {
  for (int i = 0; i < 450; ++i) library->put_bookmark("b" + std::to_string(i), {{"createdAt", i + 1}});
  EXPECT_TRUE(sqlite->all_bookmarks(0).empty());
  EXPECT_EQ(sqlite->all_bookmarks(420).size(), 420u);
  EXPECT_EQ(sqlite->all_bookmarks(1000).size(), 450u);
  // Visiting hands over the same documents in the same order, across page ends, without collecting them.
  for (const std::uint64_t max : {0u, 1u, 199u, 200u, 201u, 420u, 1000u}) {
    std::vector<Json> visited;
    const auto count = sqlite->visit_bookmarks(max, [&](Json&& b) { visited.push_back(std::move(b)); });
    EXPECT_EQ(count, std::min<std::uint64_t>(max, 450)) << max;
    EXPECT_EQ(count, visited.size()) << max;
    std::vector<std::string> newest;
    newest.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) newest.push_back("b" + std::to_string(449 - i));
    EXPECT_EQ(ids(visited), newest) << max;
  }
}

TEST_F(Bookmarks, FailedIndexWriteLeavesTheStoreUnchanged) {
  sqlite->create_bookmark({{"id", "b"}, {"title", "before"}}, std::string("key"));
  side_sql(
      "CREATE TRIGGER fail_chunks BEFORE INSERT ON bookmark_chunks WHEN NEW.text LIKE '%boom%' BEGIN SELECT "
      "RAISE(ABORT, 'injected'); END;");
  const auto error = service_error([&] { sqlite->update_bookmark("b", {{"title", "boom"}}); });
  EXPECT_EQ(error.kind(), Kind::Storage);
  EXPECT_EQ(std::string(error.message()), "server store: injected");
  EXPECT_EQ((*sqlite->get_bookmark("b"))["title"], "before");
  EXPECT_EQ(library->search_bookmarks("before", {}).rows.size(), 1u);
  // A create that fails records no idempotency key either, so a retry creates the document once.
  EXPECT_EQ(service_error([&] { sqlite->create_bookmark({{"title", "boom"}}, std::string("retry")); }).kind(),
            Kind::Storage);
  EXPECT_FALSE(library->idempotent_document_id("bookmarks", "retry"));
  side_sql("DROP TRIGGER fail_chunks;");
  const Json created = sqlite->create_bookmark({{"title", "boom"}}, std::string("retry"));
  EXPECT_EQ(sqlite->create_bookmark({{"title", "boom"}}, std::string("retry")), created);
}

TEST_F(Bookmarks, MutexIsReleasedAfterAFailedCall) {
  side_sql(
      "CREATE TRIGGER fail_chunks BEFORE INSERT ON bookmark_chunks BEGIN SELECT RAISE(ABORT, 'x'); END;");
  EXPECT_THROW(sqlite->create_bookmark({{"title", "y"}}, std::nullopt), StoreServiceError);
  std::thread other([&] { EXPECT_TRUE(sqlite->list_bookmarks(page(5)).items.empty()); });
  other.join();
}

using Records = StoreTest;

TEST_F(Records, PlannedWritesSeeTheCurrentRecordAndCommitTogether) {
  using mivo_server_store::service::RecordWrite;
  sqlite->upsert_record("items:a", {{"id", "x"}});
  sqlite->upsert_record("items:a", {{"id", "y"}});
  sqlite->delete_record("items:a", "y");
  const auto counter = [&](const std::optional<Json>& current, std::uint64_t count) {
    const std::uint64_t n = current ? (*current)["data"]["n"].get<std::uint64_t>() : count;
    return std::vector<RecordWrite>{{"items:a", {{"id", "i" + std::to_string(n)}}},
                                    {"counters", {{"id", "a"}, {"title", "A"}, {"data", {{"n", n + 1}}}}}};
  };
  auto first = sqlite->upsert_records_planned("counters", "a", "items:a", counter);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0]["documentId"], "i1");  // one live item counted
  EXPECT_EQ(first[1]["data"]["n"], 2);
  const std::string created = first[1]["createdAt"];
  const auto second = sqlite->upsert_records_planned("counters", "a", "items:a", counter);
  EXPECT_EQ(second[0]["documentId"], "i2");
  EXPECT_EQ(second[1]["createdAt"], created);
  EXPECT_EQ(second[1]["title"], "A");

  // A planner that fails, or names a document that is not an object, writes nothing at all.
  EXPECT_THROW(sqlite->upsert_records_planned("counters", "a", "items:a",
                                              [](const std::optional<Json>&, std::uint64_t) {
                                                return std::vector<RecordWrite>{{"items:a", {{"id", "z1"}}},
                                                                                {"items:a", Json::array()}};
                                              }),
               mivo_server_store::service::StoreServiceError);
  EXPECT_FALSE(library->record("items:a", "z1"));
  // A write that fails after an earlier one succeeded rolls both back.
  EXPECT_ANY_THROW(
      library->put_records_planned("counters", "a", "", [](const auto&, std::uint64_t, const auto&) {
        return std::vector<mivo_server_store::store::RecordPut>{
            {"items:a", "z2", {{"id", "z2"}}},
            {"counters", "a", {{"id", "a"}, {"updatedAt", "2000-01-01T00:00:00.000Z"}}}};
      }));
  EXPECT_FALSE(library->record("items:a", "z2"));
  EXPECT_EQ(sqlite->list_records("items:a", page(10)).items.size(), 3u);
  EXPECT_EQ(library->record("counters", "a")->document["data"]["n"], 3);
}

TEST_F(Records, UpsertReplacesDataAndUpdateMergesIt) {
  const Json r =
      sqlite->upsert_record("notes", {{"documentId", "n1"}, {"id", "other"}, {"data", {{"x", 1}, {"y", 2}}}});
  EXPECT_EQ(r["id"], "n1");
  EXPECT_EQ(r["documentId"], "n1");
  EXPECT_EQ(sqlite->upsert_record("notes", {{"id", "n1"}, {"data", {{"y", 3}}}})["data"], (Json{{"y", 3}}));
  sqlite->upsert_record("notes", {{"id", "n2"}, {"data", {{"x", 1}, {"y", 2}}}});
  const Json u =
      *sqlite->update_record("notes", "n2", {{"data", {{"y", 3}}}, {"title", "T"}, {"pinned", true}});
  EXPECT_EQ(u["data"], (Json{{"x", 1}, {"y", 3}, {"title", "T"}, {"pinned", true}}));
  EXPECT_EQ(u["title"], "T");
  EXPECT_EQ((*sqlite->update_record("notes", "n2", {{"data", nullptr}}))["data"]["x"], 1);
  EXPECT_EQ(sqlite->upsert_record("notes", Json::object())["id"].get<std::string>().size(), 36u);
  EXPECT_TRUE(sqlite->delete_record("notes", "n1"));
  EXPECT_FALSE(sqlite->delete_record("notes", "n1"));
  EXPECT_TRUE(sqlite->list_records("other", page(5)).items.empty());
}

TEST_F(Records, ListPagesByUpdateTimeWithTies) {
  for (const char* id : {"a", "b", "c", "d", "e"}) library->put_record("c", id, {{"updatedAt", 500}});
  auto p = sqlite->list_records("c", page(3));
  EXPECT_EQ(ids(p.items), (std::vector<std::string>{"e", "d", "c"}));
  ASSERT_TRUE(p.next_cursor);
  p = sqlite->list_records("c", page(3, p.next_cursor));
  EXPECT_EQ(ids(p.items), (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(p.next_cursor);
}

TEST_F(Records, LocalProfileDefaultsAndConflicts) {
  const Json def = sqlite->local_profile();
  EXPECT_EQ(def["id"], "local");
  EXPECT_EQ(def["displayName"], "Local");
  EXPECT_FALSE(library->record("__mivo_profile", "local"));
  const Json stored = sqlite->put_local_profile({{"displayName", "Me"}});
  EXPECT_EQ(sqlite->local_profile(), stored);
  library->put_record("__mivo_profile", "local", {{"updatedAt", clock->now_epoch() + 60}});
  EXPECT_EQ(service_error([&] { sqlite->put_local_profile({{"a", 1}}); }).kind(), Kind::Conflict);
}

// Concurrent read-modify-writes of the profile keep every writer's field, and the first starts from
// the default profile.
TEST_F(Records, ConcurrentProfileChangesKeepEachOthersFields) {
  concurrently(8, [&](int i) {
    return sqlite->modify_local_profile([&](Json profile) {
      profile["k" + std::to_string(i)] = i;
      return profile;
    });
  });
  const Json profile = sqlite->local_profile();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(profile["k" + std::to_string(i)], i) << profile;
  EXPECT_EQ(profile["displayName"], "Local");
  EXPECT_EQ(
      service_error([&] { sqlite->modify_local_profile([](const Json&) { return Json::array(); }); }).kind(),
      Kind::Invalid);
  EXPECT_EQ(sqlite->local_profile(), profile);
}

TEST_F(Records, KeyedUpsertWritesOnceEvenForConcurrentFirstUses) {
  const auto answers = concurrently(
      8, [&](int i) { return sqlite->upsert_record_once("trips", {{"n", i}}, std::string("k")); });
  for (const auto& a : answers) EXPECT_EQ(a, answers[0]);
  EXPECT_EQ(sqlite->list_records("trips", page(50)).items.size(), 1u);
  EXPECT_EQ(library->idempotent_document_id("records:trips", "k"),
            std::optional(answers[0]["id"].get<std::string>()));
  // The key is scoped to its collection; once its record is deleted the next write takes it over.
  EXPECT_NE(sqlite->upsert_record_once("notes", Json::object(), std::string("k"))["id"], answers[0]["id"]);
  EXPECT_TRUE(sqlite->delete_record("trips", answers[0]["id"]));
  const Json fresh = sqlite->upsert_record_once("trips", {{"n", 9}}, std::string("k"));
  EXPECT_NE(fresh["id"], answers[0]["id"]);
  EXPECT_EQ(sqlite->upsert_record_once("trips", {{"n", 10}}, std::string("k")), fresh);
  EXPECT_EQ(sqlite->upsert_record_once("trips", {{"n", 11}}, std::nullopt)["data"]["n"], 11);
  EXPECT_EQ(service_error([&] { sqlite->upsert_record_once("trips", Json::array(), std::nullopt); }).kind(),
            Kind::Invalid);
}

using Days = StoreTest;

TEST_F(Days, EnsureCompletesOnceAndRevivesDeletedDays) {
  const Json day = sqlite->ensure_day("2024-05-01", "Europe/Paris");
  EXPECT_EQ(day["status"], "active");
  EXPECT_EQ(day["timezone"], "Europe/Paris");
  EXPECT_EQ(sqlite->ensure_day("2024-05-01", "UTC"), day);
  sqlite->create_day_item("2024-05-01", {{"text", "hi"}}, std::nullopt);
  EXPECT_TRUE(sqlite->delete_day("2024-05-01"));
  EXPECT_FALSE(sqlite->delete_day("2024-05-01"));
  EXPECT_FALSE(sqlite->get_day("2024-05-01"));
  const Json back = sqlite->ensure_day("2024-05-01", "UTC");
  EXPECT_FALSE(back.contains("deletedAt"));
  EXPECT_EQ(back["timezone"], "UTC");
  EXPECT_TRUE(sqlite->list_day_items("2024-05-01").empty());
}

TEST_F(Days, ListPagesByDayKey) {
  for (const char* k : {"2024-05-01", "2024-05-03", "2024-05-02"}) sqlite->ensure_day(k, "UTC");
  auto p = sqlite->list_days(page(2));
  EXPECT_EQ(ids(p.items, "dayKey"), (std::vector<std::string>{"2024-05-03", "2024-05-02"}));
  EXPECT_EQ(p.next_cursor, "2024-05-02");
  p = sqlite->list_days(page(2, p.next_cursor));
  EXPECT_EQ(ids(p.items, "dayKey"), (std::vector<std::string>{"2024-05-01"}));
  EXPECT_FALSE(p.next_cursor);
  EXPECT_FALSE(sqlite->list_days(page(3)).next_cursor);
  EXPECT_TRUE(sqlite->list_days(page(0)).items.empty());
}

TEST_F(Days, UpdateKeepsArchivedTimeUnlessSet) {
  sqlite->ensure_day("2024-05-01", "UTC");
  sqlite->update_day("2024-05-01",
                     {{"status", "archived"}, {"archivedAt", 1700000000000LL}, {"updatedAt", 1}});
  EXPECT_EQ(library->day("2024-05-01")->archived_at, 1700000000.0);
  sqlite->update_day("2024-05-01", {{"archivedAt", nullptr}});
  EXPECT_EQ(library->day("2024-05-01")->archived_at, 1700000000.0);
}

TEST_F(Days, ItemsGetKindsMoveBetweenDaysAndStayPerDay) {
  const Json a = sqlite->create_day_item("2024-05-01", {{"text", "a"}}, std::nullopt);
  EXPECT_EQ(a["kind"], "text");
  EXPECT_EQ((*sqlite->get_day("2024-05-01"))["timezone"], "UTC");
  EXPECT_EQ(sqlite->create_day_item("2024-05-01", {{"kind", 3}, {"type", "voice"}}, std::nullopt)["kind"],
            "voice");
  EXPECT_EQ(sqlite->create_day_item("2024-05-01", {{"kind", 3}}, std::nullopt)["kind"], "note");
  const Json moved = sqlite->create_day_item("2024-05-02", {{"id", a["id"]}, {"text", "a"}}, std::nullopt);
  EXPECT_EQ(moved["dayKey"], "2024-05-02");
  EXPECT_FALSE(sqlite->update_day_item("2024-05-01", a["id"], {{"x", 1}}));
  EXPECT_FALSE(sqlite->delete_day_item("2024-05-01", a["id"]));
  library->put_day_item("2024-05-02", "m", "photo", std::string("media-1"), {{"x", 1}});
  sqlite->update_day_item("2024-05-02", "m", {{"x", 2}});
  EXPECT_EQ(library->day_item("m")->media_object_id, "media-1");
  const Json once = sqlite->create_day_item("2024-05-03", {{"text", "k"}}, std::string("key"));
  EXPECT_EQ(sqlite->create_day_item("2024-05-03", {{"text", "k2"}}, std::string(" key\n")), once);
}

TEST_F(Days, KeyedItemAddsWriteOnceEvenForConcurrentFirstUses) {
  const auto answers = concurrently(
      8, [&](int i) { return sqlite->create_day_item("2024-06-03", {{"n", i}}, std::string("k")); });
  for (const auto& a : answers) EXPECT_EQ(a, answers[0]);
  EXPECT_EQ(sqlite->list_day_items("2024-06-03").size(), 1u);
}

TEST_F(Days, BatchIsOneTransaction) {
  side_sql(
      "CREATE TRIGGER fail_items BEFORE INSERT ON day_dump_items WHEN NEW.document LIKE '%boom%' BEGIN "
      "SELECT RAISE(ABORT, 'injected'); END;");
  const std::vector<Json> batch{{{"text", "a"}}, {{"text", "boom"}}, {{"text", "c"}}};
  const auto error =
      service_error([&] { sqlite->create_day_items("2024-06-01", "Asia/Tokyo", batch, std::string("k")); });
  EXPECT_EQ(error.kind(), Kind::Storage);
  EXPECT_EQ(std::string(error.message()), "server store: injected");
  // Neither the day, nor the element before the failure, nor its key was kept.
  EXPECT_FALSE(library->day("2024-06-01"));
  EXPECT_TRUE(sqlite->list_day_items("2024-06-01").empty());
  EXPECT_FALSE(library->idempotent_document_id("day_items:2024-06-01", "k#0"));
  EXPECT_EQ(service_error([&] {
              sqlite->create_day_items("2024-06-02", "UTC", {{{"a", 1}}, Json(3)}, std::nullopt);
            }).kind(),
            Kind::Invalid);
  EXPECT_FALSE(library->day("2024-06-02"));

  side_sql("DROP TRIGGER fail_items;");
  const auto stored = sqlite->create_day_items("2024-06-01", "Asia/Tokyo", batch, std::string("k"));
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ((*sqlite->get_day("2024-06-01"))["timezone"], "Asia/Tokyo");
  EXPECT_EQ((*sqlite->get_day("2024-06-01"))["status"], "active");
  // A replay finds every element by its key and stores nothing new.
  EXPECT_EQ(sqlite->create_day_items("2024-06-01", "UTC", batch, std::string("k")), stored);
  EXPECT_EQ(sqlite->list_day_items("2024-06-01").size(), 3u);
  EXPECT_EQ(sqlite->create_day_items("2024-06-01", "UTC", batch, std::nullopt).size(), 3u);
  EXPECT_EQ(sqlite->list_day_items("2024-06-01").size(), 6u);
}

using Collections = StoreTest;

TEST_F(Collections, MembersKeepPositionsAndCountsStayDistinct) {
  const Json c = sqlite->create_custom_collection({{"name", "Trips"}}, std::nullopt);
  const std::string id = c["id"];
  EXPECT_EQ(c["version"], 1);
  auto r = sqlite->add_custom_collection_items(id, {"b1", "b2"}, std::uint64_t{1});
  EXPECT_EQ(r["changedBookmarkIds"], Json::array({"b1", "b2"}));
  r = sqlite->add_custom_collection_items(id, {"b3", "b3", "b1"}, std::nullopt);
  EXPECT_EQ(r["changedBookmarkIds"], Json::array({"b3"}));
  EXPECT_EQ(r["collection"]["itemCount"], 3);
  EXPECT_EQ(r["collection"]["version"], 3);
  const auto items = library->collection_items(id, 10);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].bookmark_id, "b1");
  EXPECT_EQ(items[0].position, 0);
  EXPECT_EQ(items[2].position, 2);
  EXPECT_EQ(r["items"][0]["bookmark"], nullptr);
  EXPECT_EQ(r["items"][1]["id"], id + ":b2");
}

TEST_F(Collections, VersionConflictAndStaleStampWriteNothing) {
  sqlite->create_custom_collection({{"id", "c"}, {"version", 4}}, std::nullopt);
  const auto e = service_error([&] { sqlite->add_custom_collection_items("c", {"b"}, std::uint64_t{3}); });
  EXPECT_EQ(e.kind(), Kind::Conflict);
  EXPECT_EQ(std::string(e.message()), "This collection changed since you loaded it. Refresh and try again.");
  EXPECT_TRUE(library->collection_items("c", 10).empty());
  // A stored stamp in the future fails the bump, and the members are not written either.
  library->put_custom_collection("c", {{"updatedAt", clock->now_epoch() + 60}, {"version", 4}});
  EXPECT_EQ(service_error([&] { sqlite->add_custom_collection_items("c", {"b"}, std::nullopt); }).kind(),
            Kind::Conflict);
  EXPECT_TRUE(library->collection_items("c", 10).empty());
  EXPECT_EQ(
      service_error([&] { sqlite->add_custom_collection_items("nope", {"b"}, std::nullopt); }).message(),
      "Collection not found");
}

TEST_F(Collections, ListedDocumentsAreNormalizedAndKeysReplayTheFirstCreation) {
  library->put_custom_collection("raw", {{"name", "Raw"}});
  const auto listed = sqlite->list_custom_collections(page(10)).items;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["version"], 1);
  EXPECT_EQ(listed[0]["itemCount"], 0);
  EXPECT_EQ(listed[0]["name"], "Raw");
  const Json first = sqlite->create_custom_collection({{"name", "A"}}, std::string("k"));
  EXPECT_EQ(sqlite->create_custom_collection({{"name", "B"}}, std::string(" k ")), first);
  EXPECT_EQ(sqlite->list_custom_collections(page(10)).items.size(), 2u);
  EXPECT_NE(sqlite->create_custom_collection({{"name", "C"}}, std::nullopt)["id"], first["id"]);
}

// The list pages to its end newest first, each collection once, also among collections made in the
// same instant, and the last page carries no cursor.
TEST_F(Collections, TheListPagesToItsEnd) {
  for (const char* id : {"a", "b", "c", "d", "e"})
    sqlite->create_custom_collection({{"id", id}}, std::nullopt);
  sqlite->delete_custom_collection("c");
  for (const std::uint64_t limit : {1u, 2u, 4u, 10u}) {
    std::vector<std::string> walked;
    auto options = page(limit);
    int pages = 0;
    for (;;) {
      const auto answer = sqlite->list_custom_collections(options);
      ASSERT_LE(answer.items.size(), limit);
      ++pages;
      for (const Json& collection : answer.items) walked.push_back(collection["id"].get<std::string>());
      if (!answer.next_cursor) break;
      options.cursor = answer.next_cursor;
      ASSERT_LE(pages, 10);
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"e", "d", "b", "a"})) << limit;
  }
}

TEST_F(Collections, DeleteReportsThePreviousVersionOnce) {
  sqlite->create_custom_collection({{"id", "c"}, {"version", 2.5}}, std::nullopt);
  EXPECT_EQ(*sqlite->delete_custom_collection("c"), (Json{{"id", "c"}, {"deleted", true}, {"version", 1}}));
  EXPECT_FALSE(sqlite->delete_custom_collection("c"));
  EXPECT_TRUE(sqlite->list_custom_collections(page(10)).items.empty());
}

using Devices = StoreTest;

TEST_F(Devices, PairingCodesAreSingleUseAndPurged) {
  sqlite->put_pairing_code("one", 10000);
  sqlite->put_pairing_code("old", 1000);
  EXPECT_FALSE(sqlite->redeem_pairing_code("one", 10000));  // expiring exactly now is expired
  EXPECT_TRUE(sqlite->redeem_pairing_code("one", 5000));
  EXPECT_FALSE(sqlite->redeem_pairing_code("one", 5000));
  EXPECT_FALSE(sqlite->redeem_pairing_code("old", 5000));  // purged by the last call
  sqlite->put_pairing_code("one", 20000);
  EXPECT_TRUE(sqlite->redeem_pairing_code("one", 6000));
}

TEST_F(Devices, DevicesAreListedRevokedOnceAndNeverExposeTheHash) {
  sqlite->create_device({"d1", std::nullopt, std::nullopt, "h1", std::nullopt, 1000});
  sqlite->create_device({"d2", std::string("Phone"), std::string("ios"), "h2", std::string("r"), 1000});
  EXPECT_EQ(ids([&] {
              std::vector<Json> out;
              for (const auto& d : sqlite->list_devices()) out.push_back(d.to_json());
              return out;
            }()),
            (std::vector<std::string>{"d2", "d1"}));
  const auto e = service_error([&] { sqlite->create_device({"d3", {}, {}, "h1", {}, 1}); });
  EXPECT_EQ(e.kind(), Kind::Storage);
  EXPECT_EQ(std::string(e.message()).rfind("server store: ", 0), 0u);
  EXPECT_TRUE(sqlite->revoke_device("d1", 2000));
  EXPECT_TRUE(sqlite->revoke_device("d1", 3000));
  EXPECT_FALSE(sqlite->revoke_device("none", 3000));
  sqlite->touch_device("d1", 4000);
  const auto d1 = *sqlite->device_for_token_hash("h1");
  EXPECT_EQ(d1.revoked_at, 2000);
  EXPECT_EQ(d1.last_seen_at, 4000);
  const Json json = sqlite->device_for_token_hash("h2")->to_json();
  EXPECT_EQ(json, (Json{{"id", "d2"},
                        {"name", "Phone"},
                        {"platform", "ios"},
                        {"createdAt", "1970-01-01T00:00:01.000Z"},
                        {"lastSeenAt", nullptr},
                        {"revokedAt", nullptr},
                        {"revoked", false},
                        {"relayTokenHash", "r"}}));
}

}  // namespace
}  // namespace mivo_test
