// A test's wait for a task once every event loop was told to exit (QCoreApplication::exit): the
// nested loop ends at once, yet the wait still ends with the task, its value or its exception.
// A program of its own: the exit holds for every later loop of the process.
#include <qcoro/qcorotimer.h>
#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <stdexcept>

#include "TestSupport.hpp"

using namespace mivo::testing;
using namespace std::chrono_literals;

class AwaitAfterExitTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QCoreApplication::exit(0); }

  void endsWithTheTask() {
    int steps = 0;
    auto count = [&steps]() -> QCoro::Task<int> {
      co_await QCoro::sleepFor(20ms);
      co_return ++steps;
    };
    QCOMPARE(await(count()), 1);
    auto step = [&steps]() -> QCoro::Task<void> {
      co_await QCoro::sleepFor(20ms);
      ++steps;
    };
    await(step());
    QCOMPARE(steps, 2);
    auto fail = []() -> QCoro::Task<int> {
      co_await QCoro::sleepFor(20ms);
      throw std::runtime_error("late failure");
    };
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(fail()));
  }
};

QTEST_GUILESS_MAIN(AwaitAfterExitTest)
#include "AwaitAfterExitTest.moc"
