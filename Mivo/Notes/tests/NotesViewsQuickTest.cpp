// Qt Quick Test of the notes list, the archive and the backlinks panel as the user drives
// them, over the seeded store of NotesViewsFixture (`Seed` in QML).
#include <QtQuickTest/quicktest.h>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>

#include "NotesViewsFixture.hpp"

using namespace mivo::testing;

class Setup : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    fixture_ = std::make_unique<NotesViewsFixture>();
    fixture_->install(*engine);
    fixture_->seed();
    engine->rootContext()->setContextProperty(QStringLiteral("Seed"), fixture_.get());
  }

  void cleanupTestCase() { fixture_.reset(); }

 private:
  std::unique_ptr<NotesViewsFixture> fixture_;
};

QUICK_TEST_MAIN_WITH_SETUP(NotesViewsQuickTest, Setup)
#include "NotesViewsQuickTest.moc"
