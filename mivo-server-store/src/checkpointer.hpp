// Copies the write-ahead log back into the database file on a thread of its own, so the writer's
// commits seldom wait for checkpoints: after each commit the writer's log hook tells it how long the
// log is, and for every `start_frames` frames added it runs a passive checkpoint (one that never
// waits for readers or the writer) on its own connection. Once the log holds kWriterFactor times as
// many frames the writer copies what is left itself, so that the log starts over (it does so only
// at a transaction that finds it wholly copied); that also bounds it should the checkpointer fail.
//
// Thread safety: construct and destroy on one thread while the writer is idle; the hook runs on the
// thread committing on the writer connection.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "sql.hpp"

namespace mivo_server_store::store {

class Checkpointer {
 public:
  // The log length that starts a checkpoint (SQLite's own automatic threshold).
  static constexpr int kStartFrames = 1000;
  static constexpr int kWriterFactor = 8;

  // Takes over `writer`'s log hook (and with it SQLite's automatic checkpoint); `own` is a
  // read-write connection to the same file, keyed like the writer.
  Checkpointer(sqlite3* writer, std::unique_ptr<Connection> own, int start_frames = kStartFrames);
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Checkpoints run here so far (for tests).
  int runs() const;

 private:
  static int on_commit(void* self, sqlite3* db, const char* schema, int frames);
  void loop();

  sqlite3* writer_;
  std::unique_ptr<Connection> own_;
  const int start_frames_;
  int asked_at_ = 0;  // the log length at the last request (writer's thread only)
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool wanted_ = false;
  bool stopping_ = false;
  int runs_ = 0;
  std::thread thread_;
};

}  // namespace mivo_server_store::store
