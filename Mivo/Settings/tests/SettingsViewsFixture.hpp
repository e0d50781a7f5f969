// The settings page's views over the composed application in cloud mode with nobody signed in
// (no server is started): the application's services installed in the Quick Test's engine, the
// settings page opened at General, and the stored settings readable from QML. Main thread.
#pragma once

#include <QObject>
#include <memory>

class QQmlEngine;

namespace mivo::testing {

struct RunningApp;

class SettingsViewsFixture : public QObject {
  Q_OBJECT
 public:
  SettingsViewsFixture();
  ~SettingsViewsFixture() override;
  void install(QQmlEngine& engine);
  // The stored text under `key`; "" when missing.
  Q_INVOKABLE QString stored(const QString& key) const;
  Q_INVOKABLE void store(const QString& key, const QString& value);

 private:
  std::unique_ptr<RunningApp> running_;
};

}  // namespace mivo::testing
