// Qt Quick Test of the library view's keyboard and mouse selection: the QML cases under qml/ get
// `testBrowser`, a library browser over eight in-memory saves.
#include <QtQuickTest/quicktest.h>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>

#include "Library/LibraryBrowser.hpp"
#include "LibraryTestSupport.hpp"
#include "ViewsFixture.hpp"

using namespace mivo;

// Gives the QML cases their data: once Qt Quick Test has an engine, the slot installs the views
// fixture, fills the source with eight saves and hands one browser to QML twice, as a context
// property and through provideToQml.
class LibraryKeyboardSetup : public QObject {
  Q_OBJECT
 public:
  LibraryKeyboardSetup() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

 public Q_SLOTS:
  void qmlEngineAvailable(QQmlEngine* engine) {
    views_ = std::make_unique<mivo::testing::ViewsFixture>();
    views_->install(*engine);
    std::vector<mivo::Bookmark> saves;
    for (int i = 0; i < 8; ++i) {
      // Dates fall from 100 to 93 as i rises, so newest first runs from s0 to s7.
      auto save =
          testing::makeSave(QStringLiteral("s%1").arg(i), QStringLiteral("Save %1").arg(i), 100.0 - i);
      save.originalUrl = QStringLiteral("https://example.com/%1").arg(i);
      saves.push_back(save);
    }
    source_.setBookmarks(std::move(saves));
    browser_ = std::make_unique<LibraryBrowser>(&source_, &actions_);
    engine->rootContext()->setContextProperty(QStringLiteral("testBrowser"), browser_.get());
    provideToQml(*engine, *browser_);  // the view's LibraryBrowser
  }

  // The browser, built on pointers to source_ and actions_, goes before the views fixture, while
  // both of those members still stand.
  void cleanupTestCase() {
    browser_.reset();
    views_.reset();
  }

 private:
  std::unique_ptr<mivo::testing::ViewsFixture> views_;
  InMemorySaveSource source_;
  testing::FakeActions actions_;
  std::unique_ptr<LibraryBrowser> browser_;
};

QUICK_TEST_MAIN_WITH_SETUP(LibraryKeyboardTest, LibraryKeyboardSetup)
#include "LibraryKeyboardTest.moc"
