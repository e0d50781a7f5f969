// The waits on a signal, a time limit or an owner's end: each ends by the cause that comes first,
// and the owner's end resumes the waiting coroutine inside the call (no turn of the event loop
// follows it, as at the quit). The pause kept with an owner ends with ServiceClosed. A wait whose
// owner went without ending it is never resumed, whatever comes after.
#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "Data/OffMain.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/OwnedPause.hpp"
#include "Data/SignalOrEnd.hpp"

using namespace mivo;
using namespace std::chrono_literals;

namespace {

class Sender : public QObject {
  Q_OBJECT
 public:
  int level = 0;
  void raise() {
    ++level;
    Q_EMIT raised();
  }
 Q_SIGNALS:
  void raised();
};

enum class Wait { signal, limit, until, pause };
enum class Cause { signal, limit, end };

struct Outcome {
  int framesEnded = 0;
  QString text;
};

struct FrameGuard {
  int& ended;
  ~FrameGuard() { ++ended; }
};

QString name(SignalWait wait) {
  switch (wait) {
    case SignalWait::came:
      return QStringLiteral("came");
    case SignalWait::timedOut:
      return QStringLiteral("timedOut");
    case SignalWait::ended:
      return QStringLiteral("ended");
  }
  return {};
}

QCoro::Task<void> awaitOne(Wait wait, Sender& sender, OutsideWaits::Ref waits,
                           std::chrono::milliseconds limit, Outcome& outcome) {
  const FrameGuard guard{outcome.framesEnded};
  switch (wait) {
    case Wait::signal:
      outcome.text = name(co_await signalOrEnd(sender, &Sender::raised, waits, limit));
      break;
    case Wait::limit:
      outcome.text = name(co_await limitOrEnd(waits, limit));
      break;
    case Wait::until:
      // Holds from the second emission on.
      outcome.text = name(co_await untilOrEnd(
          sender, &Sender::raised, [&sender] { return sender.level >= 2; }, waits, limit));
      break;
    case Wait::pause:
      try {
        co_await pauseFor(sender, limit);
        outcome.text = QStringLiteral("passed");
      } catch (const ServiceClosed&) {
        outcome.text = QStringLiteral("closed");
      }
      break;
  }
}

// A frame kept with the owner `owner`, its waits with it (waitsOf), that says whether it went on.
enum class Kept { signal, pause, poolWork };

QCoro::Task<void> awaitKept(Kept kept, QThreadPool& owner, Sender& sender, QSemaphore& gate, bool& wentOn) {
  switch (kept) {
    case Kept::signal:
      co_await signalOrEnd(sender, &Sender::raised, waitsOf(owner));
      break;
    case Kept::pause:
      try {
        co_await pauseFor(owner, std::chrono::milliseconds(20));
      } catch (const ServiceClosed&) {
      }
      break;
    case Kept::poolWork:
      co_await offMain(owner, [&gate] { gate.acquire(); });
      break;
  }
  wentOn = true;
}

// The frames never resumed, reachable to the end of the program (past the static objects' end,
// when the leak check runs).
std::vector<QCoro::Task<void>>& keptFrames() {
  static auto* frames = new std::vector<QCoro::Task<void>>();  // NOLINT(cppcoreguidelines-owning-memory)
  return *frames;
}

}  // namespace

class SignalOrEndTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void eachWaitEndsByTheFirstCause_data() {
    QTest::addColumn<Wait>("wait");
    QTest::addColumn<Cause>("cause");
    QTest::addColumn<QString>("expected");
    QTest::newRow("signal, emitted") << Wait::signal << Cause::signal << QStringLiteral("came");
    QTest::newRow("signal, time limit") << Wait::signal << Cause::limit << QStringLiteral("timedOut");
    QTest::newRow("signal, owner's end") << Wait::signal << Cause::end << QStringLiteral("ended");
    QTest::newRow("time limit, passed") << Wait::limit << Cause::limit << QStringLiteral("timedOut");
    QTest::newRow("time limit, owner's end") << Wait::limit << Cause::end << QStringLiteral("ended");
    QTest::newRow("condition, held after emissions")
        << Wait::until << Cause::signal << QStringLiteral("came");
    QTest::newRow("condition, time limit") << Wait::until << Cause::limit << QStringLiteral("timedOut");
    QTest::newRow("condition, owner's end") << Wait::until << Cause::end << QStringLiteral("ended");
    QTest::newRow("pause, passed") << Wait::pause << Cause::limit << QStringLiteral("passed");
    QTest::newRow("pause, owner's end") << Wait::pause << Cause::end << QStringLiteral("closed");
  }

  void eachWaitEndsByTheFirstCause() {
    QFETCH(Wait, wait);
    QFETCH(Cause, cause);
    QFETCH(QString, expected);
    Sender sender;
    OutsideWaits waits;
    // A limit the test never waits out unless the limit is the cause.
    const std::chrono::milliseconds limit = cause == Cause::limit ? 10ms : std::chrono::milliseconds(10min);
    Outcome outcome;
    // The pause keeps its wait with the sender as its owner.
    QCoro::Task<void> waiting =
        awaitOne(wait, sender, wait == Wait::pause ? waitsOf(sender) : waits.ref(), limit, outcome);
    QVERIFY(!waiting.isReady());

    if (cause == Cause::signal) {
      sender.raise();
      if (wait == Wait::until) {
        QCOMPARE(outcome.framesEnded, 0);  // not yet held
        sender.raise();
      }
      QCOMPARE(outcome.framesEnded, 1);
    } else if (cause == Cause::limit) {
      QTRY_COMPARE(outcome.framesEnded, 1);
    } else {
      if (wait == Wait::pause)
        endWaitsOf(sender);
      else
        waits.end();
      QCOMPARE(outcome.framesEnded, 1);  // inside the call
    }
    QVERIFY(waiting.isReady());
    QCOMPARE(outcome.text, expected);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(outcome.framesEnded, 1);
  }

  // A wait held with two owners ends with whichever ends first, inside its end; the other's later
  // end reaches nothing.
  void aWaitWithTwoOwnersEndsWithTheFirstToEnd_data() {
    QTest::addColumn<bool>("firstEnds");
    QTest::newRow("the first owner") << true;
    QTest::newRow("the second owner") << false;
  }

  void aWaitWithTwoOwnersEndsWithTheFirstToEnd() {
    QFETCH(bool, firstEnds);
    Sender sender;
    OutsideWaits first;
    OutsideWaits second;
    Outcome outcome;
    auto waiting = [](Sender& from, OutsideWaits::Ref a, OutsideWaits::Ref b,
                      Outcome& out) -> QCoro::Task<void> {
      const FrameGuard guard{out.framesEnded};
      out.text = name(co_await signalOrEnd(from, &Sender::raised, {a, b}));
    }(sender, first.ref(), second.ref(), outcome);
    QVERIFY(!waiting.isReady());
    (firstEnds ? first : second).end();
    QCOMPARE(outcome.framesEnded, 1);
    QCOMPARE(outcome.text, QStringLiteral("ended"));
    (firstEnds ? second : first).end();
    sender.raise();
    QCOMPARE(outcome.framesEnded, 1);
  }

  // The owner goes without ending the wait (the pool of the services that awaited it, destroyed
  // after them): what its request reports later (the signal, the time limit, the pool work's
  // finish posted to this thread) resumes nothing, however long the event loop runs.
  void aWaitItsOwnerLetGoIsNeverResumed_data() {
    QTest::addColumn<Kept>("kept");
    QTest::newRow("signal") << Kept::signal;
    QTest::newRow("pause") << Kept::pause;
    QTest::newRow("pool work") << Kept::poolWork;
  }

  void aWaitItsOwnerLetGoIsNeverResumed() {
    QFETCH(Kept, kept);
    Sender sender;
    QSemaphore gate;
    bool wentOn = false;
    {
      QThreadPool owner;
      keptFrames().push_back(awaitKept(kept, owner, sender, gate, wentOn));
      QVERIFY(!keptFrames().back().isReady());
      gate.release();  // the pool work ends as its owner goes
    }
    sender.raise();
    QTest::qWait(100);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!wentOn);
    QVERIFY(!keptFrames().back().isReady());
  }

  // A wait held after its owner ended ends at once, without suspending.
  void aWaitAfterTheEndEndsAtOnce() {
    Sender sender;
    OutsideWaits waits;
    waits.end();
    Outcome outcome;
    QCoro::Task<void> waiting =
        awaitOne(Wait::signal, sender, waits.ref(), std::chrono::minutes(10), outcome);
    QVERIFY(waiting.isReady());
    QCOMPARE(outcome.text, QStringLiteral("ended"));
  }
};

QTEST_GUILESS_MAIN(SignalOrEndTest)
#include "SignalOrEndTest.moc"
