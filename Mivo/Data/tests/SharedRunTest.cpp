// One run awaited by several callers: each gets the value whole (however many came before it,
// before or after the run ended), or each gets its failure; a waiter whose owner ends first is
// stopped inside that end while the run goes on for the others.
#include <QTest>
#include <QTimer>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Data/NextSignal.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SharedRun.hpp"
#include "TestSupport.hpp"

using namespace mivo;

namespace {

using ListRun = SharedRun<std::shared_ptr<std::vector<int>>>;

class Gate : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void opened();
};

}  // namespace

class SharedRunTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void everyWaiterGetsTheWholeValue() {
    Gate gate;
    auto run =
        ListRun::start([&gate](std::shared_ptr<ListRun>) -> QCoro::Task<std::shared_ptr<std::vector<int>>> {
          co_await nextSignal(&gate, &Gate::opened);
          co_return std::make_shared<std::vector<int>>(std::vector<int>{1, 2, 3});
        });
    std::vector<std::shared_ptr<std::vector<int>>> got;
    auto waiter = [&]() -> QCoro::Task<void> { got.push_back(co_await run->wait({})); };
    auto first = waiter();
    auto second = waiter();
    QTimer::singleShot(0, &gate, [&gate] { Q_EMIT gate.opened(); });
    QTRY_COMPARE(got.size(), std::size_t(2));
    auto late = waiter();  // after the run ended
    QTRY_COMPARE(got.size(), std::size_t(3));
    for (const auto& list : got) {
      QVERIFY(list);
      QCOMPARE(*list, (std::vector<int>{1, 2, 3}));
    }
  }

  void everyWaiterGetsTheFailure() {
    auto run = SharedRun<int>::start([](std::shared_ptr<SharedRun<int>>) -> QCoro::Task<int> {
      throw std::runtime_error("read failed");
      co_return 0;
    });
    int failures = 0;
    auto waiter = [&]() -> QCoro::Task<void> {
      try {
        co_await run->wait({});
      } catch (const std::runtime_error& error) {
        if (QString::fromLatin1(error.what()) == QLatin1String("read failed")) ++failures;
      }
    };
    auto first = waiter();
    auto second = waiter();
    QTRY_COMPARE(failures, 2);
  }

  void aWaiterWhoseOwnerEndsIsStoppedInsideTheEnd() {
    Gate gate;
    auto run = SharedRun<int>::start([&gate](std::shared_ptr<SharedRun<int>>) -> QCoro::Task<int> {
      co_await nextSignal(&gate, &Gate::opened);
      co_return 7;
    });
    OutsideWaits leaving;
    OutsideWaits staying;
    QStringList told;
    auto waiter = [&run, &told](QString name, OutsideWaits::Ref waits) -> QCoro::Task<void> {
      try {
        told << name + QString::number(co_await run->wait(std::move(waits)));
      } catch (const ServiceClosed&) {
        told << name + QStringLiteral(" stopped");
      }
    };
    auto gone = waiter(QStringLiteral("gone"), leaving.ref());
    auto kept = waiter(QStringLiteral("kept"), staying.ref());
    leaving.end();
    QCOMPARE(told, QStringList{QStringLiteral("gone stopped")});  // inside the end
    QVERIFY(gone.isReady());
    QVERIFY(!run->isDone());
    Q_EMIT gate.opened();
    QTRY_VERIFY(run->isDone());
    // The run's own end resumes the waiter still there inside it, and only that one.
    QCOMPARE(told, (QStringList{QStringLiteral("gone stopped"), QStringLiteral("kept7")}));
    QVERIFY(kept.isReady());
    auto late = waiter(QStringLiteral("late"), leaving.ref());  // an ended owner after the run's end
    QCOMPARE(told.last(), QStringLiteral("late7"));
  }
};

QTEST_GUILESS_MAIN(SharedRunTest)
#include "SharedRunTest.moc"
