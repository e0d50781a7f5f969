// MacCustomCollectionStore against a real mivo-zuvaduv on loopback (create with a repeated key,
// list, members, the cached fallback while the server is stopped, enrichment making cached
// members stale) and against a scripted stub (freshness, answer shapes, account switches and a
// reset during a load, an unreadable create answer).
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include "Collections/MacCustomCollectionStore.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;
using mivo::testing::FakeHttpServer;
using mivo::testing::kServerToken;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;
using mivo::testing::ServerProcess;

namespace {

const QString kAlice = QStringLiteral("alice");
const QString kBob = QStringLiteral("bob");

// One test's whole client side. Members are built in the order written and destroyed in reverse,
// so the store goes before the cache, API and environment it refers to. The store's clock reads
// this object's field through `this`, so a Fixture must stay where it was built.
struct Fixture {
  Fixture(const QString& baseURL, const std::optional<QString>& fingerprint) {
    env.useSelfHost(baseURL, fingerprint, kServerToken);
  }
  Environment env;
  V2DynamicAPI dynamic{*env.client};
  BookmarkSQLiteStore cache{*env.cores, env.pool};
  // A fixed time in seconds since 1970. It moves when a test adds to it, so a snapshot's age is
  // exact: saved at 2e9 and read after `clock += 299`, it is 299 s old.
  double clock = 2e9;
  // `creates` is left out and stays null, so a create that gets no answer does not wait for the
  // server to come back.
  MacCustomCollectionStore store{{dynamic, cache, [this] { return clock; }}};
};

// The values go in unescaped, so a double quote or backslash in an id or name would break the
// JSON. The two-argument `arg` fills both places in one pass, so a `%2` inside the id would stay
// as text.
QByteArray collectionJSON(const QString& id, const QString& name) {
  return QStringLiteral(R"({"id":"%1","name":"%2","kind":"manual","version":1,"itemCount":0})")
      .arg(id, name)
      .toUtf8();
}

// The body has no paging object. With fewer than 100 collections the store takes it as the whole
// list; with 100 it can't tell whether more follow.
QByteArray listBody(const QList<QByteArray>& collections) {
  QByteArray items;
  for (const QByteArray& c : collections) items += (items.isEmpty() ? "" : ",") + c;
  return "{\"data\":{\"collections\":[" + items + "]}}";
}

// Matches the start of the target, so the path's ending matters: "/v2/custom-collections" would
// count member reads (".../c/items") too, while "/v2/custom-collections?" counts list reads alone.
int countRequests(const FakeHttpServer& server, const QByteArray& method, const QByteArray& path) {
  int n = 0;
  for (const auto& r : server.requests) n += (r.method == method && r.target.startsWith(path)) ? 1 : 0;
  return n;
}

QStringList names(const std::vector<MacCustomCollection>& collections) {
  QStringList out;
  for (const auto& c : collections) out << c.name;
  return out;
}

QStringList ids(const std::vector<MacCustomCollectionItem>& items) {
  QStringList out;
  for (const auto& i : items) out << i.id;
  return out;
}

// Runs the task to its end and gives back the error it threw, or nothing when it succeeded. An
// exception that is not an E passes through to the test, so a wrong error type is not mistaken for
// the expected one.
template <class E, class T>
std::optional<E> failure(QCoro::Task<T>&& task) {
  try {
    (void)await(std::move(task));
  } catch (const E& error) {
    // Returns a copy, since the caught object ends with the handler. With E = std::exception the
    // copy keeps just the base part, so such callers can ask whether it failed but not why.
    return error;
  }
  return std::nullopt;
}

}  // namespace

class CollectionStoreTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The steps build on one server and one cache: the offline part at the end depends on what the
  // earlier reads left in the cache.
  void againstServer() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    MacCustomCollectionStore& store = f.store;

    // Makes Alice the active user, without whom the creates below would be refused as signed out.
    await(store.refresh(kAlice, true));
    QVERIFY(store.collections().empty() && !store.isLoading() && !store.errorMessage());

    // The same key twice gives the same collection once.
    const auto films =
        await(store.create(QStringLiteral("  Films \n"), QStringLiteral("   "), QStringLiteral("k-1")));
    // The name is trimmed at both ends, and a description of spaces counts as none. The second
    // create with "k-1" therefore asks for the same collection as the first.
    QCOMPARE(films.name, QStringLiteral("Films"));
    QVERIFY(!films.description);
    const auto again = await(store.create(QStringLiteral("Films"), std::nullopt, QStringLiteral("k-1")));
    QCOMPARE(again.id, films.id);
    const auto books =
        await(store.create(QStringLiteral("Books"), QStringLiteral("To read"), QStringLiteral("k-2")));
    // The newest goes first. Films is there once although it was created twice, because the
    // repeated answer carries the same id.
    QCOMPARE(names(store.collections()), (QStringList{"Books", "Films"}));
    QCOMPARE(store.collectionById(books.id)->description, std::optional<QString>(QStringLiteral("To read")));
    // Forced, so that the two collections are counted from the server's own list and not from what
    // the creates put into the store.
    await(store.refresh(kAlice, true));
    QCOMPARE(store.collections().size(), 2u);

    // Collections made elsewhere: the server's plain body (no kind) lists beside one with a kind.
    for (const QVariantMap& body :
         {QVariantMap{{"name", "Plain"}, {"description", "No kind"}},
          QVariantMap{{"name", "Kinded"}, {"description", "Has kind"}, {"kind", "manual"}}})
      await(f.dynamic.post(QStringLiteral("custom-collections"), body));
    // The clock has not moved since the last load, so an unforced refresh would still find the
    // cached list fresh and miss the two new collections.
    await(store.refresh(kAlice, true));
    QVERIFY2(!store.errorMessage(), qPrintable(store.errorMessage().value_or(QString())));
    // Sorted first, so the check does not depend on the order in which the server lists them.
    QStringList listed = names(store.collections());
    listed.sort();
    QCOMPARE(listed, (QStringList{"Books", "Films", "Kinded", "Plain"}));
    for (const auto& c : store.collections()) QCOMPARE(c.kind, QStringLiteral("manual"));
    await(store.refresh(kAlice, false));
    QCOMPARE(store.collections().size(), 4u);  // and so does the cached snapshot

    // Members: two saves added, listed by position and cached.
    QStringList saveIDs;
    for (const char* title : {"First", "Second"}) {
      const QVariant answer = await(f.dynamic.post(
          QStringLiteral("bookmarks"),
          QVariantMap{{"url", QStringLiteral("https://example.com/%1").arg(QLatin1String(title))},
                      {"title", QString::fromLatin1(title)}}));
      const QVariantMap map = answer.toMap();
      // Accepts both answer shapes, the save under "bookmark" or as the body itself. If neither
      // holds an id, the string is empty and the check after the loop stops the test here.
      saveIDs << (map.contains("bookmark") ? map["bookmark"].toMap()["id"] : map["id"]).toString();
    }
    QVERIFY2(!saveIDs.contains(QString()), qPrintable(saveIDs.join(',')));
    await(f.dynamic.post(QStringLiteral("custom-collections/%1/items:add").arg(films.id),
                         QVariantMap{{"bookmarkIds", QVariantList{saveIDs[0], saveIDs[1]}}}));
    const auto members = await(store.items(films.id, true));
    QCOMPARE(members.size(), 2u);
    QCOMPARE(members[0].linkedBookmarkId(), std::optional<QString>(saveIDs[0]));
    QCOMPARE(members[0].displayTitle(), QStringLiteral("First"));

    // Stopped server: the list keeps its snapshot, members answer from theirs, even forced.
    server.stop();
    // This read is forced but does not throw: the members of Films were cached by the read above.
    // Those of Books were never read, so the next line has nothing to fall back on and gets the
    // request's error.
    QVERIFY(await(store.items(films.id, true)) == members);
    QVERIFY(failure<std::exception>(store.items(books.id, true)).has_value());
    await(store.refresh(kAlice, true));
    // Unlike a member read, a failed list refresh does not throw. It leaves its reason in
    // errorMessage and the four collections in place.
    QVERIFY(store.errorMessage().has_value());
    QCOMPARE(store.collections().size(), 4u);

    // A new store (a new launch) shows the cached list at once.
    MacCustomCollectionStore relaunched{{f.dynamic, f.cache, [&f] { return f.clock; }}};
    // This store has read nothing itself, so the four collections can come only from the shared
    // cache. The clock still stands where it was when they were saved, which keeps them fresh.
    await(relaunched.refresh(kAlice, false));
    QCOMPARE(relaunched.collections().size(), 4u);
    QVERIFY(!relaunched.errorMessage());  // fresh: no request was made
  }

  void enrichmentMakesMembersStale() {
    int itemRequests = 0;
    // Turns off member requests alone; the list still loads, so the reload that enrichment starts
    // can succeed.
    bool down = false;
    FakeHttpServer stub([&](const RecordedRequest& request) {
      if (request.target.contains("/items")) {
        ++itemRequests;
        if (down) return ScriptedAnswer{503, R"({"error":"down"})"};
        // Covers sorting and skipping at once. "bad" has no collectionId and 7 is not an object,
        // so both are dropped, though "bad" would have come first with position 0. "x" and "y"
        // share position 1 and keep the answer's order, giving x, y, m2, m3.
        return ScriptedAnswer{200, R"({"items":[{"id":"m3","collectionId":"c","position":3},
            {"id":"x","collectionId":"c","position":1},{"id":"bad","position":0},
            {"id":"y","collectionId":"c","position":1},{"id":"m2","collectionId":"c","position":2}, 7]})"};
      }
      return ScriptedAnswer{200, listBody({collectionJSON("c", "C")})};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    // Members are cached for the active user, so one must be set before the first read.
    await(f.store.refresh(kAlice, false));
    QCOMPARE(ids(await(f.store.items("c", false))), (QStringList{"x", "y", "m2", "m3"}));
    QCOMPARE(itemRequests, 1);
    (void)await(f.store.items("c", false));
    QCOMPARE(itemRequests, 1);  // fresh snapshot

    const int listRequests = countRequests(stub, "GET", "/v2/custom-collections?");
    // Puts the write one second after the members were saved. Their age of 1 s is far below 300 s,
    // so the request further down comes from the staleness mark and not from age.
    f.clock += 1;
    f.store.enrichmentDidWrite();
    // The slot starts the reload and returns no task to await, so the test runs the event loop
    // until the request shows up.
    QTRY_COMPARE(countRequests(stub, "GET", "/v2/custom-collections?"), listRequests + 1);
    QTRY_VERIFY(!f.store.isLoading());
    down = true;
    QCOMPARE(ids(await(f.store.items("c", false))), (QStringList{"x", "y", "m2", "m3"}));
    QCOMPARE(itemRequests, 2);  // stale: asked, failed, answered from the snapshot

    // Without a user nothing is read or saved, and a failure is thrown.
    f.store.reset();
    QVERIFY(failure<V2ProductionAPIError>(f.store.items("c", false)).has_value());
  }

  // Qt Test runs the function of the same name without `_data` once for each row added here.
  void freshnessAndShapes_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("data items") << QByteArray(R"({"data":{"items":[)" + collectionJSON("a", "A") + "]}}")
                                << QStringList{"A"};
    QTest::newRow("collections") << QByteArray(R"({"collections":[)" + collectionJSON("b", "B") + "]}")
                                 << QStringList{"B"};
    // `{"id":"z"}` lacks a name and 3 is not an object. Each is skipped alone, without failing the
    // entries around it.
    QTest::newRow("bare array, malformed skipped")
        << QByteArray("[" + collectionJSON("a", "A") + R"(,{"id":"z"},3,)" + collectionJSON("c", "C") + "]")
        << QStringList{"A", "C"};
    // A body with no list in it reads as an empty list. It is cached like the others, since the
    // test's second refresh makes no request for this row either.
    QTest::newRow("neither") << QByteArray(R"({"data":{"other":1}})") << QStringList{};
  }
  void freshnessAndShapes() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    FakeHttpServer stub([&](const RecordedRequest&) { return ScriptedAnswer{200, body}; });
    Fixture f(stub.baseURL(), std::nullopt);
    await(f.store.refresh(kAlice, false));
    QCOMPARE(names(f.store.collections()), expected);
    QVERIFY(!f.store.mayBeIncomplete());
    // A second unforced refresh within 300 s asks nothing; at 300 s the snapshot is stale.
    f.clock += 299;
    await(f.store.refresh(kAlice, false));
    QCOMPARE(stub.requests.size(), 1);
    // Brings the age from 299 s to exactly 300 s, which no longer counts as fresh.
    f.clock += 1;
    await(f.store.refresh(kAlice, false));
    QCOMPARE(stub.requests.size(), 2);
    // Checks the end of the target, so it also shows that a first page is asked for without a
    // cursor.
    QVERIFY(stub.requests[0].target.endsWith("/v2/custom-collections?limit=100"));
  }

  void fullPageMayBeIncomplete() {
    QList<QByteArray> page;
    // Exactly kPageLimit entries and no cursor: the list may end here or may have been cut, so the
    // store has to say it could be incomplete.
    for (int i = 0; i < 100; ++i) page << collectionJSON(QString::number(i), QStringLiteral("N%1").arg(i));
    FakeHttpServer stub([&](const RecordedRequest&) { return ScriptedAnswer{200, listBody(page)}; });
    Fixture f(stub.baseURL(), std::nullopt);
    await(f.store.refresh(kAlice, false));
    QVERIFY(f.store.mayBeIncomplete());
    // The cached copy of a full page says so as well.
    MacCustomCollectionStore other{{f.dynamic, f.cache, [&f] { return f.clock; }}};
    await(other.refresh(kAlice, false));
    QCOMPARE(other.count(), 100);
    QVERIFY(other.mayBeIncomplete());
  }

  // The list is read page after page to the server's last cursor; a cursor handed out twice ends
  // the walk with what was read, said to be incomplete; a page longer than asked fails the load.
  void pagesToTheEnd() {
    struct Case {
      const char* name;
      QList<const char*> cursors;  // the cursor each page hands out, "" for none
      int pageLength;
      int expected;  // collections shown; -1: the load fails
      bool incomplete;
    };
    // Three pages of 100 give 300. Two pages of 40 give 80, so a page below the limit does not end
    // the walk while it hands out a cursor. With "p2" handed out twice, the walk stops after the
    // second page at 200 and never reaches "p3". A page of 101 breaks the limit of 100 and fails
    // the load.
    for (const Case& c : {Case{"three pages", {"p2", "p3", ""}, 100, 300, false},
                          Case{"a short last page", {"p2", ""}, 40, 80, false},
                          Case{"a cursor twice", {"p2", "p2", "p3"}, 100, 200, true},
                          Case{"a page longer than asked", {"p2", ""}, 101, -1, false}}) {
      int served = 0;
      QStringList cursorsSent;
      FakeHttpServer stub([&](const RecordedRequest& request) {
        const QUrlQuery query(QUrl(QString::fromUtf8(request.target)));
        cursorsSent << query.queryItemValue(QStringLiteral("cursor"));
        QList<QByteArray> page;
        for (int i = 0; i < c.pageLength; ++i)
          page << collectionJSON(QStringLiteral("%1-%2").arg(served).arg(i), QStringLiteral("N"));
        // Advances `served` only after the ids above have used it, so the first page holds "0-0",
        // "0-1" and so on, and no id repeats across pages. Past the end of the list the value is
        // "", which is sent as a null cursor and ends the walk.
        const QByteArray cursor = QByteArray(c.cursors.value(served++, ""));
        QByteArray body = listBody(page);
        // Takes off the closing brace of the whole body, so that "paging" lands beside "data" and
        // not inside it. The "}}" added below closes "paging" and then the body.
        body.chop(1);
        body += R"(,"paging":{"nextCursor":)" + (cursor.isEmpty() ? QByteArray("null") : '"' + cursor + '"') +
                "}}";
        return ScriptedAnswer{200, body};
      });
      Fixture f(stub.baseURL(), std::nullopt);
      await(f.store.refresh(kAlice, true));
      if (c.expected < 0) {
        QVERIFY2(f.store.errorMessage().has_value(), c.name);
        QVERIFY2(f.store.collections().empty(), c.name);
        // A failed load ends the case here: nothing was published, and there is no chain of
        // cursors to follow.
        continue;
      }
      QVERIFY2(!f.store.errorMessage(), qPrintable(f.store.errorText()));
      QCOMPARE(f.store.count(), c.expected);
      QCOMPARE(f.store.mayBeIncomplete(), c.incomplete);
      // The first request carries no cursor; after that, request i must carry the one that page i
      // - 1 handed out.
      QCOMPARE(cursorsSent.front(), QString());
      for (int i = 1; i < cursorsSent.size(); ++i)
        QCOMPARE(cursorsSent[i], QString::fromLatin1(c.cursors[i - 1]));
    }
  }

  // A collection's members are read to the last page as well, in position order.
  void membersPageToTheEnd() {
    QStringList cursorsSent;
    FakeHttpServer stub([&](const RecordedRequest& request) {
      if (!request.target.contains("/items"))
        return ScriptedAnswer{200, listBody({collectionJSON("c", "C")})};
      const QString cursor = QUrlQuery(QUrl(QString::fromUtf8(request.target))).queryItemValue("cursor");
      cursorsSent << cursor;
      // The cursor is simply the index of the next member. No cursor serves 0 to 99, "100" serves
      // 100 to 199, and "200" serves 200 to 249 and hands out null.
      const int from = cursor.isEmpty() ? 0 : cursor.toInt();
      const int to = std::min(from + 100, 250);
      QByteArray items;
      for (int i = from; i < to; ++i)
        items += (items.isEmpty() ? "" : ",") +
                 QStringLiteral(R"({"id":"m%1","collectionId":"c","position":%1})").arg(i).toUtf8();
      const QByteArray next = to < 250 ? '"' + QByteArray::number(to) + '"' : QByteArray("null");
      return ScriptedAnswer{200,
                            R"({"data":{"items":[)" + items + R"(]},"paging":{"nextCursor":)" + next + "}}"};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    await(f.store.refresh(kAlice, false));
    const auto members = await(f.store.items("c", true));
    QCOMPARE(members.size(), 250u);
    QCOMPARE(members.front().id, QStringLiteral("m0"));
    QCOMPARE(members.back().id, QStringLiteral("m249"));
    QCOMPARE(cursorsSent, (QStringList{"", "100", "200"}));
  }

  void accountSwitchDuringLoad() {
    // The stub's handler needs the store, but the fixture needs the stub's address first. The
    // pointer closes that circle and is set before the first request is made.
    Fixture* fixture = nullptr;
    bool switched = false;
    FakeHttpServer stub([&](const RecordedRequest&) {
      if (!switched) {
        // Set before the event loop runs below, so that a request arriving meanwhile would get
        // Bob's list and not start a second switch.
        switched = true;
        // Bob signs in while Alice's list is on its way, and is active before it arrives.
        auto bob = fixture->store.refresh(kBob, false);
        // Waits for Bob to become active, not for his list: his load can't begin until this
        // handler has given Alice's answer. The deadline keeps a failed switch from hanging the
        // test.
        QDeadlineTimer deadline(5000);
        while (fixture->store.activeUserID() != kBob && !deadline.hasExpired())
          QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return ScriptedAnswer{200, listBody({collectionJSON("a", "Alice's")})};
      }
      return ScriptedAnswer{200, listBody({collectionJSON("b", "Bob's")})};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    fixture = &f;
    await(f.store.refresh(kAlice, false));
    // Alice's answer is dropped, and Bob's load starts once it is.
    QTRY_COMPARE(names(f.store.collections()), (QStringList{"Bob's"}));
    QTRY_VERIFY(!f.store.isLoading());
    QCOMPARE(*f.store.activeUserID(), kBob);
    QCOMPARE(stub.requests.size(), 2);
    // Nothing of Alice's went into Bob's cache, nor Bob's into Alice's.
    const auto bobCache = await(
        f.cache.loadRecords<MacCustomCollectionCacheSnapshot>(kBob, MacCustomCollectionStore::kListCache, 1));
    QCOMPARE(names(bobCache.at(0).model.collections), (QStringList{"Bob's"}));
    // Alice's list is not saved under her own id either: an answer that arrives after the switch
    // is dropped whole.
    QVERIFY(await(f.cache.loadRecords<MacCustomCollectionCacheSnapshot>(
                      kAlice, MacCustomCollectionStore::kListCache, 1))
                .empty());
  }

  // A collection made elsewhere while a load is on its way, and a refresh asked for meanwhile: the
  // list loads again after the running load, and shows it.
  void aForcedRefreshDuringALoadLoadsAgain() {
    Fixture* fixture = nullptr;
    int answered = 0;
    FakeHttpServer stub([&](const RecordedRequest&) {
      if (answered++ == 0) {
        // Finds the first load still running, so it makes no request now and is kept for when that
        // load ends. The answer below lacks B, which makes the second load visible.
        auto again = fixture->store.refresh(kAlice, true);
        return ScriptedAnswer{200, listBody({collectionJSON("a", "A")})};
      }
      return ScriptedAnswer{200, listBody({collectionJSON("a", "A"), collectionJSON("b", "B")})};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    fixture = &f;
    await(f.store.refresh(kAlice, true));
    // Polls because the awaited refresh may end with the first load, before the kept one has
    // brought B.
    QTRY_COMPARE(names(f.store.collections()), (QStringList{"A", "B"}));
    QTRY_VERIFY(!f.store.isLoading());
    // Exactly two: the refresh asked for meanwhile leads to one more load, not to a chain of them.
    QCOMPARE(stub.requests.size(), 2);
  }

  void resetDuringLoad() {
    Fixture* fixture = nullptr;
    FakeHttpServer stub([&](const RecordedRequest&) {
      // Forgets the user while the request is under way. The answer that follows belongs to no one
      // and must be dropped, and the awaited refresh must still end.
      fixture->store.reset();
      return ScriptedAnswer{200, listBody({collectionJSON("a", "A")})};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    fixture = &f;
    await(f.store.refresh(kAlice, true));
    QVERIFY(f.store.collections().empty() && !f.store.isLoading() && !f.store.activeUserID());
  }

  void createRules() {
    int posts = 0;
    QByteArray createAnswer =
        R"({"data":{"collection":{"id":"n","name":"New","kind":"manual","version":1,"itemCount":0}}})";
    // The list answer stays the same whatever is created, so a later list load can be told from
    // the local result by the name of "n": "Old N" from the list, "New" from the create.
    FakeHttpServer stub([&](const RecordedRequest& request) {
      if (request.method == "POST") {
        ++posts;
        return ScriptedAnswer{201, createAnswer};
      }
      return ScriptedAnswer{200, listBody({collectionJSON("a", "A"), collectionJSON("n", "Old N")})};
    });
    Fixture f(stub.baseURL(), std::nullopt);

    // Signed out comes first, even for an empty name.
    const auto signedOut = failure<V2ProfileDataError>(f.store.create(QString(), std::nullopt, "k"));
    QVERIFY(signedOut && signedOut->errorCase() == V2ProfileDataError::Case::notAuthenticated);
    QCOMPARE(signedOut->localizedDescription(),
             QStringLiteral("This computer is not paired with the Mivo server."));

    await(f.store.refresh(kAlice, true));
    using C = MacCustomCollectionError::Case;
    // Both inputs are bad, a blank name and a description of 2001 characters; the name is
    // reported, so it is checked first.
    QCOMPARE(failure<MacCustomCollectionError>(f.store.create("  ", QString(2001, 'd'), "k"))->errorCase(),
             C::invalidName);
    QCOMPARE(
        failure<MacCustomCollectionError>(f.store.create(QString(121, 'a'), std::nullopt, "k"))->errorCase(),
        C::nameTooLong);
    // The refused creates, the signed-out one included, ended before a request was sent.
    QCOMPARE(posts, 0);

    // The answer's collection replaces the one with its id and goes first; the key is sent.
    (void)await(f.store.create(QString(120, 'a'), QStringLiteral(" d "), QStringLiteral("key-1")));
    QCOMPARE(names(f.store.collections()), (QStringList{"New", "A"}));
    // A reference into the stub's list of requests, so it is read here, before a further request
    // can be added and move the entries.
    const RecordedRequest& post = stub.requests.last();
    QCOMPARE(post.header("Idempotency-Key"), QByteArray("key-1"));
    QVERIFY(post.body.contains(R"("description":"d")"));
    QVERIFY(post.body.contains(R"("kind":"manual")"));

    // An answer without a collection fails, and the list is asked for again.
    createAnswer = R"({"data":{"ok":true}})";
    // Counted just before the create, so that the extra list request is measured on its own.
    const int lists = countRequests(stub, "GET", "/v2/custom-collections");
    const auto invalid = failure<V2ProfileDataError>(f.store.create("Other", std::nullopt, "key-2"));
    QVERIFY(invalid && invalid->errorCase() == V2ProfileDataError::Case::invalidResponse);
    QCOMPARE(invalid->localizedDescription(),
             QStringLiteral("The Mivo server returned an invalid collection."));
    QTRY_COMPARE(countRequests(stub, "GET", "/v2/custom-collections"), lists + 1);
    // This list was read after "New" was created, so it replaces the local entry: "n" is "Old N"
    // again, in the server's order and no longer first.
    QTRY_COMPARE(names(f.store.collections()), (QStringList{"A", "Old N"}));
  }
};

// Supplies a main with a QCoreApplication, whose event loop the requests and the polling checks
// need, without any GUI.
QTEST_GUILESS_MAIN(CollectionStoreTest)
#include "CollectionStoreTest.moc"
