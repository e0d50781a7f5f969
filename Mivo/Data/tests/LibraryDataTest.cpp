// The library of resources: the summary envelope, folders, the recent list and the merge, the
// persisted snapshot's form, and the library data API's caches, shared loads, three-wide folder
// window, persistence and invalidation over a stub server and a scripted resource source.
#include <qcoro/qcorotimer.h>
#include <QRegularExpression>
#include <QTest>

#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SignalOrEnd.hpp"
#include "Data/V2LibraryDataAPI.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;
using mivo::testing::FakeHttpServer;
using mivo::testing::RecordedRequest;
using mivo::testing::rowsOrFailure;
using mivo::testing::ScriptedAnswer;

namespace {

// Items are made through `fromJSON`, so a test's item passes the same decoding as one read from
// JSON. The mention count and the bookmark list are fixed, so two items with the same type, name
// and document id are equal until a test adds a field such as "imageUrl".
V2LibraryResourceItem item(const QString& type, const QString& name,
                           std::optional<QString> docId = std::nullopt) {
  QVariantMap fields{{QStringLiteral("name"), name},
                     {QStringLiteral("type"), type},
                     {QStringLiteral("mentionCount"), 1},
                     {QStringLiteral("bookmarkIds"), QVariantList()}};
  // Without an id the key is left out, not stored as null. `recentSelection` uses both forms:
  // items with an id are matched by it, the others by type and name.
  if (docId) fields.insert(QStringLiteral("docId"), *docId);
  return V2LibraryResourceItem::fromJSON(fields);
}

// Reduces a selection to its names in order, so one comparison checks both what was chosen and
// where it stands.
QStringList names(const std::vector<V2LibraryResourceItem>& items) {
  QStringList list;
  for (const auto& i : items) list.push_back(i.name());
  return list;
}

// Items per folder type after a short wait; counts calls and the widest overlap.
class ScriptedSource : public LibraryResourceSource {
 public:
  // A QCoro task runs at once up to its first wait, so the call is counted as soon as it is made
  // and a test can read the counters without turning the event loop.
  QCoro::Task<std::vector<V2LibraryResourceItem>> fetchResources(QString type, QStringList, int) override {
    ++resourceCalls;
    // `running` goes up before the comparison, so the call counts itself: three calls waiting
    // together take `widest` to 3, and it stays there when they finish.
    widest = std::max(widest, ++running);
    // Held, the folder loads wait until the test lets them go.
    if (holdResources) (void)co_await limitOrEnd(releaseResources.ref(), std::chrono::milliseconds(-1));
    // The wait hands control back while the call still counts as running. Without it each unheld
    // call would finish inside its own start and `widest` could not pass 1.
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    // Lowered before the failure is thrown, so a failing folder does not stay counted as running
    // and widen the later overlaps.
    --running;
    if (failingType == type) throw std::runtime_error("folder offline");
    // One item named after the folder: "Movie" gives "Movie one", the same item as the default
    // `recent` holds.
    co_return std::vector<V2LibraryResourceItem>{item(type, type + QStringLiteral(" one"))};
  }
  // Both arguments are ignored: the scripted list comes back whole, as it stands after the wait.
  QCoro::Task<std::vector<V2LibraryResourceItem>> fetchRecentResources(int, bool) override {
    ++recentCalls;
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_return recent;
  }
  // Holding, the lookups end only with the caller's waits, as the artwork resolver's do.
  QCoro::Task<std::vector<V2LibraryResourceItem>> resolveArtwork(std::vector<V2LibraryResourceItem> items,
                                                                 int,
                                                                 OutsideWaits::Ref callerWaits) override {
    if (holdArtwork) {
      // Counted before the wait, so a test can tell from it that the load has got as far as its
      // artwork.
      ++heldLookups;
      // The wait has no time limit, so it is the caller's end that breaks it off; the exception
      // then takes the place of a list without artwork.
      if (co_await limitOrEnd(std::move(callerWaits), std::chrono::milliseconds(-1)) == SignalWait::ended)
        throw ServiceClosed();
    }
    // `items` is this call's own copy, so the added artwork does not show in `recent`, and a later
    // recent list comes without it again.
    for (auto& i : items)
      i.fields.insert(QStringLiteral("imageUrl"), QStringLiteral("https://art.example.com/a.jpg"));
    co_return items;
  }
  int resourceCalls = 0, recentCalls = 0, running = 0, widest = 0, heldLookups = 0;
  bool holdArtwork = false;
  bool holdResources = false;
  OutsideWaits releaseResources;
  QString failingType;
  // Equal to what `fetchResources` gives for the folder "Movie". The merge can therefore find it
  // there, which `concurrentLoadsShareEveryRequest` relies on when it compares the two after the
  // artwork is added.
  std::vector<V2LibraryResourceItem> recent{item(QStringLiteral("Movie"), QStringLiteral("Movie one"))};
};

// Counts fall from 10 in the order of the types, so the folders have distinct counts: 2 gives
// movie 10 and book 9. The table has seven types, so `folders` may be 0 to 7; 0 gives an empty
// list, still a valid answer.
QByteArray summaryOf(int folders) {
  static const QStringList types{QStringLiteral("movie"), QStringLiteral("book"),   QStringLiteral("song"),
                                 QStringLiteral("place"), QStringLiteral("recipe"), QStringLiteral("app"),
                                 QStringLiteral("course")};
  QByteArray rows;
  for (int i = 0; i < folders; ++i) {
    if (!rows.isEmpty()) rows += ',';
    rows += "{\"type\":\"" + types[i].toUtf8() + "\",\"count\":" + QByteArray::number(10 - i) + "}";
  }
  return "{\"summaries\":[" + rows + "]}";
}

// One data API with its own server, store and source. The API refers to the members above it, so
// it is declared last and goes first. The server's answer and the clock are lambdas over `this`,
// so a fixture must stay where it was built.
struct Fixture {
  explicit Fixture(int folders = 2)
      : server([this](const RecordedRequest&) { return ScriptedAnswer{200, summaryOf(folderCount)}; }),
        store(*env.cores, env.pool),
        folderCount(folders) {
    // The stub's address is set before the API is made over the client, so its summary requests
    // arrive at `server` and can be counted.
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("token"));
    // The API asks for the time through the lambda, so adding seconds to `clock` ages its caches
    // with no real waiting.
    api = std::make_unique<V2LibraryDataAPI>(*env.client, store, source, [this] { return clock; });
  }
  int summaryRequests() const { return static_cast<int>(server.requests.size()); }
  // Reads the record from the store, around the API, so what the API holds in memory cannot stand
  // in for a write that did not happen. Empty when nothing has been persisted.
  std::optional<double> persistedAt() {
    auto records = await(store.loadRecords<V2LibraryCacheEntry>(user, QStringLiteral("library_snapshot"), 1));
    if (records.empty()) return std::nullopt;
    return records.front().model.savedAt;
  }
  Environment env;
  FakeHttpServer server;
  BookmarkSQLiteStore store;
  ScriptedSource source;
  int folderCount;
  double clock = 1'700'000'000;
  QString user = QStringLiteral("self-hosted-local");
  std::unique_ptr<V2LibraryDataAPI> api;
};

}  // namespace

