// Another device's change under every editor of a record in the composed window, against the real
// mivo-zuvaduv (the other device is a client of its API): the editor is opened, the record is
// changed through the API, the editor's own change is made and saved, and the server then holds
// both sides' changes; a text changed on both sides holds both texts (in the record, or in the
// copy the editor keeps beside it). And a save's note queued over a restart of the application.
#include <QQuickItem>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <optional>

#include "App/tests/CardCanvas.hpp"
#include "App/tests/ComposedApp.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Canvas/CanvasEditorModel.hpp"
#include "Canvas/CanvasService.hpp"
#include "Data/BackendMode.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/NoteEditorViewModel.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "Shell/PrivacyService.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

const QString kRemote = QStringLiteral("REMOTENOTE2");
const QString kLocal = QStringLiteral("LOCALNOTE3");

QQuickItem* shownNamed(QQuickWindow* window, const QString& name) {
  return findItem(window->contentItem(),
                  [&name](QQuickItem* item) { return item->objectName() == name && item->isVisible(); });
}

// Every text of `value` and below it.
QStringList textsIn(const QVariant& value) {
  if (value.typeId() == QMetaType::QString) return {value.toString()};
  if (value.typeId() == QMetaType::QStringList) return value.toStringList();
  QStringList texts;
  if (value.typeId() == QMetaType::QVariantMap)
    for (const QVariant& member : value.toMap()) texts += textsIn(member);
  if (value.typeId() == QMetaType::QVariantList)
    for (const QVariant& item : value.toList()) texts += textsIn(item);
  return texts;
}

// The button's action, wherever the page has scrolled it.
void press(QQuickItem* button) {
  QVERIFY(button);
  QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
}

bool holds(const QStringList& texts, const QString& part) {
  return std::any_of(texts.begin(), texts.end(), [&part](const QString& t) { return t.contains(part); });
}

// One editor: it opens over a record of its own (answering its id), the other device changes the
// record, the editor's change is made and saved, and `stored` reads what the server holds.
struct Editor {
  std::function<QString(RunningApp&)> open;
  std::function<void(V2DynamicAPI&, const QString&)> changeRemotely;
  std::function<void(RunningApp&, const QString&)> editAndSave;
  std::function<QVariant(V2DynamicAPI&, const QString&)> stored;
  QStringList expected;  // what the server holds afterwards, each somewhere in `stored`
};

// The save opened with its note's field; its id, or none when the field was not shown.
QString openNoteField(RunningApp& running, const QString& id) {
  running.composition->window().openBookmarkInAllSaves(id);
  QQuickItem* add = nullptr;
  if (!QTest::qWaitFor([&] { return (add = shownNamed(running.window, QStringLiteral("addNote"))); }, 15000))
    return {};
  press(add);
  const bool editing = QTest::qWaitFor(
      [&] { return shownNamed(running.window, QStringLiteral("noteField")) != nullptr; }, 5000);
  return editing ? id : QString();
}

QString openSaveNote(RunningApp& running) {
  return openNoteField(
      running,
      await(running.composition->bookmarks().createBookmark(QStringLiteral("https://example.org/soup"))));
}

void changeSaveNote(V2DynamicAPI& device, const QString& id) {
  QVariantMap details = await(device.get(QStringLiteral("bookmarks/") + id)).toMap().value("details").toMap();
  details.insert(QStringLiteral("userNote"), kRemote);
  await(device.patch(QStringLiteral("bookmarks/") + id, {{QStringLiteral("details"), details}}));
}

void editSaveNote(RunningApp& running, const QString&) {
  QQuickItem* field = shownNamed(running.window, QStringLiteral("noteField"));
  QVERIFY(field);
  field->forceActiveFocus();
  typeText(running.window, kLocal);
  press(shownNamed(running.window, QStringLiteral("saveNote")));
  // A server that does not answer holds the write for as long as a request may wait.
  QTRY_VERIFY_WITH_TIMEOUT(!shownNamed(running.window, QStringLiteral("noteField")), 45000);
}

QVariant storedSave(V2DynamicAPI& device, const QString& id) {
  return await(device.get(QStringLiteral("bookmarks/") + id))
      .toMap()
      .value("details")
      .toMap()
      .value("userNote");
}

QVariant storedCanvas(V2DynamicAPI& device, const QString& id) { return serverCanvas(device, id); }

// The details of a save another device made, beside its note.
const QVariantMap kOtherDetails{{QStringLiteral("caption"), QStringLiteral("crust")},
                                {QStringLiteral("searchableText"), QStringLiteral("rye crust bread")},
                                {QStringLiteral("transcript"), QStringLiteral("knead it twice")}};

