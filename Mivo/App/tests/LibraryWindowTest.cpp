// The library of the composed window across a restart, against the real mivo-zuvaduv: a delete
// queued while the server was away stays hidden in the next run until the outbox has sent it; the
// cache shows while the server is away or still starting, with the library's whole count from its
// first rows; the desktop's search index keeps the saves.
#include <QFile>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

#include "App/tests/ComposedApp.hpp"
#include "Bookmarks/BookmarkDetailPageData.hpp"
#include "Capture/DesktopSearchIndex.hpp"
#include "Data/BackendMode.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Library/LibraryBrowser.hpp"
#include "Library/LibraryListing.hpp"
#include "MainWindow/LibraryServices.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "SelfHost/SelfHostServerController.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

bool holds(BookmarkService& service, const QString& id) {
  const auto& list = service.bookmarks();
  return std::any_of(list.begin(), list.end(), [&](const Bookmark& b) { return b.id() == id; });
}

// Whether the desktop search index holds every save of the list, with its link.
bool everySaveIndexed(BookmarkService& service, const DesktopSearchIndex& index) {
  const auto& list = service.bookmarks();
  return std::all_of(list.begin(), list.end(), [&](const Bookmark& save) {
    const auto found = index.item(QStringLiteral("bookmark:") + save.id());
    return found && found->url == save.originalUrl.value_or(QString());
  });
}

// A refresh that may fail; what it throws does not matter here.
void tryRefresh(BookmarkService& service) {
  try {
    await(service.refreshBookmarks(BookmarkService::kLibraryLimit, true));
  } catch (const std::exception&) {
  }
}

// A first run that saves two links on its server and shows them, so that the cache holds both.
void cacheTwoSaves(const ComposedProfile& profile, const char* first, const char* second) {
  RunningApp running(profile);
  QVERIFY(running.serverRunning());
  V2BookmarkAPI api(running.app->api());
  for (const char* link : {first, second}) await(api.createBookmark(QString::fromLatin1(link), std::nullopt));
  running.load();
  QVERIFY(running.window);
  QTRY_COMPARE_WITH_TIMEOUT(running.composition->library().listing()->visibleCount(), 2, 15000);
  QTRY_VERIFY_WITH_TIMEOUT(!running.composition->bookmarks().isLoading(), 15000);
}

// `profile` started again with a stand-in server (in `folder`) that never says it is ready.
ComposedProfile withSlowServer(const ComposedProfile& profile, const QTemporaryDir& folder) {
  ComposedProfile restart = profile;
  restart.configure = [slowServer = slowServerIn(folder.path())](UserDefaults& defaults) {
    defaults.setString(QString::fromLatin1(kZuvaduvPathKey), slowServer);
  };
  return restart;
}

}  // namespace

class LibraryWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void queuedDeleteStaysHiddenAfterARestart() {
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    QString doomed;
    {
      RunningApp first(profile);
      QVERIFY(first.serverRunning());
      V2BookmarkAPI api(first.app->api());
      doomed =
          await(api.createBookmark(QStringLiteral("https://example.org/restart/doomed"), std::nullopt)).id;
      await(api.createBookmark(QStringLiteral("https://example.org/restart/kept"), std::nullopt));
      first.load();
      QVERIFY(first.window);
      QTRY_COMPARE_WITH_TIMEOUT(first.composition->library().listing()->visibleCount(), 2, 15000);
      SelfHostServerController& server = first.composition->selfHost().controller();
      server.terminateForQuit();
      QVERIFY(waitUntil([&] { return !server.isRunning(); }, 15000));
      // With its server gone the window shows no library; the delete waits in the outbox.
      BookmarkService& service = first.composition->bookmarks();
      await(service.deleteBookmark(doomed));
      QCOMPARE(first.composition->toasts().message(), QString::fromLatin1(kChangeQueued));
      QVERIFY(!holds(service, doomed));
    }

    // The next run starts with its server unable to start: refreshes fail and the save stays
    // hidden; once the server is up the outbox sends the delete and the save never shows.
    ComposedProfile restart = profile;
    restart.configure = [](UserDefaults& defaults) {
      defaults.setString(QString::fromLatin1(kZuvaduvPathKey), QStringLiteral("/nonexistent/mivo-zuvaduv"));
    };
    RunningApp second(restart);
    BookmarkService& service = second.composition->bookmarks();
    for (int attempt = 0; attempt < 3; ++attempt) tryRefresh(service);
    QVERIFY(!holds(service, doomed));
    second.app->defaults().setString(QString::fromLatin1(kZuvaduvPathKey), QStringLiteral(MIVO_ZUVADUV_PATH));
    SelfHostServerController& server = second.composition->selfHost().controller();
    server.applyBackendMode();
    QVERIFY(second.serverRunning());
    tryRefresh(service);
    QVERIFY(!service.bookmarks().empty());  // the refresh reached the server
    QVERIFY(!holds(service, doomed));
    second.load();
    QVERIFY(second.window);
    QTRY_COMPARE_WITH_TIMEOUT(second.composition->library().listing()->visibleCount(), 1, 15000);

