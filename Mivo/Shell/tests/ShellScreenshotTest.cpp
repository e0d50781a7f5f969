// Renders the shell's screens in the application's window at 1280x800 and writes them under
// <build>/screenshots: the sign-in screen (idle, with an error, with a QR code), the onboarding
// pages and the age and consent gate.
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "App/AppComposition.hpp"
#include "Data/DataComposition.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "SettledFrame.hpp"
#include "Shell/ShellComposition.hpp"
#include "ShellTestSupport.hpp"
#include "TestSupport.hpp"

using namespace mivo;

namespace {

// The answer holds each field the service needs to show a code, and the distant expiry keeps that
// code valid while the picture is taken.
const QByteArray kSessionAnswer =
    "{\"sessionId\":\"s\",\"code\":\"c\",\"verificationUriComplete\":\"https://mivo.app/"
    "qr?session=s&code=c\","
    "\"expiresAt\":\"2999-01-01T00:00:00Z\"}";

// The raw pointers borrow from the composition and are valid only while it lives. The folder is
// declared first and so removed last, after the composition that keeps its settings and data in
// it.
struct Screens {
  QTemporaryDir dir;
  std::unique_ptr<AppComposition> composition;  // the main window that holds the shell's screens
  DataComposition* app = nullptr;
  ShellComposition* shell = nullptr;
  testing::FakeIdentityService* identity = nullptr;

  explicit Screens(const QUrl& cloud = {}, bool configured = true) {
    AppComposition::Options options;
    options.data.keychain = std::make_unique<InMemoryKeychain>();
    options.data.defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.ini")));
    options.data.dataFolder = dir.filePath(QStringLiteral("data"));
    auto fake = std::make_unique<testing::FakeIdentityService>();
    fake->configured = configured;
    fake->configurable = configured;
    // The pointer is taken before the move, since afterwards the composition's options own the
    // fake and the local is null.
    identity = fake.get();
    options.shell.identity = std::move(fake);
    options.shell.notificationCenter = std::make_unique<testing::FakeNotificationCenter>();
    options.shell.cloudBaseURL = cloud;
    composition = std::make_unique<AppComposition>(std::move(options));
    app = &composition->data();
    shell = &composition->shell();
    // The session state counts as loading until the listener is started, so the screens could not
    // settle on signed in or signed out without this call.
    shell->auth().startAuthStateListener();
  }
};

// A failing QVERIFY returns from this helper only: the failure is recorded, but the calling test
// runs on to its next line.
void save(QQuickWindow* window, const QString& name) {
  QVERIFY(testing::saveSettledScreenshot(window, name + QStringLiteral(".png")));
}

// Searches the visual tree depth first, the root included, and returns the first match, or null if
// there is none. The root itself must not be null.
QQuickItem* findByName(QQuickItem* root, const QString& name) {
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findByName(child, name)) return found;
  return nullptr;
}

// A missing item is recorded as a failure and nothing is clicked. The centre is mapped to the
// scene because the mouse event is given in window coordinates.
void click(QQuickWindow* window, QQuickItem* item) {
  QVERIFY(item);
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

}  // namespace

class ShellScreenshotTest : public QObject {
  Q_OBJECT

  QQuickWindow* loadMain(Screens& screens, QQmlApplicationEngine& engine) {
    // The objects must be exposed before the QML is loaded, since its bindings are evaluated
    // during the load. The result is null if the load fails, the root is not a window or the
    // window is not exposed in time. The engine owns the window, so callers keep the engine alive
    // while they use it.
    screens.composition->exposeTo(engine);
    engine.loadData(QByteArrayLiteral("import Mivo.App\nMain {}\n"));
    if (engine.rootObjects().isEmpty()) return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (window && !QTest::qWaitForWindowExposed(window)) return nullptr;
    return window;
  }

 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  void signInScreen() {
    // The identity service is left unconfigured, which is what makes the phone choice fail further
    // down.
    Screens screens({}, false);
    // Cloud chosen: without it, a machine without a cloud sign-in is offered the backend choice.
    screens.app->defaults().setString(QStringLiteral("backend.modeChosen"), QStringLiteral("true"));
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadMain(screens, engine);
    QVERIFY(window);
    QCOMPARE(window->size(), QSize(1060, 680));
    QTRY_VERIFY(findByName(window->contentItem(), QStringLiteral("googleButton")));
    save(window, QStringLiteral("shell-signin"));
    // Without an identity service the preparation fails and says so under the choices.
    click(window, findByName(window->contentItem(), QStringLiteral("phoneButton")));
    // The item is looked up once, right after the click, so it must already exist in the tree
    // while hidden; only its becoming visible is waited for.
    QQuickItem* error = findByName(window->contentItem(), QStringLiteral("choicesError"));
    QTRY_VERIFY(error && error->isVisible());
    save(window, QStringLiteral("shell-signin-error"));
  }

  void signInWithTheQRCode() {
    testing::FakeHttpServer cloud([](const testing::RecordedRequest& request) {
      if (request.target.endsWith("/auth/qr/sessions")) return testing::ScriptedAnswer{200, kSessionAnswer};
      // Every later request is answered with pending, so the attempt stays open and the code is
      // not replaced by a result.
      return testing::ScriptedAnswer{200, "{\"status\":\"pending\"}"};
    });
    Screens screens(QUrl(cloud.baseURL()));
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadMain(screens, engine);
    QVERIFY(window);
    QTRY_VERIFY(findByName(window->contentItem(), QStringLiteral("phoneButton")));
    click(window, findByName(window->contentItem(), QStringLiteral("phoneButton")));
    QTRY_VERIFY(!cloud.requests.isEmpty());
    save(window, QStringLiteral("shell-signin-qr"));
  }

  void onboardingPages() {
    Screens screens;
    screens.app->defaults().setString(QStringLiteral("backend.modeChosen"), QStringLiteral("true"));
    screens.identity->setUser(QStringLiteral("u1"));
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadMain(screens, engine);
    QVERIFY(window);
    QTRY_VERIFY(findByName(window->contentItem(), QStringLiteral("primaryButton")));
    const QStringList names{"shell-onboarding", "shell-onboarding-save", "shell-onboarding-command",
                            "shell-onboarding-menubar", "shell-onboarding-permissions"};
    for (const QString& name : names) {
      // Each page is saved before its button is pressed, and the last page's button is left alone,
      // so five pictures take four clicks.
      save(window, name);
      if (name != names.last())
        click(window, findByName(window->contentItem(), QStringLiteral("primaryButton")));
    }
  }

  void ageGate() {
    Screens screens;
    screens.identity->user = IdentityUser{QStringLiteral("u1"), {}};
    screens.shell->markOnboardingCompleted();
    // The gate is loaded by itself, without the main window. The view comes after the screens, so
    // its engine ends before the objects exposed to it.
    QQuickView view;
    screens.composition->exposeTo(*view.engine());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(
        mivo::testing::qmlModuleView(QStringLiteral("Mivo.Shell"), QStringLiteral("AgeConsentGateView")));
    QVERIFY(view.rootObject());
    // The root object follows the size of the view, so this alone lays the gate out at 1280 by
    // 800.
    view.resize(1280, 800);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    save(&view, QStringLiteral("shell-agegate"));
  }
};

// These tests show windows and therefore need the full main with a GUI application.
QTEST_MAIN(ShellScreenshotTest)
#include "ShellScreenshotTest.moc"
