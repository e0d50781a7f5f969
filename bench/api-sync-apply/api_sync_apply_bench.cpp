// Applying one change-feed page of 5,000 entries into a real cache store, against the
// floor of writing the same rows straight into the store. Every store write commits on
// its own, so both sides are dominated by the commits.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "common/ratio_reporter.hpp"
#include "mivo_api/json.hpp"
#include "mivo_api/sync_pull.hpp"
#include "mivo_store/store.hpp"

namespace {

using mivo_api::Expected;
using mivo_api::unexpected;
using mivo_api::sync_pull::ChangedBookmark;

// Copies the text byte for byte; the view carries its length, so a zero byte inside it is kept.
// Both the sink and the floor build their payloads with it.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The change sink over the cache store, one store call per operation.
class StoreSink : public mivo_api::sync_pull::SyncCache {
 public:
  explicit StoreSink(std::shared_ptr<mivo_store::store::Store> store) : store_(std::move(store)) {}

  // Runs one store call and turns a std::exception thrown by it into the error value that
  // SyncCache methods return. The call is over before guard returns, so the lambdas below can
  // capture their arguments by reference.
  template <class F>
  Expected<void, std::string> guard(F&& f) {
    try {
      f();
      return {};
    } catch (const std::exception& e) {
      return unexpected(std::string(e.what()));
    }
  }
  Expected<std::optional<std::int64_t>, std::string> sync_watermark(std::string_view o,
                                                                    std::string_view k) override {
    return store_->sync_watermark(std::string(o), std::string(k));
  }
  Expected<void, std::string> set_sync_watermark(std::string_view o, std::string_view k,
                                                 std::int64_t s) override {
    return guard([&] { store_->set_sync_watermark(std::string(o), std::string(k), s); });
  }
  Expected<void, std::string> apply_bookmark(std::string_view o, const ChangedBookmark& b) override {
    return guard([&] {
      // The braces fill the row by position, so this order has to follow the fields of the store's
      // row type, as in the floor's rows further down.
      store_->upsert_bookmark(std::string(o), {b.id, b.created_at_epoch_secs, b.title, b.summary, b.tags,
                                               b.caption, b.note, b.category, bytes(b.payload)});
    });
  }
  Expected<void, std::string> remove_bookmark(std::string_view o, std::string_view id) override {
    return guard([&] { store_->delete_bookmark(std::string(o), std::string(id)); });
  }
  Expected<void, std::string> apply_record(std::string_view o, std::string_view c, std::string_view id,
                                           std::string_view payload) override {
    return guard([&] {
      store_->upsert_record(std::string(o), std::string(c), {std::string(id), bytes(payload), {}});
    });
  }
  Expected<void, std::string> remove_record(std::string_view o, std::string_view c,
                                            std::string_view id) override {
    return guard([&] { store_->delete_record(std::string(o), std::string(c), std::string(id)); });
  }