// The save's row as the window's list holds it.
std::optional<Bookmark> rowOf(RunningApp& running, const QString& id) {
  const BookmarkRows& rows = running.composition->bookmarks().bookmarks();
  const auto at = rows.indexOf(id);
  return at ? std::optional(rows[*at]) : std::nullopt;
}

// A save another device made with details and its enrichment done, opened with its note's field;
// its id.
QString openSaveWithDetails(RunningApp& running) {
  const QVariantMap enriched{{QStringLiteral("status"), QStringLiteral("done")},
                             {QStringLiteral("version"), 10}};
  const QVariantMap created = await(running.app->dynamicAPI().post(
                                        QStringLiteral("bookmarks"),
                                        {{QStringLiteral("url"), QStringLiteral("https://example.org/rye")},
                                         {QStringLiteral("status"), QStringLiteral("ready")},
                                         {QStringLiteral("enrichment"), enriched},
                                         {QStringLiteral("details"), kOtherDetails}},
                                        std::nullopt))
                                  .toMap();
  const QString id = created.value(QStringLiteral("id")).toString();
  BookmarkService& saves = running.composition->bookmarks();
  // Asked for until it is listed: a refresh under way when it was made joins that one.
  const bool listed = !id.isEmpty() && QTest::qWaitFor(
                                           [&] {
                                             await(saves.refreshBookmarks(50, true));
                                             return saves.bookmarks().indexOf(id).has_value();
                                           },
                                           15000);
  if (!listed) return {};
  return openNoteField(running, id);
}

QString openCanvasCard(RunningApp& running) {
  QString id;
  CanvasEditorModel* board = openCardCanvas(running, id);
  if (!board) return {};
  board->activateNode(kCardId);  // "Edit text"
  return board->editing()->editingKind() == QStringLiteral("text") ? id : QString();
}

void changeCanvasCard(V2DynamicAPI& device, const QString& id) { rewriteCard(device, id, kRemote); }

void editCanvasCard(RunningApp& running, const QString& id) {
  CanvasService& canvases = running.composition->canvases();
  // The other device's text reaches the application while the card's text is open: asked for
  // until it is listed, since a notice that comes while a load runs is dropped (the list's rule)
  // and a loaded machine can hold the next past the wait.
  QTRY_VERIFY_WITH_TIMEOUT(
      (canvases.refresh(true), canvases.canvasById(id) && !canvases.canvasById(id)->nodes.empty() &&
                                   canvases.canvasById(id)->nodes.at(0).text == std::optional(kRemote)),
      20000);
  CanvasEditorModel* board = canvasEditor(running);
  QVERIFY(board);
  board->editing()->setEditingTextDraft(kLocal);
  board->saveTextEdit();
  board->operations()->flushPendingSave();
  QTRY_VERIFY_WITH_TIMEOUT(!board->operations()->isSaving() && !board->operations()->isSavePending(), 15000);
}

// The canvas record as the server holds it: its title, and its card's text and place.
QVariant storedCanvasRecord(V2DynamicAPI& device, const QString& id) {
  for (const QVariant& record : await(device.get(QStringLiteral("collections/canvases/records"))).toList()) {
    const QVariantMap map = record.toMap();
    if (map.value(QStringLiteral("documentId")).toString() != id) continue;
    const QVariantMap card =
        map.value(QStringLiteral("data")).toMap().value("nodes").toList().value(0).toMap();
    return QStringList{QStringLiteral("title=") + map.value(QStringLiteral("title")).toString(),
                       card.value(QStringLiteral("text")).toString(),
                       QStringLiteral("x=") + QString::number(card.value(QStringLiteral("x")).toDouble())};
  }
  return QStringList{};
}

// The card is moved while the app has not read the other device's text.
void moveCanvasCard(RunningApp& running, const QString& id) {
  CanvasEditorModel* board = canvasEditor(running);
  QVERIFY(board);
  board->selection()->select(kCardId, false);
  QVERIFY(board->nudgeSelection(40, 0));
  board->operations()->flushPendingSave();
  QTRY_VERIFY_WITH_TIMEOUT(
      holds(textsIn(storedCanvasRecord(running.app->dynamicAPI(), id)), QStringLiteral("x=40")), 15000);
}

void renameCanvas(RunningApp& running, const QString& id) {
  CanvasEditorModel* board = canvasEditor(running);
  QVERIFY(board);
  board->setTitleDraft(QStringLiteral("Packed board"));
  board->commitTitle();
  QTRY_VERIFY_WITH_TIMEOUT(
      holds(textsIn(storedCanvasRecord(running.app->dynamicAPI(), id)), QStringLiteral("title=Packed board")),
      15000);
}

