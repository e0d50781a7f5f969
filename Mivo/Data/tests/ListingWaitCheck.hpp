// A record service's wait for a new record to be listed (`untilListed`), checked three ways: the
// record listed by a load, the service going (as at the quit: resumed inside its destruction, with
// no turn of the event loop after it) and the time limit. Test main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QTest>
#include <chrono>
#include <optional>

#include "Data/SignalOrEnd.hpp"

namespace mivo::testing {

enum class ListingEnd { listed, storeGoes, timePasses };

inline void addListingEndRows() {
  QTest::addColumn<ListingEnd>("end");
  QTest::newRow("listed by a load") << ListingEnd::listed;
  QTest::newRow("the store goes") << ListingEnd::storeGoes;
  QTest::newRow("time passes") << ListingEnd::timePasses;
}

// `fixture` holds a service (`fixture->service`) whose server lists the record `id` on a load.
// Failures are QTest's; the caller returns after it.
template <typename Fixture>
void checkListingWaitEnds(ListingEnd end, std::optional<Fixture>& fixture, const QString& id) {
  int framesEnded = 0;
  std::optional<SignalWait> outcome;
  const auto limit = end == ListingEnd::timePasses ? std::chrono::milliseconds(10) : std::chrono::minutes(10);
  using Service = decltype(fixture->service);
  QCoro::Task<void> waiting = [](Service& store, QString id, std::chrono::milliseconds limit, int& ended,
                                 std::optional<SignalWait>& outcome) -> QCoro::Task<void> {
    const struct Guard {
      int& ended;
      ~Guard() { ++ended; }
    } guard{ended};
    outcome = co_await store.untilListed(id, limit);
  }(fixture->service, id, limit, framesEnded, outcome);
  QVERIFY(!waiting.isReady());
  if (end == ListingEnd::listed) {
    fixture->service.refresh(true);
    QTRY_COMPARE(framesEnded, 1);
    QCOMPARE(outcome, std::optional(SignalWait::came));
  } else if (end == ListingEnd::storeGoes) {
    fixture.reset();
    QCOMPARE(framesEnded, 1);
    QCOMPARE(outcome, std::optional(SignalWait::ended));
  } else {
    QTRY_COMPARE(framesEnded, 1);
    QCOMPARE(outcome, std::optional(SignalWait::timedOut));
  }
  QCoreApplication::sendPostedEvents();
  QCOMPARE(framesEnded, 1);
}

}  // namespace mivo::testing
