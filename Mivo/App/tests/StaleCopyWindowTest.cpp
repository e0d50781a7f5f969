// Another device's edit under every editor and writer of whole records in the composed window,
// against the real mivo-zuvaduv (the other device is a client of its API): the note editor, the
// canvas editor, a note's properties and the maps of content. Each shows the other device's edit
// without being asked, and the local edit that follows (also one made before the edit was seen)
// is saved over it: nothing is lost, and no "conflict" copy is made where only one side wrote.
// A map of a search never replaces the map of the tag of the same word.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>
#include <atomic>

#include "App/tests/CardCanvas.hpp"
#include "App/tests/ComposedApp.hpp"
#include "Canvas/CanvasEditorModel.hpp"
#include "Canvas/CanvasService.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2JSONValue.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/NoteEditorViewModel.hpp"
#include "Notes/NotePropertyWriter.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "Notes/TagPageModel.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "SelfHost/SelfHostServerController.hpp"
#include "SelfHost/SelfHostServices.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// The stand-in model: every map's intro names the run, its one section the notes it is given.
QByteArray chatAnswer(const QString& intro) {
  const QJsonObject map{
      {"intro", intro},
      {"sections", QJsonArray{QJsonObject{{"title", "Going"}, {"items", QJsonArray{"Trip"}}}}}};
  const QJsonObject message{
      {"role", "assistant"},
      {"content", QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact))}};
  return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", message}}}}})
      .toJson(QJsonDocument::Compact);
}

QQuickItem* rowTitled(QQuickWindow* window, const QString& prefix) {
  return findItem(window->contentItem(), [&](QQuickItem* item) {
    if (!item->objectName().startsWith(QLatin1String("commandBarRow_")) || !item->isVisible()) return false;
    return item->property("row").toMap().value(QStringLiteral("title")).toString().startsWith(prefix);
  });
}

NoteEditorViewModel* openNoteEditor(RunningApp& running, const QString& id) {
  running.composition->window().selectFromSidebar(QStringLiteral("note:") + id);
  NoteEditorViewModel* editor = nullptr;
  const bool shown = QTest::qWaitFor(
      [&] {
        QQuickItem* view = findByType(running.window->contentItem(), "NoteEditorView");
        editor =
            view ? qobject_cast<NoteEditorViewModel*>(view->property("model").value<QObject*>()) : nullptr;
        return editor && editor->noteId() == id && editor->hasLoaded();
      },
      15000);
  return shown ? editor : nullptr;
}

int conflictCopies(NoteService& store) {
  const auto& notes = store.notes();
  return static_cast<int>(std::count_if(notes.begin(), notes.end(), [](const Note& n) {
    return n.title.contains(QStringLiteral("(conflict "));
  }));
}

// The server's copy of a note, read as another device would.
QVariantMap serverNote(V2DynamicAPI& api, const QString& id) {
  const QVariant answer = await(api.get(QStringLiteral("notes")));
  for (const QVariant& note : answer.toMap().value(QStringLiteral("items")).toList())
    if (note.toMap().value(QStringLiteral("id")).toString() == id) return note.toMap();
  return {};
}

}  // namespace

class StaleCopyWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void anotherDevicesEditUnderEveryEditor() {
    // The model answers on the stub's own thread: the run it answers for is handed over atomically.
    const QStringList intros{QStringLiteral("Tag map."), QStringLiteral("Search map."),
                             QStringLiteral("Tag map, second run.")};
    std::atomic<int> run = 0;
    FakeHttpServer model([&intros, &run](const RecordedRequest& r) {
      if (r.target.endsWith("/chat/completions"))
        return ScriptedAnswer{200, chatAnswer(intros.at(run.load()))};
      if (r.target.endsWith("/models")) return ScriptedAnswer{200, R"({"data":[{"id":"local-model"}]})"};
      return ScriptedAnswer{404, "{}"};
    });
    ComposedProfile profile;
    profile.configure = [&model](UserDefaults& defaults) {
      defaults.setString(QString::fromLatin1(kCompanionEnabledKey), QStringLiteral("true"));
      defaults.setString(QString::fromLatin1(kLMStudioBaseURLKey),
                         QString(model.baseURL()).replace(QStringLiteral("/v2"), QStringLiteral("/v1")));
    };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    NoteService& notes = running.composition->notes().store();
    V2DynamicAPI& device = running.app->dynamicAPI();  // the other device: the server's API
    QTRY_VERIFY_WITH_TIMEOUT(!notes.isLoading() && notes.lastRefreshedAt(), 15000);

