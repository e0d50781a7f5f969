// A stand-in server that breaks the bounds of what it was asked for, on every road the
// application reads a page or an answer by: pages far larger than their "limit" must stop each
// pager at its first page with the paging rule's sentence, and an endless body must be cut off
// near its request's byte cap (the Qt side and the core's transport alike), never read to its end.
#include <QDateTime>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <functional>
#include <limits>

#include "Data/PagingRule.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2CollectionDataAPI.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "Data/tests/TestSupport.hpp"
#include "Enrichment/EnrichmentComposition.hpp"
#include "Enrichment/EnrichmentServerClient.hpp"
#include "Enrichment/SelfHostEnrichmentWorker.hpp"
#include "SelfHost/Migration/LibraryMigrator.hpp"
#include "SelfHost/Migration/MigrationHTTPClient.hpp"
#include "mivo_base/answer_budget.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

const QString kToken = kServerToken;
// Has to stay above the largest limit a pager sends below, 500 for the changes, or that row's page
// would no longer be oversized.
constexpr int kHostilePage = 8000;

// The change feed rewrites this text by searching for its exact "updatedAt" member, so the
// spelling and the time there must stay in step with listAnswer. Only the id differs from item to
// item: 0 gives "s0", 7999 gives "s7999".
QByteArray preview(int i) {
  return "{\"id\":\"s" + QByteArray::number(i) +
         "\",\"displayTitle\":\"T\",\"sourcePlatform\":\"web\",\"isTextOnly\":false,\"status\":\"ready\","
         "\"thumbnail\":{\"width\":640},\"evidence\":{\"chunkCount\":1,\"version\":2},\"tags\":[],"
         "\"savedAt\":\"2024-01-01T00:00:00Z\",\"sortAt\":\"2024-01-01T00:00:00Z\","
         "\"createdAt\":\"2024-01-01T00:00:00Z\",\"updatedAt\":\"2024-01-01T00:00:00Z\","
         "\"entities\":{},\"resources\":[]}";
}

QByteArray note(int i) {
  return "{\"id\":\"n" + QByteArray::number(i) +
         "\",\"title\":\"N\",\"body\":\"\",\"tags\":[],\"properties\":{},\"outgoingLinks\":[],"
         "\"pinned\":false,\"createdAt\":\"2026-01-01T00:00:00Z\",\"updatedAt\":\"2026-01-01T00:00:00Z\"}";
}

// Puts a comma before each item but the first. A count of zero gives no text at all, so the
// brackets the callers put around it form a valid empty array.
QByteArray joined(int count, const std::function<QByteArray(int)>& item) {
  QByteArray out;
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + item(i);
  return out;
}

// Drops the query, so a request matches its list whatever limit or cursor it carries; a target
// without "?" comes back whole.
QByteArray pathOf(const RecordedRequest& request) {
  const qsizetype query = request.target.indexOf('?');
  return query < 0 ? request.target : request.target.left(query);
}

