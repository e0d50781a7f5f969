// Whole runs, verifies and restores of a small real library.
#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "mivo_backup/chunk_pipeline.hpp"
#include "mivo_backup/file_cache.hpp"
#include "mivo_backup/phrase.hpp"
#include "mivo_backup/repair.hpp"
#include "mivo_backup/restore.hpp"
#include "mivo_backup/run.hpp"
#include "mivo_backup/verify.hpp"
#include "test_support.hpp"

namespace mivo_backup::testing {
namespace {

constexpr const char* kPass = "roundtrip passphrase";

class RoundTrip : public ::testing::Test {
 protected:
  RoundTrip() : library(tmp.path() / "live"), set_dir(tmp.path() / "set"), data_dir(tmp.path() / "data") {
    make_fast_set(set_dir, kPass);
    library.add_bookmark("https://example.org/a");
    library.add_bookmark("https://example.org/b");
    library.add_bookmark("https://example.org/gone", true);
    small = pattern_bytes(3000, 1);
    big = pattern_bytes(CHUNK_SIZE + 1000, 2);
    small_sha = library.add_media("m1", small);
    library.add_media("m2", small);  // same blob as m1
    big_sha = library.add_media("m3", big);
  }

  RunReport backup(const char* pass = kPass) {
    return run::run_backup(set_dir, library, pass, KEEP_DAILY, KEEP_WEEKLY);
  }
  verify::VerifyReport verify(const char* pass = kPass,
                              const std::optional<std::string>& name = std::nullopt) {
    return verify::verify_restored(set_dir, data_dir, pass, name, layout);
  }
  restore::RestoreReport restore(const char* pass = kPass,
                                 const std::optional<std::string>& name = std::nullopt) {
    return restore::restore_into(set_dir, staging(), pass, name, layout);
  }
  fs::path staging() const { return data_dir / "restore-staging"; }
  // The losses the last restore left in its target, if it wrote them.
  std::optional<std::string> losses() const {
    const fs::path file = staging() / RESTORE_LOSSES_FILE;
    if (!fs::exists(file)) return std::nullopt;
    return text_of(read_bytes(file));
  }
  static void flip_byte(const fs::path& file) {
    auto bytes = read_bytes(file);
    bytes.at(bytes.size() / 2) ^= 0x01;
    write_file(file, bytes);
  }
  // A chunk of the database snapshot in the newest manifest.
  std::string db_chunk() {
    const BackupSet set(set_dir);
    const BackupKey key = set.unlock(kPass);
    return restore::load_manifest(set, key, restore::choose_manifest(set, std::nullopt))
        .db_snapshot_chunk_ids.at(0);
  }
  bool verify_dirs_left() const {
    std::error_code ec;
    for (fs::directory_iterator it(data_dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().rfind("backup-verify-", 0) == 0) return true;
    }
    return false;
  }