    // The note editor: the other device's text shows, and the next keys are typed into it.
    const QString noteId = await(notes.create(QStringLiteral("Packing"), QStringLiteral("Pack heavy")));
    NoteEditorViewModel* editor = openNoteEditor(running, noteId);
    QVERIFY(editor);
    await(device.patch(QStringLiteral("notes/") + noteId,
                       {{QStringLiteral("body"), QStringLiteral("Pack lighter")}}));
    QTRY_COMPARE_WITH_TIMEOUT(editor->bodyDraft(), QStringLiteral("Pack lighter"), 20000);
    QQuickItem* body = qobject_cast<QQuickItem*>(findObject(running.window->contentItem(), "noteBodyEditor"));
    QVERIFY(body);
    QTRY_COMPARE(body->property("text").toString(), QStringLiteral("Pack lighter"));
    body->forceActiveFocus();
    body->setProperty("cursorPosition", body->property("length"));
    typeText(running.window, QStringLiteral(" today"));
    editor->flush();
    QTRY_COMPARE_WITH_TIMEOUT(serverNote(device, noteId).value("body").toString(),
                              QStringLiteral("Pack lighter today"), 10000);
    QCOMPARE(conflictCopies(notes), 0);

    // A note's properties: a change made over the older copy keeps the other device's keys.
    await(device.patch(
        QStringLiteral("notes/") + noteId,
        {{QStringLiteral("properties"), QVariantMap{{QStringLiteral("mood"), QStringLiteral("calm")}}}}));
    running.composition->notes().propertyWriter().enqueue(
        noteId,
        [](QMap<QString, QString>& map) { map.insert(QStringLiteral("trip"), QStringLiteral("Lisbon")); },
        QStringLiteral("property write failed: "));
    QTRY_VERIFY_WITH_TIMEOUT(running.composition->notes().propertyWriter().idle(), 10000);
    const QVariantMap properties = serverNote(device, noteId).value("properties").toMap();
    QCOMPARE(properties.value("mood").toString(), QStringLiteral("calm"));
    QCOMPARE(properties.value("trip").toString(), QStringLiteral("Lisbon"));
    QCOMPARE(serverNote(device, noteId).value("body").toString(), QStringLiteral("Pack lighter today"));

    // The canvas editor: the other device's text shows; a drag then saves it with the text. A
    // drag made before the next edit was seen keeps it too, twice over.
    QString canvasId;
    CanvasEditorModel* board = openCardCanvas(running, canvasId);
    QVERIFY(board);
    rewriteCard(device, canvasId, QStringLiteral("Pack lighter"));
    // The change's notice is dropped when it comes while a load runs (the list's rule), and a
    // loaded machine can hold the next past the wait: the wait asks for the list again.
    CanvasService& canvases = running.composition->canvases();
    QTRY_VERIFY_WITH_TIMEOUT(
        (canvases.refresh(true), board->nodes().at(0).text == std::optional(QStringLiteral("Pack lighter"))),
        20000);
    for (int round = 1; round <= 2; ++round) {
      const double x = board->nodes().at(0).x;
      if (round == 2) rewriteCard(device, canvasId, QStringLiteral("Pack lightest"));
      board->dragNode(kCardId, QPointF(40, 0));
      board->endNodeDrag(kCardId);
      board->operations()->flushPendingSave();
      const QString text = round == 1 ? QStringLiteral("Pack lighter") : QStringLiteral("Pack lightest");
      QTRY_VERIFY_WITH_TIMEOUT(
          [&] {
            const QVariantList stored = serverCanvas(device, canvasId).value("nodes").toList();
            return stored.size() == 1 && stored.at(0).toMap().value("text").toString() == text &&
                   stored.at(0).toMap().value("x").toDouble() > x;
          }(),
          15000);
      QTRY_COMPARE_WITH_TIMEOUT(board->nodes().at(0).text.value_or(QString()), text, 15000);
    }
    shoot(running.window, QStringLiteral("app-canvas-after-another-device.png"));

