// Qt Quick Test of the main window's keys and drops: the root view over in-memory ports and the
// library browser, with `Harness` to seed the library and read what the window asked of the rest
// of the application.
#include <QtQuickTest/quicktest.h>
#include <QMimeData>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

#include "Data/QmlInstance.hpp"
#include "FakePorts.hpp"
#include "ViewsFixture.hpp"

using namespace mivo;
using namespace mivo::testing;

// Puts one in-memory window fixture behind both the QML tests and the view they exercise. `Setup`
// builds the fixtures once the engine exists, provides the controller, navigation and library to
// it, and publishes this object as the `Harness` context property. Tests call it to seed state or
// send drops, then read back what the fake services recorded. It only borrows the fixture, so the
// fixture must outlive it.
class Harness : public QObject {
  Q_OBJECT
 public:
  explicit Harness(WindowFixture& fixture) : w_(fixture) {}
  Q_INVOKABLE void signInWithLibrary() {
    w_.defaults->setString(QStringLiteral("backend.modeChosen"), QStringLiteral("true"));
    w_.defaults->setString(QStringLiteral("hasCompletedOnboarding"), QStringLiteral("true"));
    w_.account.signIn(QStringLiteral("u1"));
    w_.seedSmallLibrary();
  }
  Q_INVOKABLE QStringList savedLinks() const { return w_.services.savedLinks; }
  Q_INVOKABLE QStringList importedNotes() const { return w_.services.importedNotes; }
  Q_INVOKABLE QStringList openedURLs() const {
    QStringList urls;
    for (const QUrl& url : w_.services.opened) urls << url.toString();
    return urls;
  }
  Q_INVOKABLE QStringList multiSelectedIds() const { return w_.controller->multiSelectedIds(); }
  // Drops links or text on the item's window as the platform would: enter, move, drop.
  Q_INVOKABLE void dropOn(QQuickItem* item, const QStringList& urls, const QString& text) {
    QMimeData data;
    QList<QUrl> list;
    for (const QString& url : urls) list << QUrl(url);
    // An empty argument leaves its format out of the mime data, so a text-only drop carries no URL
    // list at all.
    if (!list.isEmpty()) data.setUrls(list);
    if (!text.isEmpty()) data.setText(text);
    QQuickWindow* window = item->window();
    // The events go to the window, not the item, so the item's centre is mapped to scene
    // coordinates: a 200 by 40 item at (10, 20) is hit at (110, 40).
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    // `sendEvent` delivers before it returns, so the events and the mime data can live on the
    // stack.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
  }

 private:
  WindowFixture& w_;
};

class Setup : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  // The style has to be chosen before any Qt Quick Controls import loads, hence here and not with
  // the engine.
  void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    fixture_ = std::make_unique<WindowFixture>();
    views_ = std::make_unique<ViewsFixture>();
    harness_ = std::make_unique<Harness>(*fixture_);
    views_->install(*engine);
    fixture_->controller->setBookmarkDetailSource(&views_->source);
    // Copies the port's records to the detail source on every change, so detail pages find the
    // saves the list shows. With `views_` as context object, the connection ends when the views
    // are destroyed.
    QObject::connect(&fixture_->saves, &SavesPort::bookmarksChanged, views_.get(),
                     [this] { views_->source.loaded = fixture_->saves.records.toVector(); });
    fixture_->controller->exposeTo(*engine);
    provideToQml(*engine, fixture_->controller->navigation());
    provideToQml(*engine, *fixture_->library);
    engine->rootContext()->setContextProperty(QStringLiteral("Harness"), harness_.get());
  }

  void cleanupTestCase() {
    // The harness goes first because it refers to the fixture. The views follow, which cuts the
    // `bookmarksChanged` connection before its sender is destroyed.
    harness_.reset();
    views_.reset();
    fixture_.reset();
  }

 private:
  std::unique_ptr<WindowFixture> fixture_;
  std::unique_ptr<ViewsFixture> views_;
  std::unique_ptr<Harness> harness_;
};

QUICK_TEST_MAIN_WITH_SETUP(MainWindowQuickTest, Setup)
#include "MainWindowQuickTest.moc"
