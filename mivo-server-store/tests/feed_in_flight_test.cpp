// The change feed and the writes under way while it reads: a row stamped before a feed's reads and
// committed after them is in the next feed from the position that feed handed out, in every family.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fixture.hpp"
#include "held_clock.hpp"
#include "mivo_server_store/writes_in_flight.hpp"

namespace mivo_test {
namespace {

using mivo_server_store::service::ChangeSet;
using mivo_server_store::service::MediaFinalizeInput;
using mivo_server_store::sqlite::SqliteStore;
using mivo_server_store::store::WritesInFlight;

constexpr std::int64_t kBefore = 1767225600000;  // 2026-01-01T00:00:00.000Z
constexpr std::int64_t kStamp = kBefore + 1000;

// Whether `entries` holds one whose `key` is `value` (any entry when `value` is empty).
bool lists(const std::vector<Json>& entries, const char* key, const std::string& value) {
  for (const auto& e : entries) {
    if (value.empty() || (e.contains(key) && e[key] == value)) return true;
  }
  return false;
}

// A store of its own whose clock can hold a write's stamp.
struct HeldStore {
  TempDir dir;
  std::shared_ptr<HeldClock> clock = std::make_shared<HeldClock>(kBefore);
  std::shared_ptr<mivo_server_store::store::ServerStore> library;
  std::shared_ptr<SqliteStore> sqlite;

  HeldStore() {
    mivo_server_store::store::OpenOptions options;
    options.clock = clock;
    library = mivo_server_store::store::ServerStore::open(dir.path() / "store", kKey, options);
    sqlite = std::make_shared<SqliteStore>(library);
  }