  TempDir tmp;
  TestLibrary library;
  TestLayout layout;
  fs::path set_dir, data_dir;
  std::vector<std::uint8_t> small, big;
  std::string small_sha, big_sha;
};

TEST_F(RoundTrip, BackupVerifyRestore) {
  const RunReport run = backup();
  EXPECT_EQ(run.media_objects, 3u);
  EXPECT_EQ(run.manifests_kept, 1u);
  EXPECT_EQ(run.manifests_deleted, 0u);
  EXPECT_EQ(run.chunks_collected, 0u);
  EXPECT_EQ(run.chunks_reused, 1u);  // m2 shares m1's chunk
  const BackupSet set(set_dir);
  EXPECT_EQ(run.chunks_written, set.chunk_ids().size());
  EXPECT_EQ(run.bytes_written, set.usage().bytes - fs::file_size(set.keyinfo_path()));
  EXPECT_EQ(set.manifest_names(), std::vector<std::string>{run.manifest_name});
  EXPECT_TRUE(set::stamp_epoch(run.manifest_name).has_value());
  EXPECT_TRUE(fs::is_empty(set.scratch_dir()));

  const set::Usage before = set.usage();
  const verify::VerifyReport v = verify();
  EXPECT_TRUE(v.ok) << v.to_json();
  EXPECT_EQ(set.usage().bytes, before.bytes);  // verifying changes nothing in the set
  EXPECT_EQ(set.manifest_names().size(), 1u);
  EXPECT_EQ(v.manifest_id, run.manifest_name);
  EXPECT_EQ(v.bookmarks, 2u);
  EXPECT_EQ(v.media_objects, 3u);
  EXPECT_EQ(v.media_bytes, small.size() + big.size());
  EXPECT_FALSE(verify_dirs_left());

  const restore::RestoreReport r = restore();
  EXPECT_EQ(r.manifest_name, run.manifest_name);
  EXPECT_EQ(r.media_objects, 3u);
  EXPECT_EQ(r.media_blobs, 2u);
  EXPECT_EQ(r.bytes_written, r.database_bytes + small.size() + big.size());
  EXPECT_EQ(read_bytes(layout.blob_path(staging(), small_sha)), small);
  EXPECT_EQ(read_bytes(layout.blob_path(staging(), big_sha)), big);
  EXPECT_EQ(layout.open_and_count(staging()).bookmarks, 2u);
  EXPECT_EQ(losses(), std::nullopt);

  // A second restore into the same staging folder is refused until it is cleared.
  EXPECT_EQ(capture_error([&] { restore(); }).kind(), error::Kind::RestoreTargetNotEmpty);
}

TEST_F(RoundTrip, SecondRunReusesUnchangedChunks) {
  const RunReport first = backup();
  library.add_bookmark("https://example.org/c");
  const RunReport second = backup();
  EXPECT_NE(second.manifest_name, first.manifest_name);
  EXPECT_GE(second.chunks_reused, 3u);   // m1, m2 and both chunks of m3
  EXPECT_GE(second.chunks_written, 1u);  // the changed database
  const verify::VerifyReport v = verify();
  EXPECT_EQ(v.manifest_id, second.manifest_name);  // newest, even within one second
  EXPECT_EQ(v.bookmarks, 3u);
  // Retention kept the run's own manifest.
  EXPECT_TRUE(fs::is_regular_file(BackupSet(set_dir).manifest_path(second.manifest_name)));
}

// Large files are read on while the ones before them are still being sealed; what they share with
// each other and with small files is counted as if they had been stored one by one, in order.
TEST_F(RoundTrip, LargeFilesSharingChunksCountAsStoredOneByOne) {
  const auto tail = pattern_bytes(2000, 4);
  std::vector<std::uint8_t> shares_head(big.begin(), big.begin() + CHUNK_SIZE);
  shares_head.insert(shares_head.end(), tail.begin(), tail.end());
  const auto other = pattern_bytes(2 * CHUNK_SIZE + 7, 6);
  const std::map<std::string, std::vector<std::uint8_t>> media = {
      {"m1", small}, {"m3", big}, {"m4", shares_head}, {"m5", tail}, {"m6", other}};
  std::map<std::string, std::string> sha = {{"m1", small_sha}, {"m3", big_sha}};
  for (const char* id : {"m4", "m5", "m6"}) sha[id] = library.add_media(id, media.at(id));

  const RunReport run = backup();
  ASSERT_TRUE(run.media_skipped.empty()) << run.to_json();
  const std::size_t db_chunks = [&] {
    const BackupSet set(set_dir);
    const BackupKey key = set.unlock(kPass);
    return restore::load_manifest(set, key, run.manifest_name).db_snapshot_chunk_ids.size();
  }();
  // Written: the database, m1, both chunks of m3, m4's tail, the three of m6. Reused: m2 (as m1),
  // m4's head (m3's first chunk), m5 (m4's tail).
  EXPECT_EQ(run.chunks_written, db_chunks + 1 + 2 + 1 + 3);
  EXPECT_EQ(run.chunks_reused, 3u);
  EXPECT_EQ(run.chunks_written, BackupSet(set_dir).chunk_ids().size());

  const restore::RestoreReport r = restore();
  EXPECT_EQ(r.media_objects, 6u);
  for (const auto& [id, bytes] : media)
    EXPECT_EQ(read_bytes(layout.blob_path(staging(), sha.at(id))), bytes) << id;
}

TEST_F(RoundTrip, FirstRunCreatesTheKeyAndPhrasesOpenIt) {
  const fs::path fresh = tmp.path() / "fresh-set";
  const std::string phrase = phrase::generate();
  run::run_backup(fresh, library, phrase, KEEP_DAILY, KEEP_WEEKLY);
  EXPECT_EQ(BackupSet(fresh).read_keyinfo().params, KdfParams{});
  EXPECT_EQ(capture_error([&] { run::run_backup(fresh, library, "other words", 7, 4); }).kind(),
            error::Kind::WrongPassphrase);
}

TEST_F(RoundTrip, WrongPassphraseAndMissingSet) {
  backup();
  for (const auto& op : std::initializer_list<std::function<void()>>{
           [&] { backup("wrong"); }, [&] { verify("wrong"); }, [&] { restore("wrong"); }}) {
    EXPECT_STREQ(capture_error(op).what(), "that passphrase does not open this backup set");
  }
  EXPECT_FALSE(fs::exists(data_dir));  // verify refused before making its scratch root
  EXPECT_EQ(capture_error([&] {
              restore::restore_into(tmp.path() / "none", staging(), kPass, std::nullopt, layout);
            }).kind(),
            error::Kind::NoBackupSet);
  EXPECT_EQ(capture_error([&] { restore(kPass, "nope.json.enc"); }).kind(), error::Kind::NoManifest);
}

TEST_F(RoundTrip, DamagedDatabaseChunkLosesOnlyTheDatabase) {
  const RunReport run = backup();
  const BackupSet set(set_dir);
  const std::string chunk = db_chunk();
  const auto sealed_chunk = read_bytes(set.chunk_path(chunk));
  const struct {
    const char* what;
    std::function<void()> damage;
    error::Kind kind;
  } cases[] = {
      {"tampered chunk", [&] { flip_byte(set.chunk_path(chunk)); }, error::Kind::ChunkCorrupt},
      {"missing chunk", [&] { fs::remove(set.chunk_path(chunk)); }, error::Kind::ChunkMissing},
  };
  for (const auto& c : cases) {
    c.damage();
    const restore::RestoreReport r = restore();
    ASSERT_TRUE(r.database_lost()) << c.what;
    ASSERT_EQ(r.lost.size(), 1u) << c.what;
    EXPECT_EQ(r.lost[0].error.kind(), c.kind) << c.what;
    EXPECT_EQ(r.lost[0].error.payload(), chunk) << c.what;
    // Everything else came back; no half-written database is left.
    EXPECT_FALSE(fs::exists(staging() / RESTORED_DATABASE_FILE)) << c.what;
    EXPECT_EQ(read_bytes(layout.blob_path(staging(), big_sha)), big) << c.what;
    EXPECT_EQ(r.media_blobs, 2u) << c.what;
    EXPECT_EQ(losses(), r.lost[0].text() + "\n") << c.what;
    EXPECT_EQ(r.lost[0].text().rfind("db-snapshot: chunk `" + chunk + "`", 0), 0u) << r.lost[0].text();
    fs::remove_all(staging());

    // A damaged chunk is set aside: it no longer counts as present, so the next run rewrites it.
    EXPECT_FALSE(set.has_chunk(chunk)) << c.what;
    const verify::VerifyReport v = verify();
    EXPECT_FALSE(v.ok) << c.what;
    EXPECT_EQ(v.errors.size(), 1u) << v.to_json();
    EXPECT_EQ(v.bookmarks, 0u);
    EXPECT_EQ(v.media_bytes, small.size() + big.size());
    EXPECT_FALSE(verify_dirs_left()) << c.what;
    write_file(set.chunk_path(chunk), sealed_chunk);
  }
  EXPECT_TRUE(fs::is_regular_file(set_dir / DAMAGED_DIR / (chunk + ".enc")));
  EXPECT_TRUE(restore().lost.empty());
  EXPECT_EQ(layout.open_and_count(staging()).bookmarks, 2u);
}

TEST_F(RoundTrip, DamagedManifestStillFailsWhole) {
  const RunReport run = backup();
  const BackupSet set(set_dir);
  const auto sealed = read_bytes(set.manifest_path(run.manifest_name));
  write_file(set.manifest_path(run.manifest_name), {sealed.begin(), sealed.end() - 10});
  for (const auto& op : std::initializer_list<std::function<void()>>{[&] { verify(); }, [&] { restore(); }}) {
    const BackupError e = capture_error(op);
    EXPECT_EQ(e.kind(), error::Kind::ChunkCorrupt);
    EXPECT_EQ(e.payload(), "manifest");
  }
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_FALSE(verify_dirs_left());
}

TEST_F(RoundTrip, DamagedMediaChunkIsReportedAndRewrittenByTheNextRun) {
  run::RunOptions day1, day2;
  day1.clock = [] { return std::int64_t{1700000000}; };
  day2.clock = [] { return std::int64_t{1700000000 + 86400}; };
  const RunReport first = run::run_backup(set_dir, library, kPass, day1);
  const BackupSet set(set_dir);
  flip_byte(set.chunk_path(small_sha));

  // Verify names each media object that lost its blob and still checks everything else.
  const verify::VerifyReport v = verify();
  EXPECT_FALSE(v.ok);
  ASSERT_EQ(v.errors.size(), 2u) << v.to_json();  // m1 and m2 share the damaged blob
  const std::string why = ": chunk `" + small_sha + "` failed authentication";
  EXPECT_EQ(v.errors[0].rfind("m1" + why, 0), 0u) << v.errors[0];
  EXPECT_EQ(v.errors[1].rfind("m2" + why, 0), 0u) << v.errors[1];
  EXPECT_EQ(v.bookmarks, 2u);
  EXPECT_EQ(v.media_bytes, big.size());

  // The next run writes the chunk again instead of trusting the damaged file.
  const RunReport second = run::run_backup(set_dir, library, kPass, day2);
  EXPECT_TRUE(set.has_chunk(small_sha));
  EXPECT_GE(second.chunks_written, 1u);
  // Content addressing heals the older manifest too.
  for (const std::string& name : {first.manifest_name, second.manifest_name}) {
    const verify::VerifyReport again = verify(kPass, name);
    EXPECT_TRUE(again.ok) << again.to_json();
  }
  const restore::RestoreReport r = restore();
  EXPECT_EQ(r.manifest_name, second.manifest_name);
  EXPECT_TRUE(r.lost.empty());
  EXPECT_EQ(read_bytes(layout.blob_path(staging(), small_sha)), small);
}

// A run reads its share of the stored chunks before it reuses any: a damaged chunk, of a small
// blob, of a large one read from the file cache or of the database, is written again from the live
// library, so the new manifest restores whole once the live library is gone.
TEST_F(RoundTrip, ARunWritesAgainTheDamagedChunksItWouldReuse) {
  run::RunOptions every;
  every.check_shares = 1;
  const RunReport first = run::run_backup(set_dir, library, kPass, every);
  EXPECT_EQ(first.chunks_checked, 0u);
  const BackupSet set(set_dir);
  const Manifest m =
      restore::load_manifest(set, set.unlock(kPass), restore::choose_manifest(set, std::nullopt));
  const std::string big_second = m.media_object_index.at(2).chunk_ids.at(1);
  const std::string database = db_chunk();
  const std::size_t stored = set.chunk_ids().size();
  for (const std::string& id : {small_sha, big_second, database}) flip_byte(set.chunk_path(id));

  const RunReport second = run::run_backup(set_dir, library, kPass, every);
  EXPECT_EQ(second.chunks_checked, stored);
  EXPECT_EQ(second.chunks_damaged, 3u);
  EXPECT_EQ(second.chunks_written, 3u);  // the three, from the live blobs and the same database
  EXPECT_TRUE(repair::set_aside_chunks(set).empty());

  // The live library is lost: the new manifest alone brings everything back.
  fs::remove_all(library.dir());
  const restore::RestoreReport r = restore(kPass, second.manifest_name);
  EXPECT_TRUE(r.lost.empty());
  EXPECT_FALSE(r.database_lost());
  EXPECT_EQ(read_bytes(layout.blob_path(staging(), small_sha)), small);
  EXPECT_EQ(read_bytes(layout.blob_path(staging(), big_sha)), big);
  EXPECT_TRUE(verify(kPass, second.manifest_name).ok);
}

// With the default shares each run checks the next share of the stored chunks, whatever their
// marks: over as many runs as there are shares every chunk is read once in its share's run. A
// chunk rewritten in place has lost its mark, so the first run after it reads it too, finds it
// damaged and writes it again.
TEST_F(RoundTrip, SharesRotateSoThatEveryChunkIsCheckedWithinOneRound) {
  backup();  // checked share 0 of an empty set
  const BackupSet set(set_dir);
  std::vector<std::string> ids = set.chunk_ids();
  std::sort(ids.begin(), ids.end());
  flip_byte(set.chunk_path(small_sha));
  std::uint64_t checked = 0;
  std::vector<std::uint64_t> damaged;
  std::set<unsigned> expected_runs{0}, nonzero_runs;
  for (const std::string& id : ids)
    expected_runs.insert((run::ChunkPipeline::share_of(id, CHECK_SHARES) + CHECK_SHARES - 1) % CHECK_SHARES);
  for (unsigned i = 0; i < CHECK_SHARES; ++i) {
    const RunReport r = backup();  // checks share i + 1
    checked += r.chunks_checked;
    damaged.push_back(r.chunks_damaged);
    if (r.chunks_checked > 0) nonzero_runs.insert(i);
    std::vector<std::string> now = set.chunk_ids();
    std::sort(now.begin(), now.end());
    ASSERT_EQ(now, ids) << "the library did not change, nor did its chunks";
  }
  const bool flipped_in_first_share = run::ChunkPipeline::share_of(small_sha, CHECK_SHARES) == 1;
  EXPECT_EQ(checked, ids.size() + (flipped_in_first_share ? 0 : 1));
  std::vector<std::uint64_t> expected_damaged(CHECK_SHARES, 0);
  expected_damaged[0] = 1;
  EXPECT_EQ(damaged, expected_damaged);
  EXPECT_EQ(nonzero_runs, expected_runs);
  EXPECT_TRUE(verify().ok);
  fs::remove_all(library.dir());
  EXPECT_TRUE(restore().lost.empty());
}

// One byte flipped in a stored chunk of each share in turn, one run after each: every run reuses
// only chunks it authenticated or whose file is as it was when a run last did, so the flipped chunk
// is written again by the next run, whichever share it is in, even when the flip kept the file's
// modification time. After each run every chunk in the set opens and the newest manifest restores
// byte-equal without the live library.
TEST_F(RoundTrip, AFlippedChunkInAnyShareIsWrittenAgainByTheNextRun) {
  std::map<std::string, std::vector<std::uint8_t>> blobs = {{small_sha, small}, {big_sha, big}};
  for (std::uint32_t i = 0; i < 48; ++i) {
    auto bytes = pattern_bytes(500 + i, 100 + i);
    blobs[library.add_media("extra" + std::to_string(i), bytes)] = bytes;
  }
  backup();
  const BackupSet set(set_dir);
  const BackupKey key = set.unlock(kPass);
  std::map<unsigned, std::string> chunk_in_share;
  for (const std::string& id : set.chunk_ids())
    chunk_in_share.try_emplace(run::ChunkPipeline::share_of(id, CHECK_SHARES), id);
  ASSERT_EQ(chunk_in_share.size(), CHECK_SHARES);

  for (const auto& [share, id] : chunk_in_share) {
    SCOPED_TRACE("share " + std::to_string(share) + ", chunk " + id);
    const fs::path file = set.chunk_path(id);
    struct stat before{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    flip_byte(file);
    if (share % 2 == 1) {  // the flip hides behind the old modification time
      const timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    const RunReport r = backup();
    EXPECT_EQ(r.chunks_damaged, 1u);
    EXPECT_GE(r.chunks_written, 1u);

    crypto::Bytes sealed, opened;
    for (const std::string& stored : set.chunk_ids()) {
      set::read_file_into(set.chunk_path(stored), sealed);
      EXPECT_NO_THROW(key.open_chunk_into(stored, sealed, opened)) << stored;
    }
    fs::remove_all(staging());
    const restore::RestoreReport restored = restore(kPass, r.manifest_name);
    EXPECT_TRUE(restored.lost.empty()) << restored.to_json();
    for (const auto& [sha, bytes] : blobs) EXPECT_EQ(read_bytes(layout.blob_path(staging(), sha)), bytes);
    EXPECT_EQ(layout.open_and_count(staging()).bookmarks, 2u);
  }
}

TEST_F(RoundTrip, SetAsideChunksAreWrittenAgainFromTheLiveLibraryAtOnce) {
  const RunReport run = backup();
  const BackupSet set(set_dir);
  const Manifest m =
      restore::load_manifest(set, set.unlock(kPass), restore::choose_manifest(set, std::nullopt));
  const std::string big_second = m.media_object_index.at(2).chunk_ids.at(1);
  const std::string database = db_chunk();
  for (const std::string& id : {small_sha, big_second, database}) flip_byte(set.chunk_path(id));
  EXPECT_FALSE(verify().ok);  // sets all three aside
  std::vector<std::string> damaged{small_sha, big_second, database};
  std::sort(damaged.begin(), damaged.end());
  EXPECT_EQ(repair::set_aside_chunks(set), damaged);

  // The live database changed since: its old first chunk cannot be reproduced, the blobs can.
  library.add_bookmark("https://example.org/later");
  const repair::RepairReport repaired = repair::rewrite_set_aside(set_dir, library, kPass);
  std::vector<std::string> blobs{small_sha, big_second};
  std::sort(blobs.begin(), blobs.end());
  EXPECT_EQ(repaired.rewritten, blobs);
  EXPECT_EQ(repaired.unmatched, std::vector<std::string>{database});
  EXPECT_EQ(repair::set_aside_chunks(set), std::vector<std::string>{database});
  const restore::RestoreReport r = restore(kPass, run.manifest_name);
  ASSERT_EQ(r.lost.size(), 1u);
  EXPECT_TRUE(r.database_lost());
  EXPECT_EQ(read_bytes(layout.blob_path(staging(), small_sha)), small);
  EXPECT_EQ(read_bytes(layout.blob_path(staging(), big_sha)), big);
  EXPECT_TRUE(repair::rewrite_set_aside(set_dir, library, kPass).rewritten.empty());
}

TEST_F(RoundTrip, RestoreGoesOnPastADamagedBlobAndListsWhatWasLost) {
  backup();
  const BackupSet set(set_dir);
  const Manifest m =
      restore::load_manifest(set, set.unlock(kPass), restore::choose_manifest(set, std::nullopt));
  const std::string big_second = m.media_object_index.at(2).chunk_ids.at(1);
  fs::remove(set.chunk_path(big_second));
  const restore::RestoreReport r = restore();
  ASSERT_EQ(r.lost.size(), 1u);
  EXPECT_EQ(r.lost[0].text(), "m3: chunk `" + big_second + "` is missing from the backup set");
  EXPECT_EQ(losses(), r.lost[0].text() + "\n");
  EXPECT_FALSE(fs::exists(staging() / (std::string(RESTORE_LOSSES_FILE) + std::string(PARTIAL_SUFFIX))));
  EXPECT_FALSE(r.database_lost());
  EXPECT_FALSE(fs::exists(layout.blob_path(staging(), big_sha)));  // no partial blob
  EXPECT_EQ(read_bytes(layout.blob_path(staging(), small_sha)), small);
  EXPECT_EQ(r.bytes_written, r.database_bytes + small.size());
  EXPECT_EQ(layout.open_and_count(staging()).bookmarks, 2u);
}

TEST_F(RoundTrip, RunsWithinOneSecondEachKeepTheirOwnManifest) {
  run::RunOptions options;
  options.clock = [] { return std::int64_t{1700000000}; };
  const BackupSet set(set_dir);
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    library.add_bookmark("https://example.org/run" + std::to_string(i));
    const RunReport r = run::run_backup(set_dir, library, kPass, options);
    EXPECT_TRUE(fs::is_regular_file(set.manifest_path(r.manifest_name))) << r.manifest_name;
    // The newest of the day, and the one before it: each later run reused chunks it did not read.
    std::vector<std::string> expected{r.manifest_name};
    if (!names.empty()) expected.insert(expected.begin(), names.back());
    EXPECT_EQ(set.manifest_names(), expected);
    if (!names.empty()) {
      EXPECT_TRUE(set::manifest_before(names.back(), r.manifest_name)) << r.manifest_name;
    }
    names.push_back(r.manifest_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"20231114T221320Z.json.enc", "20231114T221320Z-1.json.enc",
                                             "20231114T221320Z-2.json.enc", "20231114T221320Z-3.json.enc"}));
  const restore::RestoreReport r = restore();
  EXPECT_EQ(r.manifest_name, names.back());
  EXPECT_EQ(layout.open_and_count(staging()).bookmarks, 6u);
}

TEST_F(RoundTrip, RetentionKeepsTheManifestNamedToKeep) {
  run::RunOptions options;
  options.keep_daily = 1;
  options.keep_weekly = 0;
  options.clock = [] { return std::int64_t{1700000000}; };
  const RunReport clean = run::run_backup(set_dir, library, kPass, options);
  options.keep_also = clean.manifest_name;
  // Each run also keeps the manifest before it, as it reused chunks it did not read.
  for (int day = 1; day <= 3; ++day) {
    options.clock = [day] { return std::int64_t{1700000000} + std::int64_t{day} * 86400; };
    const RunReport r = run::run_backup(set_dir, library, kPass, options);
    EXPECT_GT(r.chunks_reused, 0u);
    EXPECT_EQ(r.manifests_kept, day == 1 ? 2u : 3u);
  }
  EXPECT_TRUE(verify(kPass, clean.manifest_name).ok);
  EXPECT_EQ(BackupSet(set_dir).manifest_names().size(), 3u);
}

TEST_F(RoundTrip, FailedRestoreIntoExistingEmptyStagingEmptiesIt) {
  backup();
  fs::create_directories(staging());
  // A layout whose media store cannot be opened fails the restore after the database is written.
  struct BrokenMedia : TestLayout {
    void open_media(const fs::path&) override { throw BackupError::store("media store unavailable"); }
  } broken;
  EXPECT_EQ(
      capture_error([&] { restore::restore_into(set_dir, staging(), kPass, std::nullopt, broken); }).kind(),
      error::Kind::Store);
  EXPECT_TRUE(fs::is_directory(staging()));
  EXPECT_TRUE(fs::is_empty(staging()));
}

TEST_F(RoundTrip, UnusableLiveBlobsAreLeftOutAndReported) {
  // m4 changed behind the store, m5 cannot be read (a directory where its file should be), m6 is a
  // large blob changed behind the store; the run backs up the rest.
  const std::string m4 = library.add_media("m4", pattern_bytes(500, 4));
  write_file(library.blob_path(m4), pattern_bytes(500, 40));
  const std::string m5 = library.add_media("m5", pattern_bytes(600, 5));
  fs::remove(library.blob_path(m5));
  fs::create_directories(library.blob_path(m5));
  const std::string m6 = library.add_media("m6", pattern_bytes(CHUNK_SIZE + 10, 6));
  write_file(library.blob_path(m6), pattern_bytes(CHUNK_SIZE + 10, 60));

  const RunReport run = backup();
  EXPECT_EQ(run.media_objects, 3u);
  ASSERT_EQ(run.media_skipped.size(), 3u) << run.to_json();
  EXPECT_EQ(run.media_skipped[0].media_id, "m4");
  EXPECT_EQ(run.media_skipped[0].error,
            "its blob file hashes to sha256 " + crypto::sha256_hex(pattern_bytes(500, 40)) +
                " but the library recorded " + m4 + "; it was left out of this backup");
  EXPECT_EQ(run.media_skipped[1].media_id, "m5");
  EXPECT_EQ(run.media_skipped[1].error.rfind("its blob file could not be read (backup io: ", 0), 0u)
      << run.media_skipped[1].error;
  EXPECT_EQ(run.media_skipped[2].media_id, "m6");
  EXPECT_NE(run.to_json().find("\"mediaSkipped\":[{\"mediaId\":\"m4\",\"error\":"), std::string::npos);

  const restore::RestoreReport r = restore();
  EXPECT_TRUE(r.lost.empty());
  EXPECT_EQ(r.media_objects, 3u);
  EXPECT_EQ(read_bytes(layout.blob_path(staging(), big_sha)), big);
}

// A chunk that cannot be named in the middle of a batch fails the run: no manifest, every chunk
// under its name whole, no temporary file left; the next run (after a crash's leftovers too)
// completes and restores everything.
TEST_F(RoundTrip, AChunkBatchThatCannotBeNamedFailsTheRunAndTheNextCompletes) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> added;
  for (std::uint32_t i = 0; i < 40; ++i) {
    auto bytes = pattern_bytes(2000 + i, 100 + i);
    added.emplace_back(library.add_media("b" + std::to_string(i), bytes), std::move(bytes));
  }
  const BackupSet set(set_dir);
  // A directory holding a file where the twentieth blob's chunk is to be named refuses the name.
  const fs::path blocker = set.chunk_path(added[20].first);
  fs::create_directories(blocker);
  write_file(blocker / "in-the-way", bytes_of("x"));

