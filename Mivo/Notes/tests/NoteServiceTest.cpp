// NoteService, DailyNoteService and MarkdownImporter against a real mivo-zuvaduv on loopback
// (create, 250 notes across pages, link repair, archive, restore, delete, the offline outbox
// while the server is stopped) and against a scripted stub (refresh rules, a repeated cursor,
// an account switch or reset during a load, a tagging failure of the daily note).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "ListingWaitCheck.hpp"
#include "Notes/DailyNoteService.hpp"
#include "Notes/MarkdownImporter.hpp"
#include "Notes/NewNoteRequests.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NoteWrites.hpp"
#include "Notes/NotesServices.hpp"
#include "Platform/SearchIndex.hpp"
#include "ServiceFixture.hpp"
#include "SharedMetaTypes.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::addListingEndRows;
using mivo::testing::await;
using mivo::testing::checkListingWaitEnds;
using mivo::testing::countRequests;
using mivo::testing::FakeHttpServer;
using mivo::testing::kServerToken;
using mivo::testing::ListingEnd;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;
using mivo::testing::ServerProcess;
using mivo::testing::ServiceFixture;

namespace {

const QString kOwner = QString::fromLatin1(kSelfHostedAccountID);
const QString kNotes = QStringLiteral("notes");

// What a notes service is made of; a service made again over them is the one of a restart.
struct ServiceParts : ServiceFixture {
  using ServiceFixture::ServiceFixture;
  V2ProfileDataAPI profile{dynamic, *env.client};
  RecordingSearchIndex index;
  std::vector<Bookmark> saves;
  NoteService::Dependencies parts() {
    return {profile,
            *env.client,
            cache,
            index,
            [this]() -> const std::vector<Bookmark>& { return saves; },
            [this] { return now(); },
            0};
  }
};

struct Fixture : ServiceParts {
  using ServiceParts::ServiceParts;
  NoteService service{parts()};
  mivo::testing::PoolWorkEnd ends{env.pool};
};

void load(NoteService& service, bool force = true) {
  service.refresh(force);
  await(service.waitForLoad());
}

QByteArray noteJSON(const QString& id, const QString& title,
                    const QString& updatedAt = "2026-01-01T00:00:00Z") {
  return QStringLiteral(R"({"id":"%1","title":"%2","body":"","tags":[],"properties":{},"outgoingLinks":[],
      "pinned":false,"createdAt":"2026-01-01T00:00:00Z","updatedAt":"%3"})")
      .arg(id, title, updatedAt)
      .toUtf8();
}

QByteArray page(const QList<QByteArray>& notes, const QString& cursor = {}) {
  const QByteArray next = cursor.isEmpty() ? QByteArray("null") : "\"" + cursor.toUtf8() + "\"";
  QByteArray items;
  for (const QByteArray& n : notes) items += (items.isEmpty() ? "" : ",") + n;
  return "{\"data\":{\"items\":[" + items + "]},\"paging\":{\"nextCursor\":" + next + "}}";
}

QStringList ids(const std::vector<Note>& notes) {
  QStringList out;
  for (const Note& n : notes) out << n.id();
  return out;
}

NotePatch tagged(const QString& tag) {
  NotePatch change;
  change.tags = QStringList{tag};
  return change;
}
NotePatch marked(const QString& key, const QString& value) {
  NotePatch change;
  change.properties = QMap<QString, QString>{{key, value}};
  return change;
}
NotePatch pinned() {
  NotePatch change;
  change.pinned = true;
  return change;
}

// What a write can set beside the text: "pinned", "tag:<tag>" and "<key>=<value>".
QStringList marksOf(const Note& note) {
  QStringList marks;
  if (note.pinned) marks << QStringLiteral("pinned");
  for (const QString& tag : note.tags) marks << QStringLiteral("tag:") + tag;
  for (auto it = note.properties.cbegin(); it != note.properties.cend(); ++it)
    marks << it.key() + QLatin1Char('=') + it.value();
  marks.sort();
  return marks;
}

// Patches the note and sets `done` once the answer is in the list.
QCoro::Task<void> editThenMark(NoteService& notes, QString id, NotePatch change, bool* done) {
  auto patched = notes.patch(std::move(id), std::move(change));
  co_await std::move(patched);
  *done = true;
}

}  // namespace

class NoteServiceTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A wait for a new note to be listed ends with the note list, as at the quit: resumed inside
  // the store's destruction, with no turn of the event loop after it.
  void aWaitForListingEndsWithTheStore_data() { addListingEndRows(); }

  void aWaitForListingEndsWithTheStore() {
    QFETCH(ListingEnd, end);
    FakeHttpServer stub(
        [](const RecordedRequest&) { return ScriptedAnswer{200, page({noteJSON("n1", "One")})}; });
    std::optional<Fixture> f(std::in_place, stub.baseURL(), std::nullopt);
    checkListingWaitEnds(end, f, QStringLiteral("n1"));
  }

  void mainRoadAgainstServer() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    NoteService& service = f.service;

    load(service);
    QVERIFY(service.notes().empty());
    QVERIFY(!service.isLoading() && service.lastRefreshedAt());

    // 250 notes: the load follows the cursor to the end and caches every one.
    for (int i = 0; i < 250; ++i)
      await(f.profile.createNote(QStringLiteral("Bulk %1").arg(i), QStringLiteral("b"), {}, {}, {},
                                 std::nullopt, false));
    load(service);
    QCOMPARE(service.notes().size(), 250u);
    QCOMPARE(await(f.cache.loadRecords<Note>(kOwner, kNotes, 1000)).size(), 250u);
    for (std::size_t i = 1; i < service.notes().size(); ++i)
      QVERIFY(service.notes()[i - 1].updatedAt >= service.notes()[i].updatedAt);

    // A link to a title no note has yet is repaired when that note is created.
    const QString plan =
        await(service.create(QStringLiteral("Plan"), QStringLiteral("Buy [[Groceries]] today")));
    QCOMPARE(service.note(plan)->outgoingLinks.at(0).targetId, QStringLiteral("title:Groceries"));
    const QString groceries = await(service.create(QStringLiteral("Groceries"), QString()));
    QCOMPARE(service.note(plan)->outgoingLinks.at(0).targetId, groceries);
    QCOMPARE(service.note(groceries)->outgoingLinks.size(), 0u);

    // Archive and restore go straight; the list, the cache and the server agree.
    await(service.archive(plan));
    QVERIFY(service.note(plan)->archivedAt);
    load(service);
    QVERIFY(service.note(plan)->archivedAt);
    QVERIFY(service.note(plan)->outgoingLinks.at(0).targetId == groceries);
    QTRY_VERIFY(!f.index.replacements.empty());
    QCoreApplication::processEvents();
    const auto& indexed = f.index.replacements.back().items;
    QCOMPARE(indexed.size(), 251u);  // the archived note is not indexed
    QVERIFY(std::none_of(indexed.begin(), indexed.end(), [&plan](const SearchableItem& item) {
      return item.uniqueIdentifier == "note:" + plan;
    }));
    await(service.restore(plan));
    QVERIFY(!service.note(plan)->archivedAt);

    // Delete: gone from the list, the cache and the server.
    await(service.remove(groceries));
    QVERIFY(!service.note(groceries));
    QVERIFY(!ids(service.notes()).contains(groceries));
    const auto cached = await(f.cache.loadRecords<Note>(kOwner, kNotes, 1000));
    QVERIFY(std::none_of(cached.begin(), cached.end(), [&](const auto& r) { return r.id == groceries; }));
    load(service);
    QVERIFY(!service.note(groceries));
    QCOMPARE(service.notes().size(), 251u);
  }

  // A saved text stays the caller's string: the note does not hold the answer's copy of it beside
  // the editor's, whether saved straight or over the version it was made on.
  void aSavedTextIsKeptAsSent() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    load(f.service);
    const QString id = await(f.service.create(QStringLiteral("Long"), QStringLiteral("x")));
    const QString body =
        QStringLiteral("A line of a long note about [[Reading list]] and more.\n").repeated(2000);
    const QString title = QStringLiteral("Long, edited");
    NotePatch edit;
    edit.title = title;
    edit.body = body;
    await(f.service.patch(id, edit));
    QCOMPARE(f.service.note(id)->body, body);
    QVERIFY(f.service.note(id)->body.constData() == body.constData());
    QVERIFY(f.service.note(id)->title.constData() == title.constData());

    const QString longer = body + QStringLiteral("One more line.");
    const double version = f.service.note(id)->updatedAt;
    NotePatch longerBody;
    longerBody.body = longer;
    QVERIFY(await(f.service.patchIfUnchanged(id, longerBody, version)));
    QCOMPARE(f.service.note(id)->body, longer);
    QVERIFY(f.service.note(id)->body.constData() == longer.constData());
  }

  // The New Note command pressed twice in a row (Ctrl+N held or repeated), or again a moment after
  // the note opened, makes one note.
  void newNoteCommandCreatesOncePerBurst() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    NotesServices notes{{f.profile, *f.env.client, f.cache, f.index, f.env.pool,
                         [&f]() -> const std::vector<Bookmark>& { return f.saves; }}};
    QSignalSpy opened(&notes, &NotesServices::openNote);
    notes.newNote();
    notes.newNote();
    QVERIFY(opened.wait(20000));
    notes.newNote();  // a moment after the note opened: the same intent, the same note
    QCOMPARE(opened.count(), 2);
    QCOMPARE(opened.at(1).at(0), opened.at(0).at(0));
    QTest::qWait(NewNoteRequests::kRepeatWindowMs + 100);  // past the span that joins two presses
    notes.newNote();                                       // a later press makes the next one
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 3, 20000);
    QVERIFY(opened.at(2).at(0) != opened.at(0).at(0));
    load(f.service);
    QCOMPARE(f.service.notes().size(), 2u);
  }

  // A window slow to open the new note (its page takes longer than the span that joins two
  // presses): a press made meanwhile, handled once the note has opened, opens the same note.
  void aPressHandledRightAfterASlowOpeningOpensTheSameNote() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    NotesServices notes{{f.profile, *f.env.client, f.cache, f.index, f.env.pool,
                         [&f]() -> const std::vector<Bookmark>& { return f.saves; }}};
    QSignalSpy opened(&notes, &NotesServices::openNote);
    bool slowWindow = true;
    QObject::connect(&notes, &NotesServices::openNote, &notes, [&slowWindow] {
      if (std::exchange(slowWindow, false)) QThread::msleep(NewNoteRequests::kRepeatWindowMs + 300);
    });
    notes.newNote();
    QVERIFY(opened.wait(20000));
    notes.newNote();
    QCOMPARE(opened.count(), 2);
    QCOMPARE(opened.at(1).at(0), opened.at(0).at(0));
    load(f.service);
    QCOMPARE(f.service.notes().size(), 1u);
  }

  void offlineChangesWaitInTheOutbox() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    const QString keep = await(f.service.create(QStringLiteral("Keep"), QStringLiteral("k")));
    const QString drop = await(f.service.create(QStringLiteral("Drop"), QStringLiteral("d")));

    server.stop();
    f.fakeNow = 1.9e9;
    await(f.service.archive(keep));
    QCOMPARE(f.service.note(keep)->archivedAt, std::optional<double>(1.9e9));
    QCOMPARE(f.service.note(keep)->updatedAt, 1.9e9);
    await(f.service.remove(drop));
    QVERIFY(!f.service.note(drop));
    // An id the list does not hold fails with the straight request's error; nothing is queued.
    QVERIFY_THROWS_EXCEPTION(V2ProductionAPIError, await(f.service.restore(QStringLiteral("unknown"))));
    // A refresh that cannot reach the server keeps the list and reports the failure.
    load(f.service);
    QVERIFY(!f.service.lastErrorText().isEmpty());
    QVERIFY(f.service.note(keep));

    QVERIFY2(server.start(), qPrintable(server.output()));
    f.env.useSelfHost(server.baseURL(), server.fingerprint(), kServerToken);
    await(f.env.client->drainCoreOutbox());
    f.fakeNow.reset();
    load(f.service);
    QVERIFY(f.service.lastErrorText().isEmpty());
    QCOMPARE(ids(f.service.notes()), QStringList{keep});
    QVERIFY(f.service.note(keep)->archivedAt);
  }

  // A write made over the note as this application lists it, after another device changed the
  // same field on the server: straight, or queued while the server was away and refused for the
  // newer version when it drained. The server ends with both sides' changes.
  void aWriteOverAnotherDevicesChangeKeepsBoth_data() {
    QTest::addColumn<bool>("queued");
    QTest::addColumn<bool>("staked");  // on the listed version (patchIfUnchanged)
    QTest::addColumn<NotePatch>("mine");
    QTest::addColumn<NotePatch>("theirs");
    QTest::addColumn<QStringList>("kept");
    const QStringList bothTags{"tag:mine", "tag:theirs"};
    QTest::newRow("tags, straight") << false << false << tagged("mine") << tagged("theirs") << bothTags;
    QTest::newRow("tags, queued") << true << false << tagged("mine") << tagged("theirs") << bothTags;
    QTest::newRow("properties on a version, queued")
        << true << true << marked("mine", "1") << marked("theirs", "2") << QStringList{"mine=1", "theirs=2"};
    QTest::newRow("a pin, queued, beside their tags")
        << true << false << pinned() << tagged("theirs") << QStringList{"pinned", "tag:theirs"};
  }
  void aWriteOverAnotherDevicesChangeKeepsBoth() {
    QFETCH(bool, queued);
    QFETCH(bool, staked);
    QFETCH(NotePatch, mine);
    QFETCH(NotePatch, theirs);
    QFETCH(QStringList, kept);
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    const QString id = await(f.service.create(QStringLiteral("Trip"), QStringLiteral("Pack")));
    const double listed = f.service.note(id)->updatedAt;
    const auto theyWrite = [&] {
      Fixture other(server.baseURL(), server.fingerprint());
      load(other.service);
      await(other.service.patch(id, theirs));
    };
    if (queued)
      server.stop();
    else
      theyWrite();
    if (staked)
      (void)await(f.service.patchIfUnchanged(id, mine, listed));
    else
      await(f.service.patch(id, mine));
    if (queued) {
      QVERIFY2(server.start(), qPrintable(server.output()));
      f.env.useSelfHost(server.baseURL(), server.fingerprint(), kServerToken);
      theyWrite();
      await(f.env.client->drainCoreOutbox());
    }
    Fixture reader(server.baseURL(), server.fingerprint());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          load(reader.service);
          const std::optional<Note> stored = reader.service.note(id);
          return stored && marksOf(*stored) == kept;
        }(),
        20000);
    QCOMPARE(reader.service.note(id)->body, QStringLiteral("Pack"));
  }

  // Texts queued while the server was away, the first sent in a request the server took late (one
  // in flight at a frozen quit), and a later text queued over the same version, in the same run or
  // after a restart: the server's version holds this application's own earlier text, so the last
  // one goes over it, and no conflict copy is made.
  void aQueuedTextOverOurOwnLateTextIsSentOverIt_data() {
    QTest::addColumn<bool>("restart");
    QTest::newRow("in one run") << false;
    QTest::newRow("across a restart") << true;
  }
  void aQueuedTextOverOurOwnLateTextIsSentOverIt() {
    QFETCH(bool, restart);
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    ServiceParts f(server.baseURL(), server.fingerprint());
    std::optional<NoteService> service(std::in_place, f.parts());
    mivo::testing::PoolWorkEnd ends{f.env.pool};
    const QString id = await(service->create(QStringLiteral("Cycles"), QStringLiteral("Start")));
    // What the editor sends: the title and the body.
    const auto typed = [](const QString& body) {
      NotePatch change;
      change.title = QStringLiteral("Cycles");
      change.body = body;
      return change;
    };
    await(service->patch(id, typed(QStringLiteral("Start P"))));
    const double sent = service->note(id)->updatedAt;

    server.stop();
    const QString late = QStringLiteral("Start P A");
    await(service->patch(id, typed(late)));
    QVERIFY(service->hasUnsentText(id));
    await(service->patch(id, typed(QStringLiteral("Start P A A"))));
    if (restart) {
      service.reset();
      service.emplace(f.parts());
      load(*service);
      QCOMPARE(service->note(id)->body, QStringLiteral("Start P A A"));
    }
    const QString last = QStringLiteral("Start P A A B");
    await(service->patch(id, typed(last)));

    QVERIFY2(server.start(), qPrintable(server.output()));
    f.env.useSelfHost(server.baseURL(), server.fingerprint(), kServerToken);
    Fixture reader(server.baseURL(), server.fingerprint());
    // The late request: the earlier text over the version both texts were made on.
    const QVariantMap lateRequest{{QStringLiteral("title"), QStringLiteral("Cycles")},
                                  {QStringLiteral("body"), late},
                                  {QStringLiteral("ifUpdatedAt"), versionText(sent)}};
    QCOMPARE(await(reader.profile.updateNote(id, lateRequest)).body, late);
    QSignalSpy refused(f.env.client.get(), &V2ProductionAPIClient::mutationsRefused);
    await(f.env.client->drainCoreOutbox());
    QTRY_COMPARE(refused.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!service->hasUnsentText(id), 20000);
    load(reader.service);
    QCOMPARE(reader.service.notes().size(), 1u);
    QCOMPARE(reader.service.note(id)->body, last);
    QTRY_COMPARE(service->note(id)->body, last);
  }

  // A queued text refused for another device's text is kept as a conflict copy and waits no more,
  // whether it changed the title and the body (the editor's) or the body alone (a generated
  // note's rewrite).
  void aQueuedTextOverAnotherDevicesTextIsKeptAsACopy_data() {
    QTest::addColumn<bool>("withTitle");
    QTest::newRow("the title and the body") << true;
    QTest::newRow("the body alone") << false;
  }
  void aQueuedTextOverAnotherDevicesTextIsKeptAsACopy() {
    QFETCH(bool, withTitle);
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    const QString id = await(f.service.create(QStringLiteral("Map"), QStringLiteral("Start")));
    server.stop();
    NotePatch mine;
    if (withTitle) mine.title = QStringLiteral("Map");
    mine.body = QStringLiteral("Mine");
    await(f.service.patch(id, mine));
    QVERIFY(f.service.hasUnsentText(id));

    QVERIFY2(server.start(), qPrintable(server.output()));
    f.env.useSelfHost(server.baseURL(), server.fingerprint(), kServerToken);
    Fixture other(server.baseURL(), server.fingerprint());
    load(other.service);
    NotePatch theirs;
    theirs.body = QStringLiteral("Theirs");
    await(other.service.patch(id, theirs));
    await(f.env.client->drainCoreOutbox());
    QTRY_VERIFY_WITH_TIMEOUT(!f.service.hasUnsentText(id), 20000);
    load(other.service);
    QCOMPARE(other.service.note(id)->body, QStringLiteral("Theirs"));
    QStringList copies;
    for (const Note& note : other.service.notes())
      if (note.id() != id) copies << note.title + QLatin1Char('|') + note.body;
    QCOMPARE(copies.size(), 1);
    QVERIFY2(copies.first().startsWith(QStringLiteral("Map (conflict ")) && copies.first().endsWith("|Mine"),
             qPrintable(copies.first()));
  }

  void refreshRulesAndCacheFirst() {
    int status = 200;
    FakeHttpServer stub([&status](const RecordedRequest&) {
      return ScriptedAnswer{status,
                            page({noteJSON("n1", "One"), noteJSON("n2", "Two", "2026-02-01T00:00:00Z")})};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    f.fakeNow = 2e9;
    f.service.refresh(false);
    f.service.refresh(true);  // a load runs: dropped
    await(f.service.waitForLoad());
    QCOMPARE(countRequests(stub, "GET", "/v2/notes"), 1);
    QCOMPARE(ids(f.service.notes()), (QStringList{"n2", "n1"}));
    *f.fakeNow += 119;
    load(f.service, false);
    QCOMPARE(countRequests(stub, "GET", "/v2/notes"), 1);
    *f.fakeNow += 1;
    load(f.service, false);
    QCOMPARE(countRequests(stub, "GET", "/v2/notes"), 2);

    // A second store over the same cache shows the cached notes; a failed load keeps them.
    status = 500;
    NoteService second{{f.profile, *f.env.client, f.cache, f.index,
                        [&f]() -> const std::vector<Bookmark>& { return f.saves; }, nullptr, 0}};
    QSignalSpy changes(&second, &NoteService::notesChanged);
    load(second, false);
    QCOMPARE(changes.count(), 1);  // the cached list, published before the server answered
    QCOMPARE(ids(second.notes()), (QStringList{"n2", "n1"}));
    QVERIFY(!second.lastErrorText().isEmpty() && !second.isLoading());

    // After a reset the next unforced refresh loads at once.
    status = 200;
    f.service.reset();
    QVERIFY(f.service.notes().empty());
    load(f.service, false);
    QCOMPARE(countRequests(stub, "GET", "/v2/notes"), 4);
  }

  // A caller's wait for the running load ends with the load, or with the first of its owners to
  // go, the caller's (an editor, the property writer) or the service: inside that end, stopped.
  void aWaitForTheLoadEndsWithTheFirstOwnerToGo_data() {
    QTest::addColumn<QString>("end");
    QTest::newRow("the load ends") << QStringLiteral("load");
    QTest::newRow("the caller's owner goes") << QStringLiteral("caller");
    QTest::newRow("the service goes") << QStringLiteral("service");
  }

  void aWaitForTheLoadEndsWithTheFirstOwnerToGo() {
    QFETCH(QString, end);
    FakeHttpServer stub(
        [](const RecordedRequest&) { return ScriptedAnswer{200, page({noteJSON("n1", "One")})}; });
    Fixture f(stub.baseURL(), std::nullopt);
    OutsideWaits caller;
    f.service.refresh(true);
    QVERIFY(f.service.isLoading());
    auto waiting = f.service.waitForLoad(caller.ref());
    QVERIFY(!waiting.isReady());
    if (end == u"load") {
      await(std::move(waiting));
      QCOMPARE(ids(f.service.notes()), QStringList{"n1"});
      return;
    }
    if (end == u"caller")
      caller.end();
    else
      endWaitsOf(f.service);
    QVERIFY(waiting.isReady());  // no turn of the event loop came between
    QVERIFY_THROWS_EXCEPTION(ServiceClosed, await(std::move(waiting)));
    if (end == u"caller") {
      // The load goes on for the others.
      await(f.service.waitForLoad());
      QCOMPARE(ids(f.service.notes()), QStringList{"n1"});
    }
  }

  // The service goes while its load waits on the server, which answers after it (or not at all,
  // and the request ends as the client goes): the load resumes without touching the freed service
  // (a touch shows in the sanitizers' build), and nothing it read is shown or cached.
  void aLoadWaitingWhenTheServiceGoesLeavesItAlone_data() {
    QTest::addColumn<bool>("answered");
    QTest::newRow("the server answers") << true;
    QTest::newRow("the client goes") << false;
  }
  void aLoadWaitingWhenTheServiceGoesLeavesItAlone() {
    QFETCH(bool, answered);
    QTcpServer held;
    QVERIFY(held.listen(QHostAddress::LocalHost));
    QPointer<QTcpSocket> asking;
    connect(&held, &QTcpServer::newConnection, &held, [&] { asking = held.nextPendingConnection(); });
    ServiceParts parts(QStringLiteral("http://127.0.0.1:%1/v2").arg(held.serverPort()), std::nullopt);
    auto service = std::make_unique<NoteService>(parts.parts());
    service->refresh(true);
    QTRY_VERIFY_WITH_TIMEOUT(asking && asking->peek(64).startsWith("GET /v2/notes"), 10000);
    const auto running = [&parts] {
      const auto replies = parts.env.client->network().findChildren<QNetworkReply*>();
      return std::count_if(replies.begin(), replies.end(), [](QNetworkReply* r) { return r->isRunning(); });
    };
    QCOMPARE(running(), 1);
    service.reset();
    if (answered) {
      const QByteArray body = page({noteJSON("n1", "One")});
      asking->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
      QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 10000);
    }
    parts.env.client.reset();
    QVERIFY(await(parts.cache.loadRecords<Note>(kOwner, kNotes, 10)).empty());
  }

  void selfHostChangesReloadUntilReset() {
    FakeHttpServer stub(
        [](const RecordedRequest&) { return ScriptedAnswer{200, page({noteJSON("n1", "One")})}; });
    Fixture f(stub.baseURL(), std::nullopt);
    f.service.selfHostNotesDidChange();  // nobody listens before the first refresh
    QCOMPARE(countRequests(stub, "GET", "/v2/notes"), 0);
    load(f.service, false);
    f.service.selfHostNotesDidChange();  // a forced load, within the 120 s
    await(f.service.waitForLoad());
    QCOMPARE(countRequests(stub, "GET", "/v2/notes"), 2);
    f.service.reset();
    f.service.selfHostNotesDidChange();
    await(f.service.waitForLoad());
    QCOMPARE(countRequests(stub, "GET", "/v2/notes"), 2);
  }

  // The server's change feed asks for a reload right after the app's own write: an edit answered
  // while that reload is on its way stays, though the reload read the note before it, and the
  // reload never shows the cached copies over the list already shown.
  void aReloadKeepsTheWritesAnsweredMeanwhile() {
    NoteService* service = nullptr;
    bool holdTheList = false;
    bool edited = false;
    FakeHttpServer stub([&](const RecordedRequest& request) {
      if (request.method == "PATCH")
        return ScriptedAnswer{200, "{\"data\":" + noteJSON("n1", "Edited", "2026-01-02T00:00:00Z") + "}"};
      if (holdTheList) {
        holdTheList = false;
        // The edit is saved and answered while this list, read before it, is on its way.
        NotePatch retitled;
        retitled.title = QStringLiteral("Edited");
        editThenMark(*service, QStringLiteral("n1"), retitled, &edited);
        QDeadlineTimer deadline(20000);
        while (!edited && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      }
      return ScriptedAnswer{200, page({noteJSON("n1", "One"), noteJSON("n2", "Two")})};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    service = &f.service;
    load(f.service);
    QStringList shown;
    QObject watch;  // the watch ends before the locals it writes
    connect(&f.service, &NoteService::notesChanged, &watch,
            [&f, &shown] { shown << (f.service.note("n1") ? f.service.note("n1")->title : QString()); });
    holdTheList = true;
    load(f.service);
    QVERIFY(edited);
    QCOMPARE(f.service.note("n1")->title, QStringLiteral("Edited"));
    QCOMPARE(ids(f.service.notes()), (QStringList{"n1", "n2"}));
    QVERIFY2(!shown.contains(QStringLiteral("One")), qPrintable(shown.join(u',')));
    // The cache the reload wrote keeps the edit too.
    const auto cached = await(f.cache.loadRecords<Note>(kOwner, kNotes, 50));
    const auto cachedOne = std::find_if(cached.begin(), cached.end(),
                                        [](const auto& r) { return r.id == QStringLiteral("n1"); });
    QVERIFY(cachedOne != cached.end());
    QCOMPARE(cachedOne->model.title, QStringLiteral("Edited"));
    // A later reload shows the server's list as it stands.
    load(f.service);
    QCOMPARE(f.service.note("n1")->title, QStringLiteral("One"));
  }

  void repeatedCursorEndsThePaging() {
    bool repeating = true;
    FakeHttpServer stub([&repeating](const RecordedRequest& request) {
      if (!repeating) return ScriptedAnswer{200, page({noteJSON("n0", "Zero"), noteJSON("n1", "One")})};
      if (request.target.contains("cursor=c1"))
        return ScriptedAnswer{200, page({noteJSON("n2", "Two", "2026-01-03T00:00:00Z")}, "c1")};
      return ScriptedAnswer{200, page({noteJSON("n1", "One again", "2026-01-02T00:00:00Z")}, "c1")};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    load(f.service);
    QCOMPARE(ids(f.service.notes()), (QStringList{"n2", "n1"}));
    QCOMPARE(countRequests(stub, "GET", "/v2/notes"), 2);

    // Over a shown list the cut-short answer only adds and updates: n0, which it did not
    // reach, stays in the list and in the cache.
    repeating = false;
    load(f.service);
    repeating = true;
    load(f.service);
    QCOMPARE(ids(f.service.notes()), (QStringList{"n2", "n1", "n0"}));
    QCOMPARE(f.service.notes()[1].title, QStringLiteral("One again"));
    QCOMPARE(await(f.cache.loadRecords<Note>(kOwner, kNotes, 50)).size(), 3u);
  }

  // A hostile server: a page larger than asked for, or a cursor that never ends, stops the load
  // with a clear error before the pages take the memory; the list and cache keep what they had.
  void oversizedOrEndlessPagesStopTheLoad() {
    enum class Mode { honest, oversized, endless } mode = Mode::honest;
    int served = 0;
    FakeHttpServer stub([&](const RecordedRequest& request) {
      if (mode == Mode::honest) return ScriptedAnswer{200, page({noteJSON("n1", "One")})};
      ++served;
      const int count = mode == Mode::oversized ? 8000 : 100;
      QList<QByteArray> notes;
      for (int i = 0; i < count; ++i)
        notes << noteJSON(QStringLiteral("h%1-%2").arg(served).arg(i), QStringLiteral("Hostile"));
      Q_UNUSED(request);
      return ScriptedAnswer{200, page(notes, QStringLiteral("c%1").arg(served))};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    load(f.service);
    QCOMPARE(ids(f.service.notes()), QStringList{"n1"});
    struct Case {
      Mode mode;
      const char* error;
      int mostPages;
    };
    for (const Case& c : {Case{Mode::oversized, "more notes in one page than Mivo asked for", 1},
                          Case{Mode::endless, "more than 100,000 notes", 1001}}) {
      mode = c.mode;
      served = 0;
      load(f.service);
      QVERIFY2(f.service.lastError() && f.service.lastError()->contains(QString::fromLatin1(c.error)),
               qPrintable(f.service.lastError().value_or(QString())));
      QVERIFY(served <= c.mostPages);
      QCOMPARE(ids(f.service.notes()), QStringList{"n1"});
      QCOMPARE(await(f.cache.loadRecords<Note>(kOwner, kNotes, 50)).size(), 1u);
    }
  }

  // A later page that fails leaves the list shown and the cache as they were, and says why.
  void failingLaterPageKeepsListAndCache() {
    bool failing = false;
    FakeHttpServer stub([&failing](const RecordedRequest& request) {
      if (!request.target.contains("cursor=c1"))
        return ScriptedAnswer{
            200, page({noteJSON("n1", failing ? "One changed" : "One", "2026-01-02T00:00:00Z")}, "c1")};
      if (failing) return ScriptedAnswer{500, R"({"error":"boom","message":"Page failed"})"};
      return ScriptedAnswer{200, page({noteJSON("n2", "Two")})};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    load(f.service);
    QCOMPARE(ids(f.service.notes()), (QStringList{"n1", "n2"}));
    failing = true;
    load(f.service);
    QCOMPARE(ids(f.service.notes()), (QStringList{"n1", "n2"}));
    QCOMPARE(f.service.notes()[0].title, QStringLiteral("One"));
    QVERIFY(f.service.lastError() &&
            f.service.lastError()->contains(QStringLiteral("could not finish the request")));
    const auto cached = await(f.cache.loadRecords<Note>(kOwner, kNotes, 50));
    QCOMPARE(cached.size(), 2u);
    for (const auto& record : cached) QVERIFY(record.model.title != QStringLiteral("One changed"));
  }

  void accountSwitchOrResetDuringLoadPublishesNothing() {
    Fixture* fixture = nullptr;
    bool resetInstead = false;
    bool answering = false;
    FakeHttpServer stub([&](const RecordedRequest&) {
      if (answering) return ScriptedAnswer{200, page({noteJSON("n1", "One")})};
      if (resetInstead) {
        fixture->service.reset();
      } else {
        // Another account signs in while the answer is on its way.
        fixture->env.defaults->setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("cloud"));
        fixture->env.identity.uid = QStringLiteral("someone-else");
      }
      return ScriptedAnswer{200, page({noteJSON("n1", "One")})};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    fixture = &f;
    load(f.service);
    QVERIFY(f.service.notes().empty());
    QVERIFY(!f.service.lastRefreshedAt() && !f.service.isLoading());
    QVERIFY(await(f.cache.loadRecords<Note>(kOwner, kNotes, 10)).empty());
    QVERIFY(await(f.cache.loadRecords<Note>(QStringLiteral("someone-else"), kNotes, 10)).empty());

    f.env.useSelfHost(stub.baseURL(), std::nullopt, kServerToken);
    resetInstead = true;
    f.service.refresh(true);
    await(f.service.waitForLoad());
    QVERIFY(f.service.notes().empty());
    QVERIFY(!f.service.isLoading());
    QVERIFY(await(f.cache.loadRecords<Note>(kOwner, kNotes, 10)).empty());

    // A load started after a reset runs on its own and owns the loading state; the dropped one
    // ends without touching it.
    answering = true;
    QList<QPair<bool, QStringList>> states;  // the loading state and the list at each change
    QObject watch;                           // the watch ends before the locals it writes
    connect(&f.service, &NoteService::isLoadingChanged, &watch,
            [&] { states.append({f.service.isLoading(), ids(f.service.notes())}); });
    f.service.refresh(true);
    f.service.reset();
    f.service.refresh(true);
    await(f.service.waitForLoad());
    QTest::qWait(50);  // a span in which the dropped load would have told a change
    const QList<QPair<bool, QStringList>> expected{{true, {}}, {false, {QStringLiteral("n1")}}};
    QCOMPARE(states, expected);
  }

  void dailyNoteIsCreatedOnceAndTaggedAgainAfterAFailure() {
    bool patchFails = true;
    int created = 0;
    FakeHttpServer stub([&](const RecordedRequest& request) {
      if (request.method == "POST") {
        ++created;
        return ScriptedAnswer{201, "{\"data\":" + noteJSON("d1", "Day") + "}"};
      }
      if (request.method == "PATCH") {
        if (patchFails) return ScriptedAnswer{422, R"({"error":{"code":"invalid","message":"no"}})"};
        QByteArray note = noteJSON("d1", "Day");
        note.replace("\"properties\":{}", "\"properties\":{\"dailyNote\":\"2026-12-15\"}");
        return ScriptedAnswer{200, "{\"data\":" + note + "}"};
      }
      return ScriptedAnswer{200, page({})};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    DailyNoteService daily(f.service);
    const QDateTime day(QDate(2026, 12, 15), QTime(9, 30));

    // Two requests at once share one creation; the tagging fails and both get none.
    auto first = daily.openOrCreate(day);
    auto second = daily.openOrCreate(day);
    QCOMPARE(await(std::move(first)), std::nullopt);
    QCOMPARE(await(std::move(second)), std::nullopt);
    QCOMPARE(created, 1);
    // The next request tags the same note instead of creating another.
    patchFails = false;
    QCOMPARE(await(daily.openOrCreate(day)), std::optional<QString>(QStringLiteral("d1")));
    QCOMPARE(created, 1);
    QCOMPARE(f.service.note("d1")->properties.value("dailyNote"), QStringLiteral("2026-12-15"));
    // Found by its key: nothing is sent.
    const auto before = stub.requests.size();
    QCOMPARE(await(daily.openOrCreate(day.addSecs(3600))), std::optional<QString>(QStringLiteral("d1")));
    QCOMPARE(stub.requests.size(), before);
  }

  void dailyNoteAndImportAgainstServer() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    const QDateTime day = QDateTime::currentDateTime();
    Bookmark save;
    save.firestoreId = QStringLiteral("b1");
    save.type = QStringLiteral("link");
    save.title = QStringLiteral("Soup | recipe");
    save.createdAt = static_cast<double>(day.toSecsSinceEpoch());
    f.saves.push_back(save);
    DailyNoteService daily(f.service);
    const auto id = await(daily.openOrCreate(day));
    QVERIFY(id);
    const Note note = *f.service.note(*id);
    QCOMPARE(note.tags, QStringList{QStringLiteral("daily")});
    QCOMPARE(note.icon, std::optional<QString>(QStringLiteral("calendar")));
    QCOMPARE(note.outgoingLinks.at(0).targetId, QStringLiteral("b1"));
    QCOMPARE(await(daily.openOrCreate(day)), id);

    QTemporaryDir dir;
    const auto write = [&dir](const QString& name, const QByteArray& bytes) {
      QFile file(dir.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(bytes);
    };
    write(QStringLiteral("Reading list.md"),
          "---\r\ntags: [books, \"to read\"]\r\nstatus: open\r\n---\r\n\r\nFirst line\r\n");
    write(QStringLiteral("bad.md"), QByteArray("\xff\xfe broken"));
    write(QStringLiteral("plain.markdown"), "# Plain\n\ntext");
    {
      QFile big(dir.filePath(QStringLiteral("big.md")));
      QVERIFY(big.open(QIODevice::WriteOnly));
      QVERIFY(big.resize(MarkdownImporter::kMaxFileBytes + 1));
    }
    MarkdownImporter importer(f.service, f.env.pool);
    const QStringList files{dir.filePath("Reading list.md"), dir.filePath("bad.md"), dir.filePath("big.md"),
                            dir.filePath("missing.md"), dir.filePath("plain.markdown")};
    const MarkdownImportResult result = await(importer.importFiles(files));
    QCOMPARE(result.createdIds.size(), 2);
    QCOMPARE(result.failedFiles, (QStringList{files[1], files[2], files[3]}));
    QVERIFY(result.tagsNotApplied.isEmpty());
    const Note reading = *f.service.note(result.createdIds[0]);
    QCOMPARE(reading.title, QStringLiteral("Reading list"));
    QCOMPARE(reading.body, QStringLiteral("First line\n"));
    QCOMPARE(reading.tags, (QStringList{"books", "to read"}));
    QCOMPARE(reading.properties.value("status"), QStringLiteral("open"));
    QCOMPARE(f.service.note(result.createdIds[1])->title, QStringLiteral("Plain"));
    load(f.service);
    QCOMPARE(f.service.notes().size(), 3u);
  }

  void importCountsANoteWhoseTagsFailedAsCreated() {
    FakeHttpServer stub([](const RecordedRequest& request) {
      if (request.method == "POST") return ScriptedAnswer{201, "{\"data\":" + noteJSON("m1", "Tagged") + "}"};
      if (request.method == "PATCH")
        return ScriptedAnswer{422, R"({"error":{"code":"invalid","message":"no"}})"};
      return ScriptedAnswer{200, page({})};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("t.md")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("---\ntags: a\n---\n# Tagged\nbody");
    file.close();
    MarkdownImporter importer(f.service, f.env.pool);
    const MarkdownImportResult result = await(importer.importFiles({file.fileName()}));
    QCOMPARE(result.createdIds, QStringList{QStringLiteral("m1")});
    QVERIFY(result.failedFiles.isEmpty());
    QCOMPARE(result.tagsNotApplied, QStringList{file.fileName()});
    QVERIFY(f.service.note(QStringLiteral("m1"))->tags.isEmpty());
  }
};

QTEST_GUILESS_MAIN(NoteServiceTest)
#include "NoteServiceTest.moc"
