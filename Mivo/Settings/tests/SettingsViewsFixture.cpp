/*
 * Composes a cloud-mode application on construction and keeps it until destruction; install()
 * exposes its services to the QML engine before opening settings, and stored values go through
 * that application's own defaults.
 */
#include "SettingsViewsFixture.hpp"

#include <QQmlEngine>

#include "App/tests/ComposedApp.hpp"
#include "MainWindow/MainWindowController.hpp"

namespace mivo::testing {

SettingsViewsFixture::SettingsViewsFixture() {
  ComposedProfile profile;
  profile.backendMode = QStringLiteral("cloud");
  running_ = std::make_unique<RunningApp>(profile);
}

// Defined here, where RunningApp is complete, as the unique_ptr needs to delete it.
SettingsViewsFixture::~SettingsViewsFixture() = default;

void SettingsViewsFixture::install(QQmlEngine& engine) {
  running_->composition->exposeTo(engine);
  running_->composition->window().openSettings(QStringLiteral("general"));
}

QString SettingsViewsFixture::stored(const QString& key) const {
  return running_->app->defaults().string(key).value_or(QString());
}

void SettingsViewsFixture::store(const QString& key, const QString& value) {
  running_->app->defaults().setString(key, value);
}

}  // namespace mivo::testing