  // Runs `write` on a thread of its own until it read the clock once, then `meanwhile`, then lets it
  // finish. False when the write never read the clock.
  bool hold_write(const std::function<void()>& write, const std::function<void()>& meanwhile) {
    clock->hold_next_read();
    std::string failure;
    std::thread writer([&] {
      try {
        write();
      } catch (const std::exception& e) {
        failure = e.what();
      }
    });
    const bool held = clock->wait_until_held();
    if (held) meanwhile();
    clock->release();
    writer.join();
    EXPECT_EQ(failure, "");
    return held;
  }
};

mivo_server_store::service::Bytes bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string pending_media(SqliteStore& s) {
  const auto media = s.create_media_object({"text/plain", "private", {}, {}, {}, 4});
  s.write_media_blob(media.id, bytes("abcd"));
  return media.id;
}

struct HeldWrite {
  const char* name;
  // What the write needs, stored first; gives the id the write's entry has ("" for any entry).
  std::function<std::string(SqliteStore&)> before;
  std::function<void(SqliteStore&, const std::string&)> write;
  std::vector<Json> ChangeSet::* family;
  const char* key;
};

// The writes that read the clock for their stamps before they take the store's lock. One that stamps
// under the lock is not held here: the feed reads under that lock too, so it waits for such a write.
const std::vector<HeldWrite>& held_writes() {
  using S = SqliteStore;
  using I = const std::string&;
  auto named = [](const char* id) { return [id](S&) { return std::string(id); }; };
  static const std::vector<HeldWrite> writes = {
      {"create bookmark", named("b"), [](S& s, I id) { s.create_bookmark({{"id", id}}, std::nullopt); },
       &ChangeSet::bookmarks, "id"},
      {"create bookmark once", named("b"), [](S& s, I id) { s.create_bookmark_once({{"id", id}}, "key"); },
       &ChangeSet::bookmarks, "id"},
      {"create day item", named("i"),
       [](S& s, I id) { s.create_day_item("2026-01-01", {{"id", id}, {"kind", "note"}}, std::nullopt); },
       &ChangeSet::day_items, "id"},
      {"create day items", named("i"),
       [](S& s, I id) { s.create_day_items("2026-01-01", "UTC", {{{"id", id}, {"kind", "note"}}}, "key"); },
       &ChangeSet::day_items, "id"},
      {"create record", named("n"),
       [](S& s, I id) { s.upsert_record("notes", {{"id", id}, {"title", "t"}}); }, &ChangeSet::records, "id"},
      {"create collection", named("c"),
       [](S& s, I id) { s.create_custom_collection({{"id", id}, {"name", "c"}}, std::nullopt); },
       &ChangeSet::custom_collections, "id"},
      {"add to a collection",
       [](S& s) {
         s.create_custom_collection({{"id", "c"}, {"name", "c"}}, std::nullopt);
         return std::string("c");
       },
       [](S& s, I id) { s.add_custom_collection_items(id, {"m"}, std::nullopt); },
       &ChangeSet::custom_collections, "id"},
      {"create media", named(""),
       [](S& s, I) { s.create_media_object({"text/plain", "private", {}, {}, {}, 4}); },
       &ChangeSet::media_objects, "id"},
      {"finalize media", pending_media, [](S& s, I id) { s.finalize_media_object(id, MediaFinalizeInput{}); },
       &ChangeSet::media_objects, "id"},
      {"delete media", pending_media, [](S& s, I id) { s.delete_media_object(id); },
       &ChangeSet::media_objects, "id"},
  };
  return writes;
}

// Each of those writes, held between its stamp and its commit while a feed reads a row of the same
// millisecond: the feed hands out a position at or before that stamp, and the next feed lists it.
TEST(FeedInFlight, EveryWriteStampedBeforeAFeedAndCommittedAfterItIsInTheNextFeed) {
  for (const auto& c : held_writes()) {
    SCOPED_TRACE(c.name);
    HeldStore store;
    const std::string id = c.before(*store.sqlite);
    store.clock->set(kStamp);
    store.sqlite->create_bookmark({{"id", "seen"}}, std::nullopt);
    ChangeSet first;
    const bool held = store.hold_write([&] { c.write(*store.sqlite, id); },
                                       [&] {
                                         store.clock->set(kStamp + 5);
                                         first = store.sqlite->changes_since(kStamp, 100);
                                       });
    ASSERT_TRUE(held) << "the write read no clock";
    ASSERT_TRUE(lists(first.bookmarks, "id", "seen"));
    EXPECT_LE(first.next_since, kStamp);
    const ChangeSet second = store.sqlite->changes_since(first.next_since, 100);
    EXPECT_TRUE(lists(second.*c.family, c.key, id));
    // Nothing is under way any more: the feed moves on past the write.
    EXPECT_GT(second.next_since, kStamp);
  }
}

// A save stamped first and committed after a later save another device already read: that device's
// next feed still lists the first.
TEST(FeedInFlight, ASaveCommittedAfterALaterOneWasReadIsNotPassedOver) {
  HeldStore store;
  store.clock->set(kStamp);
  ChangeSet first;
  const bool held = store.hold_write([&] { store.sqlite->create_bookmark({{"id", "early"}}, std::nullopt); },
                                     [&] {
                                       store.clock->set(kStamp + 1000);
                                       store.sqlite->create_bookmark({{"id", "late"}}, std::nullopt);
                                       first = store.sqlite->changes_since(0, 100);
                                     });
  ASSERT_TRUE(held);
  EXPECT_TRUE(lists(first.bookmarks, "id", "late"));
  EXPECT_FALSE(lists(first.bookmarks, "id", "early"));
  EXPECT_LE(first.next_since, kStamp);
  const ChangeSet second = store.sqlite->changes_since(first.next_since, 100);
  EXPECT_TRUE(lists(second.bookmarks, "id", "early"));
  EXPECT_GT(second.next_since, kStamp);
}

TEST(FeedInFlight, TheOldestWriteUnderWayHoldsTheHorizonUntilItEnds) {
  mivo_server_store::time::ManualClock clock(1000);
  WritesInFlight writes(clock);
  clock.set(2000);
  std::optional<WritesInFlight::Write> first(writes.begin());  // its stamps are read at 1000 or later
  EXPECT_EQ(writes.horizon(), 1000);
  clock.set(3000);
  const WritesInFlight::Write second = writes.begin();  // read at 2000 or later
  EXPECT_EQ(writes.horizon(), 1000);
  {
    const WritesInFlight::Write moved = std::move(*first);
    first.reset();  // the moved-from write ends nothing
    EXPECT_EQ(writes.horizon(), 1000);
  }
  EXPECT_EQ(writes.horizon(), 2000);
}

}  // namespace
}  // namespace mivo_test
