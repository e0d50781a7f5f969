// What the composed window (its own mivo-zuvaduv) says where it has nothing to show or cut what
// was given: every empty list (saves, songs, categories, Library folders, canvases, a collection's
// members, a tag's notes, the chat history, the split note picker, Reflect, the feedback board) says that its
// load failed, and why, once the server stops answering, instead of "nothing saved yet", as the lists do
// on a fresh profile whose first reads fail (pages that never end); a title pasted past
// what a title holds is cut with a word under the field, the rest starting the note's body; and the texts of
// the command bar's rows, the tag page's rows, About's greeting and Now Playing's not-linked message. The
// screens go to <build>/screenshots/app-empty-*.png.
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickStyle>
#include <QTest>
#include <QTextLayout>

#include "Ask/AskChatViewModel.hpp"
#include "Bookmarks/BookmarkList.hpp"
#include "Canvas/CanvasService.hpp"
#include "Collections/CollectionDetailModel.hpp"
#include "ComposedApp.hpp"
#include "Data/NotePatch.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Library/LibraryBrowser.hpp"
#include "Library/LibraryPageModel.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "MainWindow/WindowSheets.hpp"
#include "Notes/NoteEditorViewModel.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "Settings/FeedbackBoard.hpp"
#include "Settings/SettingsPage.hpp"
#include "Shell/IdentityService.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// The shown items under the window's item named `name` (it among them), in tree order.
QList<QQuickItem*> shownUnder(QQuickWindow* window, const QString& name) {
  QQuickItem* item = named(window, name);
  QList<QQuickItem*> items;
  const std::function<void(QQuickItem*)> collect = [&items, &collect](QQuickItem* at) {
    if (!at->isVisible() || at->opacity() <= 0) return;
    items << at;
    for (QQuickItem* child : at->childItems()) collect(child);
  };
  if (item) collect(item);
  return items;
}

bool isSymbol(const QQuickItem* item) {
  return QByteArray(item->metaObject()->className()).startsWith("MivoSymbol");
}

// The words under the window's item named `name` as it shows them, its symbols' glyphs left out.
QStringList textsOf(QQuickWindow* window, const QString& name) {
  QStringList words;
  for (QQuickItem* at : shownUnder(window, name))
    if (at->inherits("QQuickText") && !isSymbol(at) && !at->property("text").toString().isEmpty())
      words << at->property("text").toString();
  return words;
}

// The names of the symbols under the window's item named `name` as it shows them.
QStringList symbolsOf(QQuickWindow* window, const QString& name) {
  QStringList symbols;
  for (QQuickItem* at : shownUnder(window, name))
    if (isSymbol(at)) symbols << at->property("name").toString();
  return symbols;
}

// Whether the fonts draw every character of `text` in `font`: no glyph of it is the missing one.
bool fontsDraw(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  while (layout.createLine().isValid()) {
  }
  layout.endLayout();
  for (const QGlyphRun& run : layout.glyphRuns())
    for (const quint32 glyph : run.glyphIndexes())
      if (glyph == 0) return false;
  return !layout.glyphRuns().isEmpty();
}

}  // namespace

class EmptyReasonsWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  // Every list of the window, empty: its plain words while the server answers with nothing;
  // once the server stops answering and the list's load fails, what failed and why instead.
  void aFailedLoadIsSaidWhereverTheListIsEmpty() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    running.window->resize(1280, 800);
    BookmarkService& saves = running.composition->bookmarks();
    NoteService& notes = running.composition->notes().store();
    CanvasService& canvases = running.composition->canvases();
    QTRY_VERIFY_WITH_TIMEOUT(saves.list().hasLoaded() && !saves.isLoading(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!notes.isLoading() && notes.lastRefreshedAt(), 20000);
    canvases.refresh(true);
    QTRY_VERIFY_WITH_TIMEOUT(!canvases.isLoading() && canvases.lastRefreshedAt(), 20000);
    const QString shelf = await(running.app->dynamicAPI().post(QStringLiteral("custom-collections"),
                                                               {{"name", "Empty shelf"}, {"kind", "manual"}}))
                              .toMap()
                              .value(QStringLiteral("collection"))
                              .toMap()
                              .value(QStringLiteral("id"))
                              .toString();
    QVERIFY(!shelf.isEmpty());
    MainWindowController& window = running.composition->window();

    // What a row's list reads again on its own page; the window's services are refreshed below.
    const auto modelOf = [&running]<class Model>(const char* type, const char* property) -> Model* {
      QQuickItem* page = nullptr;
      if (!QTest::qWaitFor(
              [&] { return (page = findByType(running.window->contentItem(), type)) != nullptr; }, 15000))
        return nullptr;
      return page->property(property).value<Model*>();
    };
    const auto readsAgain = [&](const char* sidebar) -> std::function<void()> {
      return [&window, sidebar] { window.selectFromSidebar(QString::fromLatin1(sidebar)); };
    };
    struct EmptyList {
      const char* name;
      std::function<void()> open;  // brings the list onto the screen and has it read again
      const char* plainItem;
      QStringList plain;
      const char* failedItem;
      QString failedTitle;
      QString failedLead;       // the message's words before the failure's sentence
      QStringList failedAfter;  // what follows the message (a button)
      const char* shot = nullptr;
      std::function<void()> close = nullptr;  // takes a layer the list is shown in away
    };
    const QString unavailable = QStringLiteral("Mivo couldn\u2019t load your ");
    const std::vector<EmptyList> lists{
        {"library",
         readsAgain("allBookmarks"),
         "emptyState",
         {QStringLiteral("No saves yet"), QStringLiteral("Saved links and media will appear here.")},
         "emptyState",
         QStringLiteral("Saves are unavailable"),
         unavailable + QStringLiteral("saves. "),
         {},
         "app-empty-library-failed"},
        {"home",
         readsAgain("home"),
         "noRecentSaves",
         {QStringLiteral("No recent saves"), QStringLiteral("New saves will appear here.")},
         "noRecentSaves",
         QStringLiteral("Saves are unavailable"),
         unavailable + QStringLiteral("saves. "),
         {},
         "app-empty-home-failed"},
        {"explore",
         readsAgain("explore"),
         "noCategories",
         {QStringLiteral("No categories yet"),
          QStringLiteral("Save bookmarks about movies, books, music, or any topic and they will appear here "
                         "automatically.")},
         "noCategories",
         QStringLiteral("Saves are unavailable"),
         unavailable + QStringLiteral("saves. "),
         {}},
        {"library folders",
         [&] {
           window.selectFromSidebar(QStringLiteral("collection"));
           if (auto* library = modelOf.operator()<LibraryPageModel>("ProductionLibraryView", "model"))
             library->refresh();
         },
         "emptyLibrary",
         {QStringLiteral("No Library folders yet"),
          QStringLiteral(
              "Save a movie, book, song, place, or recipe and it will appear here automatically.")},
         "emptyLibrary",
         QStringLiteral("Library folders are unavailable"),
         unavailable + QStringLiteral("Library folders. "),
         {QStringLiteral("Try Again")}},
        {"canvases",
         readsAgain("canvases"),
         "canvasListState",
         {QStringLiteral("No canvases yet"),
          QStringLiteral("Create a plane for notes, saves, drawings, and connections."),
          QStringLiteral("Create Canvas")},
         "canvasListState",
         QStringLiteral("Canvases are unavailable"),
         unavailable + QStringLiteral("canvases. "),
         {QStringLiteral("Try Again")},
         "app-empty-canvases-failed"},
        {"collection",
         [&] {
           window.selectFromSidebar(QStringLiteral("customCollection:") + shelf);
           // Read from the server, once the page's own read (of the cache) has ended.
           auto* detail = modelOf.operator()<CollectionDetailModel>("CollectionDetailPage", "detail");
           if (detail && QTest::qWaitFor([detail] { return !detail->isLoading(); }, 15000))
             detail->loadItems(true);
         },
         "emptyState",
         {QStringLiteral("No saved items yet"),
          QStringLiteral("Add saved items from Mivo on iPhone or iPad.")},
         "errorState",
         QStringLiteral("Couldn\u2019t load collection"),
         QString(),
         {QStringLiteral("Try Again")},
         "app-empty-collection-failed"},
        {"notes",
         readsAgain("notes"),
         "listState",
         {QStringLiteral("No notes yet"),
          QStringLiteral("Create a document, then type [[ to link notes and saves."),
          QStringLiteral("Create Note")},
         "listState",
         QStringLiteral("Notes are unavailable"),
         QStringLiteral("Mivo couldn\u2019t refresh your notes. Existing local data is left untouched. "),
         {}},
        {"archived notes",
         readsAgain("archivedNotes"),
         "listState",
         {QStringLiteral("Nothing archived"),
          QStringLiteral("Archived notes stay recoverable and keep their links.")},
         "listState",
         QStringLiteral("Archive is unavailable"),
         QStringLiteral("Mivo couldn\u2019t refresh archived notes. "),
         {}},
        {"tag page",
         readsAgain("tag:garden"),
         "tagPageEmpty",
         {QStringLiteral("Nothing tagged #garden"),
          QStringLiteral("Notes and bookmarks with this tag will be collected here automatically.")},
         "tagPageEmpty",
         QStringLiteral("Notes are unavailable"),
         unavailable + QStringLiteral("notes. "),
         {}},
        {"chat history",
         [&] {
           window.selectFromSidebar(QStringLiteral("askMivo"));
           if (auto* chat = modelOf.operator()<AskChatViewModel>("AskMivoFullView", "chat"))
             chat->showChatHistory();
         },
         "sessionsEmpty",
         {QStringLiteral("No chat history"), QStringLiteral("Your conversations will appear here.")},
         "sessionsEmpty",
         QStringLiteral("Conversations are unavailable"),
         unavailable + QStringLiteral("conversations. "),
         {},
         "app-empty-chat-history-failed"},
        {"split note picker",
         [&] { window.windowSheets().setShowSplitPicker(true); },
         "notePickerState",
         {QStringLiteral("No other notes"), QStringLiteral("Create another note before opening a split.")},
         "notePickerState",
         QStringLiteral("Notes are unavailable"),
         QStringLiteral("Mivo couldn\u2019t refresh the note list. "),
         {},
         "app-empty-split-picker-failed",
         [&] { window.windowSheets().setShowSplitPicker(false); }},
        {"reflect",
         readsAgain("constellation"),
         "reflectLocked",
         {QStringLiteral("Reflect unlocks soon"),
          QStringLiteral(
              "Save at least 10 bookmarks to reveal recurring topics, people, connections, and next "
              "steps."),
          QStringLiteral("10 more saves needed")},
         "reflectUnavailable",
         QStringLiteral("Saves are unavailable"),
         unavailable + QStringLiteral("saves. "),
         {},
         "app-empty-reflect-failed"},
        // The own server keeps no feedback board: its list is said unavailable while it answers too.
        {"feedback requests",
         [&] {
           window.openSettings(QStringLiteral("feedback"));
           running.composition->settings().setSubTab(QStringLiteral("Feedback"),
                                                     QStringLiteral("Community feedback"));
           running.composition->settings().feedback()->reload();
         },
         "feedbackUnavailable",
         {},
         "feedbackUnavailable",
         QStringLiteral("Requests are unavailable"),
         unavailable + QStringLiteral("requests. "),
         {QStringLiteral("Retry")},
         "app-empty-feedback-failed"},
    };
    const auto closeHistory = [&] {
      if (auto* screen = findByType(running.window->contentItem(), "AskMivoFullView"))
        if (auto* chat = screen->property("chat").value<AskChatViewModel*>())
          chat->setShowSessionPicker(false);
    };
    const auto close = [&](const EmptyList& list) {
      closeHistory();
      if (list.close) list.close();
    };
    for (const EmptyList& list : lists) {
      list.open();
      if (!list.plain.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(running.window, QString::fromLatin1(list.plainItem)), list.plain,
                                  15000);
      // A tag's page under the number sign.
      if (QByteArray(list.name) == "tag page")
        QCOMPARE(symbolsOf(running.window, QStringLiteral("tagPageEmpty")),
                 QStringList{QStringLiteral("number")});
      close(list);
    }

    FrozenServer frozen(running.composition->selfHost().controller().processId());
    running.composition->library().refresh(true);
    notes.refresh(true);
    canvases.refresh(true);
    QTRY_VERIFY_WITH_TIMEOUT(!saves.list().loadFailure().isEmpty() && !notes.lastErrorText().isEmpty() &&
                                 !canvases.loadFailure().isEmpty(),
                             45000);
    // The frozen server's sentence: one for the saves' road through the core, one for every
    // request the application makes itself.
    const QString savesReason = saves.list().loadFailure();
    QCOMPARE(
        savesReason,
        QStringLiteral("The server could not be reached: it did not answer in time. Try again in a moment."));
    const QString reason = notes.lastErrorText();
    QCOMPARE(reason, QStringLiteral("The Mivo server could not be reached: it did not answer in time. Check "
                                    "that it is running, then try again."));
    QCOMPARE(canvases.loadFailure(), reason);
    for (const EmptyList& list : lists) {
      qInfo("the failed load of %s", list.name);
      list.open();
      const QString why = list.failedTitle == BookmarkList::unavailableTitle() ? savesReason : reason;
      const QStringList failed =
          QStringList{list.failedTitle, list.failedLead.isEmpty() ? why : list.failedLead + why} +
          list.failedAfter;
      QTRY_COMPARE_WITH_TIMEOUT(textsOf(running.window, QString::fromLatin1(list.failedItem)), failed, 45000);
      // Under a warning's symbol (the collection's own is the lost connection's).
      const QStringList symbols = symbolsOf(running.window, QString::fromLatin1(list.failedItem));
      QVERIFY2(symbols.contains(QStringLiteral("exclamationmark.triangle")) ||
                   symbols.contains(QStringLiteral("wifi.exclamationmark")),
               qPrintable(QString::fromLatin1(list.name) + u' ' + symbols.join(u' ')));
      if (list.shot) shoot(running.window, QString::fromLatin1(list.shot) + QStringLiteral(".png"));
      close(list);
    }

    // The command bar has no save to offer: it says why.
    const QString message = BookmarkList::unavailableMessage(savesReason);
    QTest::keyClick(running.window, Qt::Key_K, Qt::ControlModifier);
    QTRY_COMPARE(textsOf(running.window, QStringLiteral("commandBarUnavailable")),
                 (QStringList{QStringLiteral("Saves are unavailable"), message}));
    typeText(running.window, QStringLiteral("zebra"));
    QTRY_COMPARE_WITH_TIMEOUT(textsOf(running.window, QStringLiteral("commandBarUnavailable")),
                              (QStringList{QStringLiteral("Saves are unavailable"), message}), 10000);
    shoot(running.window, QStringLiteral("app-empty-command-bar-failed.png"));
    QTest::keyClick(running.window, Qt::Key_Escape);
    QTRY_VERIFY(!named(running.window, QStringLiteral("commandBarPanel")));

    // Now Playing reads the saved music while nothing answers, then says why it has none.
    window.selectFromSidebar(QStringLiteral("nowPlaying"));
    QTRY_COMPARE_WITH_TIMEOUT(textsOf(running.window, QStringLiteral("savedMusicLoading")),
                              QStringList{QStringLiteral("Loading saved music\u2026")}, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(named(running.window, QStringLiteral("savedMusicEmpty")) &&
                                 named(running.window, QStringLiteral("savedMusicEmpty"))->isVisible(),
                             30000);
    const QStringList music = textsOf(running.window, QStringLiteral("savedMusicEmpty"));
    QCOMPARE(music.value(0), QStringLiteral("Saved music is unavailable"));
    QVERIFY2(music.value(1).startsWith(QStringLiteral("Mivo couldn\u2019t load your saved music. ")) &&
                 music.value(1).size() > 45,
             qPrintable(music.join(QStringLiteral(" | "))));
    shoot(running.window, QStringLiteral("app-empty-now-playing-failed.png"));

    // Answering again, a load that succeeds takes the word back.
    frozen.thaw();
    running.composition->library().refresh(true);
    notes.refresh(true);
    canvases.refresh(true);
    QTRY_VERIFY_WITH_TIMEOUT(saves.list().loadFailure().isEmpty() && notes.lastErrorText().isEmpty() &&
                                 canvases.loadFailure().isEmpty() && !saves.isLoading(),
                             30000);
    for (const EmptyList& list : lists) {
      list.open();
      if (!list.plain.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(running.window, QString::fromLatin1(list.plainItem)), list.plain,
                                  30000);
      close(list);
    }

    // A save's backlinks, while the notes cannot be read and none is held: the failure, not
    // "No backlinks".
    const QString save = await(V2BookmarkAPI(running.app->api())
                                   .createBookmark(QStringLiteral("https://example.com/soup"), std::nullopt))
                             .id;
    running.composition->library().refresh(true);
    QTRY_VERIFY_WITH_TIMEOUT(saves.list().bookmarks().find(save), 30000);
    window.openBookmarkInAllSaves(save);
    QTRY_COMPARE_WITH_TIMEOUT(textsOf(running.window, QStringLiteral("backlinksEmpty")),
                              (QStringList{QStringLiteral("No backlinks"),
                                           QStringLiteral("Notes that link here will appear in this list.")}),
                              15000);
    FrozenServer again(running.composition->selfHost().controller().processId());
    notes.refresh(true);
    QTRY_VERIFY_WITH_TIMEOUT(!notes.lastErrorText().isEmpty(), 45000);
    QTRY_COMPARE_WITH_TIMEOUT(textsOf(running.window, QStringLiteral("backlinksEmpty")),
                              (QStringList{QStringLiteral("Notes are unavailable"),
                                           unavailable + QStringLiteral("notes. ") + reason}),
                              15000);
    shoot(running.window, QStringLiteral("app-empty-backlinks-failed.png"));
  }

  // A fresh profile (nothing cached) whose first reads fail, against a cloud whose every page never
  // ends: each list says that its load failed, and why.
  void aFreshProfilesFailedFirstLoadSaysWhy() {
    FakeHttpServer cloud([](const RecordedRequest& request) {
      if (request.target.contains("/token?") || request.target.contains("accounts:signInWithCustomToken"))
        return ScriptedAnswer{200, QJsonDocument(QJsonObject{{"localId", "cloud-user"},
                                                             {"idToken", "cloud-token"},
                                                             {"refreshToken", "refresh-1"},
                                                             {"expiresIn", "3600"}})
                                       .toJson(QJsonDocument::Compact)};
      if (request.method == "GET" && !request.target.startsWith("/v2/auth/") &&
          !request.target.startsWith("/v2/users/me"))
        return ScriptedAnswer::endlessBody(R"({"data":[)");
      return ScriptedAnswer{404, R"({"error":"not_found","message":"no such route"})"};
    });
    ComposedProfile profile;
    profile.backendMode = QStringLiteral("cloud");
    profile.configure = [&cloud](UserDefaults& defaults) {
      useCloudAt(defaults, cloud.baseURL(), cloud.baseURL());
    };
    RunningApp running(profile);
    QVERIFY(running.show());
    running.window->resize(1280, 800);
    QCOMPARE(await(running.shell->identity().signInWithCustomToken(QStringLiteral("custom"))).uid,
             QStringLiteral("cloud-user"));

    const QString cut =
        QStringLiteral(" sent a larger answer than Mivo accepts for this request; Mivo stopped reading it.");
    struct FailedList {
      const char* sidebar;
      const char* item;
      QString title;
      QString message;
    };
    const std::vector<FailedList> lists{
        {"allBookmarks", "emptyState", QStringLiteral("Saves are unavailable"),
         QStringLiteral("Mivo couldn\u2019t load your saves. The server") + cut},
        {"home", "noRecentSaves", QStringLiteral("Saves are unavailable"),
         QStringLiteral("Mivo couldn\u2019t load your saves. The server") + cut},
        {"notes", "listState", QStringLiteral("Notes are unavailable"),
         QStringLiteral("Mivo couldn\u2019t refresh your notes. Existing local data is left untouched. Mivo "
                        "production") +
             cut},
        {"canvases", "canvasListState", QStringLiteral("Canvases are unavailable"),
         QStringLiteral("Mivo couldn\u2019t load your canvases. Mivo production") + cut},
        {"collection", "emptyLibrary", QStringLiteral("Library folders are unavailable"),
         QStringLiteral("Mivo couldn\u2019t load your Library folders. Mivo production") + cut},
    };
    for (const FailedList& list : lists) {
      running.composition->window().selectFromSidebar(QString::fromLatin1(list.sidebar));
      const QString item = QString::fromLatin1(list.item);
      QTRY_VERIFY2_WITH_TIMEOUT(
          textsOf(running.window, item).size() >= 2 && textsOf(running.window, item).at(0) == list.title,
          qPrintable(textsOf(running.window, item).join(u'|')), 45000);
      QCOMPARE(textsOf(running.window, item).at(1), list.message);
    }
    QVERIFY(cloud.endlessBytesWritten > 0);
    shoot(running.window, QStringLiteral("app-empty-library-fresh-failed.png"));
  }

  // A paste longer than a title holds, into a new note's title: the title keeps what it holds,
  // the field says so, and the rest starts the note's body; both are stored.
  void aTitlePastedPastItsLimitIsCutWithAWord() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    NoteService& store = running.composition->notes().store();
    QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading() && store.lastRefreshedAt(), 15000);
    const QString id = await(store.create(QString(), QString()));
    running.composition->window().selectFromSidebar(QStringLiteral("note:") + id);
    QQuickItem* title = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((title = named(running.window, QStringLiteral("noteTitleField"))) &&
                                 title->isVisible() && !title->property("readOnly").toBool(),
                             15000);
    title->forceActiveFocus();
    QVERIFY(textsOf(running.window, QStringLiteral("titleCutNotice")).isEmpty());

    constexpr qsizetype kPasted = 100'000;
    QString pasted;
    pasted.reserve(kPasted);
    for (qsizetype i = 0; pasted.size() < kPasted; ++i) pasted += QStringLiteral("word%1 ").arg(i % 1000);
    pasted.truncate(kPasted);
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(running.window, Qt::Key_V, Qt::ControlModifier);
    QGuiApplication::clipboard()->clear();

    const qsizetype limit = NoteEditorViewModel::kTitleLimit;
    QTRY_COMPARE_WITH_TIMEOUT(title->property("text").toString().size(), limit, 15000);
    QCOMPARE(textsOf(running.window, QStringLiteral("titleCutNotice")),
             QStringList{QStringLiteral(
                 "A title holds up to 32,767 characters: the other 67,233 now start the note.")});
    shoot(running.window, QStringLiteral("app-empty-title-cut.png"));
    const auto stored = [&store, &id] { return store.note(id); };
    QTRY_VERIFY_WITH_TIMEOUT(stored() && stored()->title.size() == limit, 20000);
    QCOMPARE(stored()->title, pasted.left(limit));
    QTRY_COMPARE_WITH_TIMEOUT(stored()->body, pasted.mid(limit), 20000);
  }

  // The texts each screen gives: the command bar's row hint, the tag page's note rows, About's
  // wave and Now Playing's word with nothing linked where only Spotify can be.
  void theScreensTexts() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    NoteService& store = running.composition->notes().store();
    QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading() && store.lastRefreshedAt(), 15000);
    const QString id =
        await(store.create(QStringLiteral("Garden plan"), QStringLiteral("Beds by the fence")));
    NotePatch tagged;
    tagged.tags = QStringList{QStringLiteral("garden")};
    await(store.patch(id, tagged));
    QTRY_VERIFY_WITH_TIMEOUT(store.note(id) && store.note(id)->tags.contains(QStringLiteral("garden")),
                             15000);
    MainWindowController& window = running.composition->window();

    // A command bar row: selected, and what Return does.
    QTest::keyClick(running.window, Qt::Key_K, Qt::ControlModifier);
    typeText(running.window, QStringLiteral("garden"));
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (row = findItem(running.window->contentItem(),
                        [](QQuickItem* item) {
                          return item->objectName().startsWith(QLatin1String("commandBarRow_")) &&
                                 item->isVisible() && item->property("selected").toBool();
                        })),
        10000);
    QCOMPARE(row->property("accessibleDescription").toString(),
             QStringLiteral("Selected. Press Return to open"));
    QTest::keyClick(running.window, Qt::Key_Escape);

    // The tag page's note row tells it is a note, and when it changed.
    window.selectFromSidebar(QStringLiteral("tag:garden"));
    QQuickItem* noteRow = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (noteRow = findItem(running.window->contentItem(),
                            [](QQuickItem* item) {
                              return QByteArray(item->metaObject()->className()).startsWith("TagPageRow") &&
                                     item->isVisible() &&
                                     item->property("title").toString() == QLatin1String("Garden plan");
                            })),
        10000);
    QVERIFY2(noteRow->property("accessibleValue").toString().startsWith(QStringLiteral("Note, updated ")),
             qPrintable(noteRow->property("accessibleValue").toString()));

    // About greets with a wave the fonts draw.
    window.openSettings(QStringLiteral("about"));
    QQuickItem* greeting = nullptr;
    QTRY_VERIFY((greeting = named(running.window, QStringLiteral("aboutGreeting"))) && greeting->isVisible());
    QCOMPARE(greeting->property("text").toString(),
             QStringLiteral("Hi, I\u2019m the creator of Mivo \U0001F44B"));
    QVERIFY(fontsDraw(greeting->property("text").toString(), greeting->property("font").value<QFont>()));
    shoot(running.window, QStringLiteral("app-empty-about.png"));
  }
};

QTEST_MAIN(EmptyReasonsWindowTest)
#include "EmptyReasonsWindowTest.moc"
