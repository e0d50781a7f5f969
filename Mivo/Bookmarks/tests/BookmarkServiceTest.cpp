// BookmarkService against a real mivo-zuvaduv: warm-up from the local cache, refresh, create,
// note, detail, search (and its offline fallback to the cache), delete, a refresh cut off after
// its first page, Ask through a stub chat-completions endpoint, picks and home projections; and
// the service destroyed while its requests are in flight.
#include <QDeadlineTimer>
#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <filesystem>
#include <limits>
#include <optional>

#include "Bookmarks/BookmarkService.hpp"
#include "Bookmarks/BookmarkServiceError.hpp"
#include "Bookmarks/BookmarkTimedCache.hpp"
#include "Bookmarks/UserNoteEdit.hpp"
#include "Data/FeedPageBodies.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2JSONValue.hpp"
#include "HookedCores.hpp"
#include "PoolWorkEnd.hpp"
#include "TestSupport.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_server_store/library.hpp"
#include "mivo_server_store/sqlite_store.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;
using mivo::testing::FakeHttpServer;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;
using mivo::testing::ServerProcess;

namespace {

const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
const QString kOwner = QString::fromLatin1(kSelfHostedAccountID);
// A feed item's fields after its id, as the server writes them.
const QByteArray kPreviewRest =
    "\",\"displayTitle\":\"T\",\"sourcePlatform\":\"web\",\"isTextOnly\":false,\"status\":\"ready\","
    "\"thumbnail\":{\"width\":640},\"evidence\":{\"chunkCount\":1,\"version\":2},\"tags\":[],\"savedAt\":"
    "\"2024-01-01T00:00:00Z\","
    "\"sortAt\":\"2024-01-01T00:00:00Z\",\"createdAt\":\"2024-01-01T00:00:00Z\","
    "\"updatedAt\":\"2024-01-01T00:00:00Z\",\"entities\":{},\"resources\":[]}";

class RecordingSurfaces : public BookmarkSystemSurfaces {
 public:
  void indexBookmarks(const BookmarkRows& bookmarks) override {
    for (const auto& b : bookmarks) indexed.insert(b.id());
    indexings.push_back(bookmarks.size());
  }
  void removeFromIndex(const QString& id) override { removed.push_back(id); }
  void syncWidget(const BookmarkRows& bookmarks) override { widgetRows = int(bookmarks.size()); }
  QSet<QString> indexed;
  std::vector<std::size_t> indexings;  // the saves of each indexing, in order
  QStringList removed;
  int widgetRows = -1;
};

class FixedProfile : public BookmarkProfileSource {
 public:
  QCoro::Task<std::vector<VornPick>> picks(int limit) override {
    lastLimit = limit;
    co_return served;
  }
  QCoro::Task<std::vector<Plan>> plans(int) override { co_return std::vector<Plan>{}; }
  QCoro::Task<VornPick> createPick(PickDraft draft) override {
    drafts.push_back(draft);
    if (failCreate) throw std::runtime_error("refused");
    VornPick pick;
    pick.firestoreId = QStringLiteral("new-%1").arg(drafts.size());
    pick.title = draft.title;
    pick.emoji = draft.emoji;
    co_return pick;
  }
  std::vector<VornPick> served;
  std::vector<PickDraft> drafts;
  bool failCreate = false;
  int lastLimit = 0;
};

// A chat-completions endpoint: answers every question with one JSON answer, and the memory
// write-back with an empty list.
ScriptedAnswer modelAnswer(const RecordedRequest& request) {
  const bool writeBack = request.body.contains("You extract durable");
  const std::string content = writeBack ? "[]" : "{\"answer\":\"The tomato soup save is the one you want.\"}";
  const nlohmann::json body{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}},
                            {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}}}};
  return {200, QByteArray::fromStdString(body.dump())};
}

// A request body of JSON text.
struct JSONBody {
  QByteArray json;
  QByteArray encode() const { return json; }
};

// How many requests the server has answered so far (its own traffic counter).
struct ServerTraffic {
  qint64 requests = 0;
  static ServerTraffic decodeV2(const QByteArray& body) {
    return {nlohmann::json::parse(body.toStdString()).at("data").at("traffic").at("requests").get<qint64>()};
  }
};

// A store of `count` saves for a server's data directory, made through the store's create path.
void seedSaves(const QString& dataDir, int count) {
  mivo_server_store::store::OpenOptions options;
  options.sync_each_commit = false;
  mivo_server_store::sqlite::SqliteStore store(mivo_server_store::store::ServerStore::open(
      std::filesystem::path(QDir(dataDir).filePath(QStringLiteral("store")).toStdString()), std::nullopt,
      options));
  for (int i = 0; i < count; ++i) {
    store.create_bookmark({{"url", "https://example.com/library/" + std::to_string(i)},
                           {"title", "Save " + std::to_string(i)},
                           {"type", "article"}},
                          std::nullopt);
  }
}

QStringList ids(const BookmarkRows& list) {
  QStringList out;
  for (const auto& b : list) out.push_back(b.id());
  return out;
}

// A loopback relay in front of the server that passes requests on at once and keeps the
// server's answers back until `release()`: every request sent through it stays in flight.
class HoldingRelay : public QObject {
 public:
  explicit HoldingRelay(quint16 serverPort) : serverPort_(serverPort) {
    listener_.listen(QHostAddress::LocalHost);
    connect(&listener_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* client = listener_.nextPendingConnection()) join(client);
    });
  }
  QString baseURL(const QString& serverURL) const {
    QUrl url(serverURL);
    url.setPort(listener_.serverPort());
    return url.toString();
  }
  qint64 heldBytes() const {
    qint64 total = 0;
    for (const auto& pair : pairs_) total += pair->held.size();
    return total;
  }
  void release() {
    holding_ = false;
    for (const auto& pair : pairs_) {
      if (pair->client) pair->client->write(pair->held);
      pair->held.clear();
    }
  }

 private:
  struct Pair {
    QPointer<QTcpSocket> client, server;
    QByteArray held;
  };
  void join(QTcpSocket* client) {
    auto pair = std::make_shared<Pair>();
    auto* server = new QTcpSocket(client);
    pair->client = client;
    pair->server = server;
    pairs_.push_back(pair);
    connect(client, &QTcpSocket::readyRead, this, [pair] {
      if (pair->server) pair->server->write(pair->client->readAll());
    });
    connect(server, &QTcpSocket::connected, this, [pair] {
      if (pair->client) pair->server->write(pair->client->readAll());
    });
    connect(server, &QTcpSocket::readyRead, this, [this, pair] {
      const QByteArray data = pair->server->readAll();
      if (holding_) {
        pair->held += data;
      } else if (pair->client) {
        pair->client->write(data);
      }
    });
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    server->connectToHost(QHostAddress::LocalHost, serverPort_);
  }

  quint16 serverPort_;
  QTcpServer listener_;
  bool holding_ = true;
  std::vector<std::shared_ptr<Pair>> pairs_;
};