    // Once the outbox has sent it, the save is gone from the server too.
    V2BookmarkAPI api(second.app->api());
    QVERIFY(waitUntil(
        [&] {
          tryRefresh(service);
          const auto onServer = await(api.loadBookmarks(
              100, 100, 30,
              [](const std::vector<V2BookmarkPreviewDTO>&) -> QCoro::Task<void> { co_return; }));
          return onServer.size() == 1;
        },
        40000));
    QVERIFY(!holds(service, doomed));
  }

  // A run whose server program cannot be found shows the saves the cache kept, as all there is,
  // with a line saying why; never an empty library that keeps loading.
  void missingServerShowsTheCachedSaves() {
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    cacheTwoSaves(profile, "https://example.org/away/one", "https://example.org/away/two");
    if (QTest::currentTestFailed()) return;
    ComposedProfile restart = profile;
    restart.configure = [](UserDefaults& defaults) {
      defaults.setString(QString::fromLatin1(kZuvaduvPathKey), QStringLiteral("/nonexistent/mivo-zuvaduv"));
    };
    RunningApp second(restart);
    second.load();
    QVERIFY(second.window);
    LibraryListing& listing = *second.composition->library().listing();
    QTRY_COMPARE_WITH_TIMEOUT(listing.visibleCount(), 2, 15000);
    // The cached rows show while the load still tries the server; it ends once that has failed.
    QTRY_VERIFY_WITH_TIMEOUT(listing.hasLoaded(), 15000);
    QCOMPARE(listing.visibleCount(), 2);
    const QString problem = second.composition->selfHost().controller().statusText();
    QVERIFY(!problem.isEmpty());
    QVERIFY2(listing.statusNote().contains(QString::fromUtf8(kServerAway).arg(problem)),
             qPrintable(listing.statusNote()));
  }

  // The desktop's search keeps the library across a restart: the index is not emptied while the
  // local server starts (a stand-in that never says it is ready), so the saves a refresh would
  // find unchanged, and not index again, stay found.
  void theDesktopSearchKeepsTheLibraryAcrossARestart() {
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    cacheTwoSaves(profile, "https://example.org/found/one", "https://example.org/found/two");
    if (QTest::currentTestFailed()) return;
    const ComposedProfile restart = withSlowServer(profile, folder);
    RunningApp second(restart);
    second.load();
    QVERIFY(second.window);
    BookmarkService& service = second.composition->bookmarks();
    QTRY_COMPARE_WITH_TIMEOUT(second.composition->library().listing()->visibleCount(), 2, 15000);
    QCOMPARE(second.composition->selfHost().controller().status().kind,
             SelfHostServerController::Status::Kind::starting);
    // The index is written beside the window, in its own time.
    QTRY_VERIFY_WITH_TIMEOUT(everySaveIndexed(service, second.composition->searchIndex()), 15000);
  }

  // The index's owner can be claimed after the list was indexed (the first start's claim, or an
  // index last held by another owner): the claim empties the index, and the list goes in again.
  void aLateClaimOfTheIndexKeepsTheListInIt() {
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    V2BookmarkAPI api(running.app->api());
    for (const char* link : {"https://example.org/claim/one", "https://example.org/claim/two"})
      await(api.createBookmark(QString::fromLatin1(link), std::nullopt));
    running.load();
    QVERIFY(running.window);
    BookmarkService& service = running.composition->bookmarks();
    QTRY_COMPARE_WITH_TIMEOUT(running.composition->library().listing()->visibleCount(), 2, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!service.isLoading(), 15000);
    DesktopSearchIndex& index = running.composition->searchIndex();
    const std::optional<QString> owner = index.owner();
    QVERIFY(owner);
    index.setOwner(QStringLiteral("cloud:someone-else"));
    Q_EMIT running.composition->selfHost().controller().backendModeApplied();
    QCOMPARE(index.owner(), owner);
    QTRY_VERIFY_WITH_TIMEOUT(everySaveIndexed(service, index), 15000);
  }

  // A restart shows the saves the cache kept while its server is still starting (a stand-in that
  // never says it is ready), without a note of a server away.
  void cachedSavesShowWhileTheServerStarts() {
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    cacheTwoSaves(profile, "https://example.org/early/one", "https://example.org/early/two");
    if (QTest::currentTestFailed()) return;
    const QString slowServer = slowServerIn(folder.path());
    QVERIFY(!slowServer.isEmpty());
    ComposedProfile restart = profile;
    restart.onboarded = false;  // as on the start after the first: the welcome tour waits for the account
    restart.configure = [&slowServer](UserDefaults& defaults) {
      defaults.setString(QString::fromLatin1(kZuvaduvPathKey), slowServer);
    };
    RunningApp second(restart);
    second.load();
    QVERIFY(second.window);
    LibraryListing& listing = *second.composition->library().listing();
    QTRY_COMPARE_WITH_TIMEOUT(listing.visibleCount(), 2, 15000);
    const SelfHostServerController& server = second.composition->selfHost().controller();
    QCOMPARE(server.status().kind, SelfHostServerController::Status::Kind::starting);
    QVERIFY(listing.statusNote().isEmpty());
  }

  // A restart reads the cached saves' long summaries into the list's compact form, each as it
  // was written: a word that only one save's summary holds finds that save from the search, and
  // the save's detail shows its summary whole.
  void aWordOnlyInOneSummaryFindsItsSaveAfterARestart() {
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    const int library = 60;
    const auto summaryOf = [](int i) {
      const QString word = i == 41 ? QStringLiteral("okonomiyaki") : QStringLiteral("noodles");
      return QStringLiteral("A long walk through the market at night, then %1 by the river, café %2 🍜")
          .arg(word)
          .arg(i);
    };
    cacheKeptSaves(profile, library, false, summaryOf);
    if (QTest::currentTestFailed()) return;
    const ComposedProfile restart = withSlowServer(profile, folder);
    RunningApp second(restart);
    second.load();
    QVERIFY(second.window);
    LibraryBrowser& browser = second.composition->library();
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), library, 15000);
    for (const Bookmark& save : second.composition->bookmarks().bookmarks()) {
      const int i = save.id().mid(QStringLiteral("kept-").size()).toInt();
      QVERIFY(save.summary.isCoded() && save.caption.sharesWith(save.summary));
      QCOMPARE(*save.summary, summaryOf(i));
    }
    browser.query()->setSearchText(QStringLiteral("OKONOMI"));
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), 1, 15000);
    QCOMPARE(browser.model()->idAt(0), QStringLiteral("kept-41"));
    const Bookmark& found = browser.model()->saveAt(0);
    QCOMPARE(found.previewText(), summaryOf(41));
    const QVariantMap shown = detailPageData(found, QLocale()).value(QStringLiteral("preview")).toMap();
    QCOMPARE(shown.value(QStringLiteral("caption")).toString(), summaryOf(41));
    browser.query()->setSearchText(QStringLiteral("by the river, café 4"));
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), 11, 15000);
  }

  // A restart lists the newest cached saves first and reads the rest after them; from its first
  // rows on, the count line says how many the library holds, not how many are listed yet.
  void theCountSaysTheWholeLibraryFromTheFirstRows() {
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    const int library = BookmarkFeed::kFirstCachedSaves + 50;
    cacheKeptSaves(profile, library, false);
    if (QTest::currentTestFailed()) return;
    const ComposedProfile restart = withSlowServer(profile, folder);
    RunningApp second(restart);
    LibraryListing& listing = *second.composition->library().listing();
    QStringList countsWithRows;
    QObject listening;  // the connection below ends with it, before the value it writes goes
    QObject::connect(&listing, &LibraryListing::visibleCountChanged, &listening, [&] {
      if (listing.visibleCount() > 0) countsWithRows << listing.savedCountText();
    });
    second.load();
    QVERIFY(second.window);
    QTRY_COMPARE_WITH_TIMEOUT(listing.visibleCount(), library, 15000);
    const QString whole = QStringLiteral("%1 saved items").arg(library);
    QVERIFY2(countsWithRows.size() >= 2, qPrintable(countsWithRows.join(", ")));  // the newest, then all
    QCOMPARE(countsWithRows, QStringList(countsWithRows.size(), whole));
    QCOMPARE(second.composition->bookmarkList().librarySize(), library);
  }
};

QTEST_MAIN(LibraryWindowTest)
#include "LibraryWindowTest.moc"
