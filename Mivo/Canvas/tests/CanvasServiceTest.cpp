// CanvasService against a real mivo-zuvaduv on loopback (create, rename, update, delete, 150
// canvases across pages, the editor's debounced and flushed saves, the offline outbox while the server is
// stopped, the arranger through the server's Ask with a stub model) and against a scripted stub (unreadable
// records, refresh rules with a fake clock, an account switch or reset during a load, writes
// answered while a reload runs).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "Bookmarks/BookmarkService.hpp"
#include "Canvas/CanvasArranger.hpp"
#include "Canvas/CanvasEditorModel.hpp"
#include "Canvas/CanvasListModel.hpp"
#include "Canvas/CanvasPickerModel.hpp"
#include "Canvas/CanvasService.hpp"
#include "Data/BackendMode.hpp"
#include "Data/V2JSONValue.hpp"
#include "ListingWaitCheck.hpp"
#include "Platform/UserDefaults.hpp"
#include "ServiceFixture.hpp"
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
const QString kCanvases = QStringLiteral("canvases");

// Members are destroyed in reverse order: `ends` first, then the service, and the base with its
// client and cache last, so the service does not outlive what it refers to.
struct Fixture : ServiceFixture {
  using ServiceFixture::ServiceFixture;
  // The clock reads the fixture through `this`, so setting `fakeNow` moves the service's time. The
  // fixture must therefore stay where it was built.
  CanvasService service{{dynamic, *env.client, cache, [this] { return now(); }}};
  mivo::testing::PoolWorkEnd ends{env.pool};
};

// Starts a load and waits for its end, good or bad; a failed load does not throw here, so callers
// check the list or the refresh time. Without `force`, a list that is fresh enough is left alone.
void load(CanvasService& service, bool force = true) {
  service.refresh(force);
  await(service.waitForLoad());
}

// Builds one stored record. `readable` set to false leaves out createdAt, which makes the record
// undecodable while the page around it stays valid JSON. Ids and titles go in unescaped, so they
// must not contain quotes.
QByteArray record(const QString& id, const QString& title,
                  const QString& updatedAt = "2026-01-01T00:00:00.000Z", bool readable = true) {
  const QString created = readable ? QStringLiteral(R"("createdAt":"2026-01-01T00:00:00.000Z",)") : QString();
  return QStringLiteral(
             R"({"documentId":"%1","data":{"userId":"u","title":"%2","nodes":[],%3"updatedAt":"%4"}})")
      .arg(id, title, created, updatedAt)
      .toUtf8();
}

// The null cursor marks the last page, so a load answered with this stops after one request.
QByteArray listing(const QList<QByteArray>& records) {
  QByteArray joined;
  for (const QByteArray& r : records) joined += (joined.isEmpty() ? "" : ",") + r;
  return "{\"records\":[" + joined + "],\"paging\":{\"nextCursor\":null}}";
}

QStringList ids(const std::vector<MivoCanvas>& canvases) {
  QStringList out;
  for (const MivoCanvas& c : canvases) out << c.id();
  return out;
}

// The limit of 5000 is well above the 151 canvases of the largest test, so the count is not cut
// short.
std::size_t cachedCount(Fixture& f, const QString& owner = kOwner) {
  return await(f.cache.loadRecords<MivoCanvas>(owner, kCanvases, 5000)).size();
}

// Runs the canvas write to its end; `refused` tells whether it threw.
template <class T>
QCoro::Task<void> writeThenMark(QCoro::Task<T> write, bool* done, bool* refused) {
  // The flag is set after success and after failure alike, because a handler spins until it turns
  // true. The task is moved into this coroutine's frame, but both flags are pointers and must
  // outlive the write.
  try {
    (void)co_await std::move(write);
  } catch (const std::exception&) {
    *refused = true;
  }
  *done = true;
}

// The title is taken by value so that it lives in the coroutine's frame: the caller carries on
// while the write is still under way, and a reference to its temporary would dangle.
QCoro::Task<void> createThenMark(CanvasService& service, QString title, bool* done, bool* refused) {
  try {
    (void)co_await service.createCanvas(std::move(title));
  } catch (const std::exception&) {
    *refused = true;
  }
  *done = true;
}

QStringList titles(const std::vector<MivoCanvas>& canvases) {
  QStringList out;
  for (const MivoCanvas& c : canvases) out << c.title;
  return out;
}

// The stub model: the Ask answer carries `reply` as its text.
ScriptedAnswer modelSaying(const RecordedRequest& request, const std::string& reply) {
  // The model is also asked for a second job besides the question, recognised by its prompt. It
  // gets an empty list, so that `reply` is not mistaken for an answer to it.
  const bool writeBack = request.body.contains("You extract durable");
  // The answer is JSON dumped to a string and put inside another JSON body, so quotes and line
  // breaks in `reply` are escaped twice and come out unchanged.
  const std::string content = writeBack ? "[]" : nlohmann::json{{"answer", reply}}.dump();
  const nlohmann::json body{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}},
                            {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}}}};
  return {200, QByteArray::fromStdString(body.dump())};
}

}  // namespace

class CanvasServiceTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A wait for a new canvas to be listed ends with the canvas list, as at the quit: resumed inside
  // the store's destruction, with no turn of the event loop after it.
  void aWaitForListingEndsWithTheStore_data() { addListingEndRows(); }

  void aWaitForListingEndsWithTheStore() {
    QFETCH(ListingEnd, end);
    FakeHttpServer stub(
        [](const RecordedRequest&) { return ScriptedAnswer{200, listing({record("n1", "One")})}; });
    // The fixture sits in an optional so that it can be destroyed before this function returns.
    // The stub is declared first and so is still there when that happens.
    std::optional<Fixture> f(std::in_place, stub.baseURL(), std::nullopt);
    checkListingWaitEnds(end, f, QStringLiteral("n1"));
  }

  // Another device changes a card's text through the API while this service holds the older
  // copy: a save over that copy is refused by the server's version check, and what is stored
  // then holds both changes (the other device's text and this side's move); a text both sides
  // changed keeps the server's in the card and this side's in a copy. A rename keeps the graph.
  void aWriteOverAnOlderVersionKeepsTheOtherDevicesChange() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    CanvasService& service = f.service;
    load(service);
    // The canvas is created, given one card and loaded again, so that `read` holds a copy with a
    // server version. Later writes name that version as the one they started from.
    const QString id = await(service.createCanvas(QStringLiteral("Trip")));
    CanvasNode card;
    card.id = QStringLiteral("text:1");
    card.text = QStringLiteral("Pack heavy");
    card.width = 200;
    card.height = 80;
    await(service.updateGraph(id, {card}, {}));
    load(service);
    const MivoCanvas read = *service.canvasById(id);
    QVERIFY(read.serverVersion);

    // Plays the other device: it writes through the client directly, so the service under test
    // keeps its older copy. The record is built from `read` with the one original card, and
    // therefore replaces whatever nodes are stored.
    const auto remoteText = [&](const QString& text) {
      CanvasNode changed = card;
      changed.text = text;
      MivoCanvas theirs = read;
      theirs.nodes = {changed};
      const QString path = QStringLiteral("collections/canvases/records/") + id;
      await(f.dynamic.patch(
          path, {{"data", V2JSONValue::decode(CanvasRecordForm{theirs}.encodeJSON()).foundationObject()}}));
    };
    remoteText(QStringLiteral("Pack lighter"));
    // This side's card still has the text "Pack heavy"; only its position differs from the copy it
    // read.
    CanvasNode moved = card;
    moved.x = 120;
    // The base lets the two sides be compared with a common start. The text equals the base here
    // and differs there, so "Pack lighter" wins; x differs from the base here alone, so 120 wins.
    const CanvasWriteBase base{canvasmerge::of(read), read.serverVersion};
    const MivoCanvas stored = await(service.updateGraph(id, {moved}, {}, base));
    QCOMPARE(stored.nodes.size(), 1u);
    QCOMPARE(stored.nodes[0].text, std::optional<QString>(QStringLiteral("Pack lighter")));
    QCOMPARE(stored.nodes[0].x, 120.0);
    load(service);
    // Reading again from the server shows that the graph and version returned by the write are
    // what is really stored.
    QCOMPARE(service.canvasById(id)->nodes, stored.nodes);
    QCOMPARE(service.canvasById(id)->serverVersion, stored.serverVersion);

    // Both sides wrote a text: both stay.
    const MivoCanvas second = *service.canvasById(id);
    remoteText(QStringLiteral("Pack nothing"));
    // Now both sides have changed the same field since the base, so neither text can be taken as
    // the newer one without losing the other.
    CanvasNode retitled = second.nodes[0];
    retitled.text = QStringLiteral("Pack a little");
    const MivoCanvas both = await(service.updateGraph(
        id, {retitled}, {}, CanvasWriteBase{canvasmerge::of(second), second.serverVersion}));
    QCOMPARE(both.nodes.size(), 2u);
    QCOMPARE(both.nodes[0].text, std::optional<QString>(QStringLiteral("Pack nothing")));
    QCOMPARE(both.nodes[1].text, std::optional<QString>(QStringLiteral("Pack a little")));

    // A rename over an older copy keeps the graph another device wrote meanwhile.
    remoteText(QStringLiteral("Pack once more"));
    (void)await(service.renameCanvas(id, QStringLiteral("Lisbon")));
    // The service's copy has two cards, but the other device has just replaced them with one. A
    // rename that sent the whole canvas would bring the second card back, so the count of 1 shows
    // that the graph was left alone.
    load(service);
    QCOMPARE(service.canvasById(id)->title, QStringLiteral("Lisbon"));
    QCOMPARE(service.canvasById(id)->nodes.size(), 1u);
    QCOMPARE(service.canvasById(id)->nodes[0].text, std::optional<QString>(QStringLiteral("Pack once more")));
  }

  // Walks one canvas through its life against a real server. After the writes the list is checked
  // as the service holds it, and later again after a reset and a reload, when it comes from the
  // server.
  void mainRoadAgainstServer() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    CanvasService& service = f.service;
    load(service);
    QVERIFY(service.canvases().empty() && service.lastRefreshedAt());

    const QString plan = await(service.createCanvas(QStringLiteral(" Plan ")));
    // Ids are UUID text in small letters. Comparing with the lower-case form matters because QUuid
    // parses either case.
    QCOMPARE(plan, plan.toLower());
    QVERIFY(!QUuid::fromString(plan).isNull());
    // The title is stored exactly as given, blanks included; trimming happens just for display.
    QCOMPARE(service.canvasById(plan)->title, QStringLiteral(" Plan "));
    // A new canvas starts with a list of connections that is present and empty, which is not the
    // same as having none recorded.
    QVERIFY(service.canvasById(plan)->connections && service.canvasById(plan)->connections->empty());
    QCOMPARE(service.displayTitle(plan), QStringLiteral("Plan"));
    QCOMPARE(cachedCount(f), 1u);

    await(service.renameCanvas(plan, QStringLiteral("Trip")));
    CanvasNode text;
    text.id = QStringLiteral("text:1");
    text.kind = CanvasNode::Kind::text;
    text.text = QStringLiteral("Hello");
    text.width = 100;
    text.height = 50;
    const CanvasNode stroke = CanvasNode::stroke({{0, 0}, {5, 5}}, QStringLiteral("#1F1F1F"), 2);
    await(service.updateGraph(plan, {text, stroke},
                              {{QStringLiteral("c1"), text.id, stroke.id, std::nullopt}}));
    QCOMPARE(service.canvasById(plan)->nodes.size(), 2u);

    // 150 more: the load follows the server's cursor past the first 100.
    for (int i = 0; i < 150; ++i) await(service.createCanvas(QStringLiteral("Bulk %1").arg(i)));
    // The reset empties the list in memory, so the count of 151 (the first canvas and 150 more)
    // shows that the load read past the first page of 100.
    service.reset();
    load(service);
    QCOMPARE(service.canvases().size(), 151u);
    QCOMPARE(cachedCount(f), 151u);
    // The list runs from the newest change to the oldest. Equal times are allowed, since canvases
    // made in quick succession can share a millisecond.
    for (std::size_t i = 1; i < service.canvases().size(); ++i)
      QVERIFY(service.canvases()[i - 1].updatedAt >= service.canvases()[i].updatedAt);
    const MivoCanvas stored = *service.canvasById(plan);
    QCOMPARE(stored.title, QStringLiteral("Trip"));
    QCOMPARE(stored.nodes, (std::vector<CanvasNode>{text, stroke}));
    QCOMPARE(stored.connections->size(), 1u);
    QCOMPARE(*stored.docId, plan);

    // Unknown ids send nothing.
    QVERIFY_THROWS_EXCEPTION(CanvasServiceError, await(service.renameCanvas(QStringLiteral("nope"), "x")));
    QVERIFY_THROWS_EXCEPTION(CanvasServiceError, await(service.updateGraph(QStringLiteral("nope"), {}, {})));

    // The canvas leaves the list and the cache as soon as the delete is answered. The load after
    // it shows that the server dropped it too, as it would otherwise return.
    await(service.deleteCanvas(plan));
    QVERIFY(!service.canvasById(plan));
    QCOMPARE(cachedCount(f), 150u);
    load(service);
    QVERIFY(!service.canvasById(plan));
    QCOMPARE(service.canvases().size(), 150u);
  }

  void editorSavesThroughTheServer() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    CanvasService& service = f.service;
    load(service);
    const QString first = await(service.createCanvas(QStringLiteral("First")));
    const QString second = await(service.createCanvas(QStringLiteral("Second")));
    // Held by pointer so that the test can close the editor by destroying it, which is one of the
    // moments that must write pending edits.
    auto editor = std::make_unique<CanvasEditorModel>();
    editor->setService(&service);
    // The editor accepts an id with the "canvas:" prefix as well as a bare one; both are used in
    // this test.
    editor->setCanvasId(QStringLiteral("canvas:") + first);
    QVERIFY(editor->hasLoaded());
    editor->addTextCard();
    editor->addPickedItem(QStringLiteral("n1"), QStringLiteral("note"));
    // Edits are saved after a delay, not at once, so the check has to run the event loop until the
    // service holds both cards.
    QTRY_COMPARE_WITH_TIMEOUT(service.canvasById(first)->nodes.size(), 2u, 10000);
    // Switching away at once still writes the last edit of the first canvas.
    editor->selection()->select(editor->nodes().at(0).id, false);
    // The nudge leaves an edit waiting for its delayed save, and the switch that follows directly
    // gives the delay no time to run out.
    QVERIFY(editor->nudgeSelection(7, 0));
    editor->setCanvasId(second);
    // The text card was placed at x = -260, so a nudge of 7 leaves it at -253. The value is looked
    // up on the first canvas although the editor already shows the second.
    QTRY_COMPARE_WITH_TIMEOUT(service.canvasById(first)->nodes.at(0).x, -260.0 + 7, 10000);
    // Closing flushes too.
    editor->addTextCard();
    // Destroying the editor has to hand the waiting save to the service, which outlives it; the
    // canvas is checked through the service because the editor is gone.
    editor.reset();
    QTRY_COMPARE_WITH_TIMEOUT(service.canvasById(second)->nodes.size(), 1u, 10000);
    editor = std::make_unique<CanvasEditorModel>();
    editor->setService(&service);
    editor->setCanvasId(second);
    // The draft is trimmed when it is committed, so "Renamed" is what gets stored.
    editor->setTitleDraft(QStringLiteral("  Renamed "));
    editor->commitTitle();
    QTRY_COMPARE_WITH_TIMEOUT(service.canvasById(second)->title, QStringLiteral("Renamed"), 10000);
    // The server holds all of it.
    service.reset();
    load(service);
    QCOMPARE(service.canvasById(first)->nodes.size(), 2u);
    QCOMPARE(service.canvasById(first)->nodes.at(0).x, -253.0);
    // The picked item becomes a card whose id joins kind and id: "note" and "n1" give "note:n1".
    QCOMPARE(service.canvasById(first)->nodes.at(1).id, QStringLiteral("note:n1"));
    QCOMPARE(service.canvasById(second)->nodes.size(), 1u);
    // The editor stayed open while the service was reset and loaded again. It must still count as
    // loaded and show its card, not fall back to an empty canvas.
    QVERIFY(editor->hasLoaded());
    QCOMPARE(editor->nodes().size(), 1u);
    editor->requestDeleteCanvas();
    editor->deleteOpenCanvas();
    QTRY_VERIFY_WITH_TIMEOUT(!service.canvasById(second), 10000);
    // Once its canvas is gone from the service, the open editor reports that it no longer exists.
    QVERIFY(!editor->exists());
    // Snap to grid lives in the user's settings, shared by every editor.
    QTemporaryDir settingsDir;
    // The settings file lies in the temporary directory, which is declared first and therefore
    // removed after the settings object has been destroyed.
    UserDefaults defaults(settingsDir.filePath(QStringLiteral("settings.ini")));
    // The dependencies are given by position, with the settings as the ninth. A member inserted
    // before it would shift this list.
    CanvasService withSettings{
        {f.dynamic, *f.env.client, f.cache, nullptr, nullptr, nullptr, nullptr, nullptr, &defaults}};
    CanvasEditorModel firstEditor;
    firstEditor.setService(&withSettings);
    firstEditor.tools()->toggleSnapToGrid();
    QCOMPARE(defaults.string(QStringLiteral("MivoCanvasSnapToGrid")), std::optional(QStringLiteral("true")));
    CanvasEditorModel secondEditor;
    // The second editor reads the setting when it is given the service, so the toggle made in the
    // first one already applies.
    secondEditor.setService(&withSettings);
    QVERIFY(secondEditor.tools()->snapToGrid());
  }

  // An unreachable server is not a refusal: create and rename both succeed for the caller, show in
  // the list and the cache, and wait in the outbox until it is drained.
  void offlineCreateIsQueuedThenDrained() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    const QString kept = await(f.service.createCanvas(QStringLiteral("Kept")));
    server.stop();
    const QString made = await(f.service.createCanvas(QStringLiteral("Offline")));
    QVERIFY(f.service.canvasById(made));
    await(f.service.renameCanvas(kept, QStringLiteral("Renamed offline")));
    QCOMPARE(cachedCount(f), 2u);
    // A load that cannot reach the server keeps the list.
    load(f.service);
    QCOMPARE(f.service.canvases().size(), 2u);

    QVERIFY2(server.start(), qPrintable(server.output()));
    // The client is given the address and fingerprint again after the restart, since they are read
    // from the new process.
    f.env.useSelfHost(server.baseURL(), server.fingerprint(), kServerToken);
    await(f.env.client->drainCoreOutbox());
    // The reset and the load afterwards show that the server received the queued writes, rather
    // than that the service remembered them.
    f.service.reset();
    load(f.service);
    const QStringList listed = ids(f.service.canvases());
    // Compared as sets, because the order depends on the times of change and is not the point
    // here.
    QCOMPARE(QSet<QString>(listed.begin(), listed.end()), (QSet<QString>{kept, made}));
    QCOMPARE(f.service.canvasById(kept)->title, QStringLiteral("Renamed offline"));
  }

  // A new canvas is listed while its write is under way; a refused write takes it away again.
  void refusedCreateLeavesNoCanvas() {
    // A 422 is an answer from a server that was reached, so the write is not queued as it would be
    // offline: the caller gets the error.
    FakeHttpServer stub([](const RecordedRequest& request) {
      if (request.method == "POST")
        return ScriptedAnswer{422, R"({"error":{"code":"invalid","message":"no"}})"};
      return ScriptedAnswer{200, listing({})};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    QSignalSpy changes(&f.service, &CanvasService::canvasesChanged);
    QVERIFY_THROWS_EXCEPTION(std::exception, await(f.service.createCanvas(QStringLiteral("Refused"))));
    // The first signal has to come before the answer, so that the page can show the canvas at
    // once; the second takes it back.
    QCOMPARE(changes.count(), 2);  // listed, then taken away
    QVERIFY(f.service.canvases().empty());
    QCOMPARE(cachedCount(f), 0u);
  }

  void createWithoutAccountFails() {
    FakeHttpServer stub([](const RecordedRequest&) { return ScriptedAnswer{200, listing({})}; });
    Fixture f(stub.baseURL(), std::nullopt);
    // With a self-hosted server the account is given by the mode itself. Switching to the cloud
    // mode and clearing the uid leaves no account at all.
    f.env.defaults->setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("cloud"));
    f.env.identity.uid.reset();
    try {
      await(f.service.createCanvas(QStringLiteral("x")));
      QFAIL("created without an account");
    } catch (const CanvasServiceError& error) {
      QCOMPARE(error.localizedDescription(), QStringLiteral("Not signed in"));
    }
    // The missing account is noticed before anything is sent, so the stub sees no request.
    QCOMPARE(stub.requests.size(), 0);
    // The list page shows the failure and enables its buttons again.
    CanvasListModel list;
    list.setService(&f.service);
    list.createAndOpenCanvas();
    // The page starts the creation without waiting for it, so its failure shows up a little later
    // and has to be awaited.
    QTRY_VERIFY(list.showCreateError());
    QCOMPARE(list.createError(), QStringLiteral("Not signed in"));
    QVERIFY(!list.creating());
  }

  void unreadableRecordsAndRefreshRules() {
    // The unreadable record is the newest of the three. It is skipped without failing the load,
    // and the other two come out in order of change, "b" before "a".
    QList<QByteArray> answer{record("a", "A"), record("b", "B", "2026-02-01T00:00:00.000Z"),
                             record("bad", "Bad", "2026-03-01T00:00:00.000Z", false)};
    FakeHttpServer stub([&answer](const RecordedRequest&) { return ScriptedAnswer{200, listing(answer)}; });
    Fixture f(stub.baseURL(), std::nullopt);
    f.fakeNow = 2e9;
    // Both calls are made before the event loop runs again. The second is forced, yet it still
    // does not start another load beside the one under way, hence a single GET.
    f.service.refresh(false);
    f.service.refresh(true);  // a load runs: dropped
    await(f.service.waitForLoad());
    QCOMPARE(countRequests(stub, "GET"), 1);
    QVERIFY(stub.requests.first().target.contains("limit=100") &&
            stub.requests.first().target.contains("offset=0"));
    QCOMPARE(ids(f.service.canvases()), (QStringList{"b", "a"}));
    QCOMPARE(cachedCount(f), 2u);
    *f.fakeNow += 119;
    // At 119 seconds after the load the list still counts as fresh, so an unforced refresh sends
    // nothing.
    load(f.service, false);
    QCOMPARE(countRequests(stub, "GET"), 1);
    *f.fakeNow += 1;
    // At exactly 120 seconds it counts as old: the limit itself belongs to the stale side.
    load(f.service, false);
    QCOMPARE(countRequests(stub, "GET"), 2);

    // Every record unreadable: the load fails with the text, the list keeps what it had.
    answer = {record("x", "X", "2026-01-01T00:00:00.000Z", false)};
    // Qt Test fails a test whose announced message does not arrive, so this also checks that the
    // failure is logged. It has to be announced before the load.
    QTest::ignoreMessage(QtCriticalMsg,
                         "V2 canvases refresh failed: The Mivo server returned unreadable canvases records.");
    const double before = *f.service.lastRefreshedAt();
    *f.fakeNow += 1;
    load(f.service);
    QCOMPARE(ids(f.service.canvases()), (QStringList{"b", "a"}));  // the cached list, newest first
    // The clock has moved on by one second, but a failed load does not count as a refresh, so the
    // time of the last good one stays.
    QCOMPARE(*f.service.lastRefreshedAt(), before);
    QVERIFY(!f.service.isLoading());

    // A second store over the same cache shows the cached canvases first.
    answer = {};
    CanvasService second{{f.dynamic, *f.env.client, f.cache}};
    QSignalSpy changes(&second, &CanvasService::canvasesChanged);
    load(second);
    // The second service starts empty in memory, so the first signal shows the cached list at
    // once. The empty answer then replaces both the list and the cache: a good load with no
    // records means there are none.
    QCOMPARE(changes.count(), 2);  // the cache's list, then the server's empty one
    QVERIFY(second.canvases().empty());
    QCOMPARE(cachedCount(f), 0u);

    // After a reset the next unforced refresh loads at once.
    f.service.reset();
    QVERIFY(f.service.canvases().empty() && !f.service.lastRefreshedAt());
    const int requests = countRequests(stub, "GET");
    // By the fake clock only one second has passed since the last good load, so without the reset
    // this refresh would have been skipped as fresh.
    load(f.service, false);
    QCOMPARE(countRequests(stub, "GET"), requests + 1);
  }

  // A later page that fails leaves the list shown and the cache as they were.
  void failingLaterPageKeepsListAndCache() {
    // While the switch is on, the first page still arrives, with a changed title, and the second
    // fails. If pages were published as they come, "A changed" would show in the list or in the
    // cache.
    bool failing = false;
    FakeHttpServer stub([&failing](const RecordedRequest& request) {
      if (!request.target.contains("cursor=c1")) {
        // The first page names a cursor, so the load has to ask again with "cursor=c1"; that
        // second request is what the stub answers differently.
        const QByteArray first = record("a", failing ? "A changed" : "A");
        return ScriptedAnswer{200, "{\"records\":[" + first + "],\"paging\":{\"nextCursor\":\"c1\"}}"};
      }
      if (failing) return ScriptedAnswer{500, R"({"error":"boom","message":"Page failed"})"};
      return ScriptedAnswer{200, listing({record("b", "B", "2026-02-01T00:00:00.000Z")})};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    load(f.service);
    QCOMPARE(ids(f.service.canvases()), (QStringList{"b", "a"}));
    const double loadedAt = *f.service.lastRefreshedAt();
    failing = true;
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("V2 canvases refresh failed: .*Page failed")));
    load(f.service);
    QCOMPARE(ids(f.service.canvases()), (QStringList{"b", "a"}));
    // Title and refresh time are both those of the first load, so the failed one has left no trace
    // in memory; the cache is checked separately below.
    QCOMPARE(f.service.canvasById(QStringLiteral("a"))->title, QStringLiteral("A"));
    QCOMPARE(*f.service.lastRefreshedAt(), loadedAt);
    const auto cached = await(f.cache.loadRecords<MivoCanvas>(kOwner, kCanvases, 50));
    QCOMPARE(cached.size(), 2u);
    for (const auto& entry : cached) QVERIFY(entry.model.title != QStringLiteral("A changed"));
  }

  // An empty list page says why it is empty: what failed and why after a failed first load (a
  // busy server, a page holding more than asked for), its plain words only after one that
  // succeeded with nothing; a later successful load takes the failure back.
  void anEmptyListSaysWhy_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("records");  // in the one page the server answers
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("reason");  // in the message after the failure's lead
    QTest::newRow("busy server") << 503 << 0 << "unavailable" << "Canvases are unavailable"
                                 << "The Mivo server is busy. Try again in a moment.";
    // One record more than the page size makes the answer invalid as a whole: nothing of it is
    // listed, although each record could be read.
    QTest::newRow("oversized page")
        << 200 << CanvasService::kPageSize + 1 << "unavailable" << "Canvases are unavailable"
        << "The Mivo server returned more records in one page than Mivo asked for.";
    QTest::newRow("loaded, none") << 200 << 0 << "empty" << "No canvases yet" << QString();
  }

  // The first load is answered as the row says and the second with an empty page, so each row also
  // checks that a good load clears what went before.
  void anEmptyListSaysWhy() {
    QFETCH(int, status);
    QFETCH(int, records);
    QFETCH(QString, state);
    QFETCH(QString, title);
    QFETCH(QString, reason);
    bool answering = false;
    FakeHttpServer stub([&](const RecordedRequest&) {
      if (answering) return ScriptedAnswer{200, listing({})};
      QList<QByteArray> page;
      for (int i = 0; i < records; ++i) page << record(QStringLiteral("c%1").arg(i), QStringLiteral("C"));
      return ScriptedAnswer{status, status == 200 ? listing(page) : QByteArray(R"({"error":"busy"})")};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    CanvasListModel list;
    list.setService(&f.service);
    // The message is announced just for the rows that fail. In the row that loads well it would
    // not arrive, and Qt Test would fail the test for that.
    if (!reason.isEmpty())
      QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("V2 canvases refresh failed")));
    load(f.service);
    QVERIFY(f.service.canvases().empty());
    QCOMPARE(list.state(), state);
    QCOMPARE(list.emptyTitle(), title);
    QCOMPARE(list.emptyMessage(),
             reason.isEmpty() ? QStringLiteral("Create a plane for notes, saves, drawings, and connections.")
                              : QStringLiteral("Mivo couldn\u2019t load your canvases. ") + reason);
    QCOMPARE(list.emptySymbol(), reason.isEmpty() ? QStringLiteral("rectangle.3.group")
                                                  : QStringLiteral("exclamationmark.triangle"));

    answering = true;
    // The list is empty before and after this load, so no row changes. The signal still has to
    // come, because the title and message on the page are different now.
    QSignalSpy refreshed(&list, &CanvasListModel::rowsRefreshed);
    load(f.service);
    QCOMPARE(list.state(), QStringLiteral("empty"));
    QCOMPARE(list.emptyTitle(), QStringLiteral("No canvases yet"));
    QVERIFY(!refreshed.isEmpty());
  }

  // The add-item picker with nothing to offer says why: the failed load of what its scope lists
  // (the notes before the saves), else that the scope holds nothing.
  void thePickerSaysWhyItIsEmpty_data() {
    // Which failure is shown depends on the scope: a failure of something the scope does not list
    // is left out. With both failed, "All" names the notes, as they come first.
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("notesFailure");
    QTest::addColumn<QString>("savesFailure");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    const QString notes = QStringLiteral("The notes failed.");
    const QString saves = QStringLiteral("The saves failed.");
    const QString nothing = QStringLiteral("Nothing in this scope");
    const QString add = QStringLiteral("Choose another scope or add content first.");
    const QString notesLost = QStringLiteral("Mivo couldn\u2019t load your notes. ") + notes;
    const QString savesLost = QStringLiteral("Mivo couldn\u2019t load your saves. ") + saves;
    QTest::newRow("all, loaded") << "All" << QString() << QString() << nothing << add;
    QTest::newRow("all, notes failed") << "All" << notes << QString() << "Notes are unavailable" << notesLost;
    QTest::newRow("all, saves failed") << "All" << QString() << saves << "Saves are unavailable" << savesLost;
    QTest::newRow("all, both failed") << "All" << notes << saves << "Notes are unavailable" << notesLost;
    QTest::newRow("notes, saves failed") << "Notes" << QString() << saves << nothing << add;
    QTest::newRow("saves, notes failed") << "Bookmarks" << notes << QString() << nothing << add;
    QTest::newRow("saves, both failed")
        << "Bookmarks" << notes << saves << "Saves are unavailable" << savesLost;
  }
  void thePickerSaysWhyItIsEmpty() {
    QFETCH(QString, scope);
    QFETCH(QString, notesFailure);
    QFETCH(QString, savesFailure);
    QFETCH(QString, title);
    QFETCH(QString, message);
    FakeHttpServer stub([](const RecordedRequest&) { return ScriptedAnswer{200, listing({})}; });
    Fixture f(stub.baseURL(), std::nullopt);
    // The dependencies are filled by name here, which leaves the ones this test does not need at
    // their defaults.
    CanvasService::Dependencies deps{f.dynamic, *f.env.client, f.cache};
    // The picker asks through these functions at the time it needs the text. They refer to the
    // row's variables, which live to the end of the test.
    deps.notesFailure = [&notesFailure] { return notesFailure; };
    deps.savesFailure = [&savesFailure] { return savesFailure; };
    CanvasService service(std::move(deps));
    CanvasPickerModel picker;
    picker.setService(&service);
    picker.setScope(scope);
    QCOMPARE(picker.count(), 0);
    QCOMPARE(picker.emptyTitle(), title);
    QCOMPARE(picker.emptyMessage(), message);
    QCOMPARE(picker.emptyState(), title == QLatin1String("Nothing in this scope")
                                      ? QStringLiteral("nothing")
                                      : QStringLiteral("unavailable"));
    // With a search text the picker says that nothing matches, even in the rows where a load has
    // failed.
    picker.setQuery(QStringLiteral("soup"));
    QCOMPARE(picker.emptyState(), QStringLiteral("noMatch"));
  }

  // A write answered while a reload's list, read before it, is on its way stays over that list
  // (the server's copy wins when it is newer); a later reload shows the server's list as it stands.
  void aReloadKeepsTheWritesAnsweredMeanwhile_data() {
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QByteArray>("listedOne");
    QTest::addColumn<QStringList>("shown");
    // The listed copy dates from February 2026, while the service stamps its own writes by a clock
    // set to 2e9, which is in May 2033. So the local rename is newer than this copy but older than
    // the one dated 2040 in the second row.
    const QByteArray one = record("c1", "One", "2026-02-01T00:00:00.000Z");
    QTest::newRow("rename") << "rename" << false << one << QStringList{"Renamed", "Two"};
    QTest::newRow("rename, the server's copy newer")
        << "rename" << false << record("c1", "Server", "2040-01-01T00:00:00.000Z")
        << QStringList{"Server", "Two"};
    QTest::newRow("graph saved") << "graph" << false << one << QStringList{"One", "Two"};
    QTest::newRow("delete") << "delete" << false << one << QStringList{"Two"};
    // The new canvas carries the latest time and so stands first, although the list on its way
    // does not contain it.
    QTest::newRow("create") << "create" << false << one << QStringList{"New", "One", "Two"};
    // The canvas was listed while its write was under way; after the refusal the reload must not
    // keep it as if the write had succeeded.
    QTest::newRow("refused create") << "create" << true << one << QStringList{"One", "Two"};
  }

  void aReloadKeepsTheWritesAnsweredMeanwhile() {
    QFETCH(QString, write);
    QFETCH(bool, refuse);
    QFETCH(QByteArray, listedOne);
    QFETCH(QStringList, shown);
    const QByteArray two = record("c2", "Two", "2026-01-01T00:00:00.000Z");
    // The stub has to exist before the fixture, which needs its address, yet its handler needs the
    // service. The pointer is set once the fixture is built and before the first load.
    CanvasService* service = nullptr;
    bool holdTheList = false;
    bool done = false;
    bool refused = false;
    FakeHttpServer stub([&](const RecordedRequest& request) {
      // This branch is entered while the handler is still inside its GET: the write started there
      // is answered here by the event loop that the GET is running.
      if (request.method != "GET") {
        if (refuse) return ScriptedAnswer{422, R"({"error":{"code":"invalid","message":"no"}})"};
        return ScriptedAnswer{request.method == "POST" ? 201 : 200, "{}"};
      }
      if (!holdTheList)
        return ScriptedAnswer{200, listing({record("c1", "One", "2026-02-01T00:00:00.000Z"), two})};
      // Cleared before the write starts, so that any further GET gets the plain list and the write
      // is not started twice.
      holdTheList = false;
      // The write is sent and answered while this list, read before it, is on its way.
      const QString c1 = QStringLiteral("c1");
      if (write == QLatin1String("rename"))
        writeThenMark(service->renameCanvas(c1, QStringLiteral("Renamed")), &done, &refused);
      else if (write == QLatin1String("graph"))
        writeThenMark(service->updateGraph(
                          c1, {CanvasNode::stroke({{0, 0}, {5, 5}}, QStringLiteral("#1F1F1F"), 2)}, {}),
                      &done, &refused);
      else if (write == QLatin1String("delete"))
        writeThenMark(service->deleteCanvas(c1), &done, &refused);
      else
        createThenMark(*service, QStringLiteral("New"), &done, &refused);
      // The loop lets the write go out, be answered and reach the service before the older list is
      // returned. The deadline of 20 seconds turns a write that does not finish into a failed
      // check instead of a hang.
      QDeadlineTimer deadline(20000);
      while (!done && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      // The list is returned as it was before the write, which is just what a slow reload would
      // deliver.
      return ScriptedAnswer{200, listing({listedOne, two})};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    f.fakeNow = 2e9;
    service = &f.service;
    // The first load fills the list so that there is a canvas to write to; the second is the one
    // that is held.
    load(f.service);
    holdTheList = true;
    load(f.service);
    QVERIFY(done);
    QCOMPARE(refused, refuse);
    QCOMPARE(titles(f.service.canvases()), shown);
    if (write == QLatin1String("graph"))
      QCOMPARE(f.service.canvasById(QStringLiteral("c1"))->nodes.size(), 1u);
    // The cache the reload wrote holds the same list.
    QStringList cached;
    for (const auto& entry : await(f.cache.loadRecords<MivoCanvas>(kOwner, kCanvases, 50)))
      cached << entry.model.title;
    // Sorted on both sides, because the cache is checked for its contents and not for its order.
    cached.sort();
    shown.sort();
    QCOMPARE(cached, shown);
    load(f.service);
    // The stub does not keep writes, so its plain list is what a later reload shows, with even the
    // deleted canvas back. The protection covers the writes answered during a load and ends with
    // it.
    QCOMPARE(ids(f.service.canvases()), (QStringList{"c1", "c2"}));
  }

  // The change happens inside the stub's handler, which is after the load has started and before
  // its answer arrives. That answer belongs to a state that is gone and must be dropped.
  void accountSwitchOrResetDuringLoadPublishesNothing() {
    Fixture* fixture = nullptr;
    bool resetInstead = false;
    FakeHttpServer stub([&](const RecordedRequest&) {
      if (resetInstead) {
        fixture->service.reset();
      } else {
        // Another account signs in while the answer is on its way.
        fixture->env.defaults->setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("cloud"));
        fixture->env.identity.uid = QStringLiteral("someone-else");
      }
      return ScriptedAnswer{200, listing({record("c1", "One")})};
    });
    Fixture f(stub.baseURL(), std::nullopt);
    fixture = &f;
    load(f.service);
    QVERIFY(f.service.canvases().empty());
    QVERIFY(!f.service.lastRefreshedAt() && !f.service.isLoading());
    QCOMPARE(cachedCount(f), 0u);
    // Neither account may receive the records: they were asked for by the one and would be stored
    // under the other.
    QCOMPARE(cachedCount(f, QStringLiteral("someone-else")), 0u);

    // Goes back to the self-hosted account, so that the second half tests the reset alone.
    f.env.useSelfHost(stub.baseURL(), std::nullopt, kServerToken);
    resetInstead = true;
    load(f.service);
    // A reset during a load must also end the loading state, or later refreshes would be dropped
    // as if a load were still running.
    QVERIFY(f.service.canvases().empty() && !f.service.isLoading());
    QCOMPARE(cachedCount(f), 0u);
  }

  void arrangerThroughTheServersAsk() {
    // A JSON-only answer, as the prompt asks; the Ask text cleaning would turn it into a fallback.
    std::string reply =
        "{\n  \"groups\": [\n    { \"theme\": \"Words\", \"ids\": [\"text:1\", \"label:1\"] }\n  ]\n}";
    // The reply is captured by reference, so assigning to it later changes what the running stub
    // answers.
    FakeHttpServer model([&reply](const RecordedRequest& request) { return modelSaying(request, reply); });
    ServerProcess server(kServerToken);
    // The server is pointed at the stub model, whose address is rewritten from "/v2" to "/v1". The
    // arguments have to be set before the start.
    server.extraArguments = {QStringLiteral("--ai-endpoint"),
                             model.baseURL().replace(QLatin1String("/v2"), "/v1")};
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    BookmarkService bookmarks{{*f.env.client, f.cache, nullptr, nullptr, nullptr}};
    // Takes the raw answer, because the cleaned text would no longer hold the JSON the arranger
    // reads. The lambda refers to `bookmarks`, which therefore has to outlive the arranging.
    CanvasArranger::AskFunction ask = [&bookmarks](QString prompt) -> QCoro::Task<QString> {
      co_return (co_await bookmarks.askWithSourceBookmarks(prompt)).rawAnswer;
    };
    CanvasNode text, label, shape;
    text.id = "text:1", text.kind = CanvasNode::Kind::text, text.width = 10, text.height = 10;
    label.id = "label:1", label.kind = CanvasNode::Kind::label;
    // The shape is a card like the others but is not named in the model's reply, so it tests the
    // leftover column.
    shape.id = "shape:1", shape.kind = CanvasNode::Kind::shape, shape.width = 30, shape.height = 20;
    const std::vector<CanvasNode> cards{text, label, shape};

    auto out = await(CanvasArranger::arrange(cards, {}, {}, ask));
    QVERIFY(out.arranged);
    // One group of two cards is centred on the origin, at y = -55 and 55. The shape follows one
    // column to the right, at x = 320, with its own 30 by 20 size.
    QCOMPARE(QPointF(out.cards[0].x, out.cards[0].y), QPointF(0, -55));
    QCOMPARE(QPointF(out.cards[1].x, out.cards[1].y), QPointF(0, 55));
    QCOMPARE(QRectF(out.cards[2].x, out.cards[2].y, out.cards[2].width, out.cards[2].height),
             QRectF(320, 0, 30, 20));
    // All requests are searched because the model may be asked for more than the grouping. The
    // line found proves that the prompt reached it through the server with the card's id and title
    // intact.
    const bool prompted =
        std::any_of(model.requests.begin(), model.requests.end(),
                    [](const RecordedRequest& r) { return r.body.contains("[id=shape:1] drawing"); });
    QVERIFY(prompted);

    // An unusable reply: every card in one local group.
    reply = "I'd rather not.";
    out = await(CanvasArranger::arrange(cards, {}, {}, ask));
    QVERIFY(out.arranged);
    // The points hold x and width. The shape now has a width of 220 as well, since local grouping
    // puts all three into "other" and leaves no card over.
    for (const CanvasNode& card : out.cards) QCOMPARE(QPointF(card.x, card.width), QPointF(0, 220));
  }
};

// Runs without a graphical session but with an event loop, which the servers, the awaited tasks
// and the delayed saves all depend on.
QTEST_GUILESS_MAIN(CanvasServiceTest)
#include "CanvasServiceTest.moc"
