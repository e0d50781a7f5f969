// A test VFS over the default one whose write-ahead-log syncs can be made to fail or to end the
// process right after they reach the disk (a crash between a commit and its answer). Registered
// under a name of its own while the object lives; connections opened with that name use it. The
// switches may be set from any thread.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

namespace mivo_test {

// Stands between SQLite and the default VFS by wrapping each file it opens. The wrapper's method
// table forwards calls to the real file, and only the sync path looks at the switches. Files keep
// a pointer to this object and to its method table, so connections using it must be closed before
// it is destroyed.
class SyncFaultVfs {
 public:
  static constexpr int kCrashExit = 77;

  // The next `n` log syncs fail with SQLITE_IOERR_FSYNC, nothing synced.
  void fail_next_syncs(int n) { fail_.store(n); }
  // The next log sync reaches the disk, then the process ends with kCrashExit.
  void crash_after_next_sync() { crash_.store(true); }
  const char* name() const { return name_.c_str(); }

  explicit SyncFaultVfs(std::string name) : name_(std::move(name)) {
    real_ = sqlite3_vfs_find(nullptr);
    // Starting from a copy keeps the default behaviour for whatever is not replaced below, such as
    // deleting files or resolving paths.
    vfs_ = *real_;
    // SQLite allocates this many bytes per open file, which leaves room for the wrapper with the
    // real file's own structure right behind it.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    // SQLite keeps this pointer, not a copy of the text, so name_ must stay in place while
    // registered; the deleted copy operations help ensure that.
    vfs_.zName = name_.c_str();
    vfs_.pAppData = this;
    vfs_.xOpen = &open;
    vfs_.pNext = nullptr;
    // The 0 leaves the default VFS as it was, so connections that name no VFS are unaffected.
    sqlite3_vfs_register(&vfs_, 0);
  }
  ~SyncFaultVfs() { sqlite3_vfs_unregister(&vfs_); }
  SyncFaultVfs(const SyncFaultVfs&) = delete;
  SyncFaultVfs& operator=(const SyncFaultVfs&) = delete;

 private:
  // base must stay the first member, because SQLite only knows the sqlite3_file pointer and of()
  // casts it back.
  struct File {
    sqlite3_file base;
    SyncFaultVfs* owner;
    bool log;
    // The real file begins just past this struct, in the extra space that szOsFile asked for.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

  static int sync(sqlite3_file* f, int flags) {
    File* file = of(f);
    SyncFaultVfs& owner = *file->owner;
    if (file->log) {
      int left = owner.fail_.load();
      // A failed exchange reloads left, so concurrent syncs each claim a separate failure and the
      // count stops at zero. With fail_ at 2, two log syncs take 2 and 1 and fail, and a third
      // sees 0 and goes through.
      while (left > 0 && !owner.fail_.compare_exchange_weak(left, left - 1)) {
      }
      if (left > 0) return SQLITE_IOERR_FSYNC;
    }
    const int rc = file->real()->pMethods->xSync(file->real(), flags);
    // _exit runs no destructors or exit handlers, so no connection is closed in an orderly way. A
    // sync that was made to fail has already returned above, leaving the crash armed for a later
    // one.
    if (file->log && owner.crash_.load()) _exit(kCrashExit);
    return rc;
  }

  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    auto* owner = static_cast<SyncFaultVfs*>(vfs->pAppData);
    File* file = of(f);
    std::memset(file, 0, sizeof(File));
    // The default VFS is passed its own object, since pAppData in the copy now points here.
    const int rc = owner->real_->xOpen(owner->real_, name, file->real(), flags, out_flags);
    // The zeroed base.pMethods stays null on this path, which tells SQLite there is no file to
    // close.
    if (rc != SQLITE_OK || !file->real()->pMethods) return rc;
    file->owner = owner;
    // SQLite passes this flag when opening a write-ahead log, so syncs of the database file and
    // other files are never failed.
    file->log = (flags & SQLITE_OPEN_WAL) != 0;
    owner->methods_ = *file->real()->pMethods;
    // These lambdas capture nothing, as plain function pointers require, and find the real file
    // through their argument. That lets one table serve every open file.
    owner->methods_.xClose = [](sqlite3_file* g) { return of(g)->real()->pMethods->xClose(of(g)->real()); };
    owner->methods_.xRead = [](sqlite3_file* g, void* p, int n, sqlite3_int64 at) {
      return of(g)->real()->pMethods->xRead(of(g)->real(), p, n, at);
    };
    owner->methods_.xWrite = [](sqlite3_file* g, const void* p, int n, sqlite3_int64 at) {
      return of(g)->real()->pMethods->xWrite(of(g)->real(), p, n, at);
    };
    owner->methods_.xTruncate = [](sqlite3_file* g, sqlite3_int64 size) {
      return of(g)->real()->pMethods->xTruncate(of(g)->real(), size);
    };
    owner->methods_.xSync = &sync;
    owner->methods_.xFileSize = [](sqlite3_file* g, sqlite3_int64* size) {
      return of(g)->real()->pMethods->xFileSize(of(g)->real(), size);
    };
    owner->methods_.xLock = [](sqlite3_file* g, int lock) {
      return of(g)->real()->pMethods->xLock(of(g)->real(), lock);
    };
    owner->methods_.xUnlock = [](sqlite3_file* g, int lock) {
      return of(g)->real()->pMethods->xUnlock(of(g)->real(), lock);
    };
    owner->methods_.xCheckReservedLock = [](sqlite3_file* g, int* out) {
      return of(g)->real()->pMethods->xCheckReservedLock(of(g)->real(), out);
    };
    owner->methods_.xFileControl = [](sqlite3_file* g, int op, void* arg) {
      return of(g)->real()->pMethods->xFileControl(of(g)->real(), op, arg);
    };
    owner->methods_.xSectorSize = [](sqlite3_file* g) {
      return of(g)->real()->pMethods->xSectorSize(of(g)->real());
    };
    owner->methods_.xDeviceCharacteristics = [](sqlite3_file* g) {
      return of(g)->real()->pMethods->xDeviceCharacteristics(of(g)->real());
    };
    owner->methods_.xShmMap = [](sqlite3_file* g, int region, int size, int extend, void volatile** out) {
      return of(g)->real()->pMethods->xShmMap(of(g)->real(), region, size, extend, out);
    };
    owner->methods_.xShmLock = [](sqlite3_file* g, int offset, int n, int lock_flags) {
      return of(g)->real()->pMethods->xShmLock(of(g)->real(), offset, n, lock_flags);
    };
    owner->methods_.xShmBarrier = [](sqlite3_file* g) {
      of(g)->real()->pMethods->xShmBarrier(of(g)->real());
    };
    owner->methods_.xShmUnmap = [](sqlite3_file* g, int drop) {
      return of(g)->real()->pMethods->xShmUnmap(of(g)->real(), drop);
    };
    owner->methods_.xFetch = [](sqlite3_file* g, sqlite3_int64 at, int n, void** out) {
      return of(g)->real()->pMethods->xFetch(of(g)->real(), at, n, out);
    };
    owner->methods_.xUnfetch = [](sqlite3_file* g, sqlite3_int64 at, void* p) {
      return of(g)->real()->pMethods->xUnfetch(of(g)->real(), at, p);
    };
    file->base.pMethods = &owner->methods_;
    return SQLITE_OK;
  }

  std::string name_;
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  // Log syncs still to fail; setting it replaces what was left rather than adding to it.
  std::atomic<int> fail_{0};
  std::atomic<bool> crash_{false};
};

}  // namespace mivo_test