// The answer of every list the application pages, with `count` items in it and a next cursor.
ScriptedAnswer listAnswer(const QByteArray& path, int count) {
  // The cursor goes out only with a filled page. An empty list therefore ends where it is, while
  // an oversized one invites a second request, which a pager that ignored the rule would make and
  // the test would count.
  const QByteArray paging = count > 0 ? QByteArray(",\"paging\":{\"nextCursor\":\"c1\"}") : QByteArray();
  if (path == "/v2/bookmarks")
    return ScriptedAnswer{200, "{\"data\":[" + joined(count, preview) + "]" + paging + "}"};
  if (path == "/v2/notes")
    return ScriptedAnswer{200, "{\"data\":{\"items\":[" + joined(count, note) + "]}" + paging + "}"};
  // Matched by prefix, so any collection's records get this answer, not only the canvases asked
  // for below.
  if (path.startsWith("/v2/collections/"))
    return ScriptedAnswer{
        200,
        "{\"records\":[" +
            joined(count,
                   [](int i) { return "{\"documentId\":\"d" + QByteArray::number(i) + "\",\"data\":{}}"; }) +
            "]" + paging + "}"};
  if (path == "/v2/sync/changes") {
    // A millisecond of its own for each change: a page may hold more than asked for only where
    // the entries past the limit share one.
    const auto change = [](int i) {
      // Item 0 is stamped 00:00:00.000 and item 7999 is stamped 00:00:07.999, so no two entries of
      // the page tie and the excess can't be excused as a shared millisecond.
      const QByteArray at =
          QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(i).toString(Qt::ISODateWithMs).toUtf8();
      // If the searched text no longer matched the one in preview(), replace() would change
      // nothing without a word, and all entries would share one time.
      return preview(i).replace("\"updatedAt\":\"2024-01-01T00:00:00Z\"", "\"updatedAt\":\"" + at + "\"");
    };
    return ScriptedAnswer{
        200, "{\"data\":{\"bookmarks\":[" + joined(count, change) + "],\"records\":[]},\"nextSince\":5}"};
  }
  // Each hit wraps the preview in a "bookmark" member, and no cursor is sent: the count alone has
  // to give the page away.
  if (path == "/v2/search")
    return ScriptedAnswer{200, "{\"data\":{\"items\":[" + joined(count, [](int i) {
                                 return "{\"bookmark\":" + preview(i) + "}";
                               }) + "]}}"};
  // Refused whatever the count is, so a client that watches learns of no change here and the lists
  // remain the road under test.
  if (path == "/v2/sync/watch") return ScriptedAnswer{500, "{}"};
  // custom-collections, picks, places/pins and every other limited list
  return ScriptedAnswer{200, "{\"data\":{\"items\":[" + joined(count, [](int i) {
                               return "{\"id\":\"x" + QByteArray::number(i) + "\",\"name\":\"X\"}";
                             }) + "]}}"};
}

// Fills the worker's processor slot and finishes at once with a default result, so whatever error
// the worker reports doesn't come from processing.
struct NoWork : EnrichmentProcessor {
  QCoro::Task<SelfHostEnrichmentResult> process(SelfHostEnrichmentJob, EnrichmentCancel) override {
    co_return SelfHostEnrichmentResult{};
  }
};

// The smallest record type recordsPage can be given. Decoding ignores the bytes and can't fail, so
// a failure in that row isn't about a record's content.
struct Blank {
  static Blank decodeJSON(const QByteArray&) { return {}; }
  QByteArray encodeJSON() const { return "{}"; }
};

// Turns an outcome into text the tables can compare: the exception's message, or an empty string
// when run() returned normally. An empty string contains none of the expected sentences, so a road
// that wrongly succeeds fails its row. The callers await inside run(), because an exception thrown
// outside it would not be caught here.
QString failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  }
  return {};
}

// For "notes" this gives "The Mivo server returned more notes in one page than Mivo asked for."
// The migration row spells out its own sentence because it names another server.
QString oversized(const QString& noun) {
  return QStringLiteral("The Mivo server returned more %1 in one page than Mivo asked for.").arg(noun);
}

// The enrichment worker against the stand-in until its last error says something.
QString workerFailure(Environment& env) {
  // The server client, processor and clock are declared before the worker that is handed them, so
  // they are destroyed after it.
  EnrichmentServerClient server(*env.client);
  NoWork processor;
  TimerEnrichmentClock clock;
  SelfHostEnrichmentWorker worker({server, processor, clock, *env.defaults, {}, {}});
  worker.start();
  [&] { QTRY_VERIFY_WITH_TIMEOUT(worker.lastError().has_value(), 30000); }();
  // Read before stop(), so that stopping can't alter the text being checked.
  const QString text = worker.statusText();
  worker.stop();
  return text;
}

