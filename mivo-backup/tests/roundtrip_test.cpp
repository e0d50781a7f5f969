// Whole runs, verifies and restores of a small real library.
#include <sys/stat.h>

#include "mivo_backup/phrase.hpp"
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
  verify::VerifyReport verify(const char* pass = kPass, std::optional<std::string> name = std::nullopt) {
    return verify::verify_restored(set_dir, data_dir, pass, name, layout);
  }
  restore::RestoreReport restore(const char* pass = kPass, std::optional<std::string> name = std::nullopt) {
    return restore::restore_into(set_dir, staging(), pass, name, layout);
  }
  fs::path staging() const { return data_dir / "restore-staging"; }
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

TEST_F(RoundTrip, DamagedSetsGiveTheirErrorsAndLeaveNothingBehind) {
  const RunReport run = backup();
  const BackupSet set(set_dir);
  const std::string chunk = db_chunk();
  const auto sealed_chunk = read_bytes(set.chunk_path(chunk));
  const auto sealed_manifest = read_bytes(set.manifest_path(run.manifest_name));

  auto tampered = sealed_chunk;
  tampered[tampered.size() / 2] ^= 0x01;
  const struct {
    const char* what;
    std::function<void()> damage;
    error::Kind kind;
    std::string payload;
  } cases[] = {
      {"tampered chunk", [&] { write_file(set.chunk_path(chunk), tampered); }, error::Kind::ChunkCorrupt,
       chunk},
      {"missing chunk", [&] { fs::remove(set.chunk_path(chunk)); }, error::Kind::ChunkMissing, chunk},
      {"truncated manifest",
       [&] {
         write_file(set.manifest_path(run.manifest_name),
                    {sealed_manifest.begin(), sealed_manifest.end() - 10});
       },
       error::Kind::ChunkCorrupt, "manifest"},
  };
  for (const auto& c : cases) {
    c.damage();
    for (const auto& op :
         std::initializer_list<std::function<void()>>{[&] { verify(); }, [&] { restore(); }}) {
      const BackupError e = capture_error(op);
      EXPECT_EQ(e.kind(), c.kind) << c.what;
      EXPECT_EQ(e.payload(), c.payload) << c.what;
    }
    // A failed restore cleans up after itself, so a retry can run once the set is repaired.
    EXPECT_FALSE(fs::exists(staging())) << c.what;
    EXPECT_FALSE(verify_dirs_left()) << c.what;
    write_file(set.chunk_path(chunk), sealed_chunk);
    write_file(set.manifest_path(run.manifest_name), sealed_manifest);
  }
  EXPECT_EQ(restore().manifest_name, run.manifest_name);
}

TEST_F(RoundTrip, FailedRestoreIntoExistingEmptyStagingEmptiesIt) {
  backup();
  fs::create_directories(staging());
  fs::remove(BackupSet(set_dir).chunk_path(db_chunk()));
  EXPECT_EQ(capture_error([&] { restore(); }).kind(), error::Kind::ChunkMissing);
  EXPECT_TRUE(fs::is_directory(staging()));
  EXPECT_TRUE(fs::is_empty(staging()));
}

TEST_F(RoundTrip, BlobChangedBehindTheStoreFailsTheRun) {
  write_file(library.blob_path(small_sha), bytes_of("not what the store recorded"));
  const BackupError e = capture_error([&] { backup(); });
  EXPECT_EQ(e.kind(), error::Kind::DigestMismatch);
  EXPECT_EQ(e.payload(), "m1");
  EXPECT_TRUE(BackupSet(set_dir).manifest_names().empty());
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
    struct stat st {};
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
