// Waiting for one signal: repeated emissions in one turn, a sender destroyed while waited on (the
// wait ends at once), a time limit, a private signal's values, and a wait loop that must never see
// an emission twice.
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Data/NextSignal.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace std::chrono_literals;

namespace {

class Ticker : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void ticked(int value);
  void pair(const QString& name, int value);
  void nothing();
};

void drainEvents() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace

class NextSignalTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void takesTheFirstOfSeveralEmissionsInOneTurn() {
    Ticker ticker;
    std::vector<int> seen;
    bool ended = false;
    // A reader that waits again at once, as stream readers do.
    auto reader = [&]() -> QCoro::Task<void> {
      for (int i = 0; i < 2; ++i) {
        const std::optional<int> value = co_await nextSignal(&ticker, &Ticker::ticked);
        if (!value) break;
        seen.push_back(*value);
      }
      ended = true;
    };
    auto running = reader();
    Q_EMIT ticker.ticked(1);
    Q_EMIT ticker.ticked(2);
    Q_EMIT ticker.ticked(3);
    QVERIFY(seen.empty());  // never resumed inside the emission
    drainEvents();
    QCOMPARE(seen, std::vector<int>{1});  // 2 and 3 came before the second wait began
    Q_EMIT ticker.ticked(4);
    Q_EMIT ticker.ticked(5);
    drainEvents();
    QCOMPARE(seen, (std::vector<int>{1, 4}));
    QVERIFY(ended);
    Q_EMIT ticker.ticked(6);  // nobody listens any more
    drainEvents();
    QCOMPARE(seen, (std::vector<int>{1, 4}));
  }

  void endsEmptyWhenTheSenderIsDestroyedWhileWaitedOn() {
    // Emitted, then destroyed before the waiter ran: the emission still counts.
    {
      auto ticker = std::make_unique<Ticker>();
      auto waiting = nextSignal(ticker.get(), &Ticker::ticked);
      Q_EMIT ticker->ticked(7);
      Q_EMIT ticker->ticked(8);
      ticker.reset();
      QCOMPARE(mivo::testing::await(std::move(waiting)), std::optional<int>(7));
    }
    // Destroyed before any emission: the wait ends empty instead of hanging.
    {
      auto ticker = std::make_unique<Ticker>();
      auto waiting = nextSignal(ticker.get(), &Ticker::ticked);
      QTimer::singleShot(0, ticker.get(), [&ticker] { ticker.reset(); });
      QCOMPARE(mivo::testing::await(std::move(waiting)), std::nullopt);
    }
    // Destroyed outside the event loop: the waiter has ended before the destruction returns, since
    // no turn of the loop may follow (a program's end).
    {
      auto ticker = std::make_unique<Ticker>();
      std::optional<std::optional<int>> heard;
      auto waiter = [&]() -> QCoro::Task<void> {
        heard = co_await nextSignal(ticker.get(), &Ticker::ticked);
      };
      auto waiting = waiter();
      QVERIFY(!heard);
      ticker.reset();
      QCOMPARE(heard, std::make_optional(std::optional<int>()));
    }
    // A sender already gone.
    {
      QPointer<Ticker> gone;
      {
        Ticker ticker;
        gone = &ticker;
      }
      QCOMPARE(mivo::testing::await(nextSignal(gone.data(), &Ticker::ticked)), std::nullopt);
    }
  }

  void aSenderDestroyedDuringTheAwaitedEmissionIsSafe() {
    // Another slot of the same emission destroys the sender, before or after the wait hears it.
    for (const bool destroyerFirst : {true, false}) {
      auto ticker = std::make_unique<Ticker>();
      const auto destroy = [&ticker] { ticker.reset(); };
      if (destroyerFirst) connect(ticker.get(), &Ticker::ticked, this, destroy);
      auto waiting = nextSignal(ticker.get(), &Ticker::ticked);
      if (!destroyerFirst) connect(ticker.get(), &Ticker::ticked, this, destroy);
      Q_EMIT ticker->ticked(5);
      QVERIFY(!ticker);
      QCOMPARE(mivo::testing::await(std::move(waiting)),
               destroyerFirst ? std::nullopt : std::optional<int>(5));
    }
  }

  void carriesEveryArgumentAndGivesUpAfterItsTimeLimit() {
    Ticker ticker;
    auto both = nextSignal(&ticker, &Ticker::pair);
    auto none = nextSignal(&ticker, &Ticker::nothing);
    Q_EMIT ticker.pair(QStringLiteral("a"), 2);
    Q_EMIT ticker.nothing();
    QCOMPARE(mivo::testing::await(std::move(both)), std::make_optional(std::tuple(QStringLiteral("a"), 2)));
    QVERIFY(mivo::testing::await(std::move(none)).has_value());

    auto limited = nextSignal(&ticker, &Ticker::ticked, 20ms);
    QCOMPARE(mivo::testing::await(std::move(limited)), std::nullopt);
    Q_EMIT ticker.ticked(1);  // after the time limit: reaches nothing
    drainEvents();

    auto inTime = nextSignal(&ticker, &Ticker::ticked, 5s);
    QTimer::singleShot(0, &ticker, [&ticker] { Q_EMIT ticker.ticked(9); });
    QCOMPARE(mivo::testing::await(std::move(inTime)), std::optional<int>(9));
  }

  // A private signal's trailing tag is passed by no emission: the wait's values leave it out (a
  // slot taking it bound a reference to null).
  void aPrivateSignalGivesItsValuesWithoutItsTag() {
    static_assert(std::is_same_v<decltype(nextSignal(std::declval<QTimer*>(), &QTimer::timeout)),
                                 QCoro::Task<std::optional<std::tuple<>>>>);
    static_assert(std::is_same_v<decltype(nextSignal(std::declval<QObject*>(), &QObject::objectNameChanged)),
                                 QCoro::Task<std::optional<QString>>>);
    QTimer timer;
    timer.setSingleShot(true);
    auto fired = nextSignal(&timer, &QTimer::timeout);
    timer.start(0);
    QVERIFY(mivo::testing::await(std::move(fired)).has_value());

    QObject named;
    auto renamed = nextSignal(&named, &QObject::objectNameChanged);
    named.setObjectName(QStringLiteral("first"));
    named.setObjectName(QStringLiteral("second"));
    QCOMPARE(mivo::testing::await(std::move(renamed)), std::optional<QString>(QStringLiteral("first")));
  }

  void anEmissionFromAnotherThreadArrivesOnTheWaitersThread() {
    Ticker ticker;
    QThread thread;
    QObject worker;
    worker.moveToThread(&thread);
    thread.start();
    Qt::HANDLE resumedOn = nullptr;
    auto waiter = [&]() -> QCoro::Task<std::optional<int>> {
      auto value = co_await nextSignal(&ticker, &Ticker::ticked);
      resumedOn = QThread::currentThreadId();
      co_return value;
    };
    auto waiting = waiter();
    QMetaObject::invokeMethod(&worker, [&ticker] {
      Q_EMIT ticker.ticked(3);
      Q_EMIT ticker.ticked(4);
    });
    QCOMPARE(mivo::testing::await(std::move(waiting)), std::optional<int>(3));
    QCOMPARE(resumedOn, QThread::currentThreadId());
    thread.quit();
    thread.wait();
  }
};

QTEST_GUILESS_MAIN(NextSignalTest)
#include "NextSignalTest.moc"
