// The self-host views rendered offscreen over scripted server answers, written as screenshots
// under <build>/screenshots/, plus the pairing sheet's rules (panels, countdown, refreshes).
#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "Data/QmlInstance.hpp"
#include "Design/MivoTheme.hpp"
#include "SelfHostTestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

const QString kFingerprint =
    QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

QByteArray pairingCodeAnswer() {
  const QString expires = QDateTime::currentDateTimeUtc().addSecs(95).toString(Qt::ISODateWithMs);
  return QStringLiteral(
             "{\"data\":{\"code\":\"482913-KQWZ\",\"expiresAt\":\"%1\",\"expiresInSeconds\":120,"
             "\"hosts\":[{\"host\":\"studio.local:8675\",\"tls\":\"pinned\"},{\"host\":\"127.0.0.1:8675\","
             "\"tls\":\"pinned\"},"
             "{\"host\":\"mac.example.org\",\"tls\":\"provider\"}],\"fingerprint\":\"%2\","
             "\"relay\":{\"url\":\"https://relay.mivo.app\",\"relayId\":\"k3vq7zq2mxf5c4yb6dn8wtrj2a\"}}}")
      .arg(expires, kFingerprint)
      .toUtf8();
}

QByteArray deviceListAnswer() {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  return QStringLiteral(
             "{\"data\":["
             "{\"id\":\"d1\",\"name\":\"Ada's "
             "iPhone\",\"platform\":\"ios\",\"createdAt\":\"%1\",\"lastSeenAt\":\"%2\",\"relayTokenHash\":"
             "\"aa\"},"
             "{\"id\":\"d2\",\"name\":\"Kitchen iPad\",\"platform\":\"ipados\",\"createdAt\":\"%1\"},"
             "{\"id\":\"d3\",\"name\":\"  "
             "\",\"platform\":\"ios\",\"createdAt\":\"%1\",\"revokedAt\":\"%3\"}]}")
      .arg(now.addDays(-30).toString(Qt::ISODate), now.addSecs(-180).toString(Qt::ISODate),
           now.addDays(-2).toString(Qt::ISODate))
      .toUtf8();
}

struct ViewsFixture {
  ViewsFixture()
      : server([](const RecordedRequest& request) {
          if (request.method == "POST") return ScriptedAnswer{200, pairingCodeAnswer()};
          return ScriptedAnswer{200, deviceListAnswer()};
        }) {
    fixture.hostInfo->lan = QStringLiteral("192.168.1.20");
    fixture.hostInfo->hostName = QStringLiteral("studio");
    fixture.services->controller().handleOutputLine(
        QStringLiteral("{\"event\":\"ready\",\"url\":\"https://"
                       "0.0.0.0:8675\",\"fingerprint\":\"%1\",\"hosts\":[{\"host\":\"192.168.1.20:8675\"}]}")
            .arg(kFingerprint));
    fixture.env.useSelfHost(server.baseURL(), kFingerprint, QString(64, QLatin1Char('a')));
    fixture.services->registerWithQml(*view.engine());
    provideToQml(*view.engine(), theme);
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setColor(Qt::white);
  }

  // Closing a sheet starts a device reload: let it finish while the client still exists.
  ~ViewsFixture() {
    view.setSource(QUrl());
    auto& directory = fixture.services->directory();
    waitUntil([&] { return !directory.isLoadingDevices() && !directory.isRequestingCode(); });
  }

  bool show(const QString& type) {
    view.setSource(qmlModuleView(QStringLiteral("Mivo.SelfHost"), type));
    if (view.status() != QQuickView::Ready) {
      for (const auto& error : view.errors()) qWarning() << error.toString();
      return false;
    }
    view.show();
    return QTest::qWaitForWindowExposed(&view);
  }

  bool screenshot(const QString& name) {
    QTest::qWait(100);
    return saveScreenshot(view.grabWindow(), name);
  }

  MivoTheme theme{false};
  FakeHttpServer server;
  SelfHostFixture fixture;
  QQuickView view;
};

}  // namespace

class SelfHostViewsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void pairingSheet() {
    ViewsFixture f;
    auto& pairing = f.fixture.services->pairingSheet();
    QVERIFY(f.show(QStringLiteral("SelfHostPairingSheet")));
    QCOMPARE(f.fixture.services->controller().pairingDiscoveryDepth(), 1);
    QVERIFY(waitUntil([&] { return pairing.panel() == QLatin1String("code"); }, 10000));
    QCOMPARE(pairing.hostLines().size(),
             2);  // LAN first, then the pinned Bonjour name; loopback and provider dropped
    QVERIFY(pairing.showsRelayLine());
    QVERIFY(!pairing.qrSource().isEmpty());
    QVERIFY(f.screenshot(QStringLiteral("selfhost-pairing.png")));

    // Countdown: secondary above 20 s, orange at 20, "Expired" below 1.
    const QDateTime expiry = f.fixture.services->directory().pairingCode()->expiresAt;
    pairing.setNow(expiry.addSecs(-21));
    QCOMPARE(pairing.countdownText(), QStringLiteral("Expires in 21s"));
    QVERIFY(!pairing.countdownUrgent());
    pairing.setNow(expiry.addSecs(-20));
    QVERIFY(pairing.countdownUrgent());
    pairing.setNow(expiry.addMSecs(-500));
    QCOMPARE(pairing.countdownText(), QStringLiteral("Expired"));

    // Device refreshes only on ticks at a multiple of five seconds while a code is held.
    const int before = static_cast<int>(f.server.requests.size());
    pairing.tick(QDateTime::fromSecsSinceEpoch(1'700'000'001));
    pairing.tick(QDateTime::fromSecsSinceEpoch(1'700'000'005));
    QVERIFY(waitUntil([&] { return f.server.requests.size() == before + 1; }));
    QVERIFY(waitUntil([&] { return !f.fixture.services->directory().isLoadingDevices(); }));

    // Closing clears the code and withdraws the publication count.
    f.view.setSource(QUrl());
    QCOMPARE(f.fixture.services->controller().pairingDiscoveryDepth(), 0);
    QVERIFY(!f.fixture.services->directory().pairingCode());

    f.fixture.services->controller().stop();
    QVERIFY(waitUntil([&] { return !f.fixture.services->directory().isLoadingDevices(); }));
    const int requests = static_cast<int>(f.server.requests.size());
    QVERIFY(f.show(QStringLiteral("SelfHostPairingSheet")));
    QCOMPARE(pairing.panel(), QStringLiteral("message"));
    QCOMPARE(
        pairing.message(),
        QStringLiteral(
            "The local server isn't running yet. Wait for it to start, or check Self-Hosting in Settings."));
    QTest::qWait(200);
    QCOMPARE(f.server.requests.size(), requests);  // no code requested
    QVERIFY(f.screenshot(QStringLiteral("selfhost-pairing-not-running.png")));
  }

  void devicesSheet() {
    ViewsFixture f;
    QVERIFY(f.show(QStringLiteral("SelfHostDevicesSheet")));
    auto& directory = f.fixture.services->directory();
    QVERIFY(waitUntil([&] { return directory.devices().size() == 3 && !directory.isLoadingDevices(); }));
    QVERIFY(!directory.devicesError());
    QVERIFY(f.screenshot(QStringLiteral("selfhost-devices.png")));
  }

  void backendChoiceAndSettings() {
    ViewsFixture f;
    QVERIFY(f.show(QStringLiteral("BackendChoiceView")));
    QTest::qWait(300);
    QVERIFY(f.screenshot(QStringLiteral("selfhost-backend-choice.png")));
    QVERIFY(f.show(QStringLiteral("SelfHostingSettings")));
    QVERIFY(f.screenshot(QStringLiteral("selfhost-settings-server.png")));
    f.view.rootObject()->setProperty("tab", QStringLiteral("Remote access"));
    QVERIFY(f.screenshot(QStringLiteral("selfhost-settings-remote.png")));
  }
};

QTEST_MAIN(SelfHostViewsTest)
#include "SelfHostViewsTest.moc"
