// The serial job thread: posted jobs run one at a time, in their order, on a thread that is not
// the poster's; dropped jobs never run, and a waiter, or the destructor, returns only after the
// running job has ended.
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Capture/SerialJobThread.hpp"
#include "mivo_base/mutex.hpp"

using namespace mivo;

namespace {

// A gate a job waits at until the test opens it.
class Gate {
 public:
  void open() {
    {
      const mivo_base::MutexLock hold(lock_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void pass() {
    mivo_base::MutexLock hold(lock_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock_, [this]() REQUIRES(lock_) { return open_; });
  }
  void waitReached() {
    mivo_base::MutexLock hold(lock_);
    changed_.wait(lock_, [this]() REQUIRES(lock_) { return reached_; });
  }

 private:
  mivo_base::Mutex lock_;
  mivo_base::CondVar changed_;
  bool open_ GUARDED_BY(lock_) = false;
  bool reached_ GUARDED_BY(lock_) = false;
};

}  // namespace

class SerialJobThreadTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void jobsRunInOrderOffTheCaller() {
    SerialJobThread thread;
    std::vector<int> order;  // written by the jobs only, one at a time
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    std::atomic<bool> onCaller = false;
    const std::thread::id caller = std::this_thread::get_id();
    for (int i = 0; i < 200; ++i) {
      thread.post([&, i] {
        if (running.fetch_add(1) != 0) overlapped = true;
        if (std::this_thread::get_id() == caller) onCaller = true;
        order.push_back(i);
        running.fetch_sub(1);
      });
    }
    thread.waitUntilIdle();
    QCOMPARE(order.size(), 200u);
    for (int i = 0; i < 200; ++i) QCOMPARE(order[size_t(i)], i);
    QVERIFY(!overlapped);
    QVERIFY(!onCaller);
  }

  void droppedJobsNeverRunAndTheWaitCoversTheRunningOne() {
    SerialJobThread thread;
    Gate gate;
    std::atomic<bool> firstEnded = false;
    std::atomic<int> later = 0;
    thread.post([&] {
      gate.pass();
      firstEnded = true;
    });
    gate.waitReached();
    for (int i = 0; i < 5; ++i) thread.post([&] { ++later; });
    thread.dropPending();
    thread.post([&] { later += 100; });  // posted after the drop: it runs
    std::thread opener([&] { gate.open(); });
    thread.waitUntilIdle();
    QVERIFY(firstEnded);
    QCOMPARE(later.load(), 100);
    opener.join();
  }

  void destructionWaitsForTheRunningJob() {
    Gate gate;
    std::atomic<bool> firstEnded = false;
    std::thread opener;
    {
      SerialJobThread thread;
      thread.post([&] {
        gate.pass();
        firstEnded = true;
      });
      gate.waitReached();
      opener = std::thread([&] { gate.open(); });
    }
    QVERIFY(firstEnded);
    opener.join();
  }

  // A dropped job is let go outside the thread's lock: what it holds may post as it goes.
  void aDroppedJobMayPostAsItIsLetGo() {
    for (const bool byDestructor : {false, true}) {
      std::atomic<int> posted = 0;
      Gate gate;
      std::thread opener;
      {
        SerialJobThread thread;
        thread.post([&] { gate.pass(); });
        gate.waitReached();
        // Held by the waiting job only.
        thread.post([postsWhenLetGo = std::shared_ptr<void>(nullptr, [&](void*) {
                       thread.post([] {});
                       ++posted;
                     })] {});
        if (!byDestructor) {
          thread.dropPending();
          QCOMPARE(posted.load(), 1);
        }
        opener = std::thread([&] { gate.open(); });
        if (!byDestructor) thread.waitUntilIdle();
      }
      opener.join();
      QCOMPARE(posted.load(), 1);
    }
  }
};

QTEST_GUILESS_MAIN(SerialJobThreadTest)
#include "SerialJobThreadTest.moc"