    // Maps of content: the tag's map, open in the editor, is rewritten by its next run and the
    // editor follows; the search of the same word gets a map of its own.
    const QString tripId = await(notes.create(QStringLiteral("Trip"), QStringLiteral("Lisbon in May")));
    NotePatch tagged;
    tagged.tags = QStringList{QStringLiteral("travel")};
    await(notes.patch(tripId, tagged));
    TagPageModel& tagPage = *running.composition->notes().tagPage();
    tagPage.setTag(QStringLiteral("travel"));
    QTRY_VERIFY(tagPage.canGenerate());
    tagPage.generate();
    QTRY_VERIFY_WITH_TIMEOUT(!tagPage.generating(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(running.composition->window().selectedSidebarKey().startsWith("note:"), 10000);
    const QString tagMap = running.composition->window().selectedSidebarKey().mid(5);
    QCOMPARE(notes.note(tagMap)->title, QStringLiteral("MOC: #travel"));
    NoteEditorViewModel* mapEditor = openNoteEditor(running, tagMap);
    QVERIFY(mapEditor);
    QVERIFY(mapEditor->bodyDraft().startsWith(QStringLiteral("> Tag map.")));

    run = 1;
    QTest::keyClick(running.window, Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(named(running.window, QStringLiteral("commandBarField")) &&
                named(running.window, QStringLiteral("commandBarField"))->hasActiveFocus());
    typeText(running.window, QStringLiteral("travel"));
    QQuickItem* row = nullptr;
    QTRY_VERIFY((row = rowTitled(running.window, QStringLiteral("Generate MOC for \"travel\""))));
    const int index = row->objectName().mid(QStringLiteral("commandBarRow_").size()).toInt();
    for (int step = 0; step < index; ++step) QTest::keyClick(running.window, Qt::Key_Down);
    QTRY_VERIFY(row->property("selected").toBool());
    QTest::keyClick(running.window, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(
        running.composition->window().selectedSidebarKey() != QStringLiteral("note:") + tagMap, 30000);
    const QString searchMap = running.composition->window().selectedSidebarKey().mid(5);
    QCOMPARE(notes.note(searchMap)->title, QStringLiteral("MOC: travel"));
    QVERIFY(notes.note(searchMap)->body.startsWith(QStringLiteral("> Search map.")));
    QVERIFY(notes.note(tagMap)->body.startsWith(QStringLiteral("> Tag map.")));

    // The tag's map again, while its editor is open: the editor shows the new map, and a key
    // typed there saves over it without a conflict copy.
    mapEditor = openNoteEditor(running, tagMap);
    QVERIFY(mapEditor);
    run = 2;
    tagPage.generate();
    QTRY_VERIFY_WITH_TIMEOUT(!tagPage.generating(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(mapEditor->bodyDraft().startsWith(QStringLiteral("> Tag map, second run.")),
                             10000);
    mapEditor->setBodyDraft(mapEditor->bodyDraft() + QStringLiteral("\nMine."));
    mapEditor->flush();
    QTRY_VERIFY_WITH_TIMEOUT(
        serverNote(device, tagMap).value("body").toString().endsWith(QStringLiteral("\nMine.")), 10000);
    QVERIFY(serverNote(device, tagMap)
                .value("body")
                .toString()
                .startsWith(QStringLiteral("> Tag map, second run.")));
    QVERIFY(mapEditor->conflictMessage().isEmpty());
    QCOMPARE(conflictCopies(notes), 0);
    QVERIFY(
        serverNote(device, searchMap).value("body").toString().startsWith(QStringLiteral("> Search map.")));
  }
};

QTEST_MAIN(StaleCopyWindowTest)
#include "StaleCopyWindowTest.moc"
