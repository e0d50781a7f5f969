// Every list that lays the application's own writes over the server's listing, against a stub of
// the server that holds one answer back: a new canvas whose write is answered only once a load
// has run to its end; a collection, a save and a save's delete made while a load's listing, read
// before them, is on its way; and a canvas's or a note's change that the outbox kept because the
// server could not take it. Each write stays in the list through that load and the next; once
// the server's listing holds it (the outbox sent), another device's later change shows over it.
// A write under way when its service goes ends with ServiceClosed.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTest>
#include <memory>

#include "Bookmarks/BookmarkService.hpp"
#include "Canvas/CanvasService.hpp"
#include "Collections/MacCustomCollectionStore.hpp"
#include "Data/BackendMode.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "Notes/NoteService.hpp"
#include "Platform/SearchIndex.hpp"
#include "ServiceFixture.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::FakeHttpServer;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;
using mivo::testing::ServiceFixture;

namespace {

// The stub's records: id → title.
using Records = QMap<QString, QString>;

const QString kOwner = QString::fromLatin1(kSelfHostedAccountID);
// The one record the server holds when a test starts. Renames and deletes aim at it, and the last
// step of the loads test puts it back under another title.
const QString kListed = QStringLiteral("r1");
const QString kNewTitle = QStringLiteral("New");
const QString kRenamed = QStringLiteral("Renamed");

// How the write meets a load.
enum class Road {
  // The write's answer waits until a load started meanwhile has ended.
  answerHeld,
  // The write is made and answered while a load's listing, read before it, is on its way.
  listingHeld,
  // The server cannot take the write (503): the outbox keeps it, and a load lists the server's state.
  keptInOutbox,
};

QJsonObject bodyOf(const RecordedRequest& request) { return QJsonDocument::fromJson(request.body).object(); }

// Runs the event loop until `done` holds or twenty seconds have passed. The stub's handler calls
// it too, so a request can be answered while an earlier one is still waiting in the handler.
bool spinUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(20000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // Asked once more, so a condition met in the last pass counts even if the deadline ran out
  // during that pass.
  return done();
}

// Turns a coroutine into a flag that plain test code can wait for. `done` is set after a failure
// too, otherwise every failed call would cost the whole deadline. Callers drop the returned task,
// which in QCoro leaves the coroutine running, so `done` and `failure` must live until the flag is
// set.
QCoro::Task<void> runThenMark(QCoro::Task<void> work, bool* done, QString* failure) {
  try {
    co_await std::move(work);
  } catch (const std::exception& error) {
    *failure = QString::fromUtf8(error.what());
  }
  *done = true;
}

// One list, one write of it, and the stub's side of both.
class ListCase {
 public:
  virtual ~ListCase() = default;
  // The stub asks this before anything else; a GET that is not the listing gets a 404.
  virtual bool isListing(const RecordedRequest& request) const = 0;
  // Builds the answer from `records` as they are at the moment of the call. The test relies on
  // this to take a listing before a write and send it afterwards.
  virtual ScriptedAnswer listing(const Records& records) const = 0;
  // The server takes the write into `records` and answers it.
  virtual ScriptedAnswer take(const RecordedRequest& request, Records& records) = 0;
  // One load of the list to its end (a failed one throws).
  virtual QCoro::Task<void> load() = 0;
  // It must end without throwing even when the server answers 503 and the outbox keeps the change,
  // since the test then checks that `failure` is empty.
  virtual QCoro::Task<void> write() = 0;
  // For a create or a rename the new state must be there; for a delete the record must be gone. It
  // has to be false before the write, and false again once the server lists a different state.
  virtual bool showsWrite() const = 0;
};

// The three values go into one `arg` call, which fills all places in a single pass, so a percent
// sign in a title is not taken for a place marker.
QByteArray canvasRecord(const QString& id, const QString& title, const QString& updatedAt) {
  return QStringLiteral(R"({"documentId":"%1","data":{"userId":"u","title":"%2","nodes":[],)"
                        R"("createdAt":"2026-01-01T00:00:00.000Z","updatedAt":"%3"}})")
      .arg(id, title, updatedAt)
      .toUtf8();
}

enum class CanvasWrite { create, rename, remove };

// Covers create, rename and delete of a canvas. The stub's side keeps the time each write sent,
// because the listing must give that time back with the record.
class CanvasCase : public ListCase {
 public:
  CanvasCase(ServiceFixture& f, CanvasWrite write)
      : service_({f.dynamic, *f.env.client, f.cache, [&f] { return f.now(); }}), write_(write) {}
  // The question mark is part of the prefix, so a request to the same path without a query, or one
  // that goes on to a single record, is not taken for the listing.
  bool isListing(const RecordedRequest& request) const override {
    return request.target.startsWith("/v2/collections/canvases/records?");
  }
  // A record that was written carries the time in `written_`; others carry the fixed first day of
  // 2026. After a rename the entry stays, so the test's later title is listed with the rename's
  // time. The null cursor makes this the only page.
  ScriptedAnswer listing(const Records& records) const override {
    QByteArray joined;
    for (auto it = records.begin(); it != records.end(); ++it)
      joined += (joined.isEmpty() ? "" : ",") +
                canvasRecord(it.key(), it.value(),
                             written_.value(it.key(), QStringLiteral("2026-01-01T00:00:00.000Z")));
    return {200, "{\"records\":[" + joined + "],\"paging\":{\"nextCursor\":null}}"};
  }
  ScriptedAnswer take(const RecordedRequest& request, Records& records) override {
    const QJsonObject body = bodyOf(request);
    // A canvas's record holds the time its writer gave it.
    const QString updatedAt = body.value("data").toObject().value("updatedAt").toString();
    // The client picks a new canvas's id, so the record is filed under the `documentId` of the
    // body. The title stands at the top of the body, the time inside `data`.
    if (request.method == "POST") {
      written_.insert(body.value("documentId").toString(), updatedAt);
      records.insert(body.value("documentId").toString(), body.value("title").toString());
      return {201, "{}"};
    }
    if (request.method == "DELETE") {
      records.remove(kListed);
      return {200, "{}"};
    }
    // Whatever is neither POST nor DELETE counts as the rename of the one listed canvas; the
    // request's path is not looked at.
    records.insert(kListed, body.value("title").toString());
    written_.insert(kListed, updatedAt);
    return {200, "{}"};
  }
  QCoro::Task<void> load() override {
    service_.refresh(true);
    co_await service_.waitForLoad();
  }
  QCoro::Task<void> write() override {
    if (write_ == CanvasWrite::create)
      (void)co_await service_.createCanvas(kNewTitle);
    else if (write_ == CanvasWrite::rename)
      (void)co_await service_.renameCanvas(kListed, kRenamed);
    else
      co_await service_.deleteCanvas(kListed);
  }
  bool showsWrite() const override {
    const auto& canvases = service_.canvases();
    if (write_ == CanvasWrite::create)
      return std::any_of(canvases.begin(), canvases.end(),
                         [](const MivoCanvas& c) { return c.title == kNewTitle; });
    const auto listed = service_.canvasById(kListed);
    // A rename needs the canvas both present and retitled, so a list that lost it does not pass; a
    // delete needs only its absence.
    return write_ == CanvasWrite::rename ? listed && listed->title == kRenamed : !listed;
  }

