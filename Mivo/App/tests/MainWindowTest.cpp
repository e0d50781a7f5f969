// The main window as the application loads it: titled "Mivo", 1280 by 800, shown, with the
// shell's gates: sign-in for a signed-out cloud user, onboarding first in self-host mode.
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "App/AppEnvironment.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "Shell/ShellEnvironment.hpp"

namespace {

// Searches depth first through visual children, `root` included, and returns the first match or
// null. Hidden items count too, so a hit shows that an item exists, not that it can be seen.
// `root` must not be null.
QQuickItem* findByName(QQuickItem* root, const QString& name) {
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findByName(child, name)) return found;
  return nullptr;
}

// Member order matters: destruction runs backwards, so the engine and its QML objects go before
// `shell`, `shell` before the `app` it was built on, and the temporary folder last. `window`
// belongs to the engine.
struct LoadedWindow {
  QTemporaryDir dir;
  std::unique_ptr<mivo::AppEnvironment> app;
  std::unique_ptr<mivo::ShellEnvironment> shell;
  QQmlApplicationEngine engine;
  QQuickWindow* window = nullptr;

  explicit LoadedWindow(const QString& backendMode) {
    mivo::AppEnvironment::Options options;
    options.keychain = std::make_unique<mivo::InMemoryKeychain>();
    options.defaults = std::make_unique<mivo::UserDefaults>(dir.filePath(QStringLiteral("settings.ini")));
    // Stored before `options` is moved into the environment, so the mode is already in the
    // settings when that is built.
    options.defaults->setString(QStringLiteral("backend.mode"), backendMode);
    options.dataFolder = dir.filePath(QStringLiteral("data"));
    app = std::make_unique<mivo::AppEnvironment>(std::move(options));
    shell = std::make_unique<mivo::ShellEnvironment>(*app, mivo::ShellEnvironment::Options{});
    // Must precede `load`, which evaluates the bindings of Main.qml.
    shell->exposeTo(engine);
    engine.load(QUrl(QStringLiteral("qrc:/Mivo/Main.qml")));
    shell->lifecycle().finishLaunching();
    // Stays null when loading failed or the root is no window; each test checks this first.
    if (!engine.rootObjects().isEmpty()) window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  }
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The style has to be chosen before any QML that imports Qt Quick Controls is loaded.
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  void signedOutCloudUserSeesTheSignInScreen() {
    LoadedWindow loaded(QStringLiteral("cloud"));
    QVERIFY(loaded.window);
    QCOMPARE(loaded.window->title(), QStringLiteral("Mivo"));
    QCOMPARE(loaded.window->size(), QSize(1280, 800));
    QVERIFY(QTest::qWaitForWindowExposed(loaded.window));
    QTRY_VERIFY(findByName(loaded.window->contentItem(), QStringLiteral("googleButton")));
  }

  void selfHostModeNeedsNoSignIn() {
    LoadedWindow loaded(QStringLiteral("self_hosted"));
    QVERIFY(loaded.window);
    QVERIFY(QTest::qWaitForWindowExposed(loaded.window));
    QTRY_VERIFY(findByName(loaded.window->contentItem(), QStringLiteral("primaryButton")));
    // Checked once, after the wait for `primaryButton`: before the screen is built, absence would
    // prove nothing.
    QVERIFY(!findByName(loaded.window->contentItem(), QStringLiteral("googleButton")));
  }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
