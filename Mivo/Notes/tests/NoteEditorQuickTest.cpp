// Qt Quick Test of the note editor as the user drives it, over the seeded store of
// NotesViewsFixture (`Seed` in QML) and a shell environment with temporary settings.
#include <QtQuickTest/quicktest.h>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>

#include "Data/DataComposition.hpp"
#include "NotesViewsFixture.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "Shell/ShellComposition.hpp"
#include "Shell/tests/ShellTestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

// Builds the surroundings the QML test cases run in: stores, shell and seeded notes, all kept
// below one temporary folder. Qt Quick Test calls the slots by name, first the style, then the
// engine hook before a test's QML loads, and the cleanup after the last test.
class Setup : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  // A Quick Controls style can only be chosen before the first QML import of the controls.
  void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    DataComposition::Options options;
    options.keychain = std::make_unique<InMemoryKeychain>();
    options.defaults = std::make_unique<UserDefaults>(dir_.filePath(QStringLiteral("settings.ini")));
    options.dataFolder = dir_.filePath(QStringLiteral("data"));
    app_ = std::make_unique<DataComposition>(std::move(options));
    ShellComposition::Options shellOptions;
    shellOptions.identity = std::make_unique<FakeIdentityService>();
    shellOptions.notificationCenter = std::make_unique<FakeNotificationCenter>();
    shellOptions.permissions = std::make_unique<LinuxPermissionsPlatform>(
        dir_.filePath(QStringLiteral("autostart")), QStringLiteral("/bin/true"));
    shell_ = std::make_unique<ShellComposition>(*app_, std::move(shellOptions));
    shell_->exposeTo(*engine);
    fixture_ = std::make_unique<NotesViewsFixture>();
    fixture_->install(*engine);
    fixture_->seed();
    // The context keeps a bare pointer without owning it, so fixture_ must stay alive while QML
    // uses `Seed`.
    engine->rootContext()->setContextProperty(QStringLiteral("Seed"), fixture_.get());
  }
  // The macro creates Setup outside the application object, so these are released here while the
  // application still exists, each before what it was built on.
  void cleanupTestCase() {
    fixture_.reset();
    shell_.reset();
    app_.reset();
  }

 private:
  // Declared first, so destroyed last: the folder outlasts the objects given paths in it.
  QTemporaryDir dir_;
  std::unique_ptr<DataComposition> app_;
  std::unique_ptr<ShellComposition> shell_;
  std::unique_ptr<NotesViewsFixture> fixture_;
};

QUICK_TEST_MAIN_WITH_SETUP(NoteEditorQuickTest, Setup)
#include "NoteEditorQuickTest.moc"
