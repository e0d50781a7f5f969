// A create waiting for its own server to answer again ends with whichever goes first, the
// caller's owner or the pending creates: inside that end, with ServiceClosed, its sentence gone.
// A send that waits for an answer is told while it waits, and its sentence goes with its answer.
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

// `sendsEnded` counts the sends that came back, answered or not.
QCoro::Task<void> create(PendingCreates& creates, V2ProductionAPIClient& client, OutsideWaits::Ref waits,
                         QString& told, int* sendsEnded = nullptr) {
  std::function<QCoro::Task<int>(QString)> send = [&client, sendsEnded](QString) -> QCoro::Task<int> {
    struct Ended {
      int* count;
      ~Ended() {
        if (count) ++*count;
      }
    } ended{sendsEnded};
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

  // The server takes the connection and says nothing: the window says so while the first send
  // still waits, not only once its time is up.
  void aSendWithoutAnswerIsToldWhileItWaits() {
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    Environment env;
    env.useSelfHost(QStringLiteral("http://127.0.0.1:%1/v2").arg(silent.serverPort()), std::nullopt,
                    QStringLiteral("t"));
    ToastManager toasts;
    PendingCreates creates(*env.client, toasts);
    OutsideWaits owner;
    QString told;
    int sendsEnded = 0;
    auto creating = create(creates, *env.client, owner.ref(), told, &sendsEnded);
    const QString waiting =
        PendingCreates::waitingText(QStringLiteral("note"), PendingCreates::unansweredYet());
    QTRY_COMPARE_WITH_TIMEOUT(toasts.message(), waiting, 20000);
    QCOMPARE(sendsEnded, 0);
    QCOMPARE(toasts.currentToast()->style, ToastStyle::warning);
    // The caller's owner goes: the send ends with its time, and the sentence with it.
    owner.end();
    QTRY_COMPARE_WITH_TIMEOUT(told, QStringLiteral("stopped"), 20000);
    QVERIFY(toasts.message() != waiting);
  }
};

QTEST_GUILESS_MAIN(PendingCreatesTest)
#include "PendingCreatesTest.moc"