QString openCanvas(RunningApp& running) {
  QString id;
  return openCardCanvas(running, id) ? id : QString();
}

// Every note's body, a conflict copy's among them.
QVariant storedNotes(V2DynamicAPI& device, const QString&) {
  QStringList texts;
  for (const QVariant& note : await(device.get(QStringLiteral("notes"))).toMap().value("items").toList())
    texts << note.toMap().value(QStringLiteral("body")).toString();
  return texts;
}

NoteEditorViewModel* noteEditor(RunningApp& running) {
  QQuickItem* view = findByType(running.window->contentItem(), "NoteEditorView");
  return view ? qobject_cast<NoteEditorViewModel*>(view->property("model").value<QObject*>()) : nullptr;
}

QString openNote(RunningApp& running) {
  NoteService& notes = running.composition->notes().store();
  const QString id = await(notes.create(QStringLiteral("Packing"), QStringLiteral("Pack heavy")));
  running.composition->window().selectFromSidebar(QStringLiteral("note:") + id);
  const bool shown = QTest::qWaitFor(
      [&] {
        NoteEditorViewModel* editor = noteEditor(running);
        return editor && editor->noteId() == id && editor->hasLoaded();
      },
      15000);
  return shown ? id : QString();
}

void editNote(RunningApp& running, const QString&) {
  QQuickItem* body = qobject_cast<QQuickItem*>(findObject(running.window->contentItem(), "noteBodyEditor"));
  QVERIFY(body);
  body->forceActiveFocus();
  body->setProperty("cursorPosition", body->property("length"));
  typeText(running.window, QStringLiteral(" ") + kLocal);
  noteEditor(running)->flush();
  QTRY_VERIFY_WITH_TIMEOUT(holds(textsIn(storedNotes(running.app->dynamicAPI(), {})), kLocal), 15000);
}

// The other device's text of the note, while the editor stays open.
void changeNoteText(V2DynamicAPI& device, const QString& id) {
  await(device.patch(QStringLiteral("notes/") + id, {{QStringLiteral("body"), kRemote}}));
}

// The note's body and what a single-field write set, as the server holds them.
QVariant storedNote(V2DynamicAPI& device, const QString& id) {
  for (const QVariant& item : await(device.get(QStringLiteral("notes"))).toMap().value("items").toList()) {
    const QVariantMap note = item.toMap();
    if (note.value(QStringLiteral("id")).toString() != id) continue;
    QStringList fields{note.value(QStringLiteral("body")).toString()};
    if (note.value(QStringLiteral("pinned")).toBool()) fields << QStringLiteral("pinned");
    if (!note.value(QStringLiteral("archivedAt")).isNull()) fields << QStringLiteral("archived");
    const QVariantMap properties = note.value(QStringLiteral("properties")).toMap();
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
      fields << it.key() + QLatin1Char('=') + it.value().toString();
    return fields;
  }
  return QStringList{};
}

// The editor's button's action, then the store settled with the server's answer.
void pressInEditor(RunningApp& running, const QString& id, const char* action, const QString& done) {
  NoteEditorViewModel* editor = noteEditor(running);
  QVERIFY(editor);
  QVERIFY(QMetaObject::invokeMethod(editor, action));
  QTRY_VERIFY_WITH_TIMEOUT(holds(textsIn(storedNote(running.app->dynamicAPI(), id)), done), 15000);
}

void pinNote(RunningApp& running, const QString& id) { pressInEditor(running, id, "togglePin", "pinned"); }
void archiveNote(RunningApp& running, const QString& id) {
  pressInEditor(running, id, "archive", "archived");
}

// The other device adds a property to those the server holds.
void changeNoteProperty(V2DynamicAPI& device, const QString& id) {
  QVariantMap properties;
  for (const QVariant& item : await(device.get(QStringLiteral("notes"))).toMap().value("items").toList())
    if (item.toMap().value(QStringLiteral("id")).toString() == id)
      properties = item.toMap().value(QStringLiteral("properties")).toMap();
  properties.insert(QStringLiteral("place"), kRemote);
  await(device.patch(QStringLiteral("notes/") + id, {{QStringLiteral("properties"), properties}}));
}

void addNoteProperty(RunningApp& running, const QString& id) {
  NoteEditorViewModel* editor = noteEditor(running);
  QVERIFY(editor);
  QVERIFY(editor->properties()->addProperty(QStringLiteral("mood"), kLocal));
  QTRY_VERIFY_WITH_TIMEOUT(holds(textsIn(storedNote(running.app->dynamicAPI(), id)), kLocal), 15000);
}

