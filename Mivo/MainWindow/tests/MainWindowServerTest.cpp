// The main window against a running mivo-zuvaduv with a small library: the saves load into the
// library browser, a dropped link is saved on the server, a confirmed delete removes a save
// there, the keys move and open the selection, and the window renders the server's library with
// the open save's detail page (screenshot under <build>/screenshots/).
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include "MainWindow/LibraryServices.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Bookmarks/BookmarkViews.hpp"
#include "Bookmarks/ServerBookmarkPorts.hpp"
#include "Data/BackendMode.hpp"
#include "Data/DataQml.hpp"
#include "Data/MivoImageLoader.hpp"
#include "Data/QmlInstance.hpp"
#include "Data/V2MediaReadURLResolver.hpp"
#include "Design/Theme.hpp"
#include "FakePorts.hpp"
#include "MainWindow/BookmarkSavesPort.hpp"
#include "MainWindow/WindowServices.hpp"
#include "SettledFrame.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {
// Drives one window through a whole session against a server process, in a single slot whose steps
// build on each other. Saves are created through the API first, then the bookmark service is
// wrapped in the ports that the window and the browser take. After sign-in and start, the test
// drops, deletes and opens saves, and loads the QML last. The objects are locals declared in
// dependency order, so they are destroyed in reverse and nothing outlives what it refers to.
const QString kToken = QStringLiteral("main-window-test-token-0123456789abcdef");
}

class MainWindowServerTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void windowOverTheServersLibrary() {
    ServerProcess server(kToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Environment env;
    // Needs the started server, whose address and fingerprint it passes on; the token must be the
    // one the process was given.
    env.useSelfHost(server.baseURL(), server.fingerprint(), kToken);
    env.defaults->setString(QStringLiteral("backend.modeChosen"), QStringLiteral("true"));
    env.defaults->setString(QStringLiteral("hasCompletedOnboarding"), QStringLiteral("true"));
    env.defaults->setString(QStringLiteral("settings.defaultDestination"), QStringLiteral("saves"));
    env.defaults->setString(QStringLiteral("selfHost.didShowPairingNudge"), QStringLiteral("true"));
    V2BookmarkAPI api(*env.client);
    // Each creation is awaited, so all three saves are on the server before the window first
    // loads.
    for (const char* link : {"https://example.com/recipes/tomato-pasta", "https://example.org/travel/kyoto",
                             "https://example.net/design/calm-interfaces"}) {
      await(api.createBookmark(QString::fromLatin1(link), std::nullopt));
    }

    BookmarkSQLiteStore cache(*env.cores, env.pool);
    V2DynamicAPI dynamic(*env.client);
    V2ProfileDataAPI profileAPI(dynamic, *env.client);
    ServerBookmarkProfileSource profile(profileAPI);
    BookmarkService service({*env.client, cache, &profile});
    // The saves port and the browser's source below share `service.list()`, so a change seen
    // through one is visible through the other.
    BookmarkSavesPort saves(
        {service.list(), service.feed(), service.writes(), service.pickLists(),
         [&service](const std::optional<QString>& owner) { service.resetUnlessOwnedBy(owner); }});
    QList<QUrl> opened;
    // The one callback supplied records URLs in `opened` instead of launching anything, which lets
    // the Return key be checked by count.
    WindowServices services(dynamic, *env.defaults, service.writes(),
                            {{}, {}, {}, [&](const QUrl& url) { opened << url; }, {}});
    FakeAccount account;
    FakeNotes notes;
    FakeCanvases canvases;
    FakeCollections collections;
    FakeSmartCollections smart;
    FakeClipboard clipboard;
    ToastManager toasts;
    MainWindowController window({account,
                                 saves,
                                 notes,
                                 canvases,
                                 collections,
                                 smart,
                                 clipboard,
                                 services,
                                 *env.defaults,
                                 toasts,
                                 {}});
    MainWindowCommands commands;
    window.observe(commands);
    BookmarkLibrarySource librarySource(service.list());
    WindowLibraryActions libraryActions(service.feed(), service.writes(), window, services, toasts);
    LibraryBrowser browser(&librarySource, &libraryActions, &window.navigation());
    window.setBookmarkDetailSource(&service);
    // Account and defaults must be in place before `start()`, because the gate is compared right
    // after it without waiting.
    account.signIn(QString::fromLatin1(kSelfHostedAccountID));
    window.start();
    QCOMPARE(window.windowGate().gate(), WindowGate::Gate::Main);
    QCOMPARE(browser.listing()->sidebarCase(), QStringLiteral("allBookmarks"));
    // Loading is asynchronous, so the count is polled for up to 15 seconds. Later steps rely on
    // these three saves being present.
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), 3, 15000);

    // The path ends in .md, but this is a web link, so the test expects a fourth save.
    window.handleDrop({QUrl(QStringLiteral("https://example.com/dropped/readme.md"))}, {});
    QTRY_COMPARE_WITH_TIMEOUT(saves.bookmarks().size(), size_t(4), 15000);
    // No wait is needed here, since the browser lists from the same source that has just reached
    // four.
    QCOMPARE(browser.listing()->visibleCount(), 4);

    // The id is read before the delete because rows run 0 to 3 now and row 3 is gone afterwards.
    const QString doomed = browser.model()->idAt(3);
    // The request only raises the confirmation; the save is removed by `confirmDelete()`.
    browser.operations()->requestDelete(3);
    browser.operations()->confirmDelete();
    QTRY_COMPARE_WITH_TIMEOUT(saves.bookmarks().size(), size_t(3), 15000);
    // A toast here fails the test and its message becomes the failure text.
    QVERIFY2(!toasts.hasToast(), qPrintable(toasts.message()));
    // The local list alone could satisfy the count above, so a refresh is awaited before the count
    // and ids are compared again.
    await(saves.refreshBookmarks(100, true));
    QCOMPARE(saves.bookmarks().size(), size_t(3));  // gone on the server too
    for (const Bookmark& save : saves.bookmarks()) QVERIFY(save.id() != doomed);

    // With nothing selected yet, one step down lands on row 0, and Return then opens that save. A
    // size of exactly 1 also shows that no earlier step opened a URL.
    QVERIFY(browser.handleArrowKey(1));
    QCOMPARE(window.selectedBookmarkId(), browser.model()->idAt(0));
    QVERIFY(browser.handleReturnKey());
    QCOMPARE(opened.size(), 1);

    // Theme, image loader and resolver are declared before the engine so that they outlive it and
    // its QML never reads a destroyed object.
    Theme theme{false};
    MivoImageLoader images(*env.defaults, env.pool);
    V2MediaReadURLResolver mediaURLs(*env.client, cache);
    QQmlApplicationEngine engine;
    // Everything the root view looks up is provided before `loadData`, which creates the view
    // immediately.
    installDataQml(engine, images, mediaURLs);
    provideToQml(engine, theme);
    window.exposeTo(engine);
    provideToQml(engine, window.navigation());
    provideToQml(engine, browser);
    engine.loadData(
        "import QtQuick\nimport QtQuick.Controls\nimport Mivo.MainWindow\nApplicationWindow { width: 1280; "
        "height: 800; visible: "
        "true;"
        " MainWindowRoot { anchors.fill: parent } }");
    // `value(0)` gives null when loading produced no root object, so a QML error ends in the check
    // below instead of an out-of-range access.
    auto* shown = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    QVERIFY(shown);
    // A window that is not yet exposed may not render, so the screenshot waits for exposure.
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QVERIFY(saveSettledScreenshot(shown, QStringLiteral("mainwindow-server-light.png")));
  }
};

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  // Set before the test slot runs, as that is where Controls are first imported and the style can
  // no longer change afterwards.
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  MainWindowServerTest test;
  // The result becomes the exit code, which is 0 only when no test failed.
  return QTest::qExec(&test, argc, argv);
}
#include "MainWindowServerTest.moc"