  EXPECT_EQ(capture_error([&] { backup(); }).kind(), error::Kind::Io);
  EXPECT_TRUE(set.manifest_names().empty());
  const BackupKey key = set.unlock(kPass);
  for (const std::string& id : set.chunk_ids())
    EXPECT_EQ(crypto::sha256_hex(key.open_chunk(id, set::read_file(set.chunk_path(id)))), id);
  EXPECT_TRUE(fs::is_empty(set.scratch_dir()));

  // A crash mid-batch leaves temporary files only; the next run clears them.
  fs::remove_all(blocker);
  write_file(set.scratch_dir() / (added[5].first + ".enc.batched.partial"), bytes_of("torn"));
  const RunReport run = backup();
  EXPECT_TRUE(run.media_skipped.empty());
  EXPECT_EQ(run.media_objects, 43u);
  EXPECT_TRUE(fs::is_empty(set.scratch_dir()));
  const restore::RestoreReport r = restore();
  EXPECT_TRUE(r.lost.empty());
  EXPECT_EQ(r.media_objects, 43u);
  for (const auto& [sha, bytes] : added) EXPECT_EQ(read_bytes(layout.blob_path(staging(), sha)), bytes);
  EXPECT_TRUE(verify().ok);
}

// A large file stored by one run and unchanged since is taken from the run's cache by the next;
// once its bytes change behind the store it is read again, and its new digest shows.
TEST_F(RoundTrip, ChangedLargeFilesAreReadAgainDespiteTheCache) {
  ASSERT_TRUE(backup().media_skipped.empty());
  {
    const BackupSet set(set_dir);
    EXPECT_EQ(file_cache::FileCache::load(set, set.unlock(kPass)).size(), 1u) << "the large blob";
  }
  const RunReport again = backup();
  EXPECT_TRUE(again.media_skipped.empty()) << again.to_json();

  const auto changed = pattern_bytes(CHUNK_SIZE + 1000, 9);  // the same size, other bytes
  write_file(library.blob_path(big_sha), changed);
  const RunReport third = backup();
  ASSERT_EQ(third.media_skipped.size(), 1u) << third.to_json();
  EXPECT_EQ(third.media_skipped[0].media_id, "m3");
  EXPECT_EQ(
      third.media_skipped[0].error.rfind("its blob file hashes to sha256 " + crypto::sha256_hex(changed), 0),
      0u);
}

// The cache gives a file's chunks only while the file, its digest and every chunk are as stored,
// and a damaged cache file is an empty cache.
TEST_F(RoundTrip, TheFileCacheTrustsOnlyWhatItCanCheck) {
  backup();
  const BackupSet set(set_dir);
  const BackupKey key = set.unlock(kPass);
  const fs::path file = library.blob_path(big_sha);
  const auto now = file_cache::stat_file(file);
  ASSERT_TRUE(now);
  auto cache = file_cache::FileCache::load(set, key);
  const run::ChunkMarks marks(cache.chunk_marks());
  const auto marked = [&](const std::string& id) { return marks.marked(set, id); };
  const auto ids = cache.unchanged(file, *now, big_sha, marked);
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->size(), 2u);
  EXPECT_FALSE(cache.unchanged(file, *now, small_sha, marked)) << "another digest";
  auto touched = *now;
  touched.modified_ns += 1;
  EXPECT_FALSE(cache.unchanged(file, touched, big_sha, marked)) << "another modification time";
  fs::copy_file(set.chunk_path(ids->back()), tmp.path() / "aside");
  fs::rename(set.chunk_path(ids->back()), tmp.path() / "moved");
  EXPECT_FALSE(cache.unchanged(file, *now, big_sha, marked)) << "a chunk is gone";
  fs::copy_file(tmp.path() / "aside", set.chunk_path(ids->back()));
  EXPECT_FALSE(cache.unchanged(file, *now, big_sha, marked)) << "a chunk's file was replaced";