QString migrationFailure(const QString& baseURL) {
  QTemporaryDir dir;
  MigrationEndpoint endpoint;
  endpoint.baseURL = QUrl(baseURL);
  endpoint.credential = MigrationEndpoint::Credential::bearer;
  endpoint.bearerToken = kToken;
  // This is the migrator's own set of callbacks, not the test Environment the other helpers take.
  LibraryMigrator::Environment env;
  env.cloudEndpoint = endpoint;
  env.selfHostedEndpoint = [endpoint] { return std::optional(endpoint); };
  env.cloudSignedIn = [] { return true; };
  // Captured by reference, so dir has to outlive the migrator; being declared first ensures that.
  // The folder is removed on return, so no checkpoint carries over to another run.
  env.checkpointFolder = [&dir] { return dir.path(); };
  env.holdServer = [](bool) {};
  env.timeZone = [] { return QStringLiteral("UTC"); };
  LibraryMigrator migrator(env);
  migrator.survey(MigrationDirection::cloudToSelfHosted);
  [&] {
    QTRY_VERIFY_WITH_TIMEOUT(migrator.phaseValue().kind == LibraryMigrator::Phase::Kind::failed, 30000);
  }();
  return migrator.failureMessage();
}

}  // namespace

class HostileServerBoundsTest : public QObject {
  Q_OBJECT

 private slots:
  // Each pager of the application asks for a page and gets 8,000 items: it stops at that first
  // page with the paging rule's sentence, before asking for another.
  void everyPagerStopsAtAnOversizedPage() {
    struct Pager {
      const char* name;
      QByteArray path;  // the list answered with too many items; the others answer honestly
      std::function<QString(Environment&, const QString& baseURL)> run;
      QString failure;
    };
    // The failure text is matched as a part of the message. For the two enrichment rows it
    // includes the stage in front of the sentence, which shows that the error arose in the
    // backfill or in the sync poll.
    const std::vector<Pager> pagers{
        {"library list", "/v2/bookmarks",
         [](Environment& env, const QString&) {
           V2BookmarkAPI api(*env.client);
           return failureOf([&] {
             await(api.loadBookmarkPages(
                 std::numeric_limits<int>::max(), 100, 100,
                 [](std::vector<V2BookmarkPreviewDTO>) -> QCoro::Task<void> { co_return; }));
           });
         },
         oversized(QStringLiteral("bookmarks"))},
        {"library changes", "/v2/sync/changes",
         [](Environment& env, const QString&) {
           V2BookmarkAPI api(*env.client);
           return failureOf([&] { await(api.changesSince(1, 500)); });
         },
         oversized(QStringLiteral("changes"))},
        {"search", "/v2/search",
         [](Environment& env, const QString&) {
           V2BookmarkAPI api(*env.client);
           return failureOf([&] { await(api.search(QStringLiteral("q"), 20)); });
         },
         oversized(QStringLiteral("search results"))},
        {"notes", "/v2/notes",
         [](Environment& env, const QString&) {
           V2DynamicAPI dynamic(*env.client);
           V2ProfileDataAPI api(dynamic, *env.client);
           return failureOf([&] { await(api.notesPage(100, true, std::nullopt)); });
         },
         oversized(QStringLiteral("notes"))},
        {"canvases", "/v2/collections/canvases/records",
         [](Environment& env, const QString&) {
           V2CollectionDataAPI api(*env.client);
           return failureOf(
               [&] { await(api.recordsPage<Blank>(QStringLiteral("canvases"), 100, std::nullopt)); });
         },
         oversized(QStringLiteral("records"))},
        {"collections", "/v2/custom-collections",
         [](Environment& env, const QString&) {
           V2DynamicAPI api(*env.client);
           return failureOf([&] {
             // A plain get knows its page size only from the "limit" in the query, and its
             // sentence speaks of "items" rather than of a particular kind.
             await(api.get(QStringLiteral("custom-collections"),
                           {{QStringLiteral("limit"), QStringLiteral("100")}}));
           });
         },
         oversized(QStringLiteral("items"))},
        {"places", "/v2/places/pins",
         [](Environment& env, const QString&) {
           V2DynamicAPI api(*env.client);
           return failureOf([&] {
             await(api.get(QStringLiteral("places/pins"), {{QStringLiteral("limit"), QStringLiteral("50")}}));
           });
         },
         oversized(QStringLiteral("items"))},
        {"enrichment backfill", "/v2/bookmarks",
         [](Environment& env, const QString&) { return workerFailure(env); },
         QStringLiteral("backfill: ") + oversized(QStringLiteral("bookmarks"))},
        {"enrichment change feed", "/v2/sync/changes",
         [](Environment& env, const QString&) { return workerFailure(env); },
         QStringLiteral("sync poll: ") + oversized(QStringLiteral("changes"))},
        {"migration", "/v2/bookmarks",
         [](Environment&, const QString& baseURL) { return migrationFailure(baseURL); },
         QStringLiteral("Mivo production returned more items of \u201cbookmarks\u201d in one page than Mivo "
                        "asked for.")},
    };
    for (const Pager& pager : pagers) {
      const QByteArray hostilePath = pager.path;
      int hostileAnswers = 0;
      FakeHttpServer stub([&](const RecordedRequest& request) {
        const QByteArray path = pathOf(request);
        // A road may read other lists before the one under test. In the change feed row, for
        // instance, the bookmarks come back empty, so the backfill has nothing to object to and
        // the worker can get as far as the changes.
        if (path != hostilePath) return listAnswer(path, 0);
        ++hostileAnswers;
        return listAnswer(path, kHostilePage);
      });
      Environment env;
      env.useSelfHost(stub.baseURL(), std::nullopt, kToken);
      const QString failure = pager.run(env, stub.baseURL());
      QVERIFY2(failure.contains(pager.failure),
               qPrintable(QStringLiteral("%1: \"%2\"").arg(pager.name, failure)));
      // Zero would mean the list was never asked for; two or more, that the pager went on or tried
      // again after the oversized page.
      QVERIFY2(hostileAnswers == 1, pager.name);
      env.endRequests();
    }
  }

