// The self-host views rendered offscreen over scripted server answers, written as screenshots
// under <build>/screenshots/, plus the pairing sheet's rules (panels, countdown, refreshes).
#include <QDir>
#include <QFont>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <cmath>
#include <functional>

#include "Data/QmlInstance.hpp"
#include "Design/Theme.hpp"
#include "SelfHostTestSupport.hpp"
#include "SettledFrame.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// The ready line, the pairing answer and the client's settings share this value, so the three
// agree on the server's identity.
const QString kFingerprint =
    QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

// The expiry is worked out at each call, 95 seconds ahead, so the sheet gets a code that is still
// running however late in the test it asks. The three hosts differ on purpose: a pinned local
// name, a pinned loopback address and a provider host, of which the sheet keeps only the first.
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

// Three shapes of device: one seen three minutes ago, one without lastSeenAt, and one revoked with
// a name of blanks only. The first placeholder fills all three createdAt fields.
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

// A window over real services whose client talks to a scripted HTTP server. Member order matters:
// destruction runs upwards, so the view goes first, while the services and the theme its QML uses
// still exist, and the server outlives the fixture whose client calls it.
struct ViewsFixture {
  // Any POST is answered with a pairing code and any other method with the device list, whatever
  // the path. A test that needs another endpoint has to extend this handler.
  ViewsFixture()
      : server([](const RecordedRequest& request) {
          if (request.method == "POST") return ScriptedAnswer{200, pairingCodeAnswer()};
          return ScriptedAnswer{200, deviceListAnswer()};
        }) {
    fixture.hostInfo->lan = QStringLiteral("192.168.1.20");
    fixture.hostInfo->hostName = QStringLiteral("studio");
    // The ready line is handed to the controller directly, so the views see a running server
    // without a process being launched here. The LAN address and host name are set before it, so
    // they are in place when the line is handled.
    fixture.services->controller().handleOutputLine(
        QStringLiteral("{\"event\":\"ready\",\"url\":\"https://"
                       "0.0.0.0:8675\",\"fingerprint\":\"%1\",\"hosts\":[{\"host\":\"192.168.1.20:8675\"}]}")
            .arg(kFingerprint));
    // Requests go to the scripted server's address, not to the url in the ready line above.
    fixture.env.useSelfHost(server.baseURL(), kFingerprint, QString(64, QLatin1Char('a')));
    // The services and the theme have to reach the engine before show() loads a view, because QML
    // resolves them while it loads.
    fixture.services->exposeTo(*view.engine());
    provideToQml(*view.engine(), theme);
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setColor(Qt::white);
  }

  // Closing a sheet starts a device reload: let it finish while the client still exists.
  ~ViewsFixture() {
    view.setSource(QUrl());
    auto& directory = fixture.services->directory();
    // The result is not checked: if loading has not ended after the default 20 seconds, teardown
    // goes on.
    waitUntil([&] { return !directory.isLoadingDevices() && !directory.isRequestingCode(); });
  }

  // Loading a new source deletes the previous root item, so a second call closes the view shown
  // before. On a QML error it prints the messages and returns false, which makes the caller's
  // QVERIFY fail with the cause in the log.
  bool show(const QString& type) {
    view.setSource(qmlModuleView(QStringLiteral("Mivo.SelfHost"), type));
    if (view.status() != QQuickView::Ready) {
      for (const auto& error : view.errors()) qWarning() << error.toString();
      return false;
    }
    view.show();
    return QTest::qWaitForWindowExposed(&view);
  }

  bool screenshot(const QString& name) { return saveSettledScreenshot(&view, name); }

  Theme theme{false};
  FakeHttpServer server;
  SelfHostFixture fixture;
  QQuickView view;
};

}  // namespace

// Each test builds its own fixture, so settings, recorded requests and open views do not carry
// over from one to the next.
class SelfHostViewsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void pairingSheet() {
    ViewsFixture f;
    auto& pairing = f.fixture.services->pairingSheet();
    QVERIFY(f.show(QStringLiteral("SelfHostPairingSheet")));
    QCOMPARE(f.fixture.services->controller().pairingDiscoveryDepth(), 1);
    // The code comes from the scripted server through the event loop, so the panel changes some
    // time after the view is exposed.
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
    // Half a second before the expiry less than one whole second is left, so the text already
    // reads "Expired" although the instant has not passed.
    pairing.setNow(expiry.addMSecs(-500));
    QCOMPARE(pairing.countdownText(), QStringLiteral("Expired"));