// How an operation ended.
struct Ending {
  bool done = false;
  bool closed = false;  // with ServiceClosed
  QString other;        // any other failure, or "value" when it answered
};

template <class T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::shared_ptr<Ending> ending) {
  try {
    co_await std::move(task);
    ending->other = QStringLiteral("value");
  } catch (const ServiceClosed&) {
    ending->closed = true;
  } catch (const std::exception& error) {
    ending->other = QString::fromUtf8(error.what());
  }
  ending->done = true;
}

// Counts the list's publications and, a turn of the event loop after each, whether the list it
// replaced is still held by anyone.
class PublicationWatch {
 public:
  explicit PublicationWatch(BookmarkService& service)
      : service_(service), published_(service.list().snapshot()) {
    QObject::connect(&service, &BookmarkService::bookmarksChanged, &context_, [this] {
      ++publications;
      QMetaObject::invokeMethod(
          &context_,
          [this, previous = std::exchange(published_, service_.list().snapshot())] {
            if (!previous.expired()) ++stillHeld;
          },
          Qt::QueuedConnection);
    });
  }
  int publications = 0;
  int stillHeld = 0;

 private:
  BookmarkService& service_;
  std::weak_ptr<const BookmarkRows> published_;
  QObject context_;  // last: its connections end before the counts they write
};

struct ServiceFixture {
  explicit ServiceFixture(ServerProcess* server,
                          CoreClientFactory::Builder cores = CoreClientFactory::coreBuilder())
      : env(std::move(cores)) {
    if (server) env.useSelfHost(server->baseURL(), server->fingerprint(), kToken);
  }
  Environment env;
  BookmarkSQLiteStore cache{*env.cores, env.pool};
  RecordingSurfaces surfaces;
  FixedProfile profile;
  BookmarkService service{{*env.client, cache, &profile, nullptr, &surfaces}};
  mivo::testing::PoolWorkEnd ends{env.pool};
};

}  // namespace

class BookmarkServiceTest : public QObject {
  Q_OBJECT

