// OpenSSL's state of a thread is gone once the wait for that thread has returned: for a pool's
// worker through offMain and for a thread of its own, counted through the library's allocator.
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>

#include "Data/OffMain.hpp"
#include "Data/ThreadCryptoState.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Blocks the library holds; counted from before its first allocation.
std::atomic<long> live{0};

void* countedMalloc(size_t bytes, const char*, int) {
  void* block = std::malloc(bytes);  // NOLINT(cppcoreguidelines-no-malloc): the library's allocator
  if (block) ++live;
  return block;
}

void* countedRealloc(void* block, size_t bytes, const char* file, int line) {
  if (!block) return countedMalloc(bytes, file, line);
  if (bytes == 0) {
    --live;
    std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
    return nullptr;
  }
  return std::realloc(block, bytes);  // NOLINT(cppcoreguidelines-no-malloc)
}

void countedFree(void* block, const char*, int) {
  if (block) --live;
  std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
}

// Before main, so that no block of the library goes uncounted.
const bool counting = CRYPTO_set_mem_functions(countedMalloc, countedRealloc, countedFree) == 1;

// Gives the calling thread an error queue of its own.
void raiseAnError() { ERR_raise(ERR_LIB_USER, ERR_R_PASSED_INVALID_ARGUMENT); }

}  // namespace

class ThreadCryptoStateTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(counting);
    // The library's process-wide set-up stays to the end; it is made here, before any count.
    raiseAnError();
    ERR_clear_error();
  }

  void aThreadsStateIsGoneOnceItsWaitReturns_data() {
    // Each runs a thread that raises an error and waits for it; gives the count the thread saw.
    QTest::addColumn<std::function<long()>>("runAndWait");
    QTest::newRow("a pool's worker, through offMain") << std::function<long()>([] {
      QThreadPool pool;
      return await(offMain(pool, [] {
        raiseAnError();
        return live.load();
      }));
    });  // the pool's end waits for its threads
    QTest::newRow("a thread of its own") << std::function<long()>([] {
      std::atomic<long> seen{0};
      const std::unique_ptr<QThread> thread(QThread::create([&seen] {
        raiseAnError();
        seen = live.load();
      }));
      releaseCryptoStateWhenThreadEnds(*thread);
      thread->start();
      thread->wait();
      return seen.load();
    });
  }

  void aThreadsStateIsGoneOnceItsWaitReturns() {
    QFETCH(std::function<long()>, runAndWait);
    // A thread left to free its state by itself is often still freeing it when the wait returns,
    // not always: a few rounds make that show.
    for (int round = 0; round < 20; ++round) {
      const long before = live.load();
      QVERIFY(runAndWait() > before);  // the thread had state of its own
      QCOMPARE(live.load(), before);
    }
  }
};

QTEST_MAIN(ThreadCryptoStateTest)
#include "ThreadCryptoStateTest.moc"
