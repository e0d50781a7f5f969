#include "checkpointer.hpp"

namespace mivo_server_store::store {

Checkpointer::Checkpointer(sqlite3* writer, std::unique_ptr<Connection> own, int start_frames)
    : writer_(writer), own_(std::move(own)), start_frames_(start_frames), thread_([this] { loop(); }) {
  sqlite3_wal_hook(writer_, &Checkpointer::on_commit, this);
}

Checkpointer::~Checkpointer() {
  // Back to SQLite's own automatic checkpoint before the hook's target goes.
  sqlite3_wal_autocheckpoint(writer_, kStartFrames);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

int Checkpointer::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

int Checkpointer::on_commit(void* self, sqlite3* db, const char* schema, int frames) {
  auto* me = static_cast<Checkpointer*>(self);
  if (frames < me->asked_at_) me->asked_at_ = 0;  // the log started over
  if (frames >= kWriterFactor * me->start_frames_) {
    // The log starts over only at a transaction that finds it wholly copied, which the writer
    // rarely finds while commits keep coming: copying what is left here lets it start over (and
    // bounds it should the checkpointer fail).
    sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } else if (frames - me->asked_at_ >= me->start_frames_) {
    me->asked_at_ = frames;
    {
      std::lock_guard lock(me->mutex_);
      me->wanted_ = true;
    }
    me->wake_.notify_one();
  }
  return SQLITE_OK;
}

void Checkpointer::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return wanted_ || stopping_; });
    if (stopping_) return;
    wanted_ = false;
    lock.unlock();
    // A busy or failing checkpoint is left for the next commit to ask again (or the writer to run).
    sqlite3* db = own_->get();
    int frames = 0;
    if (sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &frames, nullptr) == SQLITE_OK &&
        frames < 0) {
      // A connection that has not read the file yet does not know that it is logged.
      sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
      sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    lock.lock();
    ++runs_;
  }
}

}  // namespace mivo_server_store::store
