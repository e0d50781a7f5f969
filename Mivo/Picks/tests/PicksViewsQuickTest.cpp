// Qt Quick Test of the picks pages and the places map as the user drives them, over the seeded
// services of PicksViewsFixture (`Seed` in QML).
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

#include "PicksViewsFixture.hpp"

using namespace mivo::testing;

class Setup : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    fixture_ = std::make_unique<PicksViewsFixture>();
    fixture_->install(*engine);
    engine->rootContext()->setContextProperty(QStringLiteral("Seed"), fixture_.get());
  }
  void cleanupTestCase() { fixture_.reset(); }

 private:
  std::unique_ptr<PicksViewsFixture> fixture_;
};

QUICK_TEST_MAIN_WITH_SETUP(PicksViewsQuickTest, Setup)
#include "PicksViewsQuickTest.moc"
