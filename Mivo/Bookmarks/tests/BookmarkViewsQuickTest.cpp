// Qt Quick Test of the detail page as the user drives it, over the seeded library of
// ViewsFixture (`Seed` in QML: the scripted service, its recorded calls and failure switches).
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

#include "ViewsFixture.hpp"

using namespace mivo::testing;

class Setup : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    fixture_ = std::make_unique<ViewsFixture>();
    fixture_->install(*engine);
    engine->rootContext()->setContextProperty(QStringLiteral("Seed"), fixture_.get());
  }

 private:
  std::unique_ptr<ViewsFixture> fixture_;
};

QUICK_TEST_MAIN_WITH_SETUP(BookmarkViewsQuickTest, Setup)
#include "BookmarkViewsQuickTest.moc"