// QTest runs the private slots as tests and takes a slot's rows from the one with "_data" after
// its name. The tests of the API make their own `Fixture`, so no cache or counter passes from one
// to the next.
class LibraryDataTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The list may stand under "summaries", "items" or "data", or one level deeper inside "data". An
  // answer with no list at all is an empty library, not a failure.
  void summaryEnvelopes_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("rows");  // -1: the answer fails
    const QByteArray list = R"([{"type":"movie","count":2,"examples":["a"]}])";
    QTest::newRow("summaries") << "{\"summaries\":" + list + "}" << 1;
    QTest::newRow("items") << "{\"items\":" + list + "}" << 1;
    QTest::newRow("data") << "{\"data\":" + list + "}" << 1;
    QTest::newRow("data summaries") << "{\"data\":{\"summaries\":" + list + "}}" << 1;
    QTest::newRow("data items") << "{\"data\":{\"items\":" + list + "}}" << 1;
    QTest::newRow("data data") << "{\"data\":{\"data\":" + list + "}}" << 1;
    QTest::newRow("empty") << QByteArray("{}") << 0;
    QTest::newRow("data text") << QByteArray("{\"data\":\"x\"}") << 0;
    // Null counts as an absent key, so the search goes on to "items"; a number in the same place,
    // as in the next row, fails the answer.
    QTest::newRow("summaries null") << "{\"summaries\":null,\"items\":" + list + "}" << 1;
    QTest::newRow("summaries number") << QByteArray("{\"summaries\":5}") << -1;
    QTest::newRow("inner items number") << QByteArray("{\"data\":{\"items\":5}}") << -1;
    // The place of the list decides how strict its rows are: the same row without a type gives no
    // rows under "data" and fails the answer under "summaries".
    QTest::newRow("data list, row without type") << QByteArray("{\"data\":[{\"count\":1}]}") << 0;
    QTest::newRow("summaries, row without type") << QByteArray("{\"summaries\":[{\"count\":1}]}") << -1;
  }
  void summaryEnvelopes() {
    QFETCH(QByteArray, answer);
    QFETCH(int, rows);
    QCOMPARE(rowsOrFailure([&] { return V2LibrarySummaryResponseDTO::decodeV2(answer).items.size(); }), rows);
  }

  // Spaces at the ends, letter case, hyphens and plurals lead to one folder name for the types in
  // the table. A type outside it is only trimmed, and empty text stays empty.
  void folderTypes_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("folder");
    QTest::newRow("movies") << " Movies "
                            << "Movie";
    QTest::newRow("tv-show") << "tv-show"
                             << "TV Show";
    QTest::newRow("TV Show") << "TV Show"
                             << "TV Show";
    QTest::newRow("outside the table") << "Podcast Episode "
                                       << "Podcast Episode";
    QTest::newRow("empty") << ""
                           << "";
  }
  void folderTypes() {
    QFETCH(QString, backend);
    QFETCH(QString, folder);
    QCOMPARE(libraryFolderType(backend), folder);
  }

  // "song", "Music" and "SONG" share the folder Song: 2 + 3 + 1 = 6. "SONG" differs from "song"
  // only in case, so it adds its count but no third backend type. The examples stop at three, so
  // "d" and "e" are left out. Equal counts go by name, and a folder with count 0 stays, at the
  // end.
  void foldersAggregateAndSort() {
    const auto folders =
        makeLibraryFolders({{QStringLiteral("song"), 2, {QStringLiteral("a"), QStringLiteral("b")}},
                            {QStringLiteral("Music"), 3, {QStringLiteral("c"), QStringLiteral("d")}},
                            {QStringLiteral("SONG"), 1, {QStringLiteral("e")}},
                            {QStringLiteral("book"), 7, {}},
                            {QStringLiteral("app"), 7, {}},
                            {QStringLiteral("course"), 0, {}}});
    QCOMPARE(folders.size(), 4u);
    QCOMPARE(folders[0].type, QStringLiteral("App"));  // 7, sorted before Book
    QCOMPARE(folders[1].type, QStringLiteral("Book"));
    QCOMPARE(folders[2].type, QStringLiteral("Song"));
    QCOMPARE(folders[2].backendTypes, (QStringList{QStringLiteral("song"), QStringLiteral("Music")}));
    QCOMPARE(folders[2].count, 6);
    QCOMPARE(folders[2].examples,
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QCOMPARE(folders[3].count, 0);
  }

  void recentSelection() {
    std::vector<V2LibraryResourceItem> recent;
    for (int i = 1; i <= 3; ++i)
      recent.push_back(item(QStringLiteral("Song"), QStringLiteral("song %1").arg(i)));
    // Each book goes in after the ones before it, so the list is song 1, book 1 to book 9, song 2,
    // song 3: twelve items, as many as the limit.
    for (int i = 1; i <= 9; ++i)
      recent.insert(recent.begin() + i, item(QStringLiteral("Book"), QStringLiteral("book %1").arg(i)));
    V2ResourcesByType byType;
    byType.insert(QStringLiteral("Recipe"), {item(QStringLiteral("Recipe"), QStringLiteral("R"))});
    // The recent order is not kept: song 2 moves from eleventh place to second, and R, which
    // stands only among the folder items, gets in although the recent items alone would fill the
    // twelve places.
    const auto selected = selectRecentResources(recent, byType, 12);
    QCOMPARE(selected.size(), 12u);
    QCOMPARE(names(selected).mid(0, 4), (QStringList{QStringLiteral("song 1"), QStringLiteral("song 2"),
                                                     QStringLiteral("R"), QStringLiteral("book 1")}));

    // The first of two equal items stays. A and B share the document id "x", so B goes although
    // its type and name differ; the two Dunes have no id and are equal by type and name whatever
    // their case.
    const auto deduplicated =
        selectRecentResources({item(QStringLiteral("Book"), QStringLiteral("A"), QStringLiteral("x")),
                               item(QStringLiteral("Film"), QStringLiteral("B"), QStringLiteral("x")),
                               item(QStringLiteral("Book"), QStringLiteral("Dune")),
                               item(QStringLiteral("BOOK"), QStringLiteral("dune"))},
                              {}, 12);
    QCOMPARE(names(deduplicated), (QStringList{QStringLiteral("A"), QStringLiteral("Dune")}));
    // With no recent items the selection is made from the folders' items alone.
    QCOMPARE(names(selectRecentResources({}, byType, 12)), QStringList{QStringLiteral("R")});
    QVERIFY(selectRecentResources({}, {}, 12).empty());
  }

  // The resolved item is no longer equal to the one in the folder, since it has an image, so it
  // has to be matched by what identifies it. It takes the old item's place, which keeps the
  // folder's size and order, and Emma is untouched.
  void mergeReplacesResolvedItems() {
    V2ResourcesByType byType;
    byType.insert(QStringLiteral("Book"), {item(QStringLiteral("Book"), QStringLiteral("Dune")),
                                           item(QStringLiteral("Book"), QStringLiteral("Emma"))});
    auto resolved = item(QStringLiteral("Book"), QStringLiteral("Dune"));
    resolved.fields.insert(QStringLiteral("imageUrl"), QStringLiteral("https://art.example.com/dune.jpg"));
    const auto merged = mergeResolvedResources({resolved}, byType);
    QCOMPARE(merged.value(QStringLiteral("Book")).size(), 2u);
    QCOMPARE(merged.value(QStringLiteral("Book"))[0], resolved);
    QCOMPARE(merged.value(QStringLiteral("Book"))[1], byType.value(QStringLiteral("Book"))[1]);
  }

  void cacheEntryRoundTripAndStrictness() {
    V2LibraryCacheEntry entry;
    // A half second, so a form that kept whole seconds would show in the comparison.
    entry.savedAt = 1'700'000'123.5;
    entry.snapshot.folders = {
        {QStringLiteral("Book"), {QStringLiteral("book")}, 3, {QStringLiteral("Dune")}}};
    entry.snapshot.resourcesByType.insert(QStringLiteral("Book"),
                                          {item(QStringLiteral("Book"), QStringLiteral("Dune"))});
    entry.snapshot.recentResources = {
        item(QStringLiteral("Song"), QStringLiteral("Tune"), QStringLiteral("s1"))};
    const V2LibraryCacheEntry back = V2LibraryCacheEntry::decodeJSON(entry.encodeJSON());
    QCOMPARE(back.savedAt, entry.savedAt);
    QCOMPARE(back.snapshot, entry.snapshot);
    // A snapshot without its items and recent list is refused, not filled up with empty ones; a
    // partial record would otherwise pass for a whole library.
    QVERIFY_THROWS_EXCEPTION(coding::JSONDecodingError,
                             V2LibraryCacheEntry::decodeJSON(R"({"snapshot":{"folders":[]},"savedAt":1})"));
    QVERIFY_THROWS_EXCEPTION(coding::JSONDecodingError, V2LibraryResourceItem::fromJSON(
                                                            {{QStringLiteral("name"), QStringLiteral("x")}}));
  }

  // Both loads are started before either is awaited, so the second finds the first's requests
  // under way. Two folders then cost one summary request, two item loads and one recent list for
  // both callers together.
  void concurrentLoadsShareEveryRequest() {
    Fixture f(2);
    auto first = f.api->loadSnapshot(f.user, 20, false);
    auto second = f.api->loadSnapshot(f.user, 20, false);
    const V2LibrarySnapshot a = await(std::move(first));
    const V2LibrarySnapshot b = await(std::move(second));
    QCOMPARE(a.folders, b.folders);
    QCOMPARE(f.summaryRequests(), 1);
    QCOMPARE(f.source.resourceCalls, 2);
    QCOMPARE(f.source.recentCalls, 1);
    QCOMPARE(a.recentResources.at(0).fields.value(QStringLiteral("imageUrl")).toString(),
             QStringLiteral("https://art.example.com/a.jpg"));
    // The artwork found for a recent item shows in its folder too.
    QCOMPARE(a.resourcesByType.value(QStringLiteral("Movie")).at(0), a.recentResources.at(0));
    QVERIFY(!f.api->needsRefresh(f.user, 20));
    QVERIFY(f.api->needsRefresh(f.user, 21));  // other folder keys
  }

  // The comparison is exact, so it fails for a fourth load at once and also if the folders were
  // loaded one after another.
  void atMostThreeFolderLoadsAtOnce() {
    Fixture f(7);
    const V2LibrarySnapshot snapshot = await(f.api->loadSnapshot(f.user, 20, false));
    QCOMPARE(snapshot.resourcesByType.size(), 7);
    QCOMPARE(f.source.resourceCalls, 7);
    QCOMPARE(f.source.widest, 3);
  }

  // The age has to be below 300 s for the cached folders to serve: 299 s sends no request, 300 s
  // sends the second.
  void freshnessEndsAtTheTimeToLive() {
    Fixture f(1);
    (void)await(f.api->loadFolders(f.user, false));
    f.clock += 299;
    (void)await(f.api->loadFolders(f.user, false));
    QCOMPARE(f.summaryRequests(), 1);
    f.clock += 1;  // exactly 300 s old: stale
    (void)await(f.api->loadFolders(f.user, false));
    QCOMPARE(f.summaryRequests(), 2);
  }

  void failedFolderIsLoggedAndNotCached() {
    Fixture f(2);
    f.source.failingType = QStringLiteral("Book");
    // Announced before the load that logs it. QTest fails the test if the message does not come,
    // so the failure has to be logged, not just passed over.
    QTest::ignoreMessage(
        QtCriticalMsg,
        QRegularExpression(QStringLiteral("^V2 Library items failed type=Book: folder offline")));
    const V2LibrarySnapshot snapshot = await(f.api->loadSnapshot(f.user, 20, false));
    // One failed folder does not fail the snapshot: its items are empty, but they are not taken as
    // loaded, so the library still asks for a refresh.
    QVERIFY(snapshot.resourcesByType.value(QStringLiteral("Book")).empty());
    QVERIFY(f.api->needsRefresh(f.user, 20));
    f.source.failingType.clear();
    (void)await(f.api->loadSnapshot(f.user, 20, false));
    // Two calls in the first load and one in the second: Movie's items came from the cache.
    QCOMPARE(f.source.resourceCalls, 3);  // only the failed folder again
  }

  // An empty recent list counts as not loaded, so the direct call asks the source again: one call
  // in the load and one after it make two. With no folders there are no item loads either.
  void emptyRecentListIsNotCached() {
    Fixture f(0);
    f.source.recent.clear();
    const V2LibrarySnapshot snapshot = await(f.api->loadSnapshot(f.user, 20, false));
    QVERIFY(snapshot.folders.empty());
    QCOMPARE(f.source.resourceCalls, 0);
    (void)await(f.api->recentResources(f.user, 12, false));
    QCOMPARE(f.source.recentCalls, 2);
  }

  // The time counts from the last write, not from the last load: 10 s after the first write the
  // record stays as it was, and at 10 + 21 = 31 s it is written again.
  void snapshotIsPersistedAtMostEveryThirtySeconds() {
    Fixture f(1);
    const double start = f.clock;
    (void)await(f.api->loadSnapshot(f.user, 20, false));
    QCOMPARE(f.persistedAt(), std::optional<double>(start));
    f.clock += 10;
    (void)await(f.api->loadSnapshot(f.user, 20, true));
    QCOMPARE(f.persistedAt(), std::optional<double>(start));
    f.clock += 21;
    (void)await(f.api->loadSnapshot(f.user, 20, true));
    QCOMPARE(f.persistedAt(), std::optional<double>(start + 31));
  }

  void persistedSnapshotShowsAtStartForADay() {
    Fixture f(1);
    const V2LibrarySnapshot loaded = await(f.api->loadSnapshot(f.user, 20, false));
    const int requests = f.summaryRequests();
    for (const auto& [age, shown] : {std::pair{23 * 3600.0, true}, std::pair{25 * 3600.0, false}}) {
      // A new API over the same store starts with empty memory, as after a restart, so a snapshot
      // can come from the persisted record alone.
      auto later = std::make_unique<V2LibraryDataAPI>(*f.env.client, f.store, f.source,
                                                      [clock = f.clock + age] { return clock; });
      const auto cached = await(later->cachedSnapshot(f.user, 20));
      QCOMPARE(cached.has_value(), shown);
      if (shown) {
        QCOMPARE(*cached, loaded);
        // A snapshot 23 hours old is shown but is far past the 300 s of freshness, so it still
        // asks for a load.
        QVERIFY(later->needsRefresh(f.user, 20));
      }
      // Looked for once per user until invalidated.
      QVERIFY(!await(later->cachedSnapshot(f.user, 20)) || shown);
    }
    // Showing persisted snapshots sent nothing to the server.
    QCOMPARE(f.summaryRequests(), requests);
    // Nothing persisted: looked for once; after invalidation looked for again.
    auto fresh =
        std::make_unique<V2LibraryDataAPI>(*f.env.client, f.store, f.source, [&f] { return f.clock; });
    const QString other = QStringLiteral("someone-else");
    QVERIFY(!await(fresh->cachedSnapshot(other, 20)));
    std::vector<CachedV2Record<V2LibraryCacheEntry>> records;
    records.push_back({QStringLiteral("snapshot"), V2LibraryCacheEntry{loaded, f.clock}});
    // Written straight to the store, so the API does not hear of it: its earlier miss for this
    // user still holds until `invalidate`.
    await(f.store.replaceRecords(std::move(records), other, QStringLiteral("library_snapshot")));
    QVERIFY(!await(fresh->cachedSnapshot(other, 20)));
    fresh->invalidate(other);
    QVERIFY(await(fresh->cachedSnapshot(other, 20)).has_value());
  }

  // Two loads share every request; the second's owner goes while they wait: it ends inside that
  // end, stopped, and the shared requests go on for the first, whichever piece they wait on.
  void aJoinedLoadEndsWithItsCallerWhileTheSharedLoadGoesOn_data() {
    QTest::addColumn<bool>("afterTheFolders");
    QTest::newRow("waiting for the folders") << false;
    QTest::newRow("waiting for the folders' items") << true;
  }

  void aJoinedLoadEndsWithItsCallerWhileTheSharedLoadGoesOn() {
    QFETCH(bool, afterTheFolders);
    Fixture f(2);
    // Set before the loads start, since they run at once up to their first wait.
    f.source.holdResources = true;
    OutsideWaits second;
    auto first = f.api->loadSnapshot(f.user, 20, false);
    auto joined = f.api->loadSnapshot(f.user, 20, false, second.ref());
    // Here the event loop turns until both item loads are held. In the other row it has not turned
    // since the loads began, so they still wait for the summary.
    if (afterTheFolders) QTRY_COMPARE(f.source.resourceCalls, 2);
    QVERIFY(!joined.isReady());
    second.end();
    QVERIFY(joined.isReady());  // no turn of the event loop came between
    QVERIFY_THROWS_EXCEPTION(ServiceClosed, await(std::move(joined)));
    // The held item loads have no time limit, so the first load could not finish without this.
    f.source.releaseResources.end();
    const V2LibrarySnapshot snapshot = await(std::move(first));
    QCOMPARE(snapshot.folders.size(), 2u);
    // The same counts as for a single load: the joined one's end neither broke off a shared
    // request nor caused a repeat.
    QCOMPARE(f.summaryRequests(), 1);
    QCOMPARE(f.source.resourceCalls, 2);
    QCOMPARE(f.source.recentCalls, 1);
  }

  // A load whose artwork lookups its caller's owner ends is stopped: no snapshot without the
  // artwork is made of it, kept or persisted.
  void aLoadWaitingForItsArtworkEndsWithItsCaller() {
    Fixture f(1);
    f.source.holdArtwork = true;
    OutsideWaits caller;
    auto load = f.api->loadSnapshot(f.user, 20, false, caller.ref());
    QTRY_COMPARE(f.source.heldLookups, 1);
    QVERIFY(!load.isReady());
    caller.end();
    QVERIFY(load.isReady());  // no turn of the event loop came between
    QVERIFY_THROWS_EXCEPTION(ServiceClosed, await(std::move(load)));
    // Neither the API's memory nor the store has a snapshot for the user.
    QVERIFY(!await(f.api->cachedSnapshot(f.user, 20)).has_value());
  }

  // Without a user the invalidation covers everyone. The waiting load ends with its own exception,
  // and the next one sends a request of its own instead of joining the cancelled one, which makes
  // two.
  void invalidateCancelsAWaitingLoad() {
    Fixture f(1);
    auto load = f.api->loadSnapshot(f.user, 20, false);
    f.api->invalidate(std::nullopt);
    QVERIFY_THROWS_EXCEPTION(V2LibraryLoadCancelled, await(std::move(load)));
    (void)await(f.api->loadSnapshot(f.user, 20, false));
    QCOMPARE(f.summaryRequests(), 2);
  }
};

// Runs the tests under a `QCoreApplication`, so timers and sockets work without a display. The moc
// file is included below because the `Q_OBJECT` class is defined in this source file.
QTEST_GUILESS_MAIN(LibraryDataTest)
#include "LibraryDataTest.moc"
