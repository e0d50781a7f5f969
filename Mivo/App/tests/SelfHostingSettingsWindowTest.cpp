// The self-hosting settings in the composed window, against the real mivo-zuvaduv: the six tabs,
// the Server tab's rows, the Pair iPhone rows following the server's state, the Ingestion tab's
// tools (a stub yt-dlp on its custom path, which the server is handed too), sign-ins, cookie
// browser and link test, each tool's custom path that does not work said under its row, and the
// paired-devices sheet with the server down.
// Screenshots go to <build>/screenshots/app-settings-*.png.
#include <algorithm>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QQuickItem>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QWebSocket>

#include "App/tests/ComposedApp.hpp"
#include "Capture/BrowserBridgeServer.hpp"
#include "Capture/BrowserBridgeToken.hpp"
#include "Ingest/IngestComposition.hpp"
#include "Ingest/SelfHostIngestLoginModel.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "SelfHost/SelfHostServerController.hpp"
#include "SelfHost/SelfHostServices.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

const QStringList kTabs = {QStringLiteral("Server"),        QStringLiteral("Pair iPhone"),
                           QStringLiteral("Browser"),       QStringLiteral("Ingestion"),
                           QStringLiteral("Remote access"), QStringLiteral("Backup")};

bool shown(QQuickItem* item) {
  for (QQuickItem* at = item; at; at = at->parentItem())
    if (!at->isVisible()) return false;
  return true;
}

QQuickItem* named(QQuickItem* root, const QString& name) {
  return findItem(root, [&](QQuickItem* item) { return item->objectName() == name; });
}

// The texts of every shown label and text item under `root`.
QStringList textsUnder(QQuickItem* root) {
  QStringList texts;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (item->inherits("QQuickText")) {
      const QString text = item->property("text").toString();
      if (!text.isEmpty()) texts << text;
    }
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(root);
  return texts;
}

// The one button of a settings row.
QQuickItem* buttonOf(QQuickItem* row) {
  return findItem(row, [](QQuickItem* item) { return item->inherits("QQuickButton") && item->isVisible(); });
}

// The process's environment with every entry between NUL bytes, the first one too.
QByteArray environmentOf(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
  return file.open(QIODevice::ReadOnly) ? QByteArray(1, '\0') + file.readAll() : QByteArray();
}

// One whole entry of an environment read by `environmentOf`.
QByteArray environmentEntry(const QByteArray& assignment) { return QByteArray(1, '\0') + assignment + '\0'; }

// A yt-dlp that answers its version probe and reads one video's metadata.
QString writeStubYtdlp(const QString& folder) {
  return writeExecutable(
      folder + QStringLiteral("/yt-dlp"),
      "#!/bin/sh\n"
      "case \"$*\" in *--version*) echo 2026.12.01; exit 0;; esac\n"
      "echo '{\"id\":\"abc\",\"title\":\"A stub video\",\"uploader\":\"Stub Channel\"}'\n");
}

// Loads the window and opens the self-hosting settings; null when they do not appear.
QQuickItem* openSelfHostingSettings(RunningApp& running) {
  running.load();
  if (!running.window || !QTest::qWaitForWindowExposed(running.window)) return nullptr;
  running.composition->window().openPairingSettings();
  QQuickItem* settings = nullptr;
  waitUntil([&] {
    return (settings = findByType(running.window->contentItem(), "SelfHostingSettings")) != nullptr;
  });
  return settings;
}

// Scrolls the page that holds `item` until the item lies in the window.
void scrollIntoView(QQuickItem* item) {
  QQuickItem* flickable = item->parentItem();
  while (flickable && !flickable->inherits("QQuickFlickable")) flickable = flickable->parentItem();
  if (!flickable) return;
  QQuickItem* content = flickable->property("contentItem").value<QQuickItem*>();
  const qreal top = item->mapToItem(content, QPointF()).y();
  const qreal room = flickable->height() - item->height();
  const qreal most = std::max<qreal>(0, flickable->property("contentHeight").toReal() - flickable->height());
  flickable->setProperty("contentY", std::clamp<qreal>(top - room / 2, 0, most));
}

}  // namespace

class SelfHostingSettingsWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  // A keyring that will not store the pairing token: the window says so and what to do, and the
  // application still quits cleanly.
  void aKeyringThatRefusesIsSaidInTheWindow() {
    ComposedProfile profile;
    profile.keychain = std::make_shared<InMemoryKeychain>();
    profile.keychain->failAdds(QString::fromLatin1(kPairingTokenAccount), true);
    auto running = std::make_unique<RunningApp>(profile);
    running->load();
    QVERIFY(running->window);
    QVERIFY(QTest::qWaitForWindowExposed(running->window));
    QQuickItem* banner = nullptr;
    QTRY_VERIFY((banner = named(running->window->contentItem(), QStringLiteral("keyringProblem"))) &&
                banner->isVisible());
    QCOMPARE(running->composition->selfHost().controller().keyringProblem(),
             QString::fromLatin1(kPairingTokenUnstorable));
    QVERIFY(QString::fromLatin1(kPairingTokenUnstorable)
                .startsWith(QStringLiteral("Mivo could not store its pairing token in the system keyring")));
    shoot(running->window, QStringLiteral("app-keyring-refused.png"));
    running.reset();
  }

  // A settings file whose custom tool paths do not work (missing, not executable, dying at its
  // probe): each tool's row says so, with the copy installed on this computer used instead and
  // where to change the path.
  void aCustomToolPathThatDoesNotWorkIsSaidOnItsRow() {
    QTemporaryDir tools;
    const QString installed = tools.filePath(QStringLiteral("installed"));
    QVERIFY(QDir().mkpath(installed));
    for (const QString& folder :
         {QStringLiteral("/usr/local/bin"), QDir::homePath() + QStringLiteral("/.local/bin")})
      for (const char* name : {"yt-dlp", "ffmpeg", "whisper-cli"})
        if (QFileInfo(folder + QLatin1Char('/') + QLatin1String(name)).isExecutable())
          QSKIP("a tool installed before PATH would be chosen instead of the stand-ins");
    const QString ytdlp = writeStubYtdlp(installed);
    const QString ffmpeg = writeExecutable(installed + QStringLiteral("/ffmpeg"),
                                           "#!/bin/sh\necho 'ffmpeg version 7.1 stand-in'\n");
    const QString whisper =
        writeExecutable(installed + QStringLiteral("/whisper-cli"), "#!/bin/sh\necho whisper stand-in\n");
    const QString missing = tools.filePath(QStringLiteral("gone/yt-dlp"));
    const QString plain = tools.filePath(QStringLiteral("plain-ffmpeg"));
    QFile plainFile(plain);
    QVERIFY(plainFile.open(QIODevice::WriteOnly));
    plainFile.write("#!/bin/sh\necho 'ffmpeg version 9'\n");
    plainFile.close();
    const QString dying =
        writeExecutable(tools.filePath(QStringLiteral("dying-whisper")), "#!/bin/sh\nkill -9 $$\n");
    const QString missingModel = tools.filePath(QStringLiteral("gone/ggml-base.bin"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(installed) + ':' + path);
    const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });
    ComposedProfile profile;
    profile.configure = [&](UserDefaults& defaults) {
      defaults.setString(QStringLiteral("selfHost.ytdlpPath"), missing);
      defaults.setString(QStringLiteral("selfHost.ffmpegPath"), plain);
      defaults.setString(QStringLiteral("selfHost.whisperPath"), dying);
      defaults.setString(QStringLiteral("selfHost.whisperModelPath"), missingModel);
    };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    QQuickItem* settings = openSelfHostingSettings(running);
    QVERIFY(settings);
    QQuickItem* ingestion = nullptr;
    QTRY_VERIFY((ingestion = named(settings, QStringLiteral("tab:Ingestion"))));
    click(running.window, ingestion);
    QTRY_COMPARE(settings->property("tab").toString(), QStringLiteral("Ingestion"));

    const QString change = QStringLiteral(" To change it, correct or remove %1 in ") +
                           running.dir.filePath(QStringLiteral("settings.ini")) + QLatin1Char('.');
    struct Row {
      const char* status;
      QString statusText;
      const char* notice;
      QString noticeText;
    };
    const Row rows[] = {
        {"ytdlpStatus", QStringLiteral("2026.12.01 (installed on this computer)"), "ytdlpPathNotice",
         QStringLiteral(
             "The yt-dlp path set in the settings, %1, does not exist, so the copy installed on this "
             "computer is used instead (%2).")
                 .arg(missing, ytdlp) +
             change.arg(QStringLiteral("selfHost.ytdlpPath"))},
        {"ffmpegStatus", QStringLiteral("7.1 (installed on this computer)"), "ffmpegPathNotice",
         QStringLiteral(
             "The ffmpeg path set in the settings, %1, is not an executable file, so the copy installed "
             "on this computer is used instead (%2).")
                 .arg(plain, ffmpeg) +
             change.arg(QStringLiteral("selfHost.ffmpegPath"))},
        {"whisperStatus", QStringLiteral("whisper stand-in (installed on this computer)"),
         "whisperPathNotice",
         QStringLiteral(
             "The whisper path set in the settings, %1, does not run, so the copy installed on this "
             "computer is used instead (%2).")
                 .arg(dying, whisper) +
             change.arg(QStringLiteral("selfHost.whisperPath"))},
    };
    for (const Row& row : rows) {
      QQuickItem* status = named(settings, QString::fromLatin1(row.status));
      QVERIFY2(status, row.status);
      QTRY_COMPARE(status->property("text").toString(), row.statusText);
      QQuickItem* notice = named(settings, QString::fromLatin1(row.notice));
      QVERIFY2(notice, row.notice);
      QCOMPARE(notice->property("text").toString(), row.noticeText);
      QVERIFY2(shown(notice), row.notice);
    }
    // The speech model set in the settings names no file: its row says what is used instead, as
    // the model's own status names it.
    QQuickItem* modelStatus = named(settings, QStringLiteral("whisperModelStatus"));
    QVERIFY(modelStatus);
    QTRY_VERIFY(modelStatus->property("text").toString() != QStringLiteral("Checking\u2026"));
    const QString model = modelStatus->property("text").toString();
    const QString instead = model.startsWith(QLatin1String("None"))
                                ? QStringLiteral("PocketSphinx")
                                : model.section(QStringLiteral(" \u00B7 "), 0, 0);
    QQuickItem* modelNotice = named(settings, QStringLiteral("whisperModelPathNotice"));
    QVERIFY(modelNotice);
    QCOMPARE(modelNotice->property("text").toString(),
             QStringLiteral("The speech model set in the settings, %1, is not a file, so %2 is used instead.")
                     .arg(missingModel, instead) +
                 change.arg(QStringLiteral("selfHost.whisperModelPath")));
    QVERIFY(shown(modelNotice));
    shoot(running.window, QStringLiteral("app-settings-ingestion-bad-tool-paths.png"));
  }

  void sixTabsWithTheirRows() {
    QTemporaryDir tools;
    const QString ytdlp = writeStubYtdlp(tools.path());
    QVERIFY(!ytdlp.isEmpty());
    ComposedProfile profile;
    profile.configure = [&ytdlp](UserDefaults& defaults) {
      defaults.setString(QStringLiteral("selfHost.ytdlpPath"), ytdlp);
      defaults.setString(QStringLiteral("selfHost.ingest.cookieBrowser"), QStringLiteral("brave"));
    };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    QQuickItem* settings = openSelfHostingSettings(running);
    QVERIFY(settings);
    QCOMPARE(settings->property("tab").toString(), QStringLiteral("Server"));

    // Every tab is there, in order, and a click selects it.
    for (const QString& tab : kTabs) {
      QQuickItem* item = named(settings, QStringLiteral("tab:") + tab);
      QVERIFY2(item && shown(item), qPrintable(tab));
    }
    const qreal serverTop = named(settings, QStringLiteral("tab:Server"))->mapToScene({}).y();
    QVERIFY(named(settings, QStringLiteral("tab:Backup"))->mapToScene({}).y() > serverTop);

    // Server: the picker, "Move my library…", and the rows whose services come later.
    QQuickItem* move = named(settings, QStringLiteral("moveLibraryRow"));
    QVERIFY(move && shown(move));
    QVERIFY(textsUnder(move).contains(QStringLiteral("Move my library…")));
    QVERIFY(!textsUnder(move).contains(QStringLiteral("Not available yet")));
    QVERIFY(textsUnder(move).join(QLatin1Char(' ')).contains(QStringLiteral("Copy your Mivo Cloud saves")));
    // "Move…" presents the migration sheet; its Close dismisses it.
    click(running.window, buttonOf(move));
    QQuickItem* migration = nullptr;
    QTRY_VERIFY((migration = findByType(running.window->contentItem(), "MigrationSheet")));
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-settings-move-library.png")));
    click(running.window, named(migration, QStringLiteral("closeButton")));
    QTRY_VERIFY(!findByType(running.window->contentItem(), "MigrationSheet"));
    QQuickItem* processing = named(settings, QStringLiteral("processingRow"));
    QVERIFY(processing && shown(processing));
    QVERIFY(textsUnder(processing).contains(QStringLiteral("Processing")));
    // The worker follows the running server; with an empty library it is up to date.
    QTRY_VERIFY(textsUnder(processing).contains(QStringLiteral("Up to date")));
    QQuickItem* reprocess = named(settings, QStringLiteral("reprocessRow"));
    QVERIFY(reprocess && shown(reprocess));
    QVERIFY(buttonOf(reprocess)->isEnabled());
    const QStringList serverTexts = textsUnder(settings);
    for (const char* title : {"Backend", "Local server", "Semantic search", "AI for paired devices"})
      QVERIFY2(serverTexts.contains(QString::fromUtf8(title)), title);
    shoot(running.window, QStringLiteral("app-settings-server.png"));

    // Pair iPhone follows the server's state.
    SelfHostServerController& server = running.composition->selfHost().controller();
    click(running.window, named(settings, QStringLiteral("tab:Pair iPhone")));
    QTRY_COMPARE(settings->property("tab").toString(), QStringLiteral("Pair iPhone"));
    QQuickItem* pair = nullptr;
    QTRY_VERIFY((pair = named(settings, QStringLiteral("pairRow"))));
    const QString reachable = QStringLiteral(
        "Show a two-minute code — scan or type it on the iPhone. The phone gets a key of its own, which you "
        "can "
        "revoke below.");
    const QString waiting = QStringLiteral(
        "Waiting for this computer's network address. If it does not appear, check that Mivo is allowed to "
        "accept "
        "incoming connections.");
    QCOMPARE(pair->property("detail").toString(), server.hasPairingAddress() ? reachable : waiting);
    QCOMPARE(buttonOf(pair)->isEnabled(), server.hasPairingAddress());
    QVERIFY(textsUnder(settings).contains(
        QStringLiteral("Phones and tablets that hold a key to this computer's library.")));
    shoot(running.window, QStringLiteral("app-settings-pairing.png"));

    // The server runs the yt-dlp the tool search chose, with the chosen browser's cookies.
    const QByteArray environment = environmentOf(server.processId());
    QVERIFY(environment.contains(environmentEntry("MIVO_YTDLP_PATH=" + QFile::encodeName(ytdlp))));
    QVERIFY(environment.contains(environmentEntry("MIVO_YTDLP_COOKIES_BROWSER=brave")));

    // The Ingestion tab: the tools with their status lines, the sign-in sites with their status,
    // the saved logins, the cookie browser with its note, and the link test.
    click(running.window, named(settings, QStringLiteral("tab:Ingestion")));
    QTRY_COMPARE(settings->property("tab").toString(), QStringLiteral("Ingestion"));
    QQuickItem* ytdlpStatus = nullptr;
    QTRY_VERIFY((ytdlpStatus = named(settings, QStringLiteral("ytdlpStatus"))));
    QTRY_COMPARE(ytdlpStatus->property("text").toString(), QStringLiteral("2026.12.01 (custom path)"));
    QVERIFY(!shown(named(settings, QStringLiteral("ytdlpPathNotice"))));
    for (const char* status : {"ffmpegStatus", "whisperStatus", "whisperModelStatus"})
      QTRY_VERIFY2(named(settings, QString::fromLatin1(status))->property("text").toString() !=
                       QStringLiteral("Checking…"),
                   status);
    QCOMPARE(buttonOf(named(settings, QStringLiteral("updateYtdlpRow")))->property("text").toString(),
             QStringLiteral("Update"));
    QQuickItem* instagram = named(settings, QStringLiteral("signInRow-instagram"));
    QVERIFY(instagram);
    QCOMPARE(instagram->property("detail").toString(), QStringLiteral("Not signed in"));
    QCOMPARE(buttonOf(instagram)->property("text").toString(), QStringLiteral("Sign in…"));
    QVERIFY(named(settings, QStringLiteral("signInRow-facebook")));
    QVERIFY(named(settings, QStringLiteral("clearLogins")));
    QVERIFY(textsUnder(named(settings, QStringLiteral("signInSummaryRow")))
                .contains(QStringLiteral("No login saved yet.")));
    // "Clear" asks first; Cancel clears nothing.
    QVERIFY(QMetaObject::invokeMethod(named(settings, QStringLiteral("clearLogins")), "clicked"));
    const QString confirmation = QStringLiteral("Clear saved logins?");
    QTRY_VERIFY(openPopup(running.window, confirmation));
    QVERIFY(running.composition->ingest().logins().message().isEmpty());
    shoot(running.window, QStringLiteral("app-settings-clear-logins-confirmation.png"));
    auto* dialog =
        qobject_cast<QQuickItem*>(findObject(running.window, QStringLiteral("clearLoginsConfirmation"))
                                      ->property("contentItem")
                                      .value<QObject*>());
    QVERIFY(dialog);
    QQuickItem* keep = findItem(dialog, [](QQuickItem* item) {
      return item->inherits("QQuickAbstractButton") &&
             item->property("text").toString() == QLatin1String("Cancel");
    });
    QVERIFY(keep);
    QVERIFY(QMetaObject::invokeMethod(keep, "clicked"));
    QTRY_VERIFY(!openPopup(running.window, confirmation));
    QVERIFY(running.composition->ingest().logins().message().isEmpty());
    QCOMPARE(named(settings, QStringLiteral("cookieBrowserPicker"))->property("currentText").toString(),
             QStringLiteral("Brave"));
    QVERIFY(shown(named(settings, QStringLiteral("cookieNote"))));
    shoot(running.window, QStringLiteral("app-settings-ingestion.png"));
    QQuickItem* field = named(settings, QStringLiteral("testLinkField"));
    QVERIFY(field);
    scrollIntoView(field);
    field->setProperty("text", QStringLiteral("not a link"));
    click(running.window, named(settings, QStringLiteral("testLinkButton")));
    QQuickItem* testMessage = named(settings, QStringLiteral("testMessage"));
    QTRY_COMPARE(testMessage->property("text").toString(), QStringLiteral("That does not look like a link."));
    field->setProperty("text", QStringLiteral("https://www.youtube.com/watch?v=abc"));
    click(running.window, named(settings, QStringLiteral("testLinkButton")));
    QTRY_COMPARE_WITH_TIMEOUT(testMessage->property("text").toString(),
                              QStringLiteral("\u201CA stub video\u201D \u00B7 by Stub Channel"), 30000);
    QVERIFY(shown(testMessage));
    scrollIntoView(testMessage);
    shoot(running.window, QStringLiteral("app-settings-ingestion-link-test.png"));
    // The Browser tab shows the stored key (minted on first sight), the same at every read, and
    // Reset key replaces it.
    click(running.window, named(settings, QStringLiteral("tab:Browser")));
    QQuickItem* key = nullptr;
    QTRY_VERIFY((key = named(settings, QStringLiteral("browserKey"))));
    QTRY_COMPARE(key->property("text").toString().size(), 64);
    const QString first = key->property("text").toString();
    QCOMPARE(running.app->secrets().browserBridgeKey(), first);
    // An extension connected with that key loses its connection when the key is reset.
    BrowserBridgeServer& bridgeServer = running.composition->browserBridge();
    QWebSocket extension;
    QNetworkRequest upgrade(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(bridgeServer.port())));
    upgrade.setRawHeader("Origin", "chrome-extension://abc");
    extension.open(upgrade);
    QTRY_COMPARE_WITH_TIMEOUT(extension.state(), QAbstractSocket::ConnectedState, 10000);
    extension.sendTextMessage(QString::fromUtf8(
        QJsonDocument(QJsonObject{{"type", "hello"}, {"token", bridgetoken::keyToken(first)}})
            .toJson(QJsonDocument::Compact)));
    QTRY_VERIFY_WITH_TIMEOUT(bridgeServer.isAuthorized(), 10000);
    click(running.window, named(settings, QStringLiteral("resetBrowserKey")));
    QTRY_VERIFY(key->property("text").toString() != first);
    QCOMPARE(running.app->secrets().browserBridgeKey(), key->property("text").toString());
    QTRY_COMPARE_WITH_TIMEOUT(extension.state(), QAbstractSocket::UnconnectedState, 10000);
    QVERIFY(!bridgeServer.isAuthorized());
    // Its bridge line says where the browser bridge listens.
    QQuickItem* bridge = named(settings, QStringLiteral("browserBridgeRow"));
    QVERIFY(bridge);
    const QString listening =
        QStringLiteral("Listening on 127.0.0.1:%1").arg(running.composition->browserBridge().port());
    QTRY_VERIFY(textsUnder(bridge).join(QLatin1Char(' ')).contains(listening));
    shoot(running.window, QStringLiteral("app-settings-browser.png"));
    // The Backup tab holds the backup coordinator's rows.
    click(running.window, named(settings, QStringLiteral("tab:Backup")));
    QTRY_VERIFY(named(settings, QStringLiteral("recoveryPhrase")));
    shoot(running.window, QStringLiteral("app-settings-backup.png"));
    click(running.window, named(settings, QStringLiteral("tab:Remote access")));
    QTRY_VERIFY(named(settings, QStringLiteral("relayRow")));
    QVERIFY(named(settings, QStringLiteral("directConnectionsRow")));
    shoot(running.window, QStringLiteral("app-settings-remote.png"));

    // A label that names no tab selects Server.
    settings->setProperty("tab", QStringLiteral("Nowhere"));
    QTRY_VERIFY(named(settings, QStringLiteral("moveLibraryRow")));

    // The server stops: pairing asks to start it first, and the devices sheet says it is not
    // running instead of a failed request.
    server.terminateForQuit();
    QVERIFY(waitUntil([&] { return !server.isRunning(); }, 15000));
    settings->setProperty("tab", QStringLiteral("Pair iPhone"));
    QTRY_VERIFY((pair = named(settings, QStringLiteral("pairRow"))));
    QCOMPARE(pair->property("detail").toString(),
             QStringLiteral(
                 "Start the server above first — a pairing code has to point at something that answers."));
    QVERIFY(!buttonOf(pair)->isEnabled());
    click(running.window, buttonOf(named(settings, QStringLiteral("devicesRow"))));
    QQuickItem* sheet = nullptr;
    QTRY_VERIFY((sheet = findByType(running.window->contentItem(), "SelfHostDevicesSheet")));
    QQuickItem* problem = named(sheet, QStringLiteral("devicesProblem"));
    QVERIFY(problem);
    QTRY_VERIFY(shown(problem));
    QCOMPARE(
        problem->property("text").toString(),
        QStringLiteral("The local server isn't running, so the paired devices can't be listed. Start it in "
                       "Settings › Self-Hosting."));
    QTest::qWait(300);  // a span in which a failed request would have been told
    for (const QString& text : textsUnder(sheet))
      QVERIFY2(!text.contains(QStringLiteral("could not be reached")), qPrintable(text));
    QVERIFY(!textsUnder(sheet).contains(
        QStringLiteral("No devices are paired with this computer yet. Use “Pair iPhone…” to add one.")));
    shoot(running.window, QStringLiteral("app-settings-devices-server-down.png"));
  }
};

QTEST_MAIN(SelfHostingSettingsWindowTest)
#include "SelfHostingSettingsWindowTest.moc"
