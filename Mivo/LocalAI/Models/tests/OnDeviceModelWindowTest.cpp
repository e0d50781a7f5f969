// The on-device model group of the "Local AI" settings in the application as main.cpp composes
// it, over the real mivo-zuvaduv: the variant's manifest address saved, a download from a local
// HTTPS server followed from "Not installed" through "Downloading" to "Ready", and the removal.
// Screenshots go to <build>/screenshots/app-settings-localai-ondevice*.png.
#include <QQuickStyle>
#include <QRegularExpression>
#include <QSslConfiguration>

#include "App/tests/ComposedApp.hpp"
#include "LocalAI/Models/OfflineModelManager.hpp"
#include "LocalAI/Models/OnDeviceModelStatus.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "ModelTestSupport.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "SettledFrame.hpp"

using namespace mivo;
using namespace mivo::testing;

// One slot walks the whole life of a model, so its steps depend on each other: each phase starts
// from the state the one before left behind.
class OnDeviceModelWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Runs once before the slot. The style has to be chosen before any QML that imports Qt Quick
  // Controls is loaded, and model files left by an earlier run would make the first "Not
  // installed" check fail.
  void initTestCase() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    qputenv("MIVO_AI_BRIDGE_PORT", "0");
    QDir(OfflineModelManager::defaultRootDirectory()).removeRecursively();
  }
  // A warning that names a QML file, such as a failed binding, fails the test even when every
  // check passes.
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void downloadIsFollowedInTheSettings() {
    ModelFileServer server;
    // The 6 MiB file makes 96 pieces of 64 KiB; at 20 ms a piece the transfer lasts about two
    // seconds, long enough to observe "Downloading".
    server.pieceBytes = 65536;
    server.pieceDelayMs = 20;
    // The test server's certificate is trusted like a public one.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificate(server.certificate());
    // The default configuration is process-wide and is taken up by connections made afterwards, so
    // it is set before the application starts.
    QSslConfiguration::setDefaultConfiguration(ssl);
    const QString id = model_variant::rawValue(ModelVariant::compact4Bit);
    QByteArray weights(6LL * 1024 * 1024, '\0');
    // The pattern repeats every 253 bytes, and 65536 is no multiple of that (it leaves 9), so a
    // piece written one place too early or late changes the content.
    for (qsizetype i = 0; i < weights.size(); ++i) weights[i] = static_cast<char>((i * 7) % 253);
    const QMap<QString, QByteArray> files{{QStringLiteral("model.gguf"), weights}};
    // The manifest is built from the same map whose bytes are served below, so the two agree.
    server.files[id + QStringLiteral("/manifest.json")] = {
        manifestFor(id, files, QStringLiteral("2026.12")).encode(), {}};
    server.files[id + QStringLiteral("/model.gguf")] = {weights, "\"w1\""};

    ComposedProfile profile;
    profile.configure = [&](UserDefaults& defaults) {
      defaults.setString(QString::fromLatin1(kCompanionProviderKey), QStringLiteral("onDevice"));
      defaults.setString(QStringLiteral("smartImport.offlineAI.enabled"), QStringLiteral("true"));
    };
    // Declared after the server and the profile, so it is destroyed before them: the application
    // never outlives what it talks to.
    RunningApp running(profile);
    SelfHostServerController& server_ = running.composition->selfHost().controller();
    QVERIFY(waitUntil([&] { return server_.isRunning(); }, 60000));
    QVERIFY(running.show());
    running.composition->window().openSettings(QStringLiteral("aiCLI"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "LocalAISettingsPane"));
    // The pane's controls, found afresh each time: the settings window may rebuild its page.
    const auto control = [&](const char* name) {
      QQuickItem* pane = findByType(running.window->contentItem(), "LocalAISettingsPane");
      return pane ? findObject(pane, QString::fromLatin1(name)) : nullptr;
    };
    const auto statusText = [&] {
      QObject* label = control("onDeviceStatus");
      return label ? label->property("text").toString() : QString();
    };
    const auto downloadButton = [&] { return control("downloadModel"); };
    QVERIFY(downloadButton());
    QTRY_COMPARE(statusText(), QStringLiteral("Not installed"));
    // Without a manifest address there is nothing to download.
    QCOMPARE(downloadButton()->property("enabled").toBool(), false);

    // The instance the QML engine itself uses, so an address saved through it reaches the pane.
    auto* composed = qmlForeignInstance<OnDeviceModelStatus>(&running.engine);
    QVERIFY(composed);
    OnDeviceModelStatus& status = *composed;
    status.saveManifestURL(server.url(id + QStringLiteral("/manifest.json")).toString());
    QTRY_VERIFY(downloadButton()->property("enabled").toBool());
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-settings-localai-ondevice.png")));

    // This emits the button's signal directly and would work on a disabled button too, which is
    // why the enabled state is checked first.
    QMetaObject::invokeMethod(downloadButton(), "clicked");
    QTRY_COMPARE(statusText(), QStringLiteral("Downloading"));
    // More than 1 MiB of the 6 MiB has arrived, so the checks below see a transfer in progress.
    QTRY_VERIFY(status.snapshot().downloadedBytes > 1024LL * 1024);
    QCOMPARE(downloadButton()->property("text").toString(), QStringLiteral("Cancel"));
    QVERIFY(!control("modelQuality")->property("enabled").toBool());
    QVERIFY(saveScreenshot(running.window->grabWindow(),
                           QStringLiteral("app-settings-localai-ondevice-downloading.png")));

    // Needs more than the default five seconds of the QTRY macros: the rest of the transfer has to
    // finish first.
    QTRY_COMPARE_WITH_TIMEOUT(statusText(), QStringLiteral("Ready"), 30000);
    QCOMPARE(status.statusDetail(), QStringLiteral("Version 2026.12"));
    QCOMPARE(downloadButton()->property("text").toString(), QStringLiteral("Re-download"));
    QVERIFY(status.isReady());
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-settings-localai-ondevice-ready.png")));

    QVERIFY(control("removeModel"));
    QMetaObject::invokeMethod(control("removeModel"), "clicked");
    QTRY_COMPARE(statusText(), QStringLiteral("Not installed"));
    QVERIFY(!status.snapshot().installedVersion);
  }
};

// The class is declared in a .cpp file, so the .moc below must be included for its slots to be
// found and linked.
QTEST_MAIN(OnDeviceModelWindowTest)
#include "OnDeviceModelWindowTest.moc"