 private:
  CanvasService service_;
  CanvasWrite write_;
  QHash<QString, QString> written_;  // the times the writes gave their records
};

class NoteDeleteCase : public ListCase {
 public:
  // The callback for bookmark rows returns an empty list, so this case has notes alone.
  explicit NoteDeleteCase(ServiceFixture& f)
      : profile_(f.dynamic, *f.env.client),
        service_({profile_, *f.env.client, f.cache, index_, [] { return BookmarkRows(); },
                  [&f] { return f.now(); }, 0}) {}
  bool isListing(const RecordedRequest& request) const override {
    return request.target.startsWith("/v2/notes?");
  }
  ScriptedAnswer listing(const Records& records) const override {
    QByteArray items;
    for (auto it = records.begin(); it != records.end(); ++it)
      items += (items.isEmpty() ? "" : ",") +
               QStringLiteral(
                   R"({"id":"%1","title":"%2","body":"","tags":[],"properties":{},"outgoingLinks":[],)"
                   R"("pinned":false,"createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"})")
                   .arg(it.key(), it.value())
                   .toUtf8();
    return {200, "{\"data\":{\"items\":[" + items + "]},\"paging\":{\"nextCursor\":null}}"};
  }
  // The case makes only one kind of write, so the request is not read and any write that arrives
  // removes the listed note.
  ScriptedAnswer take(const RecordedRequest&, Records& records) override {
    records.remove(kListed);
    return {200, "{}"};
  }
  QCoro::Task<void> load() override {
    service_.refresh(true);
    co_await service_.waitForLoad();
  }
  QCoro::Task<void> write() override { co_await service_.remove(kListed); }
  bool showsWrite() const override { return !service_.note(kListed); }

