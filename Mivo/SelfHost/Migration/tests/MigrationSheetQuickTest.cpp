// Qt Quick Test of the migration sheet as the user drives it, over two real servers (`Fixture`
// in QML): the blocking texts, the cloud sign-in and its failures, a survey, a copy, the check
// results and the sign-out after the copy.
#include <QtQuickTest/quicktest.h>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>

#include "MigrationSheetFixture.hpp"

using namespace mivo::testing;

class Setup : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    if (!fixture_) {
      fixture_ = std::make_unique<MigrationSheetFixture>();
      if (!fixture_->start()) qFatal("the test servers did not start");
    }
    fixture_->install(*engine);
    engine->rootContext()->setContextProperty(QStringLiteral("Fixture"), fixture_.get());
  }
  void cleanupTestCase() { fixture_.reset(); }

 private:
  std::unique_ptr<MigrationSheetFixture> fixture_;
};

QUICK_TEST_MAIN_WITH_SETUP(MigrationSheetQuickTest, Setup)
#include "MigrationSheetQuickTest.moc"