 private slots:
  // A server that answers a page with more saves than asked for, or whose cursor never ends,
  // stops the refresh with a clear problem before its pages take the memory.
  void oversizedOrEndlessPagesStopTheRefresh() {
    for (const bool oversized : {true, false}) {
      int served = 0;
      FakeHttpServer server([&served, oversized](const RecordedRequest& request) {
        if (!request.target.startsWith("/v2/bookmarks")) return ScriptedAnswer{404, "{}"};
        const int asked = QUrlQuery(QUrl(QString::fromLatin1(request.target)).query())
                              .queryItemValue(QStringLiteral("limit"))
                              .toInt();
        QByteArray items;
        for (int i = 0; i < (oversized ? 8000 : asked); ++i) {
          const QByteArray id = "s" + QByteArray::number(served) + "-" + QByteArray::number(i);
          items += (i ? "," : "") + QByteArray("{\"id\":\"") + id + kPreviewRest;
        }
        ++served;
        return ScriptedAnswer{200, "{\"data\":[" + items + "],\"paging\":{\"nextCursor\":\"c" +
                                       QByteArray::number(served) + "\"}}"};
      });
      ServiceFixture f(nullptr);
      f.env.useSelfHost(server.baseURL(), std::nullopt, kToken);
      QString failure;
      try {
        await(f.service.refreshBookmarks(std::numeric_limits<int>::max(), true));
      } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
      }
      if (failure.isEmpty()) failure = f.service.refreshProblem();
      QVERIFY(!f.service.isLoading());
      if (oversized) {
        QVERIFY2(failure.contains(QStringLiteral("more bookmarks in one page than Mivo asked for")),
                 qPrintable(failure));
        QCOMPARE(served, 1);
        QVERIFY(f.service.bookmarks().empty());
      } else {
        QVERIFY2(failure.contains(QStringLiteral("more than 250,000 bookmarks")), qPrintable(failure));
        QVERIFY(f.service.bookmarks().size() <= 250000u);
      }
    }
  }

  // A refresh paging a library in hands the desktop's index its list once, whole, when the last
  // page is in: each save is written to the index once, not once with its page and again with
  // the whole list.
  void aPagedRefreshIndexesTheWholeListOnce() {
    constexpr int kPages = 12;
    int served = 0;
    FakeHttpServer server([&served](const RecordedRequest& request) {
      if (!request.target.startsWith("/v2/bookmarks")) return ScriptedAnswer{404, "{}"};
      const int asked = QUrlQuery(QUrl(QString::fromLatin1(request.target)).query())
                            .queryItemValue(QStringLiteral("limit"))
                            .toInt();
      QByteArray items;
      for (int i = 0; i < asked; ++i) {
        const QByteArray id = "p" + QByteArray::number(served) + "-" + QByteArray::number(i);
        items += (i ? "," : "") + QByteArray("{\"id\":\"") + id + kPreviewRest;
      }
      ++served;
      const QByteArray next = served < kPages ? "\"c" + QByteArray::number(served) + "\"" : "null";
      return ScriptedAnswer{200, "{\"data\":[" + items + "],\"paging\":{\"nextCursor\":" + next + "}}"};
    });
    ServiceFixture f(nullptr);
    f.env.useSelfHost(server.baseURL(), std::nullopt, kToken);
    await(f.service.refreshBookmarks(std::numeric_limits<int>::max(), true));
    QCOMPARE(served, kPages);
    const std::size_t listed = f.service.bookmarks().size();
    QCOMPARE(listed,
             std::size_t(BookmarkFeed::kFirstFeedPageSize + (kPages - 1) * BookmarkFeed::kFeedPageSize));
    QCOMPARE(f.surfaces.indexings, std::vector<std::size_t>{listed});
    QCOMPARE(std::size_t(f.surfaces.indexed.size()), listed);
  }

  void withoutAccountNothingStarts() {
    ServiceFixture f(nullptr);
    f.env.identity.uid.reset();
    QSignalSpy loading(&f.service, &BookmarkService::isLoadingChanged);
    for (auto* operation : {+[](BookmarkService& s) { return s.refreshBookmarks(10000, true); },
                            +[](BookmarkService& s) { return s.deleteBookmark(QStringLiteral("x")); },
                            +[](BookmarkService& s) { return s.fetchPicks(); }}) {
      try {
        await(operation(f.service));
        QFAIL("ran without an account");
      } catch (const BookmarkServiceError& error) {
        QCOMPARE(error.errorCase(), BookmarkServiceError::Case::notAuthenticated);
        QCOMPARE(error.errorDescription(), QStringLiteral("Not signed in"));
      }
    }
    QCOMPARE(loading.count(), 0);
    QVERIFY(!f.service.isLoading());
  }

  // An import's batches one after another: each save is listed once, newest first, with a
  // single create made between them; every save is cached (written behind its batch, while the
  // next one is sent), and the last batch is published without another call coming.
  void batchesOfCreatesArePublishedTogether() {
    ServerProcess server(kToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    ServiceFixture f(&server);
    BookmarkService& service = f.service;
    await(service.refreshBookmarks(10000, true));
    QStringList made;  // newest first
    const auto batch = [&](int first, int count) {
      std::vector<NewBookmark> links;
      for (int i = first; i < first + count; ++i)
        links.push_back({QStringLiteral("https://example.com/import/%1").arg(i), std::nullopt,
                         QStringLiteral("key-%1").arg(i)});
      const std::vector<BookmarkCreation> outcomes =
          await(service.writes().createBookmarks(std::move(links)));
      for (const BookmarkCreation& outcome : outcomes) {
        QVERIFY(outcome.id && !outcome.failure);
        made.push_front(*outcome.id);
      }
      const auto distinct = QSet<QString>(made.cbegin(), made.cend()).size();
      QTRY_COMPARE(await(f.cache.cachedBookmarks<Bookmark>(kOwner, 100)).size(), std::size_t(distinct));
    };
    batch(0, 3);
    QCOMPARE(ids(service.bookmarks()), made);  // the first batch of a run is shown at once
    batch(3, 3);
    made.push_front(await(service.createBookmark(QStringLiteral("https://example.com/single"))));
    QCOMPARE(ids(service.bookmarks()), made);  // the single create takes the waiting batch along
    batch(6, 3);
    batch(3, 3);  // sent again (a continued run): answered by their keys, listed once
    made.remove(0, 3);
    QTRY_COMPARE(ids(service.bookmarks()), made);
    QCOMPARE(f.surfaces.widgetRows, made.size());
    // The saves of a batch hold one copy of each text they repeat, as a page of the feed does.
    const BookmarkRows& listed = service.bookmarks();
    const auto shared = [](const SharedText& a, const SharedText& b) { return a ? a.sharesWith(b) : !b; };
    for (std::size_t row = 1; row < 3; ++row) {
      const Bookmark& first = listed[0];
      const Bookmark& save = listed[row];
      QVERIFY(first.userId && first.type && first.platform);
      QVERIFY(shared(first.userId, save.userId) && shared(first.type, save.type) &&
              shared(first.status, save.status) && shared(first.platform, save.platform));
    }
  }

  void mainRoadAgainstServer() {
    FakeHttpServer model(modelAnswer);
    ServerProcess server(kToken);
    server.extraArguments = {QStringLiteral("--ai-endpoint"),
                             model.baseURL().replace(QLatin1String("/v2"), "/v1")};
    QVERIFY2(server.start(), qPrintable(server.output()));
    ServiceFixture f(&server);
    BookmarkService& service = f.service;

    // Empty library: the refresh ends with an empty list and the loading flag down.
    await(service.refreshBookmarks(10000, true));
    QVERIFY(service.bookmarks().empty());
    QVERIFY(!service.isLoading() && !service.isPartialRefresh());

    // Creations go to the top of the list, into the cache, the index and the widget.
    const QString soup = await(service.createBookmark(QStringLiteral("https://example.com/tomato-soup")));
    const QString bread = await(service.createBookmark(QStringLiteral("https://example.com/bread")));
    const QString tea = await(service.createBookmark(QStringLiteral("https://example.org/tea")));
    QCOMPARE(ids(service.bookmarks()), QStringList({tea, bread, soup}));
    QCOMPARE(service.model()->rowCount(), 3);
    QCOMPARE(service.model()->data(service.model()->index(0), BookmarkListModel::IdRole).toString(), tea);
    QVERIFY(f.surfaces.indexed.contains(soup) && f.surfaces.widgetRows == 3);
    QCOMPARE(await(f.cache.cachedBookmarks<Bookmark>(kOwner, 100)).size(), std::size_t(3));

    // A note goes through the outbox path, stays across a refresh, and comes back in the detail.
    await(service.updateUserNote(soup, userNoteEdit(std::nullopt, QStringLiteral("  Add basil  "))));
    await(service.refreshBookmarks(10000, true));
    QCOMPARE(service.bookmarks().size(), std::size_t(3));
    const auto kept = std::find_if(service.bookmarks().begin(), service.bookmarks().end(),
                                   [&](const Bookmark& b) { return b.id() == soup; });
    QCOMPARE(kept->userNote(), std::optional<QString>("Add basil"));
    QCOMPARE(await(service.refreshBookmarkDetail(soup)).userNote(), std::optional<QString>("Add basil"));
    // An unforced refresh right after a page arrived does nothing.
    QSignalSpy loading(&service, &BookmarkService::isLoadingChanged);
    await(service.refreshBookmarks(10000, false));
    QCOMPARE(loading.count(), 0);

    // Warm-up: after a reset the cache fills the list at once.
    service.reset();
    QVERIFY(service.bookmarks().empty());
    await(service.warmBookmarkCache(kOwner, 10000));
    const QStringList warmed = ids(service.bookmarks());
    QCOMPARE(QSet<QString>(warmed.begin(), warmed.end()), QSet<QString>({soup, bread, tea}));
    // The owner's server coming up keeps the warmed list; another owner, or none, empties it.
    service.resetUnlessOwnedBy(kOwner);
    QCOMPARE(service.bookmarks().size(), std::size_t(3));
    service.resetUnlessOwnedBy(QStringLiteral("someone-else"));
    QVERIFY(service.bookmarks().empty());
    await(service.warmBookmarkCache(kOwner, 10000));
    service.resetUnlessOwnedBy(std::nullopt);
    QVERIFY(service.bookmarks().empty());
    await(service.warmBookmarkCache(kOwner, 10000));
    QCOMPARE(service.bookmarks().size(), std::size_t(3));

    QVERIFY(!await(service.searchBookmarks(QStringLiteral("example"))).empty());
    QVERIFY(await(service.searchBookmarks(QStringLiteral("   "))).empty());

    // Ask: the server asks the stub model; the answer, its session and messages come back.
    const AskMivoV2Response answer = await(service.ask(QStringLiteral("Which soup did I save?")));
    QCOMPARE(answer.response, QStringLiteral("The tomato soup save is the one you want."));
    QVERIFY(answer.sessionId && !answer.sessionId->isEmpty());
    const auto sessions = await(service.fetchChatSessions());
    QVERIFY(std::any_of(sessions.begin(), sessions.end(),
                        [&](const ChatSession& s) { return s.id == *answer.sessionId; }));
    QVERIFY(!await(service.fetchChatMessages(*answer.sessionId)).isEmpty());
    const RecordedRequest& asked = model.requests.first();
    QVERIFY(asked.body.contains("Which soup did I save?"));

    // Picks: published from the source and written to the record cache.
    VornPick pick;
    pick.firestoreId = "p1";
    pick.userId = kOwner;
    pick.title = "Soups";
    pick.emoji = "🍲";
    pick.itemCount = 1;
    f.profile.served = {pick};
    await(service.fetchPicks());
    QCOMPARE(service.picks().size(), std::size_t(1));
    QCOMPARE(f.profile.lastLimit, 100);
    QCOMPARE(await(f.cache.loadRecords<VornPick>(kOwner, QStringLiteral("picks"), 10)).front().id,
             QStringLiteral("p1"));
    // A created pick goes first in the list and into the record cache; a failed one changes nothing.
    const VornPick created = await(service.pickLists().createPick(
        {QStringLiteral("Breads"), std::nullopt, QStringLiteral("✨"), false, true, {}, std::nullopt}));
    QCOMPARE(created.firestoreId, std::optional<QString>(QStringLiteral("new-1")));
    QCOMPARE(service.picks().size(), std::size_t(2));
    QCOMPARE(service.picks().front().title, QStringLiteral("Breads"));
    QVERIFY(f.profile.drafts.front().isSealed);
    const auto cachedPicks = await(f.cache.loadRecords<VornPick>(kOwner, QStringLiteral("picks"), 10));
    QVERIFY(std::any_of(cachedPicks.begin(), cachedPicks.end(),
                        [](const auto& r) { return r.id == QLatin1String("new-1"); }));
    f.profile.failCreate = true;
    QVERIFY_THROWS_EXCEPTION(
        std::exception,
        await(service.pickLists().createPick(
            {QStringLiteral("No"), std::nullopt, QStringLiteral("✨"), false, false, {}, std::nullopt})));
    QCOMPARE(service.picks().size(), std::size_t(2));

    // Home projections: computed from the server's answer and kept in the record cache.
    const auto discovery = await(service.fetchDailyDiscovery(false));
    QVERIFY(discovery && !discovery->sourceBookmarkIds.isEmpty());
    using CachedDiscovery = BookmarkTimedCache<DailyDiscovery>;
    const auto stored =
        await(f.cache.loadRecords<CachedDiscovery>(kOwner, QStringLiteral("home_daily_discovery"), 1));
    QCOMPARE(stored.size(), std::size_t(1));
    QCOMPARE(stored.front().id, QStringLiteral("current"));
    QCOMPARE(stored.front().model.value, *discovery);
    QVERIFY(await(service.fetchRecentResources(120, false)).empty());
    QVERIFY(await(service.fetchResources(QStringLiteral("Movie"), std::nullopt, 200)).empty());

    // Delete: gone from the list, the cache and the index.
    await(service.deleteBookmark(bread));
    QCOMPARE(ids(service.bookmarks()).contains(bread), false);
    QCOMPARE(f.surfaces.removed, QStringList({bread}));
    QCOMPARE(ids(await(f.cache.cachedBookmarks<Bookmark>(kOwner, 100))).contains(bread), false);

    // Offline: the search falls back to the local cache (the note is indexed there).
    server.stop();
    const auto offline = await(service.searchBookmarks(QStringLiteral("basil")));
    QCOMPARE(ids(offline), QStringList({soup}));
    // A forced discovery still asks the server and falls back to the cached value.
    QCOMPARE(await(service.fetchDailyDiscovery(true)), discovery);
    // A refresh that cannot reach the server fails and keeps the list.
    const std::size_t before = service.bookmarks().size();
    QVERIFY_THROWS_EXCEPTION(std::exception, await(service.refreshBookmarks(10000, true)));
    QCOMPARE(service.bookmarks().size(), before);
    QVERIFY(!service.isLoading());
  }

  // The detail shows a save's resources whether the document keeps them under "details" (as smart
  // import writes them) or at its top level (as self-host enrichment writes them).
  void resourcesReachTheDetailFromEitherPlace() {
    ServerProcess server(kToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    ServiceFixture f(&server);
    BookmarkService& service = f.service;
    const QString enriched = await(service.createBookmark(QStringLiteral("https://example.com/review")));
    const QString imported = await(service.createBookmark(QStringLiteral("https://example.com/list")));
    const auto patch = [&](const QString& id, const char* body) {
      await(f.env.client->patch<V2AnyResponse>(V2ProductionAPIClient::pathOf("bookmarks", id),
                                               V2JSONValue::decode(body)));
    };
    patch(enriched,
          R"({"status":"ready","resources":[{"type":"movie","name":"Dune"},{"type":"book","name":"Emma"}],)"
          R"("details":{"caption":"A review"}})");
    patch(imported, R"({"details":{"resources":[{"type":"song","name":"Clocks"}]}})");

    const auto names = [](const Bookmark& b) {
      QStringList list;
      for (const Resource& r : b.resources().value_or(std::vector<Resource>{}))
        list << r.name.value_or(QString());
      return list;
    };
    const Bookmark top = await(service.refreshBookmarkDetail(enriched));
    QCOMPARE(names(top), (QStringList{QStringLiteral("Dune"), QStringLiteral("Emma")}));
    QCOMPARE(top.resources()->front().type, std::optional<QString>(QStringLiteral("movie")));
    QCOMPARE(top.caption, std::optional<QString>(QStringLiteral("A review")));
    QCOMPARE(names(await(service.refreshBookmarkDetail(imported))), QStringList{QStringLiteral("Clocks")});
  }

  // An id is one path segment on every route: an id that climbs to another save, or carries a
  // query or fragment mark, reaches no other save.
  void hostileIdsReachNoOtherSave() {
    ServerProcess server(kToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    ServiceFixture f(&server);
    BookmarkService& service = f.service;
    const QString target = await(service.createBookmark(QStringLiteral("https://example.com/target")));
    const QString other = await(service.createBookmark(QStringLiteral("https://example.com/other")));
    const QStringList hostile = {QStringLiteral("x/../") + target,
                                 target + QStringLiteral("/x/.."),
                                 QStringLiteral("../bookmarks/") + target,
                                 target + QStringLiteral("?x=1"),
                                 target + QStringLiteral("#x"),
                                 target + QStringLiteral("%"),
                                 QStringLiteral("x%2F..%2F") + target,
                                 QStringLiteral(".."),
                                 QStringLiteral(".")};
    for (const QString& id : hostile) {
      const QByteArray name = id.toUtf8();
      QVERIFY_THROWS_EXCEPTION(std::exception, await(service.refreshBookmarkDetail(id)));
      QVERIFY_THROWS_EXCEPTION(
          std::exception,
          await(service.updateUserNote(id, userNoteEdit(std::nullopt, QStringLiteral("overwritten")))));
      QVERIFY_THROWS_EXCEPTION(std::exception, await(service.deleteBookmark(id)));
      await(service.refreshBookmarks(10000, true));
      QVERIFY2(ids(service.bookmarks()).contains(target), name.constData());
      QCOMPARE(await(service.refreshBookmarkDetail(target)).userNote(), std::nullopt);
    }
    // The plain id still reaches its save on each route.
    await(service.updateUserNote(other, userNoteEdit(std::nullopt, QStringLiteral("kept"))));
    QCOMPARE(await(service.refreshBookmarkDetail(other)).userNote(), std::optional<QString>("kept"));
    await(service.deleteBookmark(other));
    await(service.refreshBookmarks(10000, true));
    QCOMPARE(ids(service.bookmarks()), QStringList({target}));
  }

  // Changes made while the server is away wait in the outbox and say so; the next refresh
  // sends them first, and a save whose delete is queued never comes back meanwhile.
  void offlineChangesAreQueuedShownAndSentOnReturn() {
    ServerProcess first(kToken);
    QVERIFY2(first.start(), qPrintable(first.output()));
    ServiceFixture f(&first);
    BookmarkService& service = f.service;
    const QString gone = await(service.createBookmark(QStringLiteral("https://example.com/gone")));
    const QString noted = await(service.createBookmark(QStringLiteral("https://example.com/noted")));
    first.stop();

    QSignalSpy queued(&service, &BookmarkService::changeQueued);
    await(service.deleteBookmark(gone));
    await(service.updateUserNote(noted, userNoteEdit(std::nullopt, QStringLiteral("written offline"))));
    QCOMPARE(queued.size(), 2);
    QCOMPARE(ids(service.bookmarks()), QStringList({noted}));
    QCOMPARE(service.bookmarks().front().status, std::optional<QString>("queued"));
    QCOMPARE(service.bookmarks().front().userNote(), std::optional<QString>("written offline"));

    ServerProcess second(kToken, first.dataDir());
    QVERIFY2(second.start(), qPrintable(second.output()));
    f.env.useSelfHost(second.baseURL(), second.fingerprint(), kToken);
    await(service.refreshBookmarks(10000, true));
    QCOMPARE(ids(service.bookmarks()), QStringList({noted}));
    QVERIFY(service.bookmarks().front().status != std::optional<QString>("queued"));
    QCOMPARE(await(service.refreshBookmarkDetail(noted)).userNote(),
             std::optional<QString>("written offline"));
    QVERIFY_THROWS_EXCEPTION(std::exception, await(service.refreshBookmarkDetail(gone)));
  }

  // A save shown as queued shows its own state again once its change has left the outbox, without
  // waiting for the next refresh of the list.
  void aQueuedRowFollowsTheOutbox() {
    ServerProcess first(kToken);
    QVERIFY2(first.start(), qPrintable(first.output()));
    ServiceFixture f(&first);
    BookmarkService& service = f.service;
    const QString noted = await(service.createBookmark(QStringLiteral("https://example.com/queued/noted")));
    const std::optional<QString> before = service.bookmarks().front().status;
    QVERIFY(before != std::optional<QString>("queued"));
    first.stop();
    await(service.updateUserNote(noted, userNoteEdit(std::nullopt, QStringLiteral("written offline"))));
    QCOMPARE(service.bookmarks().front().status, std::optional<QString>("queued"));

    ServerProcess second(kToken, first.dataDir());
    QVERIFY2(second.start(), qPrintable(second.output()));
    f.env.useSelfHost(second.baseURL(), second.fingerprint(), kToken);
    // A drain, again while the outbox backs off.
    for (QDeadlineTimer deadline(20000);; QTest::qWait(200)) {
      await(f.env.client->drainCoreOutbox());
      if (f.env.cores->sharedCoreClient()->outboxPendingCount(kOwner.toStdString()) == 0 ||
          deadline.hasExpired())
        break;
    }
    QTRY_COMPARE(service.bookmarks().front().status, before);
    QCOMPARE(service.bookmarks().front().userNote(), std::optional<QString>("written offline"));
  }

  // A delete queued in one run stays hidden in the next, even when the server answers the list
  // while the outbox still holds the delete back (it backs off after failed sends); once sent,
  // nothing stays hidden.
  void queuedDeleteOutlivesTheService() {
    ServerProcess first(kToken);
    QVERIFY2(first.start(), qPrintable(first.output()));
    const QString port =
        QUrl(first.baseURL()).port() > 0 ? QString::number(QUrl(first.baseURL()).port()) : QString();
    QVERIFY(!port.isEmpty());
    ServiceFixture f(&first);
    QString gone, kept;
    {
      BookmarkService service{{*f.env.client, f.cache, &f.profile, nullptr, &f.surfaces}};
      gone = await(service.createBookmark(QStringLiteral("https://example.com/restart/gone")));
      kept = await(service.createBookmark(QStringLiteral("https://example.com/restart/kept")));
      first.stop();
      QSignalSpy queued(&service, &BookmarkService::changeQueued);
      await(service.deleteBookmark(gone));
      QCOMPARE(queued.size(), 1);
      // Two refreshes while the server is away: the outbox fails to send twice and backs off.
      for (int attempt = 0; attempt < 2; ++attempt) {
        try {
          await(service.refreshBookmarks(10000, true));
        } catch (const std::exception&) {
        }
      }
    }

    // The next run: the server is back at the same address, so the outbox still backs off.
    ServerProcess second(kToken, first.dataDir());
    second.extraArguments = {QStringLiteral("--port"), port};
    QVERIFY2(second.start(), qPrintable(second.output()));
    QCOMPARE(second.baseURL(), first.baseURL());
    BookmarkService service{{*f.env.client, f.cache, &f.profile, nullptr, &f.surfaces}};
    await(service.refreshBookmarks(10000, true));
    QCOMPARE(ids(service.bookmarks()), QStringList({kept}));
    // Past the back-off the outbox sends the delete, and nothing stays hidden.
    QDeadlineTimer deadline(20000);
    while (f.env.cores->sharedCoreClient()->outboxPendingCount(kOwner.toStdString()) != 0 &&
           !deadline.hasExpired()) {
      QTest::qWait(500);  // the pause between two refreshes
      await(service.refreshBookmarks(10000, true));
    }
    QCOMPARE(f.env.cores->sharedCoreClient()->outboxPendingCount(kOwner.toStdString()), 0u);
    QCOMPARE(ids(service.bookmarks()), QStringList({kept}));
    QVERIFY_THROWS_EXCEPTION(std::exception, await(service.refreshBookmarkDetail(gone)));
  }

  // A library larger than 10,000 saves is read whole: the refresh asks for every save, and the
  // header says it is still filling while pages arrive.
  void wholeLibraryPastTenThousand() {
    constexpr int kSaves = 10'050;
    QTemporaryDir data;
    seedSaves(data.path(), kSaves);
    ServerProcess server(kToken, data.path());
    QVERIFY2(server.start(), qPrintable(server.output()));
    ServiceFixture f(&server);
    bool filling = false;
    QObject fillingWatch;  // the watch ends before the locals it writes
    connect(&f.service, &BookmarkService::refreshStateChanged, &fillingWatch,
            [&] { filling = filling || f.service.list().isFilling(); });
    // Once a list is published the one before it is let go by the next turn of the event loop
    // (while the refresh writes the cache): a large library is never held twice meanwhile.
    PublicationWatch watch(f.service);
    await(f.service.refreshBookmarks(BookmarkService::kLibraryLimit, true));
    QCOMPARE(static_cast<int>(f.service.bookmarks().size()), kSaves);
    QVERIFY(filling);
    QVERIFY(watch.publications > 1);
    QCOMPARE(watch.stillHeld, 0);
    const QStringList shown = ids(f.service.bookmarks());
    QCOMPARE(QSet<QString>(shown.begin(), shown.end()).size(), kSaves);
    // Read back page by page: every save once.
    const QStringList cached = ids(await(f.cache.cachedBookmarks<Bookmark>(kOwner, 20'000)));
    QCOMPARE(cached.size(), kSaves);
    QCOMPARE(QSet<QString>(cached.begin(), cached.end()).size(), kSaves);
  }

  // A refresh asked as the one before it ends (its loading flag down, its waiter not resumed yet)
  // reads the server itself: what changed before it was asked can be in its answer only.
  void aRefreshAskedAsTheLastOneEndsReadsTheServer() {
    ServerProcess server(kToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    ServiceFixture f(&server);
    BookmarkService& service = f.service;
    await(service.refreshBookmarks(10000, true));
    V2ProductionAPIClient& client = *f.env.client;
    const auto requests = [&client] {
      return await(client.get<ServerTraffic>(QStringLiteral("self-host/stats"))).requests;
    };
    qint64 before = requests();
    await(service.refreshBookmarks(10000, true));
    // Less the second count's own request.
    const qint64 oneRefresh = requests() - before - 1;
    QVERIFY(oneRefresh >= 1);
    before = requests();
    std::optional<QCoro::Task<void>> next;
    QObject context;
    QObject::connect(&service, &BookmarkService::isLoadingChanged, &context, [&] {
      if (service.isLoading() || next) return;
      QTimer::singleShot(0, &context, [&] { next.emplace(service.refreshBookmarks(10000, true)); });
    });
    await(service.refreshBookmarks(10000, true));
    QTRY_VERIFY(next.has_value());
    await(std::move(*next));
    QCOMPARE(requests() - before - 1, 2 * oneRefresh);
  }

  // Once a complete load has filled the cache, a refresh asks the change feed only: a save made,
  // one renamed and one deleted elsewhere since then show, and the list is not paged again.
  void cachedListRefreshesOnlyWhatChanged() {
    constexpr int kSaves = 250;  // paged whole, four list requests
    QTemporaryDir data;
    seedSaves(data.path(), kSaves);
    ServerProcess server(kToken, data.path());
    QVERIFY2(server.start(), qPrintable(server.output()));
    ServiceFixture f(&server);
    await(f.service.refreshBookmarks(BookmarkService::kLibraryLimit, true));
    const QStringList loaded = ids(f.service.bookmarks());
    QCOMPARE(loaded.size(), kSaves);

    V2ProductionAPIClient& client = *f.env.client;
    const QString added = await(V2BookmarkAPI(client).createBookmark(
                                    QStringLiteral("https://example.org/elsewhere"), std::nullopt))
                              .id;
    const QString& renamed = loaded[5];
    const QString& deleted = loaded[7];
    await(client.patch<V2EmptyResponse>(V2ProductionAPIClient::pathOf(QStringLiteral("bookmarks"), renamed),
                                        JSONBody{R"({"displayTitle":"Renamed"})"}));
    await(client.del<V2EmptyResponse>(V2ProductionAPIClient::pathOf(QStringLiteral("bookmarks"), deleted)));

    const auto requestsFor = [&](BookmarkService& service) {
      const qint64 before = await(client.get<ServerTraffic>(QStringLiteral("self-host/stats"))).requests;
      await(service.refreshBookmarks(BookmarkService::kLibraryLimit, true));
      // Less the first count's own request.
      return await(client.get<ServerTraffic>(QStringLiteral("self-host/stats"))).requests - before - 1;
    };
    BookmarkService warm{{client, f.cache, &f.profile, nullptr, &f.surfaces}};
    QCOMPARE(requestsFor(warm), qint64(1));
    const QStringList shown = ids(warm.bookmarks());
    QCOMPARE(shown.size(), kSaves);
    QCOMPARE(shown.first(), added);
    QVERIFY(!shown.contains(deleted));
    const auto at = std::find_if(warm.bookmarks().begin(), warm.bookmarks().end(),
                                 [&](const Bookmark& b) { return b.id() == renamed; });
    QCOMPARE(at->title, std::optional<QString>(QStringLiteral("Renamed")));
    QCOMPARE(shown.indexOf(renamed), loaded.indexOf(renamed) + 1);  // in its place, below the new save
    QVERIFY(!warm.isLoading() && !warm.isPartialRefresh() && warm.list().hasLoaded());
    // The cache holds the same saves; the next start finds nothing new in one request.
    const auto asSet = [](const QStringList& list) { return QSet<QString>(list.begin(), list.end()); };
    QCOMPARE(asSet(ids(await(f.cache.cachedBookmarks<Bookmark>(kOwner, 1000)))), asSet(shown));
    BookmarkService again{{client, f.cache, &f.profile, nullptr, &f.surfaces}};
    QCOMPARE(requestsFor(again), qint64(1));
    QCOMPARE(asSet(ids(again.bookmarks())), asSet(shown));
  }

  // The saves an import made come back in the next refresh's change feed as the list holds them:
  // the pull publishes no list for them alone; where it does publish one (a save renamed
  // elsewhere came with them), the list before it is let go by the next turn of the event loop,
  // while the changes are written to the cache. Every save is listed and cached once.
  void changePullAfterAnImportHoldsOneList() {
    constexpr int kSaves = 120;
    QTemporaryDir data;
    seedSaves(data.path(), kSaves);
    ServerProcess server(kToken, data.path());
    QVERIFY2(server.start(), qPrintable(server.output()));
    ServiceFixture f(&server);
    await(f.service.refreshBookmarks(BookmarkService::kLibraryLimit, true));
    QCOMPARE(int(f.service.bookmarks().size()), kSaves);

    PublicationWatch watch(f.service);
    int listed = kSaves;
    const auto importLinks = [&](int count) {
      std::vector<NewBookmark> links;
      links.reserve(count);
      for (int i = 0; i < count; ++i) {
        links.push_back({QStringLiteral("https://example.org/imported/%1/%2").arg(listed).arg(i),
                         std::nullopt, QUuid::createUuid().toString(QUuid::WithoutBraces)});
      }
      const auto outcomes = await(f.service.writes().createBookmarks(std::move(links), 8));
      for (const BookmarkCreation& outcome : outcomes) QVERIFY(outcome.id && !outcome.failure);
      listed += count;
      QTRY_COMPARE(int(f.service.bookmarks().size()), listed);
    };
    struct Case {
      const char* name;
      int imported;
      bool renameElsewhere;
    };
    for (const Case& c : {Case{"imported alone", 40, false}, Case{"imported and one renamed", 30, true}}) {
      importLinks(c.imported);
      const QString renamed = ids(f.service.bookmarks()).at(listed - 3);
      if (c.renameElsewhere) {
        await(f.env.client->patch<V2EmptyResponse>(
            V2ProductionAPIClient::pathOf(QStringLiteral("bookmarks"), renamed),
            JSONBody{R"({"displayTitle":"Renamed elsewhere"})"}));
      }
      watch.publications = watch.stillHeld = 0;
      await(f.service.refreshBookmarks(BookmarkService::kLibraryLimit, true));
      QCoreApplication::processEvents();  // the last publication's check
      QVERIFY2(watch.publications == (c.renameElsewhere ? 1 : 0), c.name);
      QVERIFY2(watch.stillHeld == 0, c.name);
      const QStringList shown = ids(f.service.bookmarks());
      QCOMPARE(shown.size(), listed);
      QCOMPARE(QSet<QString>(shown.begin(), shown.end()).size(), listed);
      const auto at = std::find_if(f.service.bookmarks().begin(), f.service.bookmarks().end(),
                                   [&](const Bookmark& b) { return b.id() == renamed; });
      QVERIFY2(
          (at->title == std::optional<QString>(QStringLiteral("Renamed elsewhere"))) == c.renameElsewhere,
          c.name);
      const QStringList cached = ids(await(f.cache.cachedBookmarks<Bookmark>(kOwner, 1000)));
      QCOMPARE(QSet<QString>(cached.begin(), cached.end()), QSet<QString>(shown.begin(), shown.end()));
      QCOMPARE(cached.size(), listed);
    }
  }

  // A save made at launch, before the first refresh read the cache, does not stand for the whole
  // library: the refresh lists the cached saves under it and the count says all of them.
  void saveMadeBeforeTheFirstRefreshKeepsTheLibrary() {
    constexpr int kSaves = 21;
    QTemporaryDir data;
    seedSaves(data.path(), kSaves);
    ServerProcess server(kToken, data.path());
    QVERIFY2(server.start(), qPrintable(server.output()));
    ServiceFixture f(&server);
    await(f.service.refreshBookmarks(BookmarkService::kLibraryLimit, true));
    QCOMPARE(int(f.service.bookmarks().size()), kSaves);

    BookmarkService relaunched{{*f.env.client, f.cache, &f.profile, nullptr, &f.surfaces}};
    const QString made =
        await(relaunched.createBookmark(QStringLiteral("https://example.org/at-launch"), std::nullopt));
    QCOMPARE(int(relaunched.bookmarks().size()), 1);
    await(relaunched.refreshBookmarks(BookmarkService::kLibraryLimit, true));
    QStringList shown = ids(relaunched.bookmarks());
    QCOMPARE(shown.size(), kSaves + 1);
    QCOMPARE(shown.first(), made);
    QCOMPARE(shown.removeDuplicates(), 0);
    // The next refresh of the same list asks for the changes only and keeps every save.
    await(relaunched.refreshBookmarks(BookmarkService::kLibraryLimit, true));
    QCOMPARE(int(relaunched.bookmarks().size()), kSaves + 1);
  }

  // Closing the application while requests are in flight: when their answers arrive, every
  // operation ends with ServiceClosed and nothing is published, cached or indexed any more.
  void destroyedWhileRequestsAreInFlight() {
    ServerProcess server(kToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    const QString soup = [&] {
      ServiceFixture seed(&server);
      return await(seed.service.createBookmark(QStringLiteral("https://example.com/tomato-soup")));
    }();
    HoldingRelay relay(QUrl(server.baseURL()).port());
    Environment env;
    env.useSelfHost(relay.baseURL(server.baseURL()), server.fingerprint(), kToken);
    BookmarkSQLiteStore cache{*env.cores, env.pool};
    RecordingSurfaces surfaces;
    FixedProfile profile;
    auto service = std::make_unique<BookmarkService>(
        BookmarkService::Dependencies{*env.client, cache, &profile, nullptr, &surfaces});

    std::vector<std::pair<const char*, std::shared_ptr<Ending>>> endings;
    std::vector<QCoro::Task<void>> running;
    auto start = [&](const char* name, auto task) {
      auto ending = std::make_shared<Ending>();
      endings.emplace_back(name, ending);
      running.push_back(settle(std::move(task), ending));
    };
    start("refresh", service->refreshBookmarks(10000, true));
    start("create", service->createBookmark(QStringLiteral("https://example.com/bread")));
    start("search", service->searchBookmarks(QStringLiteral("soup")));
    start("detail", service->refreshBookmarkDetail(soup));
    start("note", service->updateUserNote(soup, userNoteEdit(std::nullopt, QStringLiteral("basil"))));
    start("sessions", service->fetchChatSessions());
    start("resources", service->fetchResources(QStringLiteral("Recipe"), std::nullopt, 20));
    start("discovery", service->fetchDailyDiscovery(true));
    QTRY_VERIFY_WITH_TIMEOUT(relay.heldBytes() > 0, 30000);
    for (const auto& [name, ending] : endings) QVERIFY2(!ending->done, name);

    service.reset();
    relay.release();
    for (const auto& [name, ending] : endings) {
      QTRY_VERIFY2_WITH_TIMEOUT(ending->done, name, 30000);
      QVERIFY2(ending->closed, qPrintable(QStringLiteral("%1 ended with: %2").arg(name, ending->other)));
    }
    QVERIFY(surfaces.indexed.isEmpty() && surfaces.removed.isEmpty());
    QCOMPARE(surfaces.widgetRows, -1);
    // This environment's cache started empty and nothing reached it.
    QVERIFY(await(cache.cachedBookmarks<Bookmark>(kOwner, 100)).empty());
  }

  void refreshCutOffAfterFirstPageIsPartial() {
    ServerProcess server(kToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    // Pages of 40, 100 and 5: the second and third are asked for as the page before arrives, and
    // held back until the server is gone, so neither is answered.
    mivo_base::Mutex lock;
    mivo_base::CondVar changed;
    bool cut = false;
    const auto laterPage = [](const MivoCore::FfiHttpRequest& request) {
      const std::optional<FeedPageBodies::Page> page = FeedPageBodies::pageOf(request.method, request.url);
      return page && page->cursor;
    };
    mivo::testing::CoreRequestHooks holdLaterPages{[&](const MivoCore::FfiHttpRequest& request) {
                                                     if (!laterPage(request)) return;
                                                     const mivo_base::MutexLock hold(lock);
                                                     (void)changed.wait_for(lock, std::chrono::seconds(10),
                                                                            [&] { return cut; });
                                                   },
                                                   {}};
    ServiceFixture f(&server, mivo::testing::hookedCores(std::move(holdLaterPages)));
    BookmarkService& service = f.service;
    for (int i = 0; i < 145; ++i)
      await(service.createBookmark(QStringLiteral("https://example.com/page-%1").arg(i)));
    // The cache holds older copies of every save, and a save only the cache knows.
    std::vector<Bookmark> stale = await(f.cache.cachedBookmarks<Bookmark>(kOwner, 200));
    for (Bookmark& b : stale) b.title = QStringLiteral("stale");
    Bookmark cachedOnly;
    cachedOnly.userId = kOwner;
    cachedOnly.type = "link";
    cachedOnly.createdAt = 1000;
    cachedOnly.title = QStringLiteral("stale");
    cachedOnly.setStoredID("cached-only");
    stale.push_back(cachedOnly);
    await(f.cache.replaceBookmarks<Bookmark>(stale, kOwner));
    service.reset();

    // The server goes away as soon as the first page (40 fresh saves) is published.
    bool stopped = false;
    QObject watch;  // the watch ends before the locals it writes
    connect(&service, &BookmarkService::bookmarksChanged, &watch, [&] {
      if (!stopped && service.isLoading() && service.bookmarks().front().title != QStringLiteral("stale")) {
        stopped = true;
        server.stop();
        const mivo_base::MutexLock hold(lock);
        cut = true;
        changed.notify_all();
      }
    });
    QSignalSpy problem(&service, &BookmarkService::refreshStateChanged);
    await(service.refreshBookmarks(10000, true));
    QVERIFY(stopped);
    QVERIFY(service.isPartialRefresh());
    QVERIFY(!service.refreshProblem().isEmpty());
    QVERIFY(!service.isLoading());
    const QStringList shown = ids(service.bookmarks());
    QVERIFY(shown.contains(QStringLiteral("cached-only")));
    QCOMPARE(shown.size(), 146);
    const auto fresh = std::count_if(service.bookmarks().begin(), service.bookmarks().end(),
                                     [](const Bookmark& b) { return b.title != QStringLiteral("stale"); });
    QCOMPARE(fresh, 40);
    QCOMPARE(problem.count(), 1);
    QCOMPARE(ids(await(f.cache.cachedBookmarks<Bookmark>(kOwner, 200))).size(), 146);
  }
};

QTEST_GUILESS_MAIN(BookmarkServiceTest)
#include "BookmarkServiceTest.moc"