 private:
  // This and `index_` stand before `service_` because members are built in order of declaration
  // and destroyed in reverse, and the service is handed both.
  V2ProfileDataAPI profile_;
  RecordingSearchIndex index_;
  NoteService service_;
};

// Used for the listing and for the answer to a create, so the store reads a collection in the same
// form from either.
QByteArray collectionJSON(const QString& id, const QString& name) {
  return QStringLiteral(R"({"id":"%1","name":"%2","kind":"manual","version":1,"itemCount":0})")
      .arg(id, name)
      .toUtf8();
}

class CollectionCreateCase : public ListCase {
 public:
  explicit CollectionCreateCase(ServiceFixture& f) : store_({f.dynamic, f.cache, [&f] { return f.now(); }}) {}
  bool isListing(const RecordedRequest& request) const override {
    // The method is checked as well as the path, so only a read is answered with the list.
    return request.method == "GET" && request.target.startsWith("/v2/custom-collections?");
  }
  ScriptedAnswer listing(const Records& records) const override {
    QByteArray items;
    for (auto it = records.begin(); it != records.end(); ++it)
      items += (items.isEmpty() ? "" : ",") + collectionJSON(it.key(), it.value());
    return {200, "{\"data\":{\"collections\":[" + items + "]}}"};
  }
  // Here the server names the record, unlike a canvas, whose id comes with the request. The fixed
  // id "made" goes into both the records and the answer, so a later listing shows the same
  // collection as the create returned.
  ScriptedAnswer take(const RecordedRequest& request, Records& records) override {
    const QString name = bodyOf(request).value("name").toString();
    records.insert(QStringLiteral("made"), name);
    return {201, "{\"data\":{\"collection\":" + collectionJSON(QStringLiteral("made"), name) + "}}"};
  }
  QCoro::Task<void> load() override { co_await store_.refresh(kOwner, true); }
  QCoro::Task<void> write() override { (void)co_await store_.create(kNewTitle, std::nullopt, QString()); }
  bool showsWrite() const override {
    const auto& listed = store_.collections();
    return std::any_of(listed.begin(), listed.end(),
                       [](const MacCustomCollection& c) { return c.name == kNewTitle; });
  }

 private:
  MacCustomCollectionStore store_;
};

QByteArray savePreview(const QString& id, const QString& title) {
  return QStringLiteral(
             R"({"id":"%1","displayTitle":"%2","sourcePlatform":"web","isTextOnly":false,)"
             R"("status":"ready","thumbnail":{"width":640},"evidence":{"chunkCount":1,"version":2},)"
             R"("tags":[],"savedAt":"2026-01-01T00:00:00Z","sortAt":"2026-01-01T00:00:00Z",)"
             R"("createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z",)"
             R"("entities":{},"resources":[]})")
      .arg(id, title)
      .toUtf8();
}

// One class for two writes: `create_` decides what is sent, how the stub takes it and what
// `showsWrite` looks for.
class SaveCase : public ListCase {
 public:
  SaveCase(ServiceFixture& f, bool create) : service_({*f.env.client, f.cache}), create_(create) {}
  bool isListing(const RecordedRequest& request) const override {
    return request.method == "GET" && request.target.startsWith("/v2/bookmarks?");
  }
  ScriptedAnswer listing(const Records& records) const override {
    QByteArray items;
    for (auto it = records.begin(); it != records.end(); ++it)
      items += (items.isEmpty() ? "" : ",") + savePreview(it.key(), it.value());
    return {200, "{\"data\":[" + items + "],\"paging\":{\"nextCursor\":null}}"};
  }
  ScriptedAnswer take(const RecordedRequest&, Records& records) override {
    if (!create_) {
      records.remove(kListed);
      return {200, "{}"};
    }
    // The title is not read from the request; the stub files the constant that `write` passes as
    // well.
    records.insert(QStringLiteral("made"), kNewTitle);
    return {201, "{\"bookmark\":" + savePreview(QStringLiteral("made"), kNewTitle) + "}"};
  }
  QCoro::Task<void> load() override {
    co_await service_.refreshBookmarks(BookmarkService::kLibraryLimit, true);
  }
  QCoro::Task<void> write() override {
    if (create_)
      (void)co_await service_.createBookmark(QStringLiteral("https://example.com/new"), kNewTitle);
    else
      co_await service_.deleteBookmark(kListed);
  }
  // Saves are matched by id, which is known in both cases: the stub gives "made" to a new one, and
  // the deleted one is the record listed at the start.
  bool showsWrite() const override {
    bool listed = false;
    bool made = false;
    for (const Bookmark& save : service_.bookmarks()) {
      listed = listed || save.id() == kListed;
      made = made || save.id() == QLatin1String("made");
    }
    return create_ ? made : !listed;
  }

