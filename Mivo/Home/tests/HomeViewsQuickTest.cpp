// Qt Quick Test of the command palette and the home composer as a user drives them, over the
// seeded services of HomeFixture (`Seed` in QML).
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

#include "HomeFixture.hpp"

using namespace mivo::testing;

class Setup : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    fixture_ = std::make_unique<HomeFixture>();
    fixture_->install(*engine);
    engine->rootContext()->setContextProperty(QStringLiteral("Seed"), fixture_.get());
  }
  void cleanupTestCase() { fixture_.reset(); }

 private:
  std::unique_ptr<HomeFixture> fixture_;
};

QUICK_TEST_MAIN_WITH_SETUP(HomeViewsQuickTest, Setup)
#include "HomeViewsQuickTest.moc"
