// The note editor's view model: the autosave against a real mivo-zuvaduv (the saved note read
// back by a second client) and against a scripted stub that records what is sent (one PATCH per
// burst with exactly "title", "body" and "outgoingLinks"; switching notes, closing and quitting
// send the pending snapshot; a note that appears later is loaded then; a failed save shows "Not saved" until
// the next one succeeds; a save over another device's edit keeps both); and what link clicks open.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include "Data/V2ProfileDataAPI.hpp"
#include "Notes/CompletionListModel.hpp"
#include "Notes/NoteEditorViewModel.hpp"
#include "Notes/NotePropertyWriter.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "Platform/SearchIndex.hpp"
#include "ServiceFixture.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::countRequests;
using mivo::testing::FakeHttpServer;
using mivo::testing::kServerToken;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;
using mivo::testing::ServerProcess;
using mivo::testing::ServiceFixture;

namespace {

struct Fixture : ServiceFixture {
  using ServiceFixture::ServiceFixture;
  V2ProfileDataAPI profile{dynamic, *env.client};
  RecordingSearchIndex index;
  std::vector<Bookmark> saves;
  NoteService service{{profile, *env.client, cache, index,
                       [this]() -> const std::vector<Bookmark>& { return saves; }, [this] { return now(); },
                       0}};
  NotePropertyWriter writer{service};
  mivo::testing::PoolWorkEnd ends{env.pool};
  void load() {
    service.refresh(true);
    await(service.waitForLoad());
  }
};

QByteArray noteJSON(const QString& id, const QString& title, const QString& body = {},
                    const QJsonObject& properties = {}) {
  return QJsonDocument(QJsonObject{{"id", id},
                                   {"title", title},
                                   {"body", body},
                                   {"tags", QJsonArray()},
                                   {"properties", properties},
                                   {"outgoingLinks", QJsonArray()},
                                   {"pinned", false},
                                   {"createdAt", "2026-01-01T00:00:00Z"},
                                   {"updatedAt", "2026-01-01T00:00:00Z"}})
      .toJson(QJsonDocument::Compact);
}

// A stub server listing `listed` and answering every PATCH with the patched note.
struct NotesStub {
  QStringList listed;
  QHash<QString, QString> titles;
  QJsonObject properties;  // every listed note's
  bool failPatches = false;
  FakeHttpServer server{[this](const RecordedRequest& request) {
    if (request.method == "POST") {
      const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
      return ScriptedAnswer{201, "{\"data\":" + noteJSON("created", sent.value("title").toString()) + "}"};
    }
    if (request.method == "PATCH") {
      if (failPatches) return ScriptedAnswer{422, R"({"error":{"code":"invalid","message":"Refused"}})"};
      const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
      const QString id = QString::fromUtf8(request.target.mid(request.target.lastIndexOf('/') + 1));
      if (sent.contains("properties")) properties = sent.value("properties").toObject();
      const QString title =
          sent.contains("title") ? sent.value("title").toString() : titles.value(id, "Note " + id);
      const QString body = sent.contains("body") ? sent.value("body").toString() : QStringLiteral("old");
      return ScriptedAnswer{200, "{\"data\":" + noteJSON(id, title, body, properties) + "}"};
    }
    QByteArray items;
    for (const QString& id : listed)
      items += (items.isEmpty() ? "" : ",") + noteJSON(id, titles.value(id, "Note " + id), "old", properties);
    return ScriptedAnswer{200, "{\"data\":{\"items\":[" + items + "]},\"paging\":{\"nextCursor\":null}}"};
  }};
  QList<RecordedRequest> patches() const {
    QList<RecordedRequest> out;
    for (const RecordedRequest& r : server.requests)
      if (r.method == "PATCH") out << r;
    return out;
  }
};

QJsonObject sentBody(const RecordedRequest& request) {
  return QJsonDocument::fromJson(request.body).object();
}

void waitForSaves(NoteEditorViewModel& editor) { QTRY_VERIFY_WITH_TIMEOUT(!editor.savePending(), 20000); }

// Another device's change of the body alone.
NotePatch bodyPatch(const QString& body) {
  NotePatch change;
  change.body = body;
  return change;
}

}  // namespace

class NoteEditorTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void savesTheBurstToTheServer() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    const QString target = await(f.service.create(QStringLiteral("Groceries"), QString()));
    const QString id = await(f.service.create(QStringLiteral("Plan"), QStringLiteral("draft")));

    NoteEditorViewModel editor(f.service, f.writer);
    editor.setNoteId(id);
    QVERIFY(editor.hasLoaded());
    QCOMPARE(editor.bodyDraft(), QStringLiteral("draft"));
    editor.setTitleDraft(QStringLiteral("Weekly plan"));
    editor.setBodyDraft(QStringLiteral("Buy [[Groc"));
    editor.setBodyDraft(QStringLiteral("Buy [[Groceries]] today"));
    QVERIFY(editor.saveTimer().isActive());
    QCOMPARE(editor.saveTimer().interval(), 600);
    QCOMPARE(editor.saveRevision(), 3);
    editor.flush();  // the pause's end
    waitForSaves(editor);
    QCOMPARE(editor.saveErrorMessage(), QString());

    // A second client reads what the server stored.
    Fixture reader(server.baseURL(), server.fingerprint());
    reader.load();
    const Note stored = *reader.service.note(id);
    QCOMPARE(stored.title, QStringLiteral("Weekly plan"));
    QCOMPARE(stored.body, QStringLiteral("Buy [[Groceries]] today"));
    QCOMPARE(stored.outgoingLinks.size(), 1u);
    QCOMPARE(stored.outgoingLinks.at(0).targetId, target);
    QCOMPARE(f.service.note(id)->title, QStringLiteral("Weekly plan"));
  }

  // A title past kTitleLimit keeps what a title holds, never half a character, and the rest
  // starts the body (above what it held); the notice says how much moved. Shorter ones are kept.
  void aLongTitleStartsTheBodyWithTheRest_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<qsizetype>("kept");
    constexpr qsizetype limit = NoteEditorViewModel::kTitleLimit;
    const QString letters(limit + 10, QLatin1Char('a'));
    QTest::newRow("at the limit") << letters.left(limit) << QStringLiteral("draft") << limit;
    QTest::newRow("past it, body empty") << letters << QString() << limit;
    QTest::newRow("past it, body kept below") << letters << QStringLiteral("draft") << limit;
    const QString wave = QStringLiteral("\U0001F44B");
    QTest::newRow("a character across the limit")
        << letters.left(limit - 1) + wave + QStringLiteral("bb") << QString() << limit - 1;
  }
  void aLongTitleStartsTheBodyWithTheRest() {
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(qsizetype, kept);
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    const QString id = await(f.service.create(QString(), body));
    NoteEditorViewModel editor(f.service, f.writer);
    editor.setNoteId(id);
    QVERIFY(editor.hasLoaded());
    editor.setTitleDraft(title);
    QCOMPARE(editor.titleDraft(), title.left(kept));
    const QString rest = title.mid(kept);
    QCOMPARE(editor.bodyDraft(), rest.isEmpty() || body.isEmpty() ? rest + body : rest + u'\n' + body);
    QCOMPARE(editor.titleCutNotice(),
             rest.isEmpty() ? QString() : NoteEditorViewModel::titleCutText(rest.size()));
    editor.flush();
    waitForSaves(editor);
    QCOMPARE(f.service.note(id)->title, title.left(kept));
    QCOMPARE(f.service.note(id)->body, editor.bodyDraft());
  }

  // Another device changed the note after the editor loaded it: the save is refused, the user's
  // text becomes a new note "<title> (conflict <time>)" with the note's tags, pin, icon and
  // properties, the editor loads the newer note and says so, and editing goes on over it. The editor's own
  // saves, one right after the other, never refuse each other.
  void aSaveOverAnotherDevicesEditKeepsBoth() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    const QString id = await(f.service.create(QStringLiteral("Trip"), QStringLiteral("pack")));
    const QMap<QString, QString> properties{{QStringLiteral("status"), QStringLiteral("draft")}};
    NotePatch marks;
    marks.tags = QStringList{QStringLiteral("travel")};
    marks.pinned = true;
    marks.icon = QStringLiteral("airplane");
    marks.properties = properties;
    await(f.service.patch(id, marks));
    NoteEditorViewModel editor(f.service, f.writer);
    editor.setNoteId(id);
    editor.setBodyDraft(QStringLiteral("pack socks"));
    editor.flush();
    editor.setBodyDraft(QStringLiteral("pack socks and boots"));
    editor.flush();  // waits for the first
    waitForSaves(editor);
    QCOMPARE(editor.saveErrorMessage(), QString());
    QCOMPARE(editor.conflictMessage(), QString());

    Fixture other(server.baseURL(), server.fingerprint());
    other.load();
    QCOMPARE(other.service.note(id)->body, QStringLiteral("pack socks and boots"));
    await(other.service.patch(id, bodyPatch(QStringLiteral("pack the tent"))));
    editor.setBodyDraft(QStringLiteral("pack socks, boots and a hat"));
    editor.flush();
    QTRY_VERIFY_WITH_TIMEOUT(!editor.conflictMessage().isEmpty(), 20000);
    QCOMPARE(editor.bodyDraft(), QStringLiteral("pack the tent"));
    QVERIFY(editor.hasLoaded());
    const std::optional<Note> copy = f.service.note(editor.conflictCopyId());
    QVERIFY(copy);
    QVERIFY2(copy->title.startsWith(QStringLiteral("Trip (conflict ")), qPrintable(copy->title));
    QCOMPARE(copy->body, QStringLiteral("pack socks, boots and a hat"));
    QVERIFY(editor.conflictMessage().contains(copy->title));
    // The copy keeps what stood beside the text, on the server too.
    const auto keptBeside = [&properties](const Note& note) {
      QCOMPARE(note.tags, QStringList{QStringLiteral("travel")});
      QVERIFY(note.pinned);
      QCOMPARE(note.icon, std::optional<QString>(QStringLiteral("airplane")));
      QCOMPARE(note.properties, properties);
    };
    keptBeside(*copy);
    Fixture copyReader(server.baseURL(), server.fingerprint());
    copyReader.load();
    keptBeside(*copyReader.service.note(editor.conflictCopyId()));

    editor.setBodyDraft(QStringLiteral("pack the tent and a stove"));
    editor.flush();
    waitForSaves(editor);
    QCOMPARE(editor.saveErrorMessage(), QString());
    Fixture reader(server.baseURL(), server.fingerprint());
    reader.load();
    QCOMPARE(reader.service.note(id)->body, QStringLiteral("pack the tent and a stove"));
    QCOMPARE(reader.service.notes().size(), 2u);  // the note and one copy
  }

  // The note changes under the open editor (another device's edit reaching the store): the
  // drafts show it while nothing typed waits, and the next save goes over it without a conflict;
  // typing not yet saved stays in the drafts, and its save keeps both texts.
  void aChangeUnderTheEditorShowsWhileNothingTypedWaits() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    const QString id = await(f.service.create(QStringLiteral("Trip"), QStringLiteral("Pack heavy")));
    NoteEditorViewModel editor(f.service, f.writer);
    editor.setNoteId(id);
    QSignalSpy drafts(&editor, &NoteEditorViewModel::draftsChanged);
    Fixture other(server.baseURL(), server.fingerprint());
    other.load();
    const auto otherDeviceWrites = [&](const QString& body) {
      await(other.service.patch(id, bodyPatch(body)));
      f.load();
    };

    otherDeviceWrites(QStringLiteral("Pack lighter"));
    QCOMPARE(editor.bodyDraft(), QStringLiteral("Pack lighter"));
    QVERIFY(drafts.count() > 0);
    editor.setBodyDraft(QStringLiteral("Pack lighter today"));
    editor.flush();
    waitForSaves(editor);
    QCOMPARE(editor.conflictMessage(), QString());
    other.load();
    QCOMPARE(other.service.note(id)->body, QStringLiteral("Pack lighter today"));

    // Typing waits in the pause while the other device writes: it stays, and both are kept.
    editor.setBodyDraft(QStringLiteral("Pack lighter today, boots"));
    otherDeviceWrites(QStringLiteral("Pack nothing"));
    QCOMPARE(editor.bodyDraft(), QStringLiteral("Pack lighter today, boots"));
    editor.flush();
    QTRY_VERIFY_WITH_TIMEOUT(!editor.conflictMessage().isEmpty(), 20000);
    QCOMPARE(editor.bodyDraft(), QStringLiteral("Pack nothing"));
    QCOMPARE(f.service.note(editor.conflictCopyId())->body, QStringLiteral("Pack lighter today, boots"));
  }

  // An editor destroyed while its save is on its way: the gone editor is left alone when the save
  // ends, and what it still held goes out after it, so the server ends with the last text typed.
  void anEditorDestroyedMidSaveLeavesItsTexts_data() {
    QTest::addColumn<QStringList>("typed");  // each flushed in turn, the first one in flight
    QTest::newRow("one save in flight") << QStringList{QStringLiteral("Pack the tent")};
    QTest::newRow("two more behind it")
        << QStringList{QStringLiteral("Pack the tent"), QStringLiteral("Pack the tent and boots"),
                       QStringLiteral("Pack the tent, boots and a map")};
  }
  void anEditorDestroyedMidSaveLeavesItsTexts() {
    QFETCH(QStringList, typed);
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    const QString id = await(f.service.create(QStringLiteral("Trip"), QStringLiteral("Pack")));
    {
      auto editor = std::make_unique<NoteEditorViewModel>(f.service, f.writer);
      editor->setNoteId(id);
      QVERIFY(editor->hasLoaded());
      for (const QString& text : typed) {
        editor->setBodyDraft(text);
        editor->flush();
      }
      QVERIFY(editor->savePending());
    }
    Fixture reader(server.baseURL(), server.fingerprint());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          reader.load();
          const std::optional<Note> stored = reader.service.note(id);
          return stored && stored->body == typed.last();
        }(),
        20000);
    QTRY_COMPARE_WITH_TIMEOUT(f.service.note(id)->body, typed.last(), 20000);
  }

  void conflictCopyTitles_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("copy");
    QTest::newRow("titled") << "Trip"
                            << "Trip (conflict 2026-12-15 14:05)";
    QTest::newRow("untitled") << " "
                              << "Untitled (conflict 2026-12-15 14:05)";
  }
  void conflictCopyTitles() {
    QFETCH(QString, title);
    QFETCH(QString, copy);
    const QDateTime when(QDate(2026, 12, 15), QTime(14, 5, 30));  // local time
    QCOMPARE(NoteEditorViewModel::conflictCopyTitle(title, when), copy);
  }

  // The header of a daily note (a valid "dailyNote" day) and of any other note.
  void headerOfDailyAndOtherNotes_data() {
    QTest::addColumn<QString>("day");  // the "dailyNote" property; empty for none
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("symbol");
    const QString longDate = QLocale().toString(QDate(2026, 3, 9), QLocale::LongFormat);
    QTest::newRow("daily note") << "2026-03-09"
                                << "calendar" << longDate << "sun.max";
    QTest::newRow("not a day") << "2026-13-40"
                               << "calendar" << QString() << "calendar";
    QTest::newRow("own icon") << QString() << "airplane" << QString() << "airplane";
    QTest::newRow("no icon") << QString() << QString() << QString() << "doc.text";
  }
  void headerOfDailyAndOtherNotes() {
    QFETCH(QString, day);
    QFETCH(QString, icon);
    QFETCH(QString, date);
    QFETCH(QString, symbol);
    Fixture f(QStringLiteral("http://127.0.0.1:9/v2"), std::nullopt);
    Note note;
    note.setStoredID(QStringLiteral("n-day"));
    note.title = QStringLiteral("March 9, 2026");
    if (!day.isEmpty()) note.properties.insert(QStringLiteral("dailyNote"), day);
    if (!icon.isEmpty()) note.icon = icon;
    f.service.upsertLocal(note);
    NoteEditorViewModel editor(f.service, f.writer);
    editor.setNoteId(QStringLiteral("n-day"));
    QVERIFY(editor.found());
    QCOMPARE(editor.dailyNoteDate(), date);
    QCOMPARE(editor.iconName(), symbol);
  }

  void oneRequestPerBurstWithExactlyTheDrafts() {
    NotesStub stub;
    stub.listed = {QStringLiteral("n1")};
    Fixture f(stub.server.baseURL(), std::nullopt);
    f.load();
    NoteEditorViewModel editor(f.service, f.writer);
    editor.setNoteId(QStringLiteral("n1"));
    for (const QString& title : {QStringLiteral("A"), QStringLiteral("Ab"), QStringLiteral("Abc")})
      editor.setTitleDraft(title);
    QCoreApplication::processEvents();
    QCOMPARE(stub.patches().size(), 0);  // still in the pause
    editor.flush();
    waitForSaves(editor);
    QCOMPARE(stub.patches().size(), 1);
    const QJsonObject sent = sentBody(stub.patches().at(0));
    // The drafts and the version they started from.
    QCOMPARE(sent.keys(), (QStringList{"body", "ifUpdatedAt", "outgoingLinks", "title"}));
    QCOMPARE(sent.value("ifUpdatedAt").toString(), QStringLiteral("2026-01-01T00:00:00.000Z"));
    QCOMPARE(sent.value("title").toString(), QStringLiteral("Abc"));
    QCOMPARE(sent.value("body").toString(), QStringLiteral("old"));  // a title edit sends the body too
    QCOMPARE(sent.value("outgoingLinks"), QJsonValue(QJsonArray()));
    QVERIFY(stub.patches().at(0).target.endsWith("/notes/n1"));
    // Nothing pending: a second flush sends nothing.
    editor.flush();
    QCoreApplication::processEvents();
    QCOMPARE(stub.patches().size(), 1);
  }

  // Each way of leaving a note sends its pending snapshot to that note.
  void leavingANoteSendsThePendingSave_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("switch note") << "switch";
    QTest::newRow("close editor") << "close";
    QTest::newRow("quit") << "quit";
  }
  void leavingANoteSendsThePendingSave() {
    QFETCH(QString, way);
    NotesStub stub;
    stub.listed = {QStringLiteral("n1"), QStringLiteral("n2")};
    Fixture f(stub.server.baseURL(), std::nullopt);
    QThreadPool pool;
    NotesServices notes(NotesServices::Context{f.profile, *f.env.client, f.cache, f.index, pool,
                                               [&f]() -> const std::vector<Bookmark>& { return f.saves; }});
    notes.store().refresh(true);
    await(notes.store().waitForLoad());
    {
      NoteEditorViewModel* editor = notes.editor();
      editor->setNoteId(QStringLiteral("n1"));
      editor->setBodyDraft(QStringLiteral("typed just now"));
      if (way == "switch") {
        editor->setNoteId(QStringLiteral("n2"));
        QCOMPARE(editor->bodyDraft(), QStringLiteral("old"));
        QVERIFY(!editor->saveTimer().isActive());
      } else if (way == "quit") {
        Q_EMIT notes.quitting();
      }
      notes.releaseEditor(editor);  // its view closed
      QCOMPARE(notes.editorCount(), 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(stub.patches().size(), 1, 20000);
    QVERIFY(stub.patches().at(0).target.endsWith("/notes/n1"));
    QCOMPARE(sentBody(stub.patches().at(0)).value("body").toString(), QStringLiteral("typed just now"));
    QTRY_COMPARE_WITH_TIMEOUT(notes.store().note("n1")->body, QStringLiteral("typed just now"), 20000);
  }

  void aNoteListedLaterIsLoadedThen() {
    NotesStub stub;
    Fixture f(stub.server.baseURL(), std::nullopt);
    NoteEditorViewModel editor(f.service, f.writer);
    editor.setNoteId(QStringLiteral("n9"));
    QVERIFY(!editor.found() && !editor.hasLoaded());
    editor.setBodyDraft(QStringLiteral("before the note exists"));
    QVERIFY(!editor.saveTimer().isActive());  // nothing to save to yet

    stub.listed = {QStringLiteral("n9")};
    f.load();
    QVERIFY(editor.found() && editor.hasLoaded());
    QCOMPARE(editor.bodyDraft(), QStringLiteral("old"));
    editor.setBodyDraft(QStringLiteral("now saved"));
    editor.flush();
    waitForSaves(editor);
    QCOMPARE(stub.patches().size(), 1);
  }

  void aFailedSaveShowsNotSavedUntilTheNextOne() {
    NotesStub stub;
    stub.listed = {QStringLiteral("n1")};
    Fixture f(stub.server.baseURL(), std::nullopt);
    f.load();
    NoteEditorViewModel editor(f.service, f.writer);
    editor.setNoteId(QStringLiteral("n1"));

    // Refused, and the note is gone from the store meanwhile: "Not saved" with the reason.
    stub.failPatches = true;
    editor.setBodyDraft(QStringLiteral("one"));
    stub.listed = {};
    f.load();
    editor.flush();
    waitForSaves(editor);
    QVERIFY2(editor.saveErrorMessage().contains(QStringLiteral("did not accept the request")),
             qPrintable(editor.saveErrorMessage()));

    // Back in the store: the next save succeeds and clears the marker.
    stub.failPatches = false;
    stub.listed = {QStringLiteral("n1")};
    f.load();
    editor.setBodyDraft(QStringLiteral("two"));
    editor.flush();
    waitForSaves(editor);
    QCOMPARE(editor.saveErrorMessage(), QString());
    QCOMPARE(f.service.note("n1")->body, QStringLiteral("two"));
  }

  // Shown keys sorted, the hidden one kept in every write; quick changes one after the other, each
  // built from the answer to the one before.
  void propertyWritesKeepEveryKey() {
    NotesStub stub;
    stub.listed = {QStringLiteral("n1")};
    stub.properties = QJsonObject{{"dailyNote", "2026-12-15"}, {"b", "2"}, {"B", "1"}, {"a", "0"}};
    Fixture f(stub.server.baseURL(), std::nullopt);
    f.load();
    NoteEditorViewModel editor(f.service, f.writer);
    editor.setNoteId(QStringLiteral("n1"));
    NotePropertiesModel& properties = *editor.properties();
    const auto shownKeys = [&properties] {
      QStringList keys;
      for (int row = 0; row < properties.count(); ++row)
        keys << properties.data(properties.index(row), NotePropertiesModel::KeyRole).toString();
      return keys;
    };
    QCOMPARE(shownKeys(), (QStringList{"B", "a", "b"}));

    properties.updateProperty("a", "0");  // unchanged: nothing sent
    properties.updateProperty("a", "zero");
    properties.deleteProperty("b");
    QVERIFY(!properties.addProperty(" \t ", "x"));
    QVERIFY(properties.addProperty("\t c \u00a0", ""));
    QTRY_VERIFY_WITH_TIMEOUT(f.writer.idle(), 20000);
    const QList<RecordedRequest> sent = stub.patches();
    QCOMPARE(sent.size(), 3);
    // Each over the version it was built from.
    for (const RecordedRequest& request : sent)
      QCOMPARE(sentBody(request).keys(), (QStringList{"ifUpdatedAt", "properties"}));
    QCOMPARE(sentBody(sent[0]).value("properties").toObject(),
             (QJsonObject{{"dailyNote", "2026-12-15"}, {"b", "2"}, {"B", "1"}, {"a", "zero"}}));
    QCOMPARE(sentBody(sent[1]).value("properties").toObject(),
             (QJsonObject{{"dailyNote", "2026-12-15"}, {"B", "1"}, {"a", "zero"}}));
    QCOMPARE(sentBody(sent[2]).value("properties").toObject(),
             (QJsonObject{{"dailyNote", "2026-12-15"}, {"B", "1"}, {"a", "zero"}, {"c", ""}}));
    QCOMPARE(shownKeys(), (QStringList{"B", "a", "c"}));
  }

  // What a click on a link opens: notes before saves, ids, tags never, a new note for a title
  // that names nothing.
  void linkClicksOpenTheirTarget_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("opened");  // "note:<id>", "bookmark:<id>" or empty
    QTest::newRow("note id") << "note:n1"
                             << "note:n1";
    QTest::newRow("deleted note") << "note:gone"
                                  << "";
    QTest::newRow("save id") << "bookmark:b1"
                             << "bookmark:b1";
    QTest::newRow("unknown save") << "bookmark:nope"
                                  << "";
    QTest::newRow("title, blanks trimmed") << " \tPlan "
                                           << "note:n1";
    QTest::newRow("a note's title before a save's") << "Soup"
                                                    << "note:n2";
    QTest::newRow("a note's id as title") << "n2"
                                          << "note:n2";
    QTest::newRow("save title") << "Tomato soup recipe"
                                << "bookmark:b1";
    QTest::newRow("tag") << "#garden"
                         << "";
    QTest::newRow("empty") << "  "
                           << "";
    QTest::newRow("new title") << "Fresh idea"
                               << "note:created";
  }
  // Up and Down move the highlight within the rows, held at both ends; another query starts it
  // at the first row; Return chooses the highlighted row, and is the body's when nothing is open
  // or nothing is listed.
  void completionHighlightFollowsTheKeys() {
    NotesStub stub;
    stub.listed = {QStringLiteral("n1"), QStringLiteral("n2")};
    Fixture f(stub.server.baseURL(), std::nullopt);
    f.load();
    NoteEditorViewModel editor(f.service, f.writer);
    editor.setNoteId(QStringLiteral("n1"));
    QVERIFY(!editor.chooseHighlightedCompletion());
    editor.setBodyDraft(QStringLiteral("Plan /zz"));
    editor.setCursor(8);
    QCOMPARE(editor.completion()->highlighted(), -1);
    QVERIFY(!editor.chooseHighlightedCompletion());
    editor.setBodyDraft(QStringLiteral("Plan /co"));
    QCOMPARE(editor.completion()->count(), 3);  // "summarize", "continue", "connections"
    CompletionListModel& rows = *editor.completion();
    QCOMPARE(rows.highlighted(), 0);
    for (const auto& [step, expected] :
         {std::pair{1, 1}, std::pair{5, 2}, std::pair{-9, 0}, std::pair{2, 2}}) {
      rows.moveHighlight(step);
      QCOMPARE(rows.highlighted(), expected);
    }
    editor.setBodyDraft(QStringLiteral("Plan /c"));
    editor.setCursor(7);
    QCOMPARE(rows.highlighted(), 0);
    editor.setBodyDraft(QStringLiteral("Plan /co"));
    editor.setCursor(8);
    rows.moveHighlight(2);
    QVERIFY(editor.chooseHighlightedCompletion());
    QCOMPARE(editor.bodyDraft(), QStringLiteral("Plan "));
    QVERIFY(editor.cli()->prompt().startsWith(QStringLiteral("Find useful connections")));
    QCOMPARE(rows.highlighted(), -1);
    editor.setNoteId(QStringLiteral("n2"));  // another note closes the agent panel
    QVERIFY(!editor.cli()->shown());
    QTRY_VERIFY(!editor.savePending());  // the typed body reached the server
  }

  // "/" lists the agent commands; choosing one removes what was typed and opens the agent panel
  // with the command's instruction, without running it; a query matching none says so; Escape
  // closes the list and leaves the text; another note closes the panel.
  void slashCommandsOpenTheAgentPanel() {
    NotesStub stub;
    stub.listed = {QStringLiteral("n1"), QStringLiteral("n2")};
    Fixture f(stub.server.baseURL(), std::nullopt);
    f.load();
    NoteEditorViewModel editor(f.service, f.writer);
    editor.setNoteId(QStringLiteral("n1"));
    editor.setBodyDraft(QStringLiteral("Plan /zz"));
    editor.setCursor(8);
    QCOMPARE(editor.completionKind(), QStringLiteral("command"));
    QCOMPARE(editor.completion()->count(), 0);
    QCOMPARE(editor.completionEmptyText(), QStringLiteral("No CLI commands match \u201czz\u201d."));
    editor.closeCompletion();
    QVERIFY(!editor.completionOpen());
    QCOMPARE(editor.bodyDraft(), QStringLiteral("Plan /zz"));
    editor.setBodyDraft(QStringLiteral("Plan /co"));
    editor.setCursor(8);
    QCOMPARE(editor.completion()->count(), 3);  // "summarize" (by "concise"), "continue", "connections"
    editor.chooseCompletion(2);
    QCOMPARE(editor.bodyDraft(), QStringLiteral("Plan "));
    QCOMPARE(editor.cursor(), 5);
    QVERIFY(!editor.completionOpen());
    QVERIFY(editor.cli()->shown());
    QVERIFY(!editor.cli()->running());
    QVERIFY(editor.cli()->prompt().startsWith(QStringLiteral("Find useful connections")));
    editor.setNoteId(QStringLiteral("n2"));
    QVERIFY(!editor.cli()->shown());
    QCOMPARE(editor.cli()->prompt(), QString());
    waitForSaves(editor);
  }

  void linkClicksOpenTheirTarget() {
    QFETCH(QString, target);
    QFETCH(QString, opened);
    NotesStub stub;
    stub.listed = {QStringLiteral("n1"), QStringLiteral("n2")};
    stub.titles = {{"n1", "Plan"}, {"n2", "Soup"}};
    Fixture f(stub.server.baseURL(), std::nullopt);
    for (const auto& [id, title] : {std::pair{"b1", "Tomato soup recipe"}, std::pair{"b2", "Soup"}}) {
      Bookmark save;
      save.firestoreId = QString::fromLatin1(id);
      save.type = QStringLiteral("link");
      save.title = QString::fromLatin1(title);
      f.saves.push_back(save);
    }
    f.load();
    NoteEditorViewModel editor(f.service, f.writer);
    editor.setNoteId(QStringLiteral("n1"));
    QSignalSpy notes(&editor, &NoteEditorViewModel::openNote);
    QSignalSpy saves(&editor, &NoteEditorViewModel::openBookmark);
    editor.openLink(target);
    if (opened.startsWith("note:")) {
      QVERIFY(notes.count() == 1 || notes.wait(20000));
      QCOMPARE(notes.at(0).at(0).toString(), opened.mid(5));
    }
    QCoreApplication::processEvents();
    QCOMPARE(notes.count(), opened.startsWith("note:") ? 1 : 0);
    QCOMPARE(saves.count(), opened.startsWith("bookmark:") ? 1 : 0);
    if (!saves.isEmpty()) QCOMPARE(saves.at(0).at(0).toString(), opened.mid(9));
    QCOMPARE(countRequests(stub.server, "POST"), opened == "note:created" ? 1 : 0);
  }
};

QTEST_GUILESS_MAIN(NoteEditorTest)
#include "NoteEditorTest.moc"