  // Each request path gets a body that never ends: the reply is cut off once it passes its
  // request's cap, so the stand-in writes little more than the cap (and what the sockets buffer),
  // and the request fails with the transport's sentence.
  void everyRequestPathStopsAnEndlessBody() {
    using namespace mivo_base::answer_budget;
    // The two transports word the cut differently, so the expected sentence also tells which of
    // them read the body.
    const QString qtFailure = QStringLiteral("larger answer than Mivo accepts");
    const QString coreFailure = QStringLiteral("response body too large");
    struct Road {
      const char* name;
      std::function<QString(Environment&, const QString& baseURL)> run;
      QString failure;
      std::uint64_t cap;
    };
    // A paged row's cap is worked out from the same limit its request sends, such as page(500,
    // Item::changeEntry) for changesSince(1, 500). Change the two together, or the byte check
    // measures against the wrong cap.
    const std::vector<Road> roads{
        {"a single answer (Qt)",
         [](Environment& env, const QString&) {
           V2DynamicAPI api(*env.client);
           return failureOf([&] { await(api.get(QStringLiteral("health"))); });
         },
         qtFailure, kOneRecord},
        {"a page of the change feed (Qt)",
         [](Environment& env, const QString&) {
           V2BookmarkAPI api(*env.client);
           return failureOf([&] { await(api.changesSince(1, 500)); });
         },
         qtFailure, page(500, Item::changeEntry)},
        {"a page of notes (Qt)",
         [](Environment& env, const QString&) {
           V2DynamicAPI dynamic(*env.client);
           V2ProfileDataAPI api(dynamic, *env.client);
           return failureOf([&] { await(api.notesPage(100, true, std::nullopt)); });
         },
         qtFailure, page(100, Item::record)},
        {"the enrichment's page of saves (Qt)",
         [](Environment& env, const QString&) {
           EnrichmentServerClient server(*env.client);
           return failureOf([&] {
             await(server.getJSON(QStringLiteral("bookmarks"),
                                  {{QStringLiteral("limit"), QStringLiteral("100")}}));
           });
         },
         qtFailure, page(100, Item::save)},
        {"the enrichment's stored media (Qt)",
         [](Environment& env, const QString&) {
           EnrichmentServerClient server(*env.client);
           return failureOf([&] { await(server.mediaBytes(QStringLiteral("m1"))); });
         },
         qtFailure, kMediaObject},
        {"the migration's page (Qt)",
         [](Environment&, const QString& baseURL) {
           // The options hold a pointer to this manager, so it is declared before the client and
           // outlives it.
           QNetworkAccessManager network;
           MigrationHTTPClient::Options options;
           options.network = &network;
           options.cancel = std::make_shared<MigrationCancelToken>();
           MigrationEndpoint endpoint;
           endpoint.baseURL = QUrl(baseURL);
           endpoint.credential = MigrationEndpoint::Credential::bearer;
           endpoint.bearerToken = kToken;
           MigrationHTTPClient client(endpoint, options);
           return failureOf([&] {
             await(
                 client.get(QStringLiteral("bookmarks"), {{QStringLiteral("limit"), QStringLiteral("100")}}));
           });
         },
         qtFailure, page(100, Item::record)},
        {"the library list (core)",
         [](Environment& env, const QString&) {
           V2BookmarkAPI api(*env.client);
           return failureOf([&] {
             await(api.loadBookmarkPages(
                 std::numeric_limits<int>::max(), 100, 100,
                 [](std::vector<V2BookmarkPreviewDTO>) -> QCoro::Task<void> { co_return; }));
           });
         },
         coreFailure, page(100, Item::save)},
        {"a change through the outbox (core)",
         [](Environment& env, const QString&) {
           // The change stays queued: the cut exchange is a failed send, not an answer.
           const auto outcome =
               await(env.client->performCoreMutation(QStringLiteral("PATCH"), QStringLiteral("bookmarks/b1"),
                                                     QVariantMap{{QStringLiteral("x"), 1}}));
           // No exception arrives on this road, so the outcome is translated into the text the
           // table expects. The real evidence is that the change was enqueued, together with the
           // count of bytes written; any other outcome reads "applied" and fails the row.
           return outcome == MivoCore::FfiMutationOutcome::enqueued
                      ? QStringLiteral("response body too large")
                      : QStringLiteral("applied");
         },
         coreFailure, kOneRecord},
    };
    for (const Road& road : roads) {
      FakeHttpServer* self = nullptr;
      FakeHttpServer stub([&self](const RecordedRequest& request) {
        const QByteArray path = pathOf(request);
        // Stored media is reached by way of a read URL, so that step is answered honestly. The URL
        // it hands out has "/blob" in place of "/v2", and a request there falls through to the
        // endless body.
        if (path.endsWith("/read-url"))
          return ScriptedAnswer{
              200, "{\"data\":{\"readUrl\":\"" + self->baseURL().toUtf8().replace("/v2", "/blob") + "\"}}"};
        // The body opens an array and never closes it, so at no point does it form a complete JSON
        // answer that could be accepted early.
        return ScriptedAnswer::endlessBody("{\"data\":[");
      });
      self = &stub;
      Environment env;
      env.useSelfHost(stub.baseURL(), std::nullopt, kToken);
      const QString failure = road.run(env, stub.baseURL());
      QVERIFY2(failure.contains(road.failure),
               qPrintable(QStringLiteral("%1: \"%2\"").arg(road.name, failure)));
      // The kernel's socket buffers and one read of the client's hold the rest.
      const qint64 slack = 48LL * 1024 * 1024;
      // The count is taken where the bytes are written, so it includes some the client never read.
      // With a cap of 1 MiB, for example, up to 49 MiB would pass. The cap is cast to signed to
      // match the counter.
      QVERIFY2(
          stub.endlessBytesWritten <= static_cast<qint64>(road.cap) + slack,
          qPrintable(QStringLiteral("%1: %2 bytes written").arg(road.name).arg(stub.endlessBytesWritten)));
      env.endRequests();
    }
  }
};

// Runs the tests with an event loop but no display. The moc file is included below because the
// Q_OBJECT class is declared in this source file rather than in a header.
QTEST_GUILESS_MAIN(HostileServerBoundsTest)
#include "HostileServerBoundsTest.moc"
