// The allocator's heaps once the application has set them up: threads that allocate at the same
// time are given more heaps, up to the cap, instead of taking turns on the ones there are.
#include <QTest>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "Bookmarks/HeapRelease.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace mivo;

namespace {

// The heaps the allocator reports ("<heap nr=" once per heap in its XML statistics).
int heapCount() {
#if defined(__GLIBC__)
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return 0;
  malloc_info(0, out);
  std::fclose(out);
  const QByteArray report(text, static_cast<qsizetype>(size));
  std::free(text);  // NOLINT(cppcoreguidelines-no-malloc): open_memstream's buffer
  return static_cast<int>(report.count("<heap nr="));
#else
  return 0;
#endif
}

}  // namespace

class HeapArenasTest : public QObject {
  Q_OBJECT

 private slots:
  void threadsAllocatingAtOnceAreGivenMoreHeapsUpToTheCap() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer's allocator stands in for the C library's heaps");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("the address sanitizer's allocator stands in for the C library's heaps");
#endif
#endif
    limitHeapArenas();
    const int before = heapCount();
    if (before == 0) QSKIP("the allocator reports no heaps (not the C library's)");
    // The threads already running (the test's own) may have taken every heap the cap allows.
    if (before >= kHeapArenas) QSKIP("this process holds as many heaps as the cap already");
    // More threads than the cap, each holding a block while all the others allocate theirs.
    constexpr int kThreads = kHeapArenas + 3;
    std::barrier allHold(kThreads + 1);
    std::barrier release(kThreads + 1);
    std::vector<std::jthread> threads;
    threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&allHold, &release] {
        auto block = std::make_unique<char[]>(4096);
        block[0] = 1;
        allHold.arrive_and_wait();
        release.arrive_and_wait();
      });
    }
    allHold.arrive_and_wait();
    const int heaps = heapCount();
    release.arrive_and_wait();
    threads.clear();
    QVERIFY2(heaps > before, "the threads share the heaps there were");
    QVERIFY2(heaps <= kHeapArenas, qPrintable(QStringLiteral("%1 heaps").arg(heaps)));
  }
};

QTEST_GUILESS_MAIN(HeapArenasTest)
#include "HeapArenasTest.moc"
