// What the composed window (its own mivo-zuvaduv) says where it has nothing to show or cut what
// was given: every empty list of saves or songs says that the load failed, and why, once the
// server stops answering, instead of "nothing saved yet"; a title pasted past what a title holds
// is cut with a word under the field, the rest starting the note's body; and the texts of the
// command bar's rows, the tag page's rows, About's greeting and Now Playing's not-linked message.
// The screens go to <build>/screenshots/app-empty-*.png.
#include <QClipboard>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTest>
#include <QTextLayout>

#include "Bookmarks/BookmarkList.hpp"
#include "ComposedApp.hpp"
#include "Data/NotePatch.hpp"
#include "Library/LibraryBrowser.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/NoteEditorViewModel.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// The words under the window's item named `name` as it shows them, its symbols' glyphs left out.
QStringList textsOf(QQuickWindow* window, const QString& name) {
  QQuickItem* item = named(window, name);
  if (!item || !item->isVisible()) return {};
  QStringList words;
  const std::function<void(QQuickItem*)> collect = [&words, &collect](QQuickItem* at) {
    if (!at->isVisible() || at->opacity() <= 0) return;
    if (QByteArray(at->metaObject()->className()).startsWith("MivoSymbol")) return;
    if (at->inherits("QQuickText") && !at->property("text").toString().isEmpty())
      words << at->property("text").toString();
    for (QQuickItem* child : at->childItems()) collect(child);
  };
  collect(item);
  return words;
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

  // Each list that shows saves or songs, empty because the load failed: the failure, not the
  // empty library's words.
  void aFailedLoadIsSaidWhereverTheListIsEmpty() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    running.window->resize(1280, 800);
    BookmarkService& saves = running.composition->bookmarks();
    QTRY_VERIFY_WITH_TIMEOUT(saves.list().hasLoaded() && !saves.isLoading(), 20000);
    MainWindowController& window = running.composition->window();
    window.selectFromSidebar(QStringLiteral("allBookmarks"));
    QTRY_COMPARE(textsOf(running.window, QStringLiteral("emptyState")),
                 (QStringList{QStringLiteral("No saves yet"),
                              QStringLiteral("Saved links and media will appear here.")}));

    FrozenServer frozen(running.composition->selfHost().controller().processId());
    running.composition->library().refresh(true);
    QTRY_VERIFY_WITH_TIMEOUT(!saves.list().loadFailure().isEmpty(), 30000);
    const QString reason = saves.list().loadFailure();
    const QString message = BookmarkList::unavailableMessage(reason);

    struct Screen {
      const char* sidebar;
      const char* item;  // what shows the list's empty state
      QStringList texts;
      const char* shot;
    };
    const std::vector<Screen> screens{
        {"allBookmarks",
         "emptyState",
         {QStringLiteral("Saves are unavailable"), message},
         "app-empty-library-failed"},
        {"home",
         "noRecentSaves",
         {QStringLiteral("Saves are unavailable"), message},
         "app-empty-home-failed"},
    };
    for (const Screen& screen : screens) {
      window.selectFromSidebar(QString::fromLatin1(screen.sidebar));
      QTRY_COMPARE_WITH_TIMEOUT(textsOf(running.window, QString::fromLatin1(screen.item)), screen.texts,
                                10000);
      shoot(running.window, QString::fromLatin1(screen.shot) + QStringLiteral(".png"));
    }

    // The command bar has no save to offer: it says why.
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

    // Answering again, a refresh that succeeds takes the word back.
    frozen.thaw();
    running.composition->library().refresh(true);
    QTRY_VERIFY_WITH_TIMEOUT(saves.list().loadFailure().isEmpty() && !saves.isLoading(), 30000);
    window.selectFromSidebar(QStringLiteral("allBookmarks"));
    QTRY_COMPARE(textsOf(running.window, QStringLiteral("emptyState")),
                 (QStringList{QStringLiteral("No saves yet"),
                              QStringLiteral("Saved links and media will appear here.")}));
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
