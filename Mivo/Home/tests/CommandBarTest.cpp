// The command palette's view model over seeded saves and notes: the debounced search and the
// mode prefixes that act at once, Return in each mode (open, run a command, hand a question to
// Ask, save a link with its outcome as a toast; a mode's text without the spaces typed around
// it), the failure of a note creation as a toast, and the empty-query list following the library.
#include <QSignalSpy>
#include <QTest>

#include "Home/CommandBarViewModel.hpp"
#include "HomeFixture.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

struct Bar {
  Bar() {
    fixture.seedLibrary();
    palette.setServices(fixture.home.get());
    palette.show(nullptr);
  }
  QStringList ids() const {
    QStringList out;
    for (const CommandResult& r : palette.results()) out << r.id();
    return out;
  }
  HomeFixture fixture;
  CommandBarViewModel palette;
  QSignalSpy closes{&palette, &CommandBarViewModel::closeRequested};
};

}  // namespace

class CommandBarTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void openShowsRecentSaves() {
    Bar bar;
    QCOMPARE(bar.ids(), (QStringList{"bm:s-soup", "bm:s-tea", "bm:s-bread", "bm:s-trip", "bm:s-reel"}));
    QCOMPARE(bar.palette.listContent(), QStringLiteral("recent"));
    QCOMPARE(bar.palette.selectedIndex(), 0);
  }

  void typingWaitsForAPause() {
    Bar bar;
    bar.palette.setQuery(QStringLiteral("te"));
    QVERIFY(bar.palette.isSearchPending());
    bar.palette.setQuery(QStringLiteral("tea"));
    QCOMPARE(bar.palette.resultCount(), 5);  // still the recent saves
    QTRY_VERIFY(!bar.palette.isSearchPending());
    // Title and tag before the recency of the last 30 days; the old save matches in its title.
    QCOMPARE(bar.ids(), (QStringList{"nt:n-tea", "bm:s-tea", "bm:s-old", "bm:s-soup", "bm:s-bread",
                                     "bm:s-trip", "bm:s-reel", "create-note", "moc-action"}));
    QCOMPARE(bar.palette.listContent(), QStringLiteral("results"));
    bar.palette.moveSelection(1);
    bar.palette.moveSelection(1);
    QCOMPARE(bar.palette.selectedIndex(), 2);
    bar.palette.submit();
    QCOMPARE(bar.fixture.visited, QStringList{"save:s-old"});
    QCOMPARE(bar.closes.count(), 1);
  }

  void prefixesActAtOnce() {
    Bar bar;
    bar.palette.setQuery(QStringLiteral(">ask"));
    QCOMPARE(bar.palette.mode(), CommandMode::ask);
    QCOMPARE(bar.palette.query(), QString());
    QCOMPARE(bar.palette.resultCount(), 0);
    QCOMPARE(bar.palette.listContent(), QStringLiteral("prompt"));
    bar.palette.submit();  // nothing to ask: stays open
    bar.palette.setQuery(QStringLiteral("  "));
    QCOMPARE(bar.palette.modeHintText(), QStringLiteral("Type a question, then press Return."));
    bar.palette.submit();  // spaces alone ask nothing either
    QCOMPARE(bar.closes.count(), 0);
    bar.palette.setQuery(QStringLiteral(">save https://example.com/a"));
    QCOMPARE(bar.palette.mode(), CommandMode::save);
    QCOMPARE(bar.palette.query(), QStringLiteral("https://example.com/a"));
    bar.palette.clearQuery();
    QCOMPARE(bar.palette.mode(), CommandMode::search);
    QCOMPARE(bar.palette.resultCount(), 5);
    bar.palette.setQuery(QStringLiteral(">asking"));
    QCOMPARE(bar.palette.mode(), CommandMode::search);
    QVERIFY(!bar.palette.isSearchPending());
    QCOMPARE(bar.ids().last(), QStringLiteral("moc-action"));
  }

  void askHandsTheQuestionOver() {
    Bar bar;
    bar.palette.setQuery(QStringLiteral(">ask  which tea? "));
    QCOMPARE(bar.palette.modeHintText(), QStringLiteral("Press Return to ask: which tea?"));
    bar.palette.submit();
    QCOMPARE(bar.closes.count(), 1);
    QCOMPARE(bar.fixture.visited, QStringList{"ask:which tea?"});
  }

  void saveModeReportsTheOutcome_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("toast");
    QTest::newRow("not a web link") << "example.com"
                                    << "Only web links (http or https) can be saved.";
    // The spaces typed around a link are not part of it: the save is tried (and fails here).
    QTest::newRow("spaces around") << "  https://example.com/tea "
                                   << "Couldn't save the link: ";
    QTest::newRow("the save fails") << "https://example.com/tea"
                                    << "Couldn't save the link: ";
  }
  void saveModeReportsTheOutcome() {
    QFETCH(QString, link);
    QFETCH(QString, toast);
    Bar bar;
    bar.palette.setQuery(QStringLiteral(">save ") + link);
    QCOMPARE(bar.palette.query(), link);
    bar.palette.submit();
    QCOMPARE(bar.closes.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(bar.fixture.toasts.hasToast(), 15000);
    QCOMPARE(bar.fixture.toasts.currentToast()->style, ToastStyle::error);
    QVERIFY2(bar.fixture.toasts.message().startsWith(toast), qPrintable(bar.fixture.toasts.message()));
    QCOMPARE(bar.fixture.bookmarks->list().bookmarks().size(), size_t(6));
  }

  // "Open Reflect" shows its screen; "Generate MOC" maps the query and opens the new note.
  void screenAndMapCommands() {
    Bar bar;
    bar.palette.setQuery(QStringLiteral("reflect"));
    QTRY_VERIFY(!bar.palette.isSearchPending());
    QCOMPARE(bar.ids().front(), QStringLiteral("open-reflect"));
    bar.palette.submit();
    QCOMPARE(bar.fixture.visited, QStringList{"screen:constellation"});
    Bar map;
    map.palette.setQuery(QStringLiteral("Bread"));
    QTRY_VERIFY(!map.palette.isSearchPending());
    QCOMPARE(map.ids().last(), QStringLiteral("moc-action"));
    map.palette.activate(map.palette.resultCount() - 1);
    QTRY_COMPARE(map.fixture.visited, (QStringList{"map:Bread", "note:map-note"}));
    QCOMPARE(map.closes.count(), 1);
    QVERIFY(!map.fixture.toasts.hasToast());
  }

  // A map that was not made says why after the palette has closed; nothing opens.
  void mapNotMade_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("toast");
    QTest::newRow("nothing matched") << "nothing"
                                     << "Map of Content was not created: Nothing to map yet.";
    QTest::newRow("the run failed") << "broken"
                                    << "Map of Content was not created: The model did not answer.";
  }
  void mapNotMade() {
    QFETCH(QString, query);
    QFETCH(QString, toast);
    Bar bar;
    bar.palette.setQuery(query);
    QTRY_VERIFY(!bar.palette.isSearchPending());
    bar.palette.activate(static_cast<int>(bar.ids().indexOf(QStringLiteral("moc-action"))));
    QCOMPARE(bar.closes.count(), 1);
    QTRY_COMPARE(bar.fixture.toasts.message(), toast);
    QCOMPARE(bar.fixture.toasts.currentToast()->style, ToastStyle::error);
    QCOMPARE(bar.fixture.visited, QStringList{QStringLiteral("map:") + query});
  }

  void commands() {
    Bar bar;
    bar.palette.setQuery(QStringLiteral("today"));
    QTRY_VERIFY(!bar.palette.isSearchPending());
    QCOMPARE(bar.ids().front(), QStringLiteral("open-today"));
    bar.palette.submit();
    QCOMPARE(bar.fixture.visited, QStringList{"today"});
    QCOMPARE(bar.closes.count(), 1);

    // Creating the note fails (the backend cannot be reached): a toast says so after the close.
    bar.palette.setQuery(QStringLiteral("Groceries "));
    QTRY_VERIFY(!bar.palette.isSearchPending());
    bar.palette.activate(static_cast<int>(bar.ids().indexOf(QStringLiteral("create-note"))));
    QCOMPARE(bar.closes.count(), 2);
    QCOMPARE(bar.fixture.toasts.message(), QStringLiteral("Creating note\u2026"));
    QTRY_VERIFY_WITH_TIMEOUT(
        bar.fixture.toasts.message().startsWith(QStringLiteral("Couldn't create the note: ")), 15000);
    QCOMPARE(bar.fixture.toasts.currentToast()->style, ToastStyle::error);
    QCOMPARE(bar.fixture.visited, QStringList{"today"});

    // A note row opens the note.
    bar.palette.setQuery(QStringLiteral("tea tasting"));
    QTRY_VERIFY(!bar.palette.isSearchPending());
    bar.palette.activate(0);
    QCOMPARE(bar.fixture.visited.last(), QStringLiteral("note:n-tea"));
  }

  void emptyQueryFollowsTheLibrary() {
    Bar bar;
    bar.palette.moveSelection(1);
    std::vector<Bookmark> saves = bar.fixture.bookmarks->list().bookmarks().toVector();
    saves.erase(saves.begin());
    bar.fixture.bookmarks->reset();
    bar.fixture.seedSaves(saves);
    QCOMPARE(bar.ids().front(), QStringLiteral("bm:s-tea"));
    QCOMPARE(bar.palette.selectedIndex(), 0);
    // With a query typed, a change of the library leaves the results alone.
    bar.palette.setQuery(QStringLiteral("zzz"));
    QTRY_VERIFY(!bar.palette.isSearchPending());
    const QStringList typed = bar.ids();
    bar.fixture.bookmarks->reset();
    bar.fixture.seedSaves({makeSave(QStringLiteral("s-new"), QStringLiteral("New"), 1)});
    QCOMPARE(bar.ids(), typed);
  }
};

QTEST_GUILESS_MAIN(CommandBarTest)
#include "CommandBarTest.moc"