 private:
  BookmarkService service_;
  bool create_;
};

// Data rows name a kind and not a case object, because a case needs the fixture, which the test
// function builds only after the row is fetched.
enum class Kind {
  canvasCreate,
  canvasRename,
  canvasDelete,
  noteDelete,
  collectionCreate,
  saveCreate,
  saveDelete
};

std::unique_ptr<ListCase> caseOf(Kind kind, ServiceFixture& f) {
  switch (kind) {
    case Kind::canvasCreate:
      return std::make_unique<CanvasCase>(f, CanvasWrite::create);
    case Kind::canvasRename:
      return std::make_unique<CanvasCase>(f, CanvasWrite::rename);
    case Kind::canvasDelete:
      return std::make_unique<CanvasCase>(f, CanvasWrite::remove);
    case Kind::noteDelete:
      return std::make_unique<NoteDeleteCase>(f);
    case Kind::collectionCreate:
      return std::make_unique<CollectionCreateCase>(f);
    case Kind::saveCreate:
      return std::make_unique<SaveCase>(f, true);
    case Kind::saveDelete:
      return std::make_unique<SaveCase>(f, false);
  }
  // Reached only by a value outside the enum. With no default branch above, compilers can warn
  // when a new kind has no case.
  return nullptr;
}

}  // namespace

class WritesDuringLoadsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void aWriteStaysListedThroughLoads_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Road>("road");
    QTest::newRow("new canvas answered after a load") << Kind::canvasCreate << Road::answerHeld;
    QTest::newRow("new canvas kept in the outbox") << Kind::canvasCreate << Road::keptInOutbox;
    QTest::newRow("renamed canvas kept in the outbox") << Kind::canvasRename << Road::keptInOutbox;
    QTest::newRow("deleted canvas kept in the outbox") << Kind::canvasDelete << Road::keptInOutbox;
    QTest::newRow("deleted note kept in the outbox") << Kind::noteDelete << Road::keptInOutbox;
    QTest::newRow("new collection while a listing is on its way")
        << Kind::collectionCreate << Road::listingHeld;
    QTest::newRow("new save while a listing is on its way") << Kind::saveCreate << Road::listingHeld;
    QTest::newRow("deleted save while a listing is on its way") << Kind::saveDelete << Road::listingHeld;
  }

  void aWriteStaysListedThroughLoads() {
    QFETCH(Kind, kind);
    QFETCH(Road, road);
    Records records{{kListed, QStringLiteral("One")}};
    // Filled only after the fixture exists, and the fixture needs the stub's address, so the
    // stub's handler comes first and captures this empty pointer. In this test no request may
    // arrive before `caseOf` has run.
    std::unique_ptr<ListCase> list;
    bool holdListing = false;
    bool unavailable = false;
    bool shownWhileHeld = false;
    bool written = false;
    QString failure;
    // The order of the checks matters: listings are answered even while `unavailable` is set,
    // other reads get a 404, and only then are writes refused, held or taken.
    FakeHttpServer stub([&](const RecordedRequest& request) {
      if (list->isListing(request)) {
        if (!holdListing) return list->listing(records);
        // Cleared before the write starts, so the hold applies to one listing; any listing asked
        // for during the write is answered at once.
        holdListing = false;
        // Taken before the write and sent after it. For a new collection this answer holds only
        // "r1", although `records` holds "r1" and "made" by the time it goes out.
        const ScriptedAnswer before = list->listing(records);
        runThenMark(list->write(), &written, &failure);
        // The write's own request comes back into this handler while it waits here, and falls
        // through to `take`.
        spinUntil([&] { return written; });
        return before;
      }
      if (request.method == "GET" || request.method == "HEAD") return ScriptedAnswer{404, "{}"};
      if (unavailable) return ScriptedAnswer{503, R"({"error":{"code":"unavailable","message":"later"}})"};
      // The load runs before `take`, so its listing lacks the write although the client has
      // already sent it.
      if (road == Road::answerHeld) {
        bool loaded = false;
        runThenMark(list->load(), &loaded, &failure);
        spinUntil([&] { return loaded; });
        // Kept in a flag and checked by the test later, because QVERIFY returns without a value
        // and this handler must return an answer.
        shownWhileHeld = loaded && list->showsWrite();
      }
      return list->take(request, records);
    });
    ServiceFixture f(stub.baseURL(), std::nullopt);
    f.fakeNow = 2e9;
    list = caseOf(kind, f);
    // `failure` is shared by all loads and writes of the test and is not cleared, so an earlier
    // error makes later loads count as failed too. A timeout gives false with an empty text.
    const auto load = [&] {
      bool loaded = false;
      runThenMark(list->load(), &loaded, &failure);
      return spinUntil([&] { return loaded; }) && failure.isEmpty();
    };
    QVERIFY2(load(), qPrintable(failure));
    // Shows that the later checks mean something: without "r1" in the list, a delete would seem to
    // have worked before it was made.
    QVERIFY(!list->showsWrite());

    switch (road) {
      case Road::answerHeld:
        runThenMark(list->write(), &written, &failure);
        QVERIFY(spinUntil([&] { return written; }));
        QVERIFY2(shownWhileHeld, "the load while the write was under way dropped it");
        break;
      case Road::listingHeld:
        holdListing = true;
        QVERIFY2(load(), qPrintable(failure));
        // The write starts only inside a held listing, so this also proves that the load did ask
        // the server.
        QVERIFY(written);
        break;
      case Road::keptInOutbox:
        // Stays set through the next two loads. `take` does not run meanwhile, so both listings
        // show the server without the write.
        unavailable = true;
        runThenMark(list->write(), &written, &failure);
        QVERIFY(spinUntil([&] { return written; }));
        QVERIFY2(load(), qPrintable(failure));
        break;
    }
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY2(list->showsWrite(), "the load's listing, older than the write, undid it");
    // In the outbox cases this listing still lacks the write; in the others `take` has run and the
    // listing holds it.
    QVERIFY2(load(), qPrintable(failure));
    QVERIFY(list->showsWrite());

    // The outbox reaches the server, whose listing then holds the write: from there on the list is
    // the server's, and another device's change over the write shows.
    unavailable = false;
    // With the server taking writes again, the kept change now reaches `take` and enters
    // `records`.
    await(f.env.client->drainCoreOutbox());
    // Must come before `records` is replaced: the service has to see its write in a listing once
    // before a different state may show over it.
    QVERIFY2(load(), qPrintable(failure));
    QVERIFY(list->showsWrite());
    // Replacing the whole map undoes each kind of write: a created record is missing, the renamed
    // one has another title, and the deleted one is back.
    records = Records{{kListed, QStringLiteral("Changed elsewhere")}};
    QVERIFY2(load(), qPrintable(failure));
    QVERIFY2(!list->showsWrite(), "a write the server's listing held was kept over the server's later state");
  }

  // The list's service goes while a write of it is under way: the write ends with ServiceClosed
  // once its answer comes, touching nothing of the service.
  void aWriteUnderWayEndsWithItsService_data() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("new canvas") << Kind::canvasCreate;
    QTest::newRow("deleted canvas") << Kind::canvasDelete;
    QTest::newRow("deleted note") << Kind::noteDelete;
  }

  void aWriteUnderWayEndsWithItsService() {
    QFETCH(Kind, kind);
    Records records{{kListed, QStringLiteral("One")}};
    std::unique_ptr<ListCase> list;
    bool written = false;
    QString failure;
    FakeHttpServer stub([&](const RecordedRequest& request) {
      // `list` is tested first because the handler itself empties it below and may be called again
      // afterwards.
      if (list && list->isListing(request)) return list->listing(records);
      if (request.method == "GET" || request.method == "HEAD") return ScriptedAnswer{404, "{}"};
      // Destroys the case and its service while the write waits for this answer. The case's own
      // `write` coroutine resumes after that, so it may use no member once its `co_await` returns.
      list.reset();
      return ScriptedAnswer{200, "{}"};
    });
    ServiceFixture f(stub.baseURL(), std::nullopt);
    list = caseOf(kind, f);
    bool loaded = false;
    runThenMark(list->load(), &loaded, &failure);
    QVERIFY(spinUntil([&] { return loaded; }));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    runThenMark(list->write(), &written, &failure);
    QVERIFY(spinUntil([&] { return written; }));
    // Proves that the write reached the server, since only a request that is not a read empties
    // `list`.
    QVERIFY(!list);
    // The texts are compared because `runThenMark` keeps only the exception's message, not its
    // type.
    QCOMPARE(failure, QString::fromUtf8(ServiceClosed().what()));
  }
};

QTEST_GUILESS_MAIN(WritesDuringLoadsTest)
#include "WritesDuringLoadsTest.moc"
