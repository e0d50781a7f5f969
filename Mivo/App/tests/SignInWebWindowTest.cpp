// A sign-in window opened from the composed window's settings on a real X server: the started
// application has none of the web engine's libraries mapped (and, its windows drawn in software,
// no OpenGL driver); the Ingestion tab's "Sign in…" loads them, and the window then shows its page (a local
// HTTPS stub in the site's place) in the sign-in profile, Done reads that profile's cookies, and the
// application quits.
#include <QApplication>
#include <QFile>
#include <QQuickItem>
#include <QQuickStyle>
#include <QScopeGuard>
#include <QTest>
#include <algorithm>
#include <initializer_list>

#include "App/WindowRenderer.hpp"
#include "App/tests/ComposedApp.hpp"
#include "Ingest/IngestComposition.hpp"
#include "Ingest/SelfHostIngestLoginModel.hpp"
#include "Ingest/SignInWebEngine.hpp"
#include "IngestTestSupport.hpp"
#include "MainWindow/MainWindowController.hpp"

using namespace mivo;
using namespace mivo::testing;

Q_DECLARE_METATYPE(mivo::SignInWebEngineFacts)

namespace {

// The lines of this process's memory map that name any of `libraries`.
QStringList mappingsOf(std::initializer_list<const char*> libraries) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("/proc/self/maps unreadable")};
  QStringList found;
  for (const QByteArray& line : maps.readAll().split('\n'))
    if (std::any_of(libraries.begin(), libraries.end(),
                    [&line](const char* name) { return line.contains(name); }))
      found << QString::fromUtf8(line);
  return found;
}

// The web engine's libraries (and the plugin).
QStringList webEngineMappings() {
  return mappingsOf({"libQt6WebEngine", "libmivo_signin_web", "libQt6WebChannel"});
}

// An OpenGL driver (Mesa's, the software rasteriser's compiler among them).
QStringList openGLDriverMappings() { return mappingsOf({"_dri.so", "libLLVM", "libgallium"}); }

QQuickItem* named(QQuickItem* root, const QString& name) {
  return findItem(root, [&](QQuickItem* item) { return item->objectName() == name; });
}

}  // namespace

class SignInWebWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  // Before any test loads the engine: a web engine that cannot start here (it would end the
  // process) is told in the Ingestion tab, by "Clear saved logins" and by "Sign in…", and the
  // application goes on, the engine never loaded.
  void aWebEngineThatCannotStartIsToldInTheWindow_data() {
    QTest::addColumn<bool>("thisProcess");
    QTest::addColumn<SignInWebEngineFacts>("facts");
    QTest::addColumn<QString>("reason");
    SignInWebEngineFacts asRoot;
    asRoot.root = true;
    const QString rootReason = QStringLiteral(
        "the web engine does not run as the root user with its sandbox; start Mivo as your own user");
    QTest::newRow("root, the sandbox on") << false << asRoot << rootReason;
    SignInWebEngineFacts noHelper;
    noHelper.helperFound = false;
    noHelper.helperPlaces = QStringLiteral("/nowhere/QtWebEngineProcess");
    QTest::newRow("no helper program")
        << false << noHelper
        << QStringLiteral(
               "the web engine's helper program is not installed (none of /nowhere/QtWebEngineProcess)");
    // This process's own facts with the sandbox left on: the road the application takes as root.
    QTest::newRow("this process as root") << true << SignInWebEngineFacts{} << rootReason;
  }

  void aWebEngineThatCannotStartIsToldInTheWindow() {
    QFETCH(bool, thisProcess);
    QFETCH(SignInWebEngineFacts, facts);
    QFETCH(QString, reason);
    const QByteArray sandbox = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    if (thisProcess) {
      if (!SignInWebEngineFacts::ofThisProcess().root) QSKIP("not running as root");
      qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    }
    const auto restore = qScopeGuard([&] {
      if (thisProcess) qputenv("QTWEBENGINE_DISABLE_SANDBOX", sandbox);
    });
    QTemporaryDir places;
    ComposedProfile profile;
    profile.compose = [&](AppComposition::Options& parts) {
      parts.ingest.dataFolder = places.filePath(QStringLiteral("data"));
      parts.ingest.webFolder = places.filePath(QStringLiteral("web"));
      if (!thisProcess) parts.ingest.webEngineFacts = [facts] { return facts; };
    };
    RunningApp running(profile);
    running.runQuitStepsAtQuit();
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    running.composition->window().openPairingSettings();
    QQuickItem* settings = nullptr;
    QTRY_VERIFY((settings = findByType(running.window->contentItem(), "SelfHostingSettings")));
    click(running.window, named(settings, QStringLiteral("tab:Ingestion")));
    QTRY_COMPARE(settings->property("tab").toString(), QStringLiteral("Ingestion"));
    QQuickItem* clear = nullptr;
    QTRY_VERIFY((clear = named(settings, QStringLiteral("clearLogins"))));
    // Below the tab's fold: pressed as a click would, then confirmed.
    QVERIFY(QMetaObject::invokeMethod(clear, "clicked"));
    QObject* confirmation = nullptr;
    QTRY_VERIFY((confirmation = findObject(running.window, QStringLiteral("clearLoginsConfirmation"))) &&
                confirmation->property("opened").toBool());
    QVERIFY(running.composition->ingest().logins().message().isEmpty());
    auto* dialog = qobject_cast<QQuickItem*>(confirmation->property("contentItem").value<QObject*>());
    QQuickItem* confirm =
        dialog ? findItem(dialog,
                          [](QQuickItem* item) {
                            return item->inherits("QQuickAbstractButton") &&
                                   item->property("text").toString() == QLatin1String("Clear Logins");
                          })
               : nullptr;
    QVERIFY(confirm);
    QVERIFY(QMetaObject::invokeMethod(confirm, "clicked"));
    const QString cleared =
        QStringLiteral("Saved logins cleared, but not the sign-in windows' site data: ") + reason;
    QTRY_COMPARE(running.composition->ingest().logins().message(), cleared);
    QQuickItem* message = nullptr;
    QTRY_VERIFY((message = named(settings, QStringLiteral("ingestionMessage"))) && message->isVisible());
    QTRY_COMPARE(message->property("text").toString(), cleared);
    click(running.window, named(settings, QStringLiteral("signIn-instagram")));
    QTRY_COMPARE(message->property("text").toString(),
                 QStringLiteral("Could not open the sign-in window: ") + reason);
    QVERIFY(!running.composition->ingest().logins().window(SignInPlatform::instagram));
    QVERIFY2(webEngineMappings().isEmpty(), qPrintable(webEngineMappings().join(QLatin1Char('\n'))));

    // The rest goes on: the window answers (another tab opens), and File ▸ Quit ends it.
    click(running.window, named(settings, QStringLiteral("tab:Server")));
    QTRY_COMPARE(settings->property("tab").toString(), QStringLiteral("Server"));
    QVERIFY(running.composition->selfHost().controller().isRunning());
    QVERIFY(runUntilQuit([&running] { QVERIFY(chooseQuit(running.window)); }, 10000));
  }

  void theWebEngineLoadsWithTheFirstSignInWindow() {
    HttpsStub site([](const StubRequest&) {
      return StubAnswer{200,
                        "<html><body style='font:20px sans-serif'><h1>Instagram sign-in</h1></body></html>",
                        {{"Content-Type", "text/html"}, {"Set-Cookie", "visit=1; Path=/; Max-Age=86400"}}};
    });
    QUrl page = site.origin();
    page.setPath(QStringLiteral("/accounts/login/"));
    QTemporaryDir places;
    ComposedProfile profile;
    profile.compose = [&](AppComposition::Options& parts) {
      parts.ingest.dataFolder = places.filePath(QStringLiteral("data"));
      parts.ingest.webFolder = places.filePath(QStringLiteral("web"));
      parts.ingest.loginPage = [page](SignInPlatform) { return page; };
    };
    RunningApp running(profile);
    running.runQuitStepsAtQuit();
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());

    // Started, its server up, the Ingestion tab open: no web engine yet.
    running.composition->window().openPairingSettings();
    QQuickItem* settings = nullptr;
    QTRY_VERIFY((settings = findByType(running.window->contentItem(), "SelfHostingSettings")));
    click(running.window, named(settings, QStringLiteral("tab:Ingestion")));
    QTRY_COMPARE(settings->property("tab").toString(), QStringLiteral("Ingestion"));
    QQuickItem* signIn = nullptr;
    QTRY_VERIFY((signIn = named(settings, QStringLiteral("signIn-instagram"))));
    QVERIFY2(webEngineMappings().isEmpty(), qPrintable(webEngineMappings().join(QLatin1Char('\n'))));
    // Windows drawn in software have loaded no OpenGL driver either.
    const bool software = chooseWindowRenderer(GraphicsFacts::ofThisSystem()) == WindowRenderer::software;
    if (software)
      QVERIFY2(openGLDriverMappings().isEmpty(), qPrintable(openGLDriverMappings().join(QLatin1Char('\n'))));

    // "Sign in…" loads it, and the window shows the site's page in the sign-in profile.
    click(running.window, signIn);
    SelfHostIngestLoginModel& logins = running.composition->ingest().logins();
    SignInWindowController* controller = nullptr;
    QTRY_VERIFY((controller = logins.window(SignInPlatform::instagram)));
    QVERIFY(!webEngineMappings().isEmpty());
    QVERIFY(controller->profile());
    QCOMPARE(controller->profile()->property("storageName").toString(),
             QString::fromLatin1(kSignInDataStoreIdentifier));
    auto* window = controller->findChild<QQuickWindow*>();
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(controller->statusText().endsWith(QStringLiteral("  ·  127.0.0.1")), 60000);
    QCOMPARE(site.requests.value(0).path, QByteArray("/accounts/login/"));
    QCOMPARE(site.requests.value(0).headers.value("user-agent"), QByteArray(kSignInUserAgent));
    QVERIFY(saveSettledScreenshot(window, QStringLiteral("app-sign-in-window.png")));

    // Done reads the profile's cookies: the page's own are not the site's login.
    QQuickItem* done = nullptr;
    QTRY_VERIFY((done = named(window->contentItem(), QStringLiteral("signInDone"))));
    QMetaObject::invokeMethod(done, "clicked");
    const QString nothingKept =
        QStringLiteral("No Instagram cookies were found — sign in fully in the window before pressing Done.");
    QTRY_COMPARE_WITH_TIMEOUT(logins.message(), nothingKept, 20000);
    QQuickItem* message = named(settings, QStringLiteral("ingestionMessage"));
    QVERIFY(message);
    QTRY_COMPARE(message->property("text").toString(), nothingKept);
    QTRY_VERIFY(!logins.window(SignInPlatform::instagram));
    QVERIFY(QFileInfo(places.filePath(QStringLiteral("web"))).isDir());

    // File ▸ Quit ends the application, the web engine with it.
    QVERIFY(runUntilQuit([&running] { QVERIFY(chooseQuit(running.window)); }, 10000));
  }
};

int main(int argc, char** argv) {
  // The local page's certificate is this test's own.
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--ignore-certificate-errors");
  const WindowRenderer renderer = chooseWindowRenderer(GraphicsFacts::ofThisSystem());
  useWindowRenderer(renderer);
  prepareSignInWebEngine(renderer != WindowRenderer::software);
  QApplication app(argc, argv);
  SignInWebWindowTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "SignInWebWindowTest.moc"