 private:
  std::shared_ptr<mivo_store::store::Store> store_;
};

// 3,000 bookmarks, 1,500 records, 300 collections and 200 memberships; `rev` changes
// every payload so that each apply really writes.
nlohmann::json feed_page(int rev) {
  nlohmann::json data;
  // The key is set to an empty array first and the reference points at it inside data, so the
  // pushes fill the page in place.
  auto& bms = data["bookmarks"] = nlohmann::json::array();
  for (int i = 0; i < 3000; ++i) {
    bms.push_back({{"id", "b" + std::to_string(i)},
                   {"displayTitle", "Title " + std::to_string(i)},
                   {"summary", "A short summary of the saved page."},
                   {"tags", {"one", "two"}},
                   {"createdAt", "2024-05-01T10:00:00.250Z"},
                   {"rev", rev}});
  }
  auto& recs = data["records"] = nlohmann::json::array();
  for (int i = 0; i < 1500; ++i) {
    recs.push_back(
        {{"collection", "notes"}, {"documentId", "n" + std::to_string(i)}, {"body", "text"}, {"rev", rev}});
  }
  auto& cols = data["customCollections"] = nlohmann::json::array();
  for (int i = 0; i < 300; ++i)
    cols.push_back({{"id", "c" + std::to_string(i)}, {"name", "C"}, {"rev", rev}});
  auto& items = data["customCollectionItems"] = nlohmann::json::array();
  for (int i = 0; i < 200; ++i) {
    // With 200 memberships over 300 collections the modulus changes nothing: i = 199 gives c199
    // and b199. It would keep the collection ids valid if memberships came to outnumber
    // collections.
    items.push_back({{"collectionId", "c" + std::to_string(i % 300)},
                     {"bookmarkId", "b" + std::to_string(i)},
                     {"rev", rev}});
  }
  return {{"data", data}, {"nextSince", 1}};
}

// Owns a scratch folder and the store opened in it. Fixtures alive at the same time need different
// names, since the constructor deletes whatever the folder held.
struct StoreFixture {
  std::filesystem::path dir;
  std::shared_ptr<mivo_store::store::Store> store;
  StoreFixture(const char* name) {
    dir = std::filesystem::temp_directory_path() / name;
    // Rows left by an interrupted run would turn the first pass from inserts into updates.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    store = mivo_store::store::Store::open((dir / "cache.db").string());
  }
  ~StoreFixture() {
    // Members are destroyed only after this body, so the store is let go by hand before its files
    // are removed. Any other holder of the pointer must be gone by then.
    store.reset();
    std::filesystem::remove_all(dir);
  }
};

void BM_ApplyFeedPage(benchmark::State& state) {
  StoreFixture fx("mivo-bench-apply");
  // Declared after the fixture, so it is destroyed first and its share of the store is released
  // before the folder goes.
  StoreSink sink(fx.store);
  // Both pages are built outside the timed loop. They share their ids and differ in rev, so pass 0
  // inserts into an empty store and pass 1 rewrites the same rows.
  const nlohmann::json pages[2] = {feed_page(0), feed_page(1)};
  int n = 0;
  for ([[maybe_unused]] auto _ : state) {
    mivo_api::sync_pull::SyncPullReport report;
    auto outcome = mivo_api::sync_pull::apply_changes(pages[n++ % 2], "u1", sink, report);
    if (!outcome) state.SkipWithError(outcome.error().message().c_str());
  }
  // 5,000 is the sum of the counts in feed_page and has to change with them, here and in the
  // floor.
  state.SetItemsProcessed(state.iterations() * 5000);
}
// Two iterations apply each page once; the floor needs the same count to have the same mix of
// inserting and rewriting.
BENCHMARK(BM_ApplyFeedPage)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ApplyFeedPageFloor(benchmark::State& state) {
  StoreFixture fx("mivo-bench-apply-floor");
  // Rows are prepared per revision before timing starts, so the floor's loop holds store calls
  // alone and no JSON work.
  std::vector<mivo_store::store::CachedBookmark> bookmarks[2];
  std::vector<std::pair<std::string, mivo_store::store::CachedRecord>> records[2];
  for (int rev = 0; rev < 2; ++rev) {
    auto page = feed_page(rev);
    for (const auto& b : page["data"]["bookmarks"]) {
      // Creation time and summary are not taken from the entry, but the payload is the whole entry
      // as JSON, rev included, so the two revisions differ in every row.
      bookmarks[rev].push_back({b["id"], 0, b["displayTitle"].get<std::string>(), std::nullopt, "one two",
                                std::nullopt, std::nullopt, std::nullopt, bytes(b.dump())});
    }
    for (const auto& r : page["data"]["records"]) {
      records[rev].push_back({"notes", {r["documentId"], bytes(r.dump()), {}}});
    }
    for (const auto& c : page["data"]["customCollections"]) {
      // Collections and memberships are stored as records under collection names of their own,
      // which makes 1,500 + 300 + 200 = 2,000 record writes beside the 3,000 bookmarks.
      records[rev].push_back({"mivo.customCollections", {c["id"], bytes(c.dump()), {}}});
    }
    for (const auto& m : page["data"]["customCollectionItems"]) {
      // A membership has no id in the page, so its key joins the two it links, such as c7:b7.
      records[rev].push_back(
          {"mivo.customCollectionItems",
           {m["collectionId"].get<std::string>() + ":" + m["bookmarkId"].get<std::string>(),
            bytes(m.dump()),
            {}}});
    }
  }
  int n = 0;
  for ([[maybe_unused]] auto _ : state) {
    int rev = n++ % 2;
    for (const auto& b : bookmarks[rev]) fx.store->upsert_bookmark("u1", b);
    for (const auto& [collection, r] : records[rev]) fx.store->upsert_record("u1", collection, r);
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_ApplyFeedPageFloor)
    ->Name("BM_ApplyFeedPage/floor")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) { return mivo_bench::run_with_ratios(argc, argv); }
