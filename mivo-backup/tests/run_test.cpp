/*
 * Drives the write side of a backup against a real set in a temporary directory: single chunks,
 * files cut into chunks, the threaded pipeline, snapshot clean-up and whole blobs. The fixture
 * owns the set, the key, the report and the list of written ids, so counts add up over the calls
 * within one test. Many checks hold those running counters against the files on disk, and open
 * stored chunks again with the same key to compare content. The report's JSON form is tested
 * apart, without a set.
 */
#include "mivo_backup/run.hpp"

#include "mivo_backup/chunk.hpp"
#include "mivo_backup/chunk_pipeline.hpp"
#include "test_support.hpp"

namespace mivo_backup::testing {
namespace {

class RunTest : public ::testing::Test {
 protected:
  RunTest() : set(tmp.path() / "set") { set.ensure_layout(); }

  // Each call overwrites the same "input.bin" and leaves it in place, so a test can chunk the last
  // input again by another route. The report and the written list are the fixture's and are not
  // reset between calls.
  chunk::ChunkedFile chunk(const std::vector<std::uint8_t>& bytes) {
    const fs::path file = tmp.path() / "input.bin";
    write_file(file, bytes);
    return chunk::chunk_file(file, {set, key, report, written});
  }

  // Adds up the sealed files as they lie on disk, to show that bytes_written counts stored bytes
  // and not plain ones.
  std::uint64_t chunk_file_bytes() const {
    std::uint64_t total = 0;
    for (const std::string& id : set.chunk_ids()) total += fs::file_size(set.chunk_path(id));
    return total;
  }

