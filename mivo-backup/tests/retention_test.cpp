#include "mivo_backup/retention.hpp"

#include "mivo_backup/manifest.hpp"
#include "test_support.hpp"

namespace mivo_backup::testing {
namespace {

using retention::select;
using Names = std::vector<std::string>;
using Kept = std::set<std::string>;

std::string name_at(std::int64_t seconds, const char* suffix = "") {
  return set::manifest_stamp(seconds) + suffix + ".json.enc";
}

TEST(RetentionSelect, KeepsNewestPerDayAndWeek) {
  EXPECT_EQ(select({"20250101T000000Z.json.enc"}, 7, 4), Kept{"20250101T000000Z.json.enc"});
  EXPECT_EQ(
      select({"20250101T010000Z.json.enc", "20250101T020000Z.json.enc", "20250101T030000Z.json.enc"}, 7, 4),
      Kept{"20250101T030000Z.json.enc"});
  // Within one second the later run's name (-1, then -2, ..., -x) is the newer one.
  EXPECT_EQ(select({"20250101T000000Z-1.json.enc", "20250101T000000Z.json.enc"}, 7, 4),
            Kept{"20250101T000000Z-1.json.enc"});
  EXPECT_EQ(
      select({"20250101T000000Z-10.json.enc", "20250101T000000Z-9.json.enc", "20250101T000000Z.json.enc"}, 7,
             4),
      Kept{"20250101T000000Z-10.json.enc"});
  EXPECT_EQ(select({"latest.json.enc", "20250101T000000Z.json.enc", "20250102T000000Z.json.enc"}, 0, 0),
            Kept{"latest.json.enc"});
}

TEST(RetentionSelect, SixtyDailyManifests) {
  // 2025-01-01 was a Wednesday; 2025-01-02 a Thursday.
  for (const auto& [last_day, expected] : {std::pair{set::stamp_epoch("20250101T120000Z").value(), 10u},
                                           std::pair{set::stamp_epoch("20250102T120000Z").value(), 9u}}) {
    Names names;
    for (int d = 0; d < 60; ++d) names.push_back(name_at(last_day - std::int64_t{d} * 86400));
    const Kept kept = select(names, 7, 4);
    EXPECT_EQ(kept.size(), expected);
    for (int d = 0; d < 7; ++d) EXPECT_EQ(kept.count(name_at(last_day - std::int64_t{d} * 86400)), 1u) << d;
  }
}

TEST(RetentionSelect, DaysAndWeeksBeforeNineteenSeventy) {
  // -1 is day -1 and week -1, distinct from day 0 / week 0.
  EXPECT_EQ(select({name_at(-1), name_at(0)}, 2, 0).size(), 2u);
  EXPECT_EQ(select({name_at(-1), name_at(0)}, 0, 2).size(), 2u);
  EXPECT_EQ(select({name_at(-1), name_at(0)}, 0, 1), Kept{name_at(0)});
}

TEST(RetentionSweep, DeletesOldManifestsAndUnreferencedChunks) {
  TempDir tmp;
  const BackupSet set(tmp.path());
  set.ensure_layout();
  const BackupKey key = fast_key();
  const auto put_chunk = [&](std::string_view text) {
    std::string id = crypto::sha256_hex(text);
    set.write_atomic(set.chunk_path(id), key.seal_chunk(id, crypto::as_bytes(text)));
    return id;
  };
  const std::string shared = put_chunk("shared"), old_only = put_chunk("old only"),
                    new_db = put_chunk("new db"), orphan = put_chunk("orphan"),
                    unstamped_blob = put_chunk("unstamped");
  const auto put_manifest = [&](const std::string& name, std::vector<std::string> db,
                                std::vector<std::string> media) {
    Manifest m;
    m.db_snapshot_chunk_ids = std::move(db);
    if (!media.empty()) m.media_object_index.push_back({"m", media[0], 1, media});
    const std::string json = m.to_json();
    set.write_atomic(set.manifest_path(name), key.seal_manifest(crypto::as_bytes(json)));
  };
  put_manifest("20250101T000000Z.json.enc", {old_only}, {shared});
  put_manifest("20250101T010000Z.json.enc", {new_db}, {shared});
  put_manifest("keep-me.json.enc", {}, {unstamped_blob});

  const retention::SweepResult r = retention::sweep(set, key, 7, 4);
  EXPECT_EQ(r.kept, 2u);
  EXPECT_EQ(r.deleted, 1u);
  EXPECT_EQ(r.collected, 2u);
  EXPECT_EQ(set.manifest_names(), (Names{"keep-me.json.enc", "20250101T010000Z.json.enc"}));
  for (const std::string& id : {shared, new_db, unstamped_blob}) EXPECT_TRUE(set.has_chunk(id));
  EXPECT_FALSE(set.has_chunk(old_only));
  EXPECT_FALSE(set.has_chunk(orphan));

  // A pinned manifest stays, with its chunks, however old it is; an absent pinned name is ignored.
  const std::string pinned_db = put_chunk("pinned db");
  put_manifest("20241201T000000Z.json.enc", {pinned_db}, {shared});
  const retention::SweepResult p =
      retention::sweep(set, key, 1, 0, {"20241201T000000Z.json.enc", "20200101T000000Z.json.enc"});
  EXPECT_EQ(p.kept, 3u);
  EXPECT_EQ(p.deleted, 0u);
  EXPECT_TRUE(set.has_chunk(pinned_db));
  EXPECT_EQ(retention::sweep(set, key, 1, 0).deleted, 1u);
  EXPECT_FALSE(set.has_chunk(pinned_db));

  // A kept manifest that does not open ends the sweep before any chunk goes.
  const std::string extra = put_chunk("extra");
  write_file(set.manifest_path("20250102T000000Z.json.enc"), bytes_of("ZADIZOV1 garbage that will not open"));
  EXPECT_EQ(capture_error([&] { retention::sweep(set, key, 7, 4); }).kind(), error::Kind::ChunkCorrupt);
  EXPECT_TRUE(set.has_chunk(extra));
}

}  // namespace
}  // namespace mivo_backup::testing
