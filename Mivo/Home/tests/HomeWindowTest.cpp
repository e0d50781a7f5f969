// The home page and the command palette in the application as main.cpp composes it, against the
// real mivo-zuvaduv that the self-host supervisor starts: the window opens on Home with the
// server's saves in "Recent Saves", a question for the on-device model turns the page into its
// chat, Ctrl+K opens the palette, typing finds a save and Return opens it. Screenshots go to
// <build>/screenshots/app-home-*.png.
#include <QClipboard>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include "App/AppComposition.hpp"
#include "App/tests/ComposedApp.hpp"
#include "Ask/AskEngineRules.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "MainWindow/WindowSheets.hpp"
#include "SettledFrame.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

bool shown(QQuickWindow* window, const QString& name) {
  QQuickItem* item = named(window, name);
  return item && item->isVisible();
}

}  // namespace

class HomeWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void homeAndCommandBarInTheComposedWindow() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    V2BookmarkAPI api(running.app->api());
    for (const char* link :
         {"https://example.com/recipes/tomato-soup", "https://example.org/baking/sourdough",
          "https://example.net/travel/lisbon-in-three-days"})
      await(api.createBookmark(QString::fromLatin1(link), std::nullopt));
    QVERIFY(running.show());
    MainWindowController& window = running.composition->window();

    // Home, from the sidebar: the saves arrive in its table.
    window.selectFromSidebar(QStringLiteral("home"));
    QCOMPARE(window.contentPlace(), QStringLiteral("home"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "HomeFeedView"));
    QTRY_VERIFY_WITH_TIMEOUT(shown(running.window, QStringLiteral("recentSaveRow_2")), 20000);
    QTRY_VERIFY(named(running.window, QStringLiteral("homeSaveCount")));
    QCOMPARE(named(running.window, QStringLiteral("homeSaveCount"))->property("text").toString(),
             QStringLiteral("3 saves"));
    shoot(running.window, QStringLiteral("app-home-dashboard.png"));

    // A row opens its save.
    QQuickItem* row = named(running.window, QStringLiteral("recentSaveRow_0"));
    QTest::mouseClick(running.window, Qt::LeftButton, {},
                      row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    QTRY_VERIFY(!window.selectedBookmarkId().isEmpty());
    window.selectFromSidebar(QStringLiteral("home"));
    QTRY_VERIFY(shown(running.window, QStringLiteral("homeDashboard")));

    // Self-hosted, "Mivo" answers on this device: the page turns into the home chat, which says
    // the model is not there yet.
    // The user clicks into the composer (low in its line, where a scroll bar once took the
    // click), types and pastes (through the menu bar's Paste, which owns Ctrl+V), and sends with
    // Return.
    QQuickItem* field = named(running.window, QStringLiteral("homeComposerField"));
    QVERIFY(field);
    QTest::mouseClick(running.window, Qt::LeftButton, {},
                      field->mapToScene(QPointF(40, field->height() - 3)).toPoint());
    QTRY_VERIFY(field->hasActiveFocus());
    typeText(running.window, QStringLiteral("What should I "));
    QCOMPARE(field->property("text").toString(), QStringLiteral("What should I "));
    QGuiApplication::clipboard()->setText(QStringLiteral("cook?"));
    QTest::keyClick(running.window, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(field->property("text").toString(), QStringLiteral("What should I cook?"));
    QTest::keyClick(running.window, Qt::Key_Return);
    QTRY_VERIFY(shown(running.window, QStringLiteral("homeChat")));
    QTRY_VERIFY_WITH_TIMEOUT(findItem(running.window->contentItem(),
                                      [](QQuickItem* item) {
                                        return item->isVisible() &&
                                               item->property("title").toString() ==
                                                   QStringLiteral("Mivo couldn\u2019t answer");
                                      }),
                             15000);
    shoot(running.window, QStringLiteral("app-home-chat.png"));

    // Now Playing, from the sidebar.
    window.selectFromSidebar(QStringLiteral("nowPlaying"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "NowPlayingPage"));
    shoot(running.window, QStringLiteral("app-home-now-playing.png"));

    // Ctrl+K opens the palette over the content; typing finds the soup; Return opens it.
    window.selectFromSidebar(QStringLiteral("home"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "HomeFeedView"));
    QTest::keyClick(running.window, Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(shown(running.window, QStringLiteral("commandBarPanel")));
    QTRY_VERIFY(named(running.window, QStringLiteral("commandBarField"))->hasActiveFocus());
    typeText(running.window, QStringLiteral("soup"));
    QTRY_VERIFY(shown(running.window, QStringLiteral("commandBarRow_1")));
    shoot(running.window, QStringLiteral("app-home-command-bar.png"));
    QTest::keyClick(running.window, Qt::Key_Down);
    QTest::keyClick(running.window, Qt::Key_Return);
    QTRY_VERIFY(!named(running.window, QStringLiteral("commandBarPanel")));
    QVERIFY(!window.windowSheets().showCommandBar());
    QTRY_VERIFY(!window.selectedBookmarkId().isEmpty());
  }

  // The dashboard's composer sends on Ctrl+Return, as its send button's help says, from a key
  // event that carries the modifier (as a keyboard sends it), and from Ctrl pressed first.
  void ctrlReturnSendsFromTheDashboard_data() {
    QTest::addColumn<bool>("oneEvent");
    QTest::newRow("one key event") << true;
    QTest::newRow("Ctrl, then Return") << false;
  }
  void ctrlReturnSendsFromTheDashboard() {
    QFETCH(bool, oneEvent);
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    MainWindowController& window = running.composition->window();
    window.selectFromSidebar(QStringLiteral("home"));
    QTRY_VERIFY(shown(running.window, QStringLiteral("homeDashboard")));
    QQuickItem* field = named(running.window, QStringLiteral("homeComposerField"));
    QVERIFY(field);
    QTest::mouseClick(running.window, Qt::LeftButton, {}, field->mapToScene(QPointF(40, 8)).toPoint());
    QTRY_VERIFY(field->hasActiveFocus());
    typeText(running.window, QStringLiteral("What did I save about soup?"));
    QCOMPARE(field->property("text").toString(), QStringLiteral("What did I save about soup?"));
    if (oneEvent) {
      QTest::simulateEvent(running.window, true, Qt::Key_Return, Qt::ControlModifier, QString(), false);
      QTest::simulateEvent(running.window, false, Qt::Key_Return, Qt::ControlModifier, QString(), false);
    } else {
      QTest::keyClick(running.window, Qt::Key_Return, Qt::ControlModifier);
    }
    QTRY_VERIFY_WITH_TIMEOUT(shown(running.window, QStringLiteral("homeChat")), 15000);
  }
};

QTEST_MAIN(HomeWindowTest)
#include "HomeWindowTest.moc"