    // Device refreshes only on ticks at a multiple of five seconds while a code is held.
    const int before = static_cast<int>(f.server.requests.size());
    // 1,700,000,001 leaves a remainder of 1 when divided by 5 and 1,700,000,005 leaves 0, so only
    // the second tick sends a request and the count grows by one.
    pairing.tick(QDateTime::fromSecsSinceEpoch(1'700'000'001));
    pairing.tick(QDateTime::fromSecsSinceEpoch(1'700'000'005));
    QVERIFY(waitUntil([&] { return f.server.requests.size() == before + 1; }));
    // This reload has to end before the sheet closes, since closing starts a reload of its own.
    QVERIFY(waitUntil([&] { return !f.fixture.services->directory().isLoadingDevices(); }));

    // Closing clears the code and withdraws the publication count.
    f.view.setSource(QUrl());
    QCOMPARE(f.fixture.services->controller().pairingDiscoveryDepth(), 0);
    QVERIFY(!f.fixture.services->directory().pairingCode());

    f.fixture.services->controller().stop();
    // The reload from closing must be over before the requests are counted. A late one would raise
    // the number and look like a code request below.
    QVERIFY(waitUntil([&] { return !f.fixture.services->directory().isLoadingDevices(); }));
    const int requests = static_cast<int>(f.server.requests.size());
    QVERIFY(f.show(QStringLiteral("SelfHostPairingSheet")));
    QCOMPARE(pairing.panel(), QStringLiteral("message"));
    QCOMPARE(
        pairing.message(),
        QStringLiteral(
            "The local server isn't running yet. Wait for it to start, or check Self-Hosting in Settings."));
    QTest::qWait(200);                             // a span in which a code would have been asked for
    QCOMPARE(f.server.requests.size(), requests);  // no code requested
    QVERIFY(f.screenshot(QStringLiteral("selfhost-pairing-not-running.png")));
  }

  void devicesSheet() {
    ViewsFixture f;
    QVERIFY(f.show(QStringLiteral("SelfHostDevicesSheet")));
    auto& directory = f.fixture.services->directory();
    // The revoked device counts too, hence 3. Waiting for loading to end as well keeps the
    // screenshot from catching the sheet in between.
    QVERIFY(waitUntil([&] { return directory.devices().size() == 3 && !directory.isLoadingDevices(); }));
    QVERIFY(!directory.devicesError());
    QVERIFY(f.screenshot(QStringLiteral("selfhost-devices.png")));
  }

  // Each expected string lists the rows in order, joined by "|", and each row is
  // kind:title:detail:action. A trusted network that is also the current one appears once, as the
  // current row, so Home and Cafe give two rows.
  void trustedNetworkRowsFollowWiFiAndTheList_data() {
    QTest::addColumn<bool>("hasInterface");
    QTest::addColumn<bool>("radioOn");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("trusted");
    QTest::addColumn<QString>("rows");
    const QString none;
    QTest::newRow("on an untrusted network") << true << true << "Home" << QStringList()
                                             << "current:Home:The network this computer is on now.:Trust";
    QTest::newRow("on a trusted network") << true << true << "Home" << QStringList{"Home", "Cafe"}
                                          << "current:Home:This network is trusted.:Remove|"
                                             "trusted:Cafe:Trusted network:Remove";
    // The two comparisons differ: "home" makes the current "Home" count as trusted, but only an
    // exact match is left out of the list below it, so "home" gets a row of its own.
    QTest::newRow("trusted in another case is listed again")
        << true << true << "Home" << QStringList{"home"}
        << "current:Home:This network is trusted.:Remove|trusted:home:Trusted network:Remove";
    QTest::newRow("name unreadable")
        << true << true << none << QStringList{"Cafe"}
        << "unavailable:Wi-Fi name unavailable:The desktop did not tell Mivo the current "
           "Wi-Fi network's name. Mivo uses it to "
           "recognise your trusted networks and for nothing else.:Allow\u2026|"
           "trusted:Cafe:Trusted network:Remove";
    // With the radio off there is neither a current row nor an "unavailable" one, even though the
    // interface exists; the saved list still shows.
    QTest::newRow("radio off") << true << false << none << QStringList{"Cafe"}
                               << "trusted:Cafe:Trusted network:Remove";
    QTest::newRow("no Wi-Fi, nothing trusted") << false << false << none << QStringList() << "";
  }
  // The rows under "Accept direct connections" while only trusted networks are accepted.
  void trustedNetworkRowsFollowWiFiAndTheList() {
    QFETCH(bool, hasInterface);
    QFETCH(bool, radioOn);
    QFETCH(QString, name);
    QFETCH(QStringList, trusted);
    QFETCH(QString, rows);
    SelfHostFixture fixture;
    auto& exposure = fixture.services->exposure();
    exposure.setCurrent(SelfHostLANExposure::Mode::trustedNetworks);
    exposure.saveTrustedNetworks(trusted);
    // An empty name in the table stands for a name the platform does not give, so it becomes
    // nullopt rather than an empty string.
    fixture.wifi->state = {hasInterface, radioOn,
                           name.isEmpty() ? std::nullopt : std::optional<QString>(name)};
    QStringList shown;
    for (const QVariant& row : fixture.services->settings().trustedNetworkRows()) {
      const QVariantMap map = row.toMap();
      shown << QStringList{map[QStringLiteral("kind")].toString(), map[QStringLiteral("title")].toString(),
                           map[QStringLiteral("detail")].toString(), map[QStringLiteral("action")].toString()}
                   .join(QLatin1Char(':'));
    }
    QCOMPARE(shown.join(QLatin1Char('|')), rows);
    // The other exposures show no rows.
    exposure.setCurrent(SelfHostLANExposure::Mode::always);
    QVERIFY(fixture.services->settings().trustedNetworkRows().isEmpty());
  }

  // In the Remote access tab: "Trust" trusts the network this computer is on, "Remove" drops an
  // entry, "Allow…" asks for the name, and an empty list says in red that nothing connects.
  void trustedNetworksInTheRemoteTab() {
    ViewsFixture f;
    auto& exposure = f.fixture.services->exposure();
    exposure.setCurrent(SelfHostLANExposure::Mode::trustedNetworks);
    exposure.saveTrustedNetworks({});
    f.fixture.wifi->state = {true, true, QStringLiteral("Home")};
    QVERIFY(f.show(QStringLiteral("SelfHostingSettings")));
    f.view.rootObject()->setProperty("tab", QStringLiteral("Remote access"));
    // Visible items by name (and text), through the visual tree: a repeater's rows are not the
    // QObject children of anything.
    auto items = [&](const QString& objectName, const QString& text = {}) {
      QList<QQuickItem*> found;
      QList<QQuickItem*> pending{f.view.rootObject()};
      while (!pending.isEmpty()) {
        QQuickItem* at = pending.takeFirst();
        if (!at->isVisible()) continue;
        pending += at->childItems();
        if (at->objectName() == objectName && (text.isEmpty() || at->property("text").toString() == text))
          found.append(at);
      }
      return found;
    };
    auto item = [&](const QString& objectName, const QString& text = {}) -> QQuickItem* {
      const auto found = items(objectName, text);
      return found.isEmpty() ? nullptr : found.first();
    };
    auto link = [&](const QString& text) { return item(QStringLiteral("networkAction"), text); };
    auto click = [&](QQuickItem* target) {
      QVERIFY(target);
      QVERIFY(waitForLayout(&f.view));  // the rows lay out again after a change
      // mouseClick takes window coordinates, so the centre is mapped to the scene: an item of 60
      // by 20 at (100, 40) is clicked at (130, 50).
      const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
      QTest::mouseClick(&f.view, Qt::LeftButton, {}, centre.toPoint());
    };
    QVERIFY(waitUntil([&] { return item(QStringLiteral("noTrustedNetworksNote")) != nullptr; }));
    click(link(QStringLiteral("Trust")));
    QCOMPARE(exposure.trustedNetworks(), QStringList{QStringLiteral("Home")});
    QVERIFY(waitUntil([&] { return item(QStringLiteral("noTrustedNetworksNote")) == nullptr; }));
    QVERIFY(link(QStringLiteral("Remove")));

    exposure.saveTrustedNetworks({QStringLiteral("Home"), QStringLiteral("Cafe Lumen")});
    f.fixture.services->settings().requestWiFiNameAccess();  // rebuilds the rows
    QCOMPARE(f.fixture.wifi->nameRequests, 1);
    // Home is both current and trusted and takes one row, Cafe Lumen the other.
    QVERIFY(waitUntil([&] { return items(QStringLiteral("trustedNetworkRow")).size() == 2; }));
    QVERIFY(f.screenshot(QStringLiteral("selfhost-settings-trusted-networks.png")));

    // Assigning the fake's state notifies nobody; the rows pick up the missing name when the
    // removal below rebuilds them.
    f.fixture.wifi->state = {true, true, std::nullopt};
    f.fixture.services->settings().removeTrustedNetwork(QStringLiteral("Home"));
    QVERIFY(waitUntil([&] { return link(QStringLiteral("Allow\u2026")) != nullptr; }));
    click(link(QStringLiteral("Allow\u2026")));
    // The first request was the direct call above, the second is this click.
    QCOMPARE(f.fixture.wifi->nameRequests, 2);
    // Cafe Lumen is the only entry left, and the row for the unreadable name offers "Allow…", so a
    // single "Remove" can match.
    click(link(QStringLiteral("Remove")));
    QVERIFY(exposure.trustedNetworks().isEmpty());
    QVERIFY(waitUntil([&] { return item(QStringLiteral("noTrustedNetworksNote")) != nullptr; }));
    QVERIFY(f.screenshot(QStringLiteral("selfhost-settings-no-trusted-networks.png")));
  }

  void backendChoiceAndSettings() {
    ViewsFixture f;
    QVERIFY(f.show(QStringLiteral("BackendChoiceView")));
    QVERIFY(f.screenshot(QStringLiteral("selfhost-backend-choice.png")));
    // Every symbol has a glyph of the interface fonts (no missing-glyph box), and the small texts
    // (descriptions, bullets, footnote; buttons draw their own) read at 3:1 or better on white.
    const auto luminance = [](const QColor& c) {
      const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      };
      return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // A std::function, because the lambda calls itself by name for the children. Symbols are
    // checked even when hidden, texts only when visible.
    const std::function<void(QQuickItem*)> check = [&](QQuickItem* item) {
      const QByteArray type = item->metaObject()->className();
      // Matched by prefix, since the engine adds a suffix to the class names of types written in
      // QML.
      if (type.startsWith("MivoSymbol"))
        QVERIFY(item->property("text").toString() != QStringLiteral("\u2022"));
      // Returning here also skips the children, so labels inside buttons are not measured.
      if (item->inherits("QQuickAbstractButton")) return;
      if (item->inherits("QQuickText") && item->isVisible() && !item->property("text").toString().isEmpty() &&
          item->property("font").value<QFont>().pixelSize() <= 13) {
        const QColor over = item->property("color").value<QColor>();
        const float alpha = over.alphaF();
        // Blends the text colour over white before measuring. Black at alpha 0.5 becomes 0.5 per
        // channel, luminance about 0.214, ratio 1.05 / 0.264, about 3.98, which passes; at alpha
        // 0.4 the ratio is about 2.85 and fails.
        const QColor seen =
            QColor::fromRgbF(over.redF() * alpha + (1 - alpha), over.greenF() * alpha + (1 - alpha),
                             over.blueF() * alpha + (1 - alpha));
        // The 1.05 is white's luminance of 1 plus the same 0.05 added below the line.
        const double ratio = 1.05 / (luminance(seen) + 0.05);
        QVERIFY2(ratio >= 3.0, qPrintable(item->property("text").toString()));
      }
      for (QQuickItem* child : item->childItems()) check(child);
    };
    check(f.view.rootObject());
    QVERIFY(f.show(QStringLiteral("SelfHostingSettings")));
    QVERIFY(f.screenshot(QStringLiteral("selfhost-settings-server.png")));
    f.view.rootObject()->setProperty("tab", QStringLiteral("Remote access"));
    QVERIFY(f.screenshot(QStringLiteral("selfhost-settings-remote.png")));
  }
};

// The class is declared in a .cpp, so its generated meta-object code has to be included after it.
QTEST_MAIN(SelfHostViewsTest)
#include "SelfHostViewsTest.moc"