  flip_byte(set_dir / "cache" / "files");
  EXPECT_EQ(file_cache::FileCache::load(set, key).size(), 0u);
  EXPECT_TRUE(backup().media_skipped.empty());
  EXPECT_EQ(file_cache::FileCache::load(set, key).size(), 1u) << "written whole again";
}

// A library that checks the snapshot's life and can fail on demand.
class WatchedLibrary : public TestLibrary {
 public:
  using TestLibrary::TestLibrary;
  std::vector<library::MediaBlobRef> live_media_blobs() override {
    snapshot_gone_when_media_read = !fs::exists(snapshot_path) && fs::exists(snapshot_path.parent_path());
    if (fail_media) throw BackupError::store("media listing failed");
    return TestLibrary::live_media_blobs();
  }
  void snapshot(const fs::path& dest) override {
    snapshot_path = dest;
    TestLibrary::snapshot(dest);
    write_file(dest.string() + "-wal", bytes_of("wal"));
  }
  fs::path snapshot_path;
  bool snapshot_gone_when_media_read = false;
  bool fail_media = false;
};

TEST_F(RoundTrip, PlaintextSnapshotIsDeletedOnceSealedAndOnFailure) {
  WatchedLibrary watched(tmp.path() / "watched");
  watched.add_bookmark("https://example.org/w");
  const fs::path set2 = tmp.path() / "set2";
  make_fast_set(set2, kPass);
  run::run_backup(set2, watched, kPass, 7, 4);
  EXPECT_TRUE(watched.snapshot_gone_when_media_read);

  watched.fail_media = true;
  EXPECT_EQ(capture_error([&] { run::run_backup(set2, watched, kPass, 7, 4); }).kind(), error::Kind::Store);
  EXPECT_TRUE(fs::is_empty(BackupSet(set2).scratch_dir()));
}

// A layout that loses one restored blob and records the scratch directory's mode.
class LossyLayout : public TestLayout {
 public:
  explicit LossyLayout(std::string sha) : lost_(std::move(sha)) {}
  library::LiveCounts open_and_count(const fs::path& dir) override {
    struct stat st{};
    if (::stat(dir.c_str(), &st) == 0) mode = st.st_mode & 0777;
    fs::remove(blob_path(dir, lost_));
    return TestLayout::open_and_count(dir);
  }
  unsigned mode = 0;

 private:
  std::string lost_;
};

TEST_F(RoundTrip, VerifyReportsBlobProblemsWithoutFailing) {
  backup();
  LossyLayout lossy(small_sha);
  const verify::VerifyReport v = verify::verify_restored(set_dir, data_dir, kPass, std::nullopt, lossy);
  EXPECT_FALSE(v.ok);
  EXPECT_EQ(v.errors,
            std::vector<std::string>{"m1: blob " + small_sha + " is missing from the restored library"});
  EXPECT_EQ(v.media_bytes, big.size());
  EXPECT_EQ(lossy.mode, 0700u);
  EXPECT_FALSE(verify_dirs_left());
}

}  // namespace
}  // namespace mivo_backup::testing