  // Stays ahead of set: members are initialised in declaration order and set takes its path from
  // tmp. Destruction runs the other way, so the directory outlives the set.
  TempDir tmp;
  BackupSet set;
  BackupKey key = fast_key();
  RunReport report;
  std::vector<std::string> written;
};

TEST_F(RunTest, WriteChunkStoresOnceAndCounts) {
  const auto a = bytes_of("alpha");
  const std::string id = crypto::sha256_hex(a);
  run::write_chunk(set, key, id, a, report, written);
  run::write_chunk(set, key, id, a, report, written);
  EXPECT_EQ(report.chunks_written, 1u);
  EXPECT_EQ(report.chunks_reused, 1u);
  // Sealing adds 16 bytes, so the 5 bytes of "alpha" count as 21. The second, reused write adds
  // nothing.
  EXPECT_EQ(report.bytes_written, a.size() + 16);
  EXPECT_EQ(written, std::vector<std::string>{id});
  EXPECT_EQ(text_of(key.open_chunk(id, read_bytes(set.chunk_path(id)))), "alpha");

  // A refused seal leaves the counters and the list as they were.
  EXPECT_EQ(capture_error([&] { run::write_chunk(set, key, "NOT-HEX", a, report, written); }).kind(),
            error::Kind::ChunkCorrupt);
  EXPECT_EQ(report.chunks_written, 1u);
  EXPECT_EQ(written.size(), 1u);
}

TEST_F(RunTest, ChunkerCutsAtFixedSize) {
  // The edges matter here: an empty file still gives one chunk, and an exact multiple of
  // CHUNK_SIZE gives no empty chunk at its end.
  const struct {
    std::size_t size;
    std::size_t chunks;
  } cases[] = {
      {0, 1}, {1, 1}, {CHUNK_SIZE, 1}, {CHUNK_SIZE + 1, 2}, {2 * CHUNK_SIZE, 2}, {2 * CHUNK_SIZE + 1, 3}};
  for (const auto& c : cases) {
    const auto bytes = pattern_bytes(c.size, static_cast<std::uint32_t>(c.size));
    const chunk::ChunkedFile out = chunk(bytes);
    ASSERT_EQ(out.chunk_ids.size(), c.chunks) << c.size;
    EXPECT_EQ(out.bytes, c.size);
    EXPECT_EQ(out.sha256, crypto::sha256_hex(bytes));
    // A chunk's id is the SHA-256 of its plain content, so a file that fits in one chunk has its
    // own digest as the chunk id. store_blob's reuse check further down rests on this.
    if (c.chunks == 1) {
      EXPECT_EQ(out.chunk_ids[0], out.sha256);
    }
    if (c.size == CHUNK_SIZE + 1) {
      EXPECT_EQ(key.open_chunk(out.chunk_ids[1], read_bytes(set.chunk_path(out.chunk_ids[1]))).size(), 1u);
    }
  }
  // Equal chunks from different cases, such as two one-byte pieces, would be stored once. The
  // count is therefore held against the files on disk and not against the sum of the cases.
  EXPECT_EQ(report.chunks_written, set.chunk_ids().size());
  EXPECT_EQ(report.bytes_written, chunk_file_bytes());
}

TEST_F(RunTest, ChunkerReusesIdenticalContent) {
  // One full chunk and a tail of 100 bytes: the second pass finds both stored, which gives the 2
  // reused below.
  const auto bytes = pattern_bytes(CHUNK_SIZE + 100, 7);
  const chunk::ChunkedFile first = chunk(bytes);
  const std::uint64_t written_before = report.chunks_written;
  const chunk::ChunkedFile second = chunk(bytes);
  EXPECT_EQ(first.chunk_ids, second.chunk_ids);
  EXPECT_EQ(report.chunks_written, written_before);
  EXPECT_EQ(report.chunks_reused, 2u);
  EXPECT_EQ(
      capture_error([&] { chunk::chunk_file(tmp.path() / "missing", {set, key, report, written}); }).kind(),
      error::Kind::Io);
}

// Chunks stored on workers come out as the one-by-one chunker gives them: the same ids in file
// order, the first of equal pieces written and the rest reused, the same bytes counted.
TEST_F(RunTest, PipelinedChunkerMatchesTheSequentialOne) {
  const auto a = pattern_bytes(CHUNK_SIZE, 1);
  const auto b = pattern_bytes(CHUNK_SIZE, 2);
  std::vector<std::uint8_t> bytes;
  // The pieces run a, a, b, a, b, and the last b then loses 100 bytes, which makes it a piece of
  // its own. That leaves three different chunks to write (a, b, short b) and two repeats of a to
  // reuse.
  for (const auto* piece : {&a, &a, &b, &a, &b}) bytes.insert(bytes.end(), piece->begin(), piece->end());
  bytes.resize(bytes.size() - 100);
  const chunk::ChunkedFile one_by_one = chunk(bytes);

  BackupSet other(tmp.path() / "other");
  other.ensure_layout();
  RunReport pipelined_report;
  std::vector<std::string> pipelined_written;
  chunk::ChunkedFile pipelined;
  {
    run::ChunkPipeline pipeline(other, key, 3);
    pipelined = chunk::chunk_file(tmp.path() / "input.bin",
                                  {other, key, pipelined_report, pipelined_written, nullptr, &pipeline});
    // Names the last, partial batch. Without it, ids already in pipelined_written might have no
    // file under their name yet, and the loop at the end could not open them.
    pipeline.flush();
  }
  EXPECT_EQ(pipelined.chunk_ids, one_by_one.chunk_ids);
  EXPECT_EQ(pipelined.sha256, one_by_one.sha256);
  EXPECT_EQ(pipelined.bytes, bytes.size());
  EXPECT_EQ(pipelined_report.chunks_written, 3u);
  EXPECT_EQ(pipelined_report.chunks_reused, 2u);
  EXPECT_EQ(pipelined_report.bytes_written, report.bytes_written);
  EXPECT_EQ(pipelined_written, written);
  for (const std::string& id : pipelined_written)
    EXPECT_EQ(crypto::sha256_hex(key.open_chunk(id, set::read_file(other.chunk_path(id)))), id);
}

// Chunks are named a whole batch at a time: what a flush names opens whole, and a pipeline dropped
// before its flush (a failed run) leaves its last, partial batch unnamed and no temporary file.
TEST_F(RunTest, PipelineNamesWholeBatchesAndDropsAnUnflushedOneClean) {
  // Two full batches and three chunks over, so that a dropped pipeline has a partial batch to
  // lose.
  constexpr std::size_t kChunks = 2 * run::ChunkPipeline::BATCH_FILES + 3;
  for (const bool flushed : {true, false}) {
    BackupSet target(tmp.path() / (flushed ? "flushed" : "dropped"));
    target.ensure_layout();
    RunReport run_report;
    std::vector<std::string> run_written;
    {
      run::ChunkPipeline pipeline(target, key, 3);
      std::vector<run::ChunkPipeline::Pending> pending;
      pending.reserve(kChunks);
      // Each piece has its own length, so none repeats another and each commit has to write, not
      // reuse.
      for (std::size_t i = 0; i < kChunks; ++i)
        pending.push_back(pipeline.store(pattern_bytes(1000 + i, static_cast<std::uint32_t>(i))));
      for (auto& p : pending) pipeline.commit(p, run_report, run_written);
      if (flushed) pipeline.flush();
    }
    // Holds for the dropped pipeline too: commit lists a chunk before its batch is named, so
    // before a flush the list can run ahead of what the set holds.
    ASSERT_EQ(run_written.size(), kChunks) << flushed;
    const std::vector<std::string> named = target.chunk_ids();
    EXPECT_EQ(named.size(), flushed ? kChunks : 2 * run::ChunkPipeline::BATCH_FILES) << flushed;
    for (const std::string& id : named)
      EXPECT_EQ(crypto::sha256_hex(key.open_chunk(id, set::read_file(target.chunk_path(id)))), id);
    EXPECT_TRUE(fs::is_empty(target.scratch_dir())) << flushed;
  }
}

TEST_F(RunTest, SnapshotGuardRemovesFileAndCompanions) {
  const fs::path snap = set.scratch_dir() / "snapshot.sqlite";
  {
    run::Snapshot guard(snap);
    // The database and the companion files SQLite may keep beside it: write-ahead log, shared
    // memory and rollback journal.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      write_file(snap.string() + suffix, bytes_of("x"));
  }
  EXPECT_TRUE(fs::is_empty(set.scratch_dir()));
  {
    // With no file to remove, the guard must still end quietly, as when a run fails before its
    // snapshot is made.
    run::Snapshot nothing_there(snap);
  }
  EXPECT_TRUE(fs::is_empty(set.scratch_dir()));
}

TEST_F(RunTest, StoreBlobChecksNewBytesAgainstTheRecordedDigest) {
  const auto blob = bytes_of("blob content");
  const std::string sha = crypto::sha256_hex(blob);
  const fs::path file = tmp.path() / "blob";
  write_file(file, blob);

  // The file no longer holds what the store recorded: the run must not seal it under that name.
  write_file(file, bytes_of("changed on disk"));
  const BackupError e =
      capture_error([&] { run::store_blob(set, key, "media-1", sha, file, report, written); });
  EXPECT_EQ(e.kind(), error::Kind::DigestMismatch);
  EXPECT_EQ(e.payload(), "media-1");
  EXPECT_EQ(e.expected(), sha);
  // Nothing may stay under the recorded digest, or a later run would take the wrong content for an
  // existing chunk and reuse it.
  EXPECT_FALSE(set.has_chunk(sha));

  write_file(file, blob);
  const run::StoredBlob stored = run::store_blob(set, key, "media-1", sha, file, report, written);
  EXPECT_EQ(stored.chunk_ids, std::vector<std::string>{sha});
  EXPECT_EQ(stored.size_bytes, blob.size());
  // An existing chunk is trusted and the file not read again.
  write_file(file, bytes_of("changed on disk"));
  EXPECT_NO_THROW(run::store_blob(set, key, "media-1", sha, file, report, written));
  EXPECT_EQ(report.chunks_reused, 1u);

  // Too large for one chunk, so no chunk id equals the blob's digest and the mismatch has to come
  // from the digest over the whole file.
  const auto big = pattern_bytes(CHUNK_SIZE + 5, 3);
  write_file(file, big);
  EXPECT_EQ(capture_error([&] {
              run::store_blob(set, key, "big", std::string(64, '0'), file, report, written);
            }).kind(),
            error::Kind::DigestMismatch);
  EXPECT_EQ(run::store_blob(set, key, "big", crypto::sha256_hex(big), file, report, written).chunk_ids.size(),
            2u);
}

TEST(RunReportJson, KeysInFieldOrder) {
  RunReport r;
  r.manifest_name = "n.json.enc";
  r.chunks_written = 1;
  EXPECT_EQ(
      r.to_json(),
      R"({"manifestName":"n.json.enc","chunksWritten":1,"bytesWritten":0,"chunksReused":0,)"
      R"("manifestsKept":0,"manifestsDeleted":0,"chunksCollected":0,"mediaObjects":0,"mediaSkipped":[]})");
  // The quote inside the id must come out escaped, or the report would not be valid JSON.
  r.media_skipped.push_back({"m\"1", "unreadable"});
  EXPECT_NE(r.to_json().find(R"("mediaSkipped":[{"mediaId":"m\"1","error":"unreadable"}])"),
            std::string::npos);
}

}  // namespace
}  // namespace mivo_backup::testing
