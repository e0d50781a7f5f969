// A create waiting for its own server to answer again ends with whichever goes first, the
// caller's owner or the pending creates: inside that end, with ServiceClosed, its sentence gone.
#include <QTcpServer>
#include <QTest>

#include "Data/OutsideWaits.hpp"
#include "Data/PendingCreates.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/ToastManager.hpp"
#include "Data/V2JSONValue.hpp"
#include "Data/V2ProductionAPIClient.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

enum class Ending { callersOwner, pendingCreates };

// A loopback port nothing listens on: every send is refused, a transport failure.
quint16 refusingPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

QCoro::Task<void> create(PendingCreates& creates, V2ProductionAPIClient& client, OutsideWaits::Ref waits,
                         QString& told) {
  std::function<QCoro::Task<int>(QString)> send = [&client](QString) -> QCoro::Task<int> {
    (void)co_await client.get<V2AnyResponse>(QStringLiteral("notes"));
    co_return 1;
  };
  const QString thing = QStringLiteral("note");
  const QString key = PendingCreates::newKey();
  try {
    (void)co_await creates.make(thing, send, key, waits);
    told = QStringLiteral("made");
  } catch (const ServiceClosed&) {
    told = QStringLiteral("stopped");
  } catch (const std::exception&) {
    told = QStringLiteral("failed");
  }
}

}  // namespace

class PendingCreatesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void aWaitForTheServerEndsWithTheFirstOwnerToGo_data() {
    QTest::addColumn<Ending>("ending");
    QTest::newRow("the caller's owner") << Ending::callersOwner;
    QTest::newRow("the pending creates") << Ending::pendingCreates;
  }

  void aWaitForTheServerEndsWithTheFirstOwnerToGo() {
    QFETCH(Ending, ending);
    Environment env;
    env.useSelfHost(QStringLiteral("http://127.0.0.1:%1/v2").arg(refusingPort()), std::nullopt,
                    QStringLiteral("t"));
    ToastManager toasts;
    auto creates = std::make_unique<PendingCreates>(*env.client, toasts);
    OutsideWaits owner;
    QString told;
    auto creating = create(*creates, *env.client, owner.ref(), told);
    const QString waiting = PendingCreates::waitingText(QStringLiteral("note"), QString());
    const QString waitingStart = waiting.left(waiting.indexOf(QLatin1Char(':')));
    QTRY_VERIFY(toasts.message().startsWith(waitingStart));
    QVERIFY(told.isEmpty());

    if (ending == Ending::callersOwner)
      owner.end();
    else
      creates.reset();
    QCOMPARE(told, QStringLiteral("stopped"));  // inside the end: no turn of the event loop
    QVERIFY(creating.isReady());
    QVERIFY(!toasts.message().startsWith(waitingStart));
  }
};

QTEST_GUILESS_MAIN(PendingCreatesTest)
#include "PendingCreatesTest.moc"
