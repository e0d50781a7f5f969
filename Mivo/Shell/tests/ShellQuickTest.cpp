// Runs the Qt Quick tests of the shell's views over a shell environment with temporary
// settings, an in-memory keychain, a fake identity service and notification centre.
#include <QtQuickTest/quicktest.h>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>

#include "Data/DataComposition.hpp"
#include "Data/QmlInstance.hpp"
#include "Design/Theme.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "Shell/ShellComposition.hpp"
#include "ShellTestSupport.hpp"

class ShellQuickSetup : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  // Called once per test file, each with an engine of its own; the environment is built once.
  void qmlEngineAvailable(QQmlEngine* engine) {
    if (!shell_) build();
    shell_->exposeTo(*engine);
    mivo::provideToQml(*engine, theme_);
  }
  void cleanupTestCase() {
    shell_.reset();
    app_.reset();
  }

 private:
  void build() {
    mivo::DataComposition::Options options;
    options.keychain = std::make_unique<mivo::InMemoryKeychain>();
    options.defaults = std::make_unique<mivo::UserDefaults>(dir_.filePath(QStringLiteral("settings.ini")));
    options.dataFolder = dir_.filePath(QStringLiteral("data"));
    app_ = std::make_unique<mivo::DataComposition>(std::move(options));
    mivo::ShellComposition::Options shellOptions;
    shellOptions.identity = std::make_unique<mivo::testing::FakeIdentityService>();
    shellOptions.notificationCenter = std::make_unique<mivo::testing::FakeNotificationCenter>();
    shellOptions.permissions = std::make_unique<mivo::LinuxPermissionsPlatform>(
        dir_.filePath(QStringLiteral("autostart")), QStringLiteral("/bin/true"));
    shell_ = std::make_unique<mivo::ShellComposition>(*app_, std::move(shellOptions));
  }

  QTemporaryDir dir_;
  mivo::Theme theme_{false};
  std::unique_ptr<mivo::DataComposition> app_;
  std::unique_ptr<mivo::ShellComposition> shell_;
};

QUICK_TEST_MAIN_WITH_SETUP(ShellQuickTest, ShellQuickSetup)
#include "ShellQuickTest.moc"