// The server stops answering while the property is added: the change waits in the outbox. Once
// the server is back the other device writes the note's text, then the outbox drains.
void addNotePropertyOffline(RunningApp& running, const QString& id) {
  NoteEditorViewModel* editor = noteEditor(running);
  QVERIFY(editor);
  const std::optional<QString> owner = currentAccountID(running.app->api().context());
  QVERIFY(owner);
  {
    FrozenServer frozen(running.composition->selfHost().controller().processId());
    QVERIFY(editor->properties()->addProperty(QStringLiteral("mood"), kLocal));
    QTRY_VERIFY_WITH_TIMEOUT(
        running.app->cores().sharedCoreClient()->outboxPendingCount(owner->toStdString()) >= 1, 30000);
  }
  changeNoteText(running.app->dynamicAPI(), id);
  await(running.app->api().drainCoreOutbox());
  QTRY_VERIFY_WITH_TIMEOUT(holds(textsIn(storedNote(running.app->dynamicAPI(), id)), kLocal), 30000);
}

// The server stops answering while the text is typed and the note closed: the save waits in the
// outbox. The other device writes the note once the server is back, then the outbox drains.
void editNoteOffline(RunningApp& running, const QString& id) {
  NoteService& notes = running.composition->notes().store();
  {
    FrozenServer frozen(running.composition->selfHost().controller().processId());
    QQuickItem* body = qobject_cast<QQuickItem*>(findObject(running.window->contentItem(), "noteBodyEditor"));
    QVERIFY(body);
    body->forceActiveFocus();
    body->setProperty("cursorPosition", body->property("length"));
    typeText(running.window, QStringLiteral(" ") + kLocal);
    running.composition->window().selectFromSidebar(QStringLiteral("notes"));  // the editor goes
    QTRY_VERIFY_WITH_TIMEOUT(notes.hasUnsentText(id), 30000);
  }
  // Added to the text the server holds: should the outbox have drained first, nothing of it goes.
  V2DynamicAPI& device = running.app->dynamicAPI();
  QString held;
  for (const QVariant& item : await(device.get(QStringLiteral("notes"))).toMap().value("items").toList())
    if (item.toMap().value(QStringLiteral("id")).toString() == id)
      held = item.toMap().value("body").toString();
  await(device.patch(QStringLiteral("notes/") + id,
                     {{QStringLiteral("body"), held + QLatin1Char(' ') + kRemote}}));
  await(running.app->api().drainCoreOutbox());
  QTRY_VERIFY_WITH_TIMEOUT(!notes.hasUnsentText(id), 30000);
}

QString openPrivacy(RunningApp& running) {
  running.composition->window().openSettings(QStringLiteral("general"));
  return QStringLiteral("users/me");  // where the profile is read
}

void changeProfile(V2DynamicAPI& device, const QString&) {
  await(device.patch(QStringLiteral("users/me/profile"), {{QStringLiteral("analyticsConsent"), true}}));
}

void editProfile(RunningApp& running, const QString&) {
  await(running.shell->privacy().setDiscoverEnabled(false));
}

QVariant storedProfile(V2DynamicAPI& device, const QString& path) {
  const QVariantMap profile = await(device.get(path)).toMap();
  return QStringList{
      QStringLiteral("analyticsConsent=") + profile.value("analyticsConsent").toString(),
      QStringLiteral("discoverFeedEnabled=") + profile.value("discoverFeedEnabled").toString()};
}

}  // namespace

Q_DECLARE_METATYPE(Editor)

class RemoteChangeUnderEditorsWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    running_ = std::make_unique<RunningApp>();
    QVERIFY(running_->serverRunning());
    QVERIFY(running_->show());
    NoteService& notes = running_->composition->notes().store();
    QTRY_VERIFY_WITH_TIMEOUT(!notes.isLoading() && notes.lastRefreshedAt(), 15000);
  }
  void cleanupTestCase() { running_.reset(); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void bothSidesKept_data() {
    QTest::addColumn<Editor>("editor");
    QTest::newRow("a save's note") << Editor{
        openSaveNote, changeSaveNote, editSaveNote, storedSave, {kRemote, kLocal}};
    QTest::newRow("a canvas's text card")
        << Editor{openCanvasCard, changeCanvasCard, editCanvasCard, storedCanvas, {kRemote, kLocal}};
    QTest::newRow("a canvas's card moved") << Editor{
        openCanvas, changeCanvasCard, moveCanvasCard, storedCanvasRecord, {kRemote, QStringLiteral("x=40")}};
    QTest::newRow("a canvas's title") << Editor{openCanvas,
                                                changeCanvasCard,
                                                renameCanvas,
                                                storedCanvasRecord,
                                                {kRemote, QStringLiteral("title=Packed board")}};
    QTest::newRow("a note's text") << Editor{
        openNote, changeNoteText, editNote, storedNotes, {kRemote, kLocal}};
    QTest::newRow("a note's text queued offline") << Editor{
        openNote, [](V2DynamicAPI&, const QString&) {}, editNoteOffline, storedNotes, {kRemote, kLocal}};
    QTest::newRow("a note's pin") << Editor{
        openNote, changeNoteText, pinNote, storedNote, {kRemote, QStringLiteral("pinned")}};
    QTest::newRow("a note's archive")
        << Editor{openNote, changeNoteText, archiveNote, storedNote, {kRemote, QStringLiteral("archived")}};
    QTest::newRow("a note's properties")
        << Editor{openNote,
                  changeNoteProperty,
                  addNoteProperty,
                  storedNote,
                  {QStringLiteral("place=") + kRemote, QStringLiteral("mood=") + kLocal}};
    QTest::newRow("a note's properties queued offline")
        << Editor{openNote,
                  [](V2DynamicAPI&, const QString&) {},
                  addNotePropertyOffline,
                  storedNote,
                  {kRemote, QStringLiteral("mood=") + kLocal}};
    QTest::newRow("the profile's settings")
        << Editor{openPrivacy,
                  changeProfile,
                  editProfile,
                  storedProfile,
                  {QStringLiteral("analyticsConsent=true"), QStringLiteral("discoverFeedEnabled=false")}};
  }
  void bothSidesKept() {
    QFETCH(Editor, editor);
    RunningApp& running = *running_;
    V2DynamicAPI& device = running.app->dynamicAPI();  // the other device: the server's API
    const QString id = editor.open(running);
    QVERIFY(!id.isEmpty());
    editor.changeRemotely(device, id);
    editor.editAndSave(running, id);
    if (QTest::currentTestFailed()) return;
    const QStringList texts = textsIn(editor.stored(device, id));
    for (const QString& part : editor.expected) QVERIFY2(holds(texts, part), qPrintable(texts.join(" | ")));
  }

  // A save's note edited while its server is frozen, the application quit and started again with
  // the server back: the note and every other detail of the save are on the server, and the
  // save's row shows the note and no longer the "Queued" badge. Runs last: the starts are its own.
  void aSavesNoteQueuedOverARestart() {
    running_.reset();
    QTemporaryDir folder;
    const ComposedProfile profile = keptProfile(folder);
    QString id;
    {
      std::optional<FrozenServer> frozen;  // still frozen as the application quits
      RunningApp first(profile);
      QVERIFY(first.serverRunning());
      QVERIFY(first.show());
      id = openSaveWithDetails(first);
      QVERIFY(!id.isEmpty());
      frozen.emplace(first.composition->selfHost().controller().processId());
      editSaveNote(first, id);
      if (QTest::currentTestFailed()) return;
      QTRY_VERIFY_WITH_TIMEOUT(rowOf(first, id) && rowOf(first, id)->userNote() == std::optional(kLocal) &&
                                   rowOf(first, id)->status == std::optional(QStringLiteral("queued")),
                               30000);
      QTRY_VERIFY_WITH_TIMEOUT(shownTexts(first.window->contentItem()).contains(QStringLiteral("Queued")),
                               15000);
    }
    RunningApp second(profile);
    QVERIFY(second.serverRunning());
    QVERIFY(second.show());
    // The start's drain lays the note on the save.
    V2DynamicAPI& device = second.app->dynamicAPI();
    const auto details = [&device, &id] {
      return await(device.get(QStringLiteral("bookmarks/") + id))
          .toMap()
          .value(QStringLiteral("details"))
          .toMap();
    };
    QTRY_COMPARE_WITH_TIMEOUT(details().value(QStringLiteral("userNote")).toString(), kLocal, 30000);
    for (auto it = kOtherDetails.constBegin(); it != kOtherDetails.constEnd(); ++it)
      QCOMPARE(details().value(it.key()), it.value());
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(second, id) && rowOf(second, id)->userNote() == std::optional(kLocal) &&
                                 rowOf(second, id)->status == std::optional(QStringLiteral("ready")),
                             15000);
    QTRY_VERIFY_WITH_TIMEOUT(!shownTexts(second.window->contentItem()).contains(QStringLiteral("Queued")),
                             15000);
  }

 private:
  std::unique_ptr<RunningApp> running_;
};

QTEST_MAIN(RemoteChangeUnderEditorsWindowTest)
#include "RemoteChangeUnderEditorsWindowTest.moc"
