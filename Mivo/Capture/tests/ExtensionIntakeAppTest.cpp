// The running application (composed as main.cpp composes it, against the real mivo-zuvaduv)
// with pages sent through the real mivo-extension-host: a page queued before launch reaches the
// library at launch, once the server it starts runs, one queued while the application runs reaches it on
// activation, and the launch installs the host manifest for a browser present in the user's folders; and a
// page the extension saves over the browser bridge, with the token of the user's browser key, lands there
// too.
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <optional>

#include "App/AppComposition.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Capture/BrowserBridgeToken.hpp"
#include "ConsoleLines.hpp"
#include "Data/BackendMode.hpp"
#include "Data/DataComposition.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "HostFrames.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHostTestSupport.hpp"
#include "Shell/ShellComposition.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

QStringList serverURLs(DataComposition& app) {
  V2BookmarkAPI api(app.api());
  const auto saves = await(api.loadBookmarks(
      100, 100, 30, [](const std::vector<V2BookmarkPreviewDTO>&) -> QCoro::Task<void> { co_return; }));
  QStringList urls;
  for (const V2BookmarkPreviewDTO& save : saves)
    urls << save.sourceOriginalSharedUrl.value_or(save.sourcePermalinkUrl.value_or(save.displayTitle));
  return urls;
}

bool sendThroughHost(const QString& configHome, const QString& url, const QString& title) {
  QProcess host;
  startHost(host, configHome, hostFrame(saveMessage(url, title)));
  return host.waitForFinished(10000) && host.exitCode() == 0 &&
         replyStatuses(host.readAllStandardOutput()) == QStringList{QStringLiteral("saved")};
}

// The extension intake's drain lines among its console lines.
QStringList intakeLines(const ConsoleLines& console) {
  static const QRegularExpression drain(
      QStringLiteral("^\\[ExtensionSync\\] (Processing|Saved|Dropped|Failed to save|Finished processing) "));
  return console.lines("mivo.Capture.ExtensionSync").filter(drain);
}

}  // namespace

class ExtensionIntakeAppTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void aPageSentThroughTheHostReachesTheLibrary() {
    QTemporaryDir dir;
    const QString configHome = dir.filePath(QStringLiteral("config"));
    const QString home = dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(configHome + QStringLiteral("/chromium")));
    qputenv("XDG_CONFIG_HOME", configHome.toLocal8Bit());
    qputenv("MIVO_PORT", "0");
    qunsetenv("MIVO_BACKEND_MODE");
    QVERIFY(sendThroughHost(configHome, QStringLiteral("https://example.com/queued/before-launch"),
                            QStringLiteral("Before launch")));

    DataComposition::Options options;
    options.keychain = std::make_unique<InMemoryKeychain>();
    options.defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.ini")));
    UserDefaults& defaults = *options.defaults;
    defaults.setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("self_hosted"));
    defaults.setString(QStringLiteral("backend.modeChosen"), QStringLiteral("true"));
    defaults.setString(QStringLiteral("hasCompletedOnboarding"), QStringLiteral("true"));
    defaults.setString(QString::fromLatin1(kZuvaduvPathKey), QStringLiteral(MIVO_ZUVADUV_PATH));
    selfhost::writeBool(defaults, QString::fromLatin1(kEmbeddingsKey), false);
    options.dataFolder = dir.filePath(QStringLiteral("data"));
    AppComposition::Options parts;
    parts.data = std::move(options);
    parts.selfHost.hostInfo = std::make_unique<FakeHostInfo>();
    parts.selfHost.wifi = std::make_unique<FakeWiFi>();
    parts.selfHost.publisher = std::make_unique<RecordingPublisher>();
    parts.selfHost.applicationDirectory = dir.filePath(QStringLiteral("bin"));
    parts.selfHost.dataDirectory = dir.filePath(QStringLiteral("SelfHost"));
    parts.extensionIntake.hostProgram = QStringLiteral(MIVO_EXTENSION_HOST_PATH);
    parts.extensionIntake.home = home;
    parts.browserBridge.ports = {0};
    AppComposition composition(std::move(parts));
    DataComposition& app = composition.data();
    ShellComposition& shell = composition.shell();
    // The launch goes on while the server starts, as a start of the application does: the first
    // drain waits for the server, so it saves the page at once, and nothing waits for a retry.
    std::optional<ConsoleLines> console(std::in_place);
    composition.startBackend();
    shell.lifecycle().finishLaunching();
    QVERIFY(waitUntil([&] { return composition.selfHost().controller().isRunning(); }));
    QTRY_COMPARE_WITH_TIMEOUT(serverURLs(app), QStringList{"https://example.com/queued/before-launch"},
                              20000);
    // The drain's console lines carry its counts.
    const QStringList drained{
        QStringLiteral("[ExtensionSync] Processing 1 pending saves"),
        QStringLiteral("[ExtensionSync] Saved 1/1: https://example.com/queued/before-launch"),
        QStringLiteral("[ExtensionSync] Finished processing 1 pending saves; 0 queued for retry")};
    QTRY_COMPARE(intakeLines(*console), drained);
    console.reset();

    const QString manifest =
        configHome + QStringLiteral("/chromium/NativeMessagingHosts/com.ondrel.mivomac.extension.json");
    QTRY_VERIFY(QFile::exists(manifest));
    QFile file(manifest);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("path")).toString(),
             QFileInfo(QStringLiteral(MIVO_EXTENSION_HOST_PATH)).absoluteFilePath());

    QTRY_VERIFY(!composition.extensionIntake().sync().isProcessing());
    QVERIFY(sendThroughHost(configHome, QStringLiteral("https://example.org/queued/while-running"),
                            QStringLiteral("While running")));
    shell.lifecycle().becomeActive();
    QTRY_COMPARE_WITH_TIMEOUT(serverURLs(app).size(), 2, 20000);
    QVERIFY(serverURLs(app).contains(QStringLiteral("https://example.org/queued/while-running")));

    // The extension over the browser bridge.
    QTRY_VERIFY(composition.browserBridge().port() != 0);
    const std::optional<QString> key = app.secrets().browserBridgeKey();
    QVERIFY(key);
    QWebSocket extension;
    QStringList answers;
    connect(&extension, &QWebSocket::textMessageReceived, &extension,
            [&](const QString& text) { answers << text; });
    QNetworkRequest upgrade(
        QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(composition.browserBridge().port())));
    upgrade.setRawHeader("Origin", "chrome-extension://mivo");
    extension.open(upgrade);
    QTRY_COMPARE_WITH_TIMEOUT(extension.state(), QAbstractSocket::ConnectedState, 10000);
    const auto frame = [](const QJsonObject& object) {
      return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    extension.sendTextMessage(frame({{"type", "hello"}, {"token", bridgetoken::keyToken(*key)}}));
    extension.sendTextMessage(frame({{"type", "save"},
                                     {"id", "s1"},
                                     {"url", "https://example.net/from-the-bridge"},
                                     {"note", "for later"}}));
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 20000);
    QCOMPARE(QJsonDocument::fromJson(answers[0].toUtf8())["type"].toString(), QStringLiteral("helloAck"));
    const QJsonObject saved = QJsonDocument::fromJson(answers[1].toUtf8()).object();
    QVERIFY2(saved["ok"].toBool(), qPrintable(answers[1]));
    QVERIFY(!saved["bookmarkId"].toString().isEmpty());
    QVERIFY(serverURLs(app).contains(QStringLiteral("https://example.net/from-the-bridge")));

    composition.selfHost().controller().terminateForQuit();
    waitUntil([&] { return !composition.bookmarks().isLoading(); }, 10000);
    for (int round = 0; round < 5; ++round) {
      app.pool().waitForDone();
      QTest::qWait(50);  // nothing tells the end of a reply still on its way: each round gives it a span
    }
  }
};

QTEST_MAIN(ExtensionIntakeAppTest)
#include "ExtensionIntakeAppTest.moc"
