// The bounded read of a pipe, as the Wayland clipboard's owner answers through one: a text up to
// the bound arrives whole, one byte more arrives as too long, a 100 MB writer is cut off near the
// bound (all it got into the pipe before the reader closed it is within the bound, one pipe
// buffer and the piece it was writing), and a writer that never finishes ends the read at its
// time limit.
#include <fcntl.h>
#include <unistd.h>

#include <QTest>
#include <algorithm>
#include <csignal>
#include <thread>

#include "Capture/BoundedPipeRead.hpp"

using namespace mivo;
using namespace std::chrono_literals;

namespace {

constexpr qsizetype kBound = qsizetype{8} * 1024;
constexpr qint64 kPiece = qint64{16} * 1024;

// Writes `total` bytes of 'a' into the pipe's write end in pieces, then closes it when asked to;
// stops at the first failed write (the reader closed its end).
class Writer {
 public:
  Writer(int fd, qint64 total, bool closes)
      : thread_([this, fd, total, closes] {
          const QByteArray piece(kPiece, 'a');
          while (written_ < total) {
            const auto size = static_cast<size_t>(std::min(total - written_, kPiece));
            const ssize_t wrote = ::write(fd, piece.constData(), size);
            if (wrote <= 0) break;
            written_ += wrote;
          }
          if (closes) ::close(fd);
        }) {}
  ~Writer() { join(); }
  // What went into the pipe, once the writer has stopped.
  qint64 join() {
    if (thread_.joinable()) thread_.join();
    return written_;
  }

 private:
  qint64 written_ = 0;
  std::thread thread_;
};

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      read = ends[0];
      write = ends[1];
    }
  }
};

BoundedPipeRead readWithin(int fd, std::chrono::milliseconds limit) {
  return readBoundedPipe(fd, kBound, std::chrono::steady_clock::now() + limit);
}

}  // namespace

class BoundedPipeReadTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }

  void readsUpToTheBound_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<BoundedPipeRead::Kind>("kind");
    QTest::newRow("nothing") << qint64(0) << BoundedPipeRead::Kind::complete;
    QTest::newRow("one byte") << qint64(1) << BoundedPipeRead::Kind::complete;
    QTest::newRow("several pieces within") << qint64(kBound - 3) << BoundedPipeRead::Kind::complete;
    QTest::newRow("at the bound") << qint64(kBound) << BoundedPipeRead::Kind::complete;
    QTest::newRow("one byte more") << qint64(kBound + 1) << BoundedPipeRead::Kind::tooLong;
    QTest::newRow("100 MB") << qint64(100) * 1024 * 1024 << BoundedPipeRead::Kind::tooLong;
  }

  void readsUpToTheBound() {
    QFETCH(qint64, size);
    QFETCH(BoundedPipeRead::Kind, kind);
    const Pipe pipe;
    QVERIFY(pipe.read >= 0);
    const qint64 pipeBuffer = ::fcntl(pipe.write, F_GETPIPE_SZ);
    QVERIFY(pipeBuffer > 0);
    Writer writer(pipe.write, size, true);
    const BoundedPipeRead read = readWithin(pipe.read, 30s);
    ::close(pipe.read);  // as the clipboard read does: a writer past the bound fails from here on
    const qint64 written = writer.join();
    QCOMPARE(read.kind, kind);
    if (kind == BoundedPipeRead::Kind::complete) {
      QCOMPARE(read.bytes, QByteArray(size, 'a'));
    } else {
      QVERIFY(read.bytes.isEmpty());
      // Nothing past the bound was taken: the writer got no further than the bound, the pipe's
      // buffer and the piece it was writing.
      QVERIFY2(written <= kBound + 1 + pipeBuffer + kPiece, qPrintable(QString::number(written)));
    }
  }

  void aWriterThatNeverFinishesEndsAtTheLimit() {
    const Pipe pipe;
    QVERIFY(pipe.read >= 0);
    {
      Writer writer(pipe.write, 10, false);  // writes, but keeps its end open
      QCOMPARE(readWithin(pipe.read, 200ms).kind, BoundedPipeRead::Kind::failed);
    }
    ::close(pipe.read);
    ::close(pipe.write);
  }
};

QTEST_GUILESS_MAIN(BoundedPipeReadTest)
#include "BoundedPipeReadTest.moc"
