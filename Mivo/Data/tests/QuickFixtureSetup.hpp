// The setup object of a Qt Quick Test over a seeded fixture: the Basic style, the fixture's
// services installed in the test's engine, and the fixture itself as `Seed` in QML, kept until
// the test case ends. The fixture goes in `cleanupTestCase`, while the application still
// runs: a request under way at the end can only finish its teardown then. Main thread only.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <memory>

namespace mivo::testing {

class QuickFixtureSetupBase : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  void applicationAvailable();
  void qmlEngineAvailable(QQmlEngine* engine);
  void cleanupTestCase();

 protected:
  // Makes the fixture and installs its services in `engine`.
  virtual std::unique_ptr<QObject> makeFixture(QQmlEngine& engine) = 0;

 private:
  std::unique_ptr<QObject> fixture_;
};

// Fixture: a QObject with `void install(QQmlEngine&)`.
template <class Fixture>
class QuickFixtureSetup : public QuickFixtureSetupBase {
 protected:
  std::unique_ptr<QObject> makeFixture(QQmlEngine& engine) override {
    auto fixture = std::make_unique<Fixture>();
    fixture->install(engine);
    return fixture;
  }
};

}  // namespace mivo::testing
