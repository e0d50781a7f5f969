/*
 * Runs jobs on a fixed set of worker threads that hash, seal and write chunks, and hands results
 * back through futures. store and store_file queue a job, seal_and_write lets one job write a new
 * id, and commit turns the result into report counts. Written files stay unnamed until a full
 * batch or flush names them, so flush has to follow the last store. mutex_ guards the queue, spare
 * buffers, claims and unnamed files; committed_ is used without it, so commit and reuse belong to
 * one thread.
 */
#include "mivo_backup/chunk_pipeline.hpp"

#include "mivo_backup/chunk.hpp"

namespace fs = std::filesystem;

namespace mivo_backup::run {

ChunkPipeline::ChunkPipeline(const BackupSet& set, const BackupKey& key, unsigned threads)
    : ChunkPipeline(set, key, own_marks_, threads) {}

// limit_ bounds queued and running jobs together at two per worker: 4 threads give 8, and 0
// threads count as 1, giving 2.
ChunkPipeline::ChunkPipeline(const BackupSet& set, const BackupKey& key, ChunkMarks& marks, unsigned threads)
    : set_(set), key_(key), marks_(marks), limit_(2 * static_cast<std::size_t>(std::max(1u, threads))) {
  workers_.reserve(std::max(1u, threads));
  for (unsigned i = 0; i < std::max(1u, threads); ++i) workers_.emplace_back([this] { work(); });
}

// Workers leave only once the queue is empty, so jobs already queued still run before the joins
// return. Files left in unnamed_ are not named here.
ChunkPipeline::~ChunkPipeline() {
  {
    const mivo_base::MutexLock lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ChunkPipeline::work() {
  for (;;) {
    std::function<void()> job;
    {
      const mivo_base::MutexLock lock(mutex_);
      ready_.wait(mutex_, [this]() REQUIRES(mutex_) { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
    {
      const mivo_base::MutexLock lock(mutex_);
      --in_flight_;
    }
    room_.notify_one();
  }
}

// Blocks the caller while limit_ jobs are queued or running, which bounds the buffers they hold. A
// job must not call this: it fills a slot itself, and with all workers waiting here none would
// come free.
void ChunkPipeline::enqueue(std::function<void()> job) {
  {
    const mivo_base::MutexLock lock(mutex_);
    room_.wait(mutex_, [this]() REQUIRES(mutex_) { return in_flight_ < limit_; });
    ++in_flight_;
    queue_.push_back(std::move(job));
  }
  ready_.notify_one();
}

crypto::Bytes ChunkPipeline::take_buffer() {
  {
    const mivo_base::MutexLock lock(mutex_);
    if (!spare_.empty()) {
      crypto::Bytes b = std::move(spare_.back());
      spare_.pop_back();
      b.resize(CHUNK_SIZE);
      return b;
    }
  }
  return crypto::Bytes(CHUNK_SIZE);
}

void ChunkPipeline::give_back(crypto::Bytes buffer) {
  const mivo_base::MutexLock lock(mutex_);
  if (spare_.size() < limit_ + 1) spare_.push_back(std::move(buffer));
}

// claimed_ maps an id to whether the set held it before this run wrote it. The first entry stands:
// if another job claimed the id as false during the check, that answer is returned.
bool ChunkPipeline::held_before(const std::string& id) {
  {
    const mivo_base::MutexLock lock(mutex_);
    if (const auto it = claimed_.find(id); it != claimed_.end()) return it->second;
  }
  // Read outside the lock; of two workers checking one id at once, either finds it whole or not.
  if (!marks_.intact(set_, key_, id)) return false;
  const mivo_base::MutexLock lock(mutex_);
  return claimed_.try_emplace(id, true).first->second;
}

ChunkPipeline::Stored ChunkPipeline::seal_and_write(crypto::Bytes& plaintext, std::string id) {
  Stored out{std::move(id), plaintext.size() + TAG_BYTES, false};
  const bool held = held_before(out.id);
  bool mine = false;
  {
    const mivo_base::MutexLock lock(mutex_);
    // Of several jobs with the same new content, the one that inserts the entry writes. The others
    // see existed false without being the writer, and commit counts them as reuses.
    const auto [it, inserted] = claimed_.try_emplace(out.id, held);
    out.existed = it->second;
    mine = inserted && !it->second;
  }
  if (mine) {
    crypto::Bytes sealed;
    key_.seal_chunk_into(out.id, plaintext, sealed);
    const fs::path temp = set_.scratch_dir() / (out.id + ".batched" + std::string(PARTIAL_SUFFIX));
    set::UnnamedFile file = set::write_unnamed(temp, set_.chunk_path(out.id), sealed);
    std::vector<set::UnnamedFile> full;
    {
      const mivo_base::MutexLock lock(mutex_);
      unnamed_.push_back(std::move(file));
      // Swapping under the lock gives the whole batch to one worker, which then names it without
      // holding the lock.
      if (unnamed_.size() >= BATCH_FILES) full.swap(unnamed_);
    }
    // Named here, beside the other workers: the jobs that commit after this one wait for it.
    if (!full.empty()) name_batch(full);
  }
  return out;
}

// The batch may hold chunks of jobs whose futures already reported success, so the first exception
// is also kept for flush to throw.
void ChunkPipeline::name_batch(std::vector<set::UnnamedFile>& batch) {
  try {
    set::name_all(batch, set_.root() / CHUNKS_DIR);
  } catch (...) {
    const mivo_base::MutexLock lock(mutex_);
    if (!batch_failure_) batch_failure_ = std::current_exception();
    throw;
  }
}

// Call it after the store futures are done: a job still running could add a file after the swap.
void ChunkPipeline::flush() {
  std::vector<set::UnnamedFile> rest;
  {
    const mivo_base::MutexLock lock(mutex_);
    if (batch_failure_) std::rethrow_exception(batch_failure_);
    rest.swap(unnamed_);
  }
  name_batch(rest);
}

bool ChunkPipeline::reuse(std::string_view id, RunReport& report) {
  if (committed_.contains(std::string(id))) {
    // Written by this run, perhaps not named yet: as fresh as a chunk can be.
    ++report.chunks_reused;
    const std::int64_t now = set::now_epoch_seconds();
    if (!report.oldest_reused_written_at || now < *report.oldest_reused_written_at)
      report.oldest_reused_written_at = now;
    return true;
  }
  if (!held_before(std::string(id))) return false;
  note_reused(id, report);
  return true;
}

void ChunkPipeline::note_reused(std::string_view id, RunReport& report) const {
  if (!marks_.authenticated(id)) return run::note_reused(set_, id, report);
  ++report.chunks_reused;
}

// Reads the first two hex digits as a number from 0 to 255: an id starting with "a7" gives 10 * 16
// + 7 = 167, and with 4 shares 167 % 4 = 3.
unsigned ChunkPipeline::share_of(std::string_view id, unsigned shares) {
  if (shares <= 1 || id.size() < 2) return 0;
  const auto nibble = [](char c) -> unsigned {
    return c >= '0' && c <= '9' ? static_cast<unsigned>(c - '0')
                                : (c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10) : 0);
  };
  return (nibble(id[0]) * 16 + nibble(id[1])) % shares;
}

// share wraps round, so share 5 of 4 checks share 1. authenticate is used rather than intact so
// that marked chunks are read too.
void ChunkPipeline::check_stored(unsigned shares, unsigned share) {
  std::vector<std::string> ids;
  for (std::string& id : set_.chunk_ids())
    if (share_of(id, shares) == share % std::max(1u, shares)) ids.push_back(std::move(id));
  const std::size_t slices = std::min<std::size_t>(ids.size(), workers_.size());
  std::vector<std::future<void>> checks;
  for (std::size_t s = 0; s < slices; ++s) {
    // 10 ids in 4 slices split at 0, 2, 5, 7 and 10. slices never exceeds the number of ids, so no
    // slice is empty, and with no ids the division is not reached.
    const std::size_t from = ids.size() * s / slices, to = ids.size() * (s + 1) / slices;
    // A damaged chunk leaves "chunks": whatever needs its content writes it again.
    checks.push_back(run([this, &ids, from, to] {
      for (std::size_t i = from; i < to; ++i) (void)marks_.authenticate(set_, key_, ids[i]);
    }));
  }
  // Every slice ends before any failure leaves: they read the list above.
  for (auto& c : checks) c.wait();
  for (auto& c : checks) c.get();
}

ChunkPipeline::Pending ChunkPipeline::store(crypto::Bytes plaintext) {
  // std::function needs a copyable target and packaged_task can only be moved, hence the
  // shared_ptr. An exception thrown by the job lands in the future and does not end the worker.
  auto task = std::make_shared<std::packaged_task<Stored()>>([this, bytes = std::move(plaintext)]() mutable {
    std::string id = crypto::sha256_hex(bytes);
    Stored out = seal_and_write(bytes, std::move(id));
    give_back(std::move(bytes));
    return out;
  });
  Pending pending = task->get_future();
  enqueue([task] { (*task)(); });
  return pending;
}

ChunkPipeline::Pending ChunkPipeline::store_file(fs::path file, std::string media_id,
                                                 std::string recorded_sha256) {
  auto task = std::make_shared<std::packaged_task<Stored()>>(
      [this, file = std::move(file), media_id = std::move(media_id), sha = std::move(recorded_sha256)] {
        // A chunk the set holds intact is reused without reading the file.
        if (held_before(sha)) return Stored{sha, 0, true};
        crypto::Bytes bytes = take_buffer();
        try {
          set::read_file_into(file, bytes);
        } catch (const BackupError& e) {
          throw chunk::SourceUnreadable(e);
        }
        const std::string actual = crypto::sha256_hex(bytes);
        if (actual != sha) throw BackupError::digest_mismatch(media_id, sha, actual);
        Stored out = seal_and_write(bytes, sha);
        give_back(std::move(bytes));
        return out;
      });
  Pending pending = task->get_future();
  enqueue([task] { (*task)(); });
  return pending;
}

std::future<void> ChunkPipeline::run(std::function<void()> work) {
  auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
  std::future<void> done = task->get_future();
  enqueue([task] { (*task)(); });
  return done;
}

// get rethrows a job's failure before the report changes. When two jobs stored the same new
// content, the first commit counts as written and the second as reused, so its bytes are added
// once.
std::string ChunkPipeline::commit(Pending& pending, RunReport& report, std::vector<std::string>& written) {
  Stored stored = pending.get();
  if (stored.existed) {
    note_reused(stored.id, report);
  } else if (committed_.contains(stored.id)) {
    reuse(stored.id, report);
  } else {
    committed_.insert(stored.id);
    written.push_back(stored.id);
    ++report.chunks_written;
    report.bytes_written += stored.sealed_bytes;
  }
  return std::move(stored.id);
}

}  // namespace mivo_backup::run
