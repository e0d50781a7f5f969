// The notes list's filter and scoring table, its previews, states and creation guard; the
// archive's order and search; the backlinks panel's rows and snippets; the tag page's lists and
// its map-of-content outcomes.
#include <QSignalSpy>
#include <QTest>

#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "Notes/ArchivedNotesModel.hpp"
#include "Notes/BacklinksModel.hpp"
#include "Notes/LinkGraphService.hpp"
#include "Notes/MapOfContentPort.hpp"
#include "Notes/NewNoteRequests.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesListModel.hpp"
#include "Notes/TagPageModel.hpp"
#include "Platform/SearchIndex.hpp"
#include "TestSupport.hpp"

using namespace mivo;

namespace {

// The clock stands still here: ages, scores and relative dates are counted from this moment, so
// results don't depend on when the tests run.
constexpr double kNow = 2'000'000'000;
constexpr double kDay = 86400;

Note note(const QString& id, const QString& title, double updatedAt, bool pinned = false,
          QStringList tags = {}, const QString& body = {}) {
  Note n;
  n.firestoreId = n.docId = id;
  n.title = title;
  n.updatedAt = updatedAt;
  n.pinned = pinned;
  n.tags = std::move(tags);
  n.body = body;
  return n;
}

// The filter texts must run parallel to the notes, because visibleNotes answers with indexes into
// the vector, which are turned into ids here.
QStringList visible(const std::vector<Note>& notes, const QString& query) {
  std::vector<NoteFilterText> texts;
  texts.reserve(notes.size());
  for (const Note& n : notes) texts.push_back(NoteFilterText::of(n));
  QStringList out;
  for (std::size_t i : NotesListModel::visibleNotes(notes, texts, query, kNow)) out << notes[i].id();
  return out;
}

// The query is lower-cased before it reaches score(), which is how a row such as "REC" can match
// "Recipes".
int scoreOf(const Note& n, const QString& query) {
  return NotesListModel::score(n, NoteFilterText::of(n), query.toLower(), kNow);
}

// A store with no server behind it, filled through upsertLocal.
struct Store {
  explicit Store(int searchIndexDelayMs = 0) : indexDelayMs(searchIndexDelayMs) {
    env.useSelfHost(QStringLiteral("http://127.0.0.1:9/v2"), std::nullopt, mivo::testing::kServerToken);
  }
  // Members are built in the order they are declared, and service reads this delay as well as env,
  // cache, index and saves, so they have to stay above it; newNotes needs the service and comes
  // last.
  int indexDelayMs;
  mivo::testing::Environment env;
  V2DynamicAPI dynamic{*env.client};
  V2ProfileDataAPI profile{dynamic, *env.client};
  BookmarkSQLiteStore cache{*env.cores, env.pool};
  RecordingSearchIndex index;
  std::vector<Bookmark> saves;
  // The saves are handed over through a callback holding this, so a test can fill them after
  // construction, but a Store must stay where it was built.
  NoteService service{{profile, *env.client, cache, index,
                       [this]() -> const std::vector<Bookmark>& { return saves; }, [] { return kNow; },
                       indexDelayMs}};
  NewNoteRequests newNotes{service};
};

}  // namespace

// The static functions are tested on plain vectors, the models on a Store. A test that needs a
// Store makes its own, so no notes carry over between tests.
class NotesModelsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void scoringTable_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QString>("body");
    QTest::addColumn<double>("age");
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("score");
    // At 400 days a note earns nothing for recency, so the rows using this age show the points for
    // the text match alone.
    const double old = 400 * kDay;
    QTest::newRow("title prefix") << "Recipes" << QStringList() << "" << old << false << "REC" << 1000;
    QTest::newRow("title substring") << "My recipes" << QStringList() << "" << old << false << "rec" << 600;
    QTest::newRow("tag prefix") << "x" << QStringList{"work"} << "" << old << false << "wo" << 400;
    QTest::newRow("tag substring") << "x" << QStringList{"homework"} << "" << old << false << "wo" << 250;
    // Tags don't add up and the first hit doesn't end the search: "homework" alone would give 250,
    // but "work" starts with the query and the better 400 counts.
    QTest::newRow("prefix on a later tag wins")
        << "x" << QStringList{"homework", "work"} << "" << old << false << "wo" << 400;
    // A match in the body is worth 50 and a change today 30, which makes 80; the pin in the next
    // row adds 200.
    QTest::newRow("body today") << "x" << QStringList() << "a tomato" << 0.0 << false << "tom" << 80;
    QTest::newRow("body today pinned") << "x" << QStringList() << "a tomato" << 0.0 << true << "tom" << 280;
    // Recency fades by a point a day: at 29.5 days one point is left, at 30 days none. A note that
    // matches nothing can still score through it.
    QTest::newRow("29.5 days") << "x" << QStringList() << "" << 29.5 * kDay << false << "zz" << 1;
    QTest::newRow("30 days") << "x" << QStringList() << "" << 30 * kDay << false << "zz" << 0;
    // A date in the future is not capped at today's 30 points: two days ahead gives 30 + 2 = 32.
    QTest::newRow("two days ahead") << "x" << QStringList() << "" << -2 * kDay << false << "zz" << 32;
    // The blank counts as part of the query, and "plans" has none before it.
    QTest::newRow("leading blank not trimmed")
        << "Plans" << QStringList() << "" << old << false << " plans" << 0;
    QTest::newRow("one letter, prefix") << "Eggs" << QStringList() << "" << old << false << "e" << 1000;
    QTest::newRow("one letter, inside") << "Bread" << QStringList() << "" << old << false << "E" << 600;
    // "Stressed" holds the letters of "rest" but not in sequence, and the tag has them in reverse,
    // so only the body's 50 points count.
    QTest::newRow("letters all there, not in a row")
        << "Stressed" << QStringList{"tser"} << "rest stop" << old << false << "rest" << 50;
    // Case is folded for accented letters too: "CRÈ" becomes "crè", found inside the title for
    // 600.
    QTest::newRow("beyond ASCII") << "Café crème" << QStringList() << "" << old << false << "CRÈ" << 600;
    QTest::newRow("one letter beyond ASCII")
        << "x" << QStringList{"déjà"} << "" << old << false << "À" << 250;
    // With no title the note may be shown under its first line, but that text still scores as
    // body, 50 and not 1000.
    QTest::newRow("title field, not display title")
        << "" << QStringList() << "Recipes" << old << false << "rec" << 50;
  }
  void scoringTable() {
    QFETCH(QString, title);
    QFETCH(QStringList, tags);
    QFETCH(QString, body);
    QFETCH(double, age);
    QFETCH(bool, pinned);
    QFETCH(QString, query);
    QFETCH(int, score);
    // The age is taken off the fixed clock, so a negative age gives a date ahead of it.
    QCOMPARE(scoreOf(note("n", title, kNow - age, pinned, tags, body), query), score);
  }

  void orderAndFilter() {
    const double old = kNow - 400 * kDay;
    std::vector<Note> notes{note("recent", "Recent", kNow - 60), note("pinOld", "Old pin", old, true),
                            note("pinNew", "New pin", kNow - 3600, true), note("same", "Recent", kNow - 60)};
    // This note is the newest and its title matches "rec", so only its archive date can keep it
    // out of both lists below.
    Note archived = note("gone", "Recent", kNow);
    archived.archivedAt = kNow;
    notes.push_back(archived);
    // Without a query pins lead, newest first, then the rest; "recent" and "same" share a date and
    // keep their input order.
    QCOMPARE(visible(notes, {}), (QStringList{"pinNew", "pinOld", "recent", "same"}));
    // Matches first; pins and recent notes follow although they match nothing; ties keep order.
    QCOMPARE(visible(notes, QStringLiteral("rec")), (QStringList{"recent", "same", "pinNew", "pinOld"}));
    // Old, unpinned and unmatched, the note scores 0, and a score of 0 leaves it off the list.
    QCOMPARE(visible({note("a", "Alpha", old)}, QStringLiteral("zzz")), QStringList());
    // Every score band with ties among them, then with a note dated far ahead (its recency past any band).
    std::vector<Note> ranked{
        note("body", "x", old, false, {}, "garden"),    note("tag", "x", old, false, {"gardens"}),
        note("titlePin", "Garden", old, true),          note("title", "Garden", old),
        note("body2", "y", old, false, {}, "a garden"), note("inTitle", "My garden", old)};
    // The scores run 1200 for the pinned title, then 1000, 600, 400 for the tag prefix and 50 for
    // both bodies, which stay in input order.
    const QStringList bands{"titlePin", "title", "inTitle", "tag", "body", "body2"};
    QCOMPARE(visible(ranked, QStringLiteral("gar")), bands);
    // At a point a day this note gets some 20,000 points for recency, far above the 1200 of the
    // best band, so ordering can't assume that scores stay within the bands.
    ranked.push_back(note("ahead", "x", kNow + 20'000 * kDay, false, {}, "garden"));
    QCOMPARE(visible(ranked, QStringLiteral("gar")), QStringList{"ahead"} + bands);
  }

  void previews_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("preview");
    QTest::newRow("blank lines first") << "\n   \n  Text here  \nmore"
                                       << "Text here";
    // A link is shown by its alias, without the brackets or the target.
    QTest::newRow("links read") << "See [[bookmark:b|the page]]"
                                << "See the page";
    QTest::newRow("cut to 140") << QString(150, QLatin1Char('x')) << QString(140, QLatin1Char('x'));
    QTest::newRow("only blanks") << " \n\t\n"
                                 << "";
  }
  void previews() {
    QFETCH(QString, body);
    QFETCH(QString, preview);
    // A missing preview and an empty one both come out as an empty string here, so this table
    // doesn't tell them apart.
    QCOMPARE(NotesListModel::bodyPreview(note("n", "", 0, false, {}, body)).value_or(QString()), preview);
  }

  void listModelStatesAndRows() {
    Store store;
    NotesListModel model(store.service, store.newNotes);
    QCOMPARE(model.state(), QStringLiteral("empty"));
    Note tagged = note("t", "Tagged", kNow - 2 * 3600, false, {"a", "b", "c"});
    store.service.upsertLocal(tagged);
    QCOMPARE(model.state(), QStringLiteral("table"));
    QCOMPARE(model.count(), 1);
    const QModelIndex row = model.index(0);
    // The row shows the first two of the note's three tags.
    QCOMPARE(row.data(NotesListModel::TagsRole).toStringList(), (QStringList{"a", "b"}));
    // A note without links shows a dash instead of a zero.
    QCOMPARE(row.data(NotesListModel::LinksRole).toString(), QStringLiteral("\u2014"));
    // The note was dated from kNow, so this text has to be counted from the store's fixed clock,
    // not the system's.
    QCOMPARE(row.data(NotesListModel::UpdatedRole).toString(), QStringLiteral("2 hours ago"));
    QCOMPARE(row.data(NotesListModel::IconRole).toString(), QStringLiteral("doc.text"));
    QVERIFY(!row.data(NotesListModel::SelectedRole).toBool());
    model.setQuery(QStringLiteral("zzz"));
    QCOMPARE(model.subtitle(), QStringLiteral("Filtered notes"));
    QCOMPARE(model.count(), 1);  // changed today: listed by recency
    // Ten seconds past a full day is enough for "yesterday".
    QCOMPARE(NotesListModel::relativeDate(kNow - kDay - 10, kNow), QStringLiteral("yesterday"));
  }

  // The filter reads the notes as they are when a query is typed and as they change under it;
  // a cleared query lists every note again.
  void filterFollowsTheNotes() {
    Store store;
    NotesListModel model(store.service, store.newNotes);
    const double old = kNow - 400 * kDay;  // no points for recency
    store.service.upsertLocal(note("a", "First", old, false, {}, "Apples and pears"));
    // One second older than "a", so the order of the two is settled by date and not by insertion.
    store.service.upsertLocal(note("b", "Second", old - 1, false, {}, "Plums"));
    const auto rows = [&model] {
      QStringList ids;
      for (int row = 0; row < model.count(); ++row)
        ids << model.index(row).data(NotesListModel::NoteIdRole).toString();
      return ids;
    };
    QCOMPARE(rows(), (QStringList{"a", "b"}));
    model.setQuery(QStringLiteral("APPLES"));
    QCOMPARE(rows(), (QStringList{"a"}));
    // The query stays "APPLES" while the note changes: the new text must be matched at once,
    // without the query being set again.
    store.service.upsertLocal(note("b", "Second", old - 1, false, {}, "Plums, not apples"));
    QCOMPARE(rows(), (QStringList{"a", "b"}));
    model.setQuery(QStringLiteral("plums"));
    QCOMPARE(rows(), (QStringList{"b"}));
    model.setQuery({});
    // This change arrives while no query is set. The next queries must still see it: "plums" now
    // finds "a", and "pears", which stood only in the old text, finds nothing.
    store.service.upsertLocal(note("a", "First", old, false, {}, "Apples and plums"));
    QCOMPARE(rows(), (QStringList{"a", "b"}));
    model.setQuery(QStringLiteral("plums"));
    QCOMPARE(rows(), (QStringList{"a", "b"}));
    model.setQuery(QStringLiteral("pears"));
    QCOMPARE(rows(), QStringList{});
  }

  // Changes in a row rebuild the notes' search domain once, after the quiet time.
  void searchIndexWaitsForQuiet() {
    // A zero delay runs out as soon as events are processed; an hour can't run out during the
    // test, so it shows that the delay is respected.
    for (const int delay : {0, 3600 * 1000}) {
      Store store(delay);
      for (int i = 0; i < 3; ++i) store.service.upsertLocal(note(QString::number(i), "N", kNow - i));
      // Nothing is rebuilt inside upsertLocal itself, whatever the delay.
      QCOMPARE(store.index.replacements.size(), 0u);
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
      // Three changes give one rebuild, not three.
      QCOMPARE(store.index.replacements.size(), delay == 0 ? 1u : 0u);
    }
    Store store;
    store.service.upsertLocal(note("a", "Alpha", kNow));
    store.service.upsertLocal(note("b", "Beta", kNow - 1));
    QTRY_COMPARE(store.index.replacements.size(), 1u);
    // The single rebuild holds both notes, so it takes the list as it is when the delay ends, not
    // as it was at the first change.
    QCOMPARE(store.index.replacements.back().items.size(), 2u);
  }

  void createNoteRunsOnceAndReportsFailure() {
    Store store;  // nothing listens on the port: the creation fails
    NotesListModel model(store.service, store.newNotes);
    QSignalSpy failed(&model, &NotesListModel::createFailed);
    model.createNote();
    model.createNote();  // ignored while the first runs
    // The flag is up as soon as createNote returns, before the outcome is known; that is what lets
    // the second call be turned away.
    QVERIFY(model.creating());
    QTRY_COMPARE(failed.count(), 1);
    // A failure has to lower the flag again, or no further note could be created from this model.
    QVERIFY(!model.creating());
  }

  void archiveOrderAndSearch() {
    // Never archived, and the only note containing "match", so that search must come back empty.
    std::vector<Note> notes{note("live", "live match", kNow)};
    Note a = note("a", "first", kNow, false, {"Travel"});
    a.archivedAt = kNow - 10;
    Note b = note("b", "second", kNow, false, {}, "see [[note:x|Alias Word]]");
    b.archivedAt = kNow;
    Note c = note("c", "third", kNow);
    c.archivedAt = kNow - 10;
    // The value is empty: having the key is enough for the row to name "Daily" as its source.
    c.properties.insert(QStringLiteral("dailyNote"), QString());
    notes.insert(notes.end(), {a, b, c});
    const auto order = [&notes](const QString& query) {
      QStringList out;
      for (std::size_t i : ArchivedNotesModel::visibleNotes(notes, query)) out << notes[i].id();
      return out;
    };
    // The latest archived comes first; "a" and "c" were archived at the same moment and keep their
    // input order.
    QCOMPARE(order({}), (QStringList{"b", "a", "c"}));
    QCOMPARE(order(QStringLiteral("TRAV")), QStringList{"a"});
    QCOMPARE(order(QStringLiteral("alias")), QStringList{"b"});
    // Only the readable side of a link is searched: "alias" finds the note, the target written in
    // the brackets does not.
    QCOMPARE(order(QStringLiteral("note:x")), QStringList());
    QCOMPARE(order(QStringLiteral("match")), QStringList());
    // A blank is a real query, not an empty one. Of the archived notes only "b" has a space in its
    // text.
    QCOMPARE(order(QStringLiteral(" ")), QStringList{"b"});

    Store store;
    for (const Note& n : notes) store.service.upsertLocal(n);
    ArchivedNotesModel model(store.service);
    QCOMPARE(model.count(), 3);
    // The rows follow the order checked above, so row 2 is "c" with its daily note key and row 0
    // is "b".
    QCOMPARE(model.index(2).data(ArchivedNotesModel::SourceRole).toString(), QStringLiteral("Daily"));
    QCOMPARE(model.index(0).data(ArchivedNotesModel::SourceRole).toString(), QStringLiteral("Notes"));
    QSignalSpy failed(&model, &ArchivedNotesModel::actionFailed);
    // Restoring an unknown id must report a failure and leave the three rows alone.
    model.restore(QStringLiteral("nothing-here"));
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(model.count(), 3);
  }

  void backlinksAndSnippets() {
    // The line that mentions the title is preferred to the first one, whatever its case, and is
    // trimmed at both ends.
    QCOMPARE(BacklinksModel::snippet(note("n", "", 0, false, {}, "# Heading\nintro\n  about the SOUP pot  "),
                                     QStringLiteral("Soup")),
             std::optional<QString>(QStringLiteral("about the SOUP pot")));
    // With no mention the first line that isn't blank is used, and here its leading spaces are
    // kept.
    QCOMPARE(
        BacklinksModel::snippet(note("n", "", 0, false, {}, "\n   \n  first\nsecond"), QStringLiteral("x")),
        std::optional<QString>(QStringLiteral("  first")));
    // A body of blanks gives no snippet at all, which differs from an empty one.
    QCOMPARE(BacklinksModel::snippet(note("n", "", 0, false, {}, "   "), QString()), std::nullopt);
    // The title is found inside a link too, and the link then reads as plain words.
    QCOMPARE(BacklinksModel::snippet(note("n", "", 0, false, {}, "x [[Soup]] y"), QStringLiteral("soup")),
             std::optional<QString>(QStringLiteral("x Soup y")));

    Store store;
    Bookmark save;
    save.firestoreId = QStringLiteral("b1");
    save.type = QStringLiteral("link");
    save.title = QStringLiteral("Tomato soup");
    store.saves.push_back(save);
    Note linking = note("l", "Linking", kNow, false, {}, "Dinner\nMake [[bookmark:b1|tomato soup]] tonight");
    // The note carries its link twice: as text, which the snippet quotes, and as a LinkRef naming
    // the target's kind and id.
    linking.outgoingLinks = {LinkRef{LinkTargetKind::bookmark, QStringLiteral("b1"), {}, {}}};
    store.service.upsertLocal(linking);
    store.service.upsertLocal(note("other", "Other", kNow - 1));
    // The graph gets its lists through callbacks, so it can read the notes and saves as they are
    // when it asks.
    LinkGraphService graph([&store]() -> const std::vector<Note>& { return store.service.notes(); },
                           [&store]() -> const std::vector<Bookmark>& { return store.saves; });
    BacklinksModel model(store.service, graph);
    model.setTargetKind(QStringLiteral("bookmark"));
    model.setTargetId(QStringLiteral("b1"));
    QCOMPARE(model.count(), 1);
    // The second line is picked because it mentions the target; the link in it reads as its alias.
    QCOMPARE(model.index(0).data(BacklinksModel::SnippetRole).toString(),
             QStringLiteral("Make tomato soup tonight"));
    model.setTargetId(QStringLiteral("nobody"));
    QCOMPARE(model.count(), 0);
  }

  // A tag matches whole and case-insensitively; archived notes stay out, notes newest first,
  // saves in the library's order; the lists follow the store.
  void tagPageLists() {
    Store store;
    Bookmark tagged;
    tagged.firestoreId = QStringLiteral("b1");
    tagged.type = QStringLiteral("link");
    tagged.title = QStringLiteral("Work desk");
    tagged.tags = QStringList{QStringLiteral("work")};
    // Neither tag equals "work": one only begins with it, and the hash sign of the other is not
    // stripped.
    Bookmark near;
    near.firestoreId = QStringLiteral("b2");
    near.type = QStringLiteral("link");
    near.tags = QStringList{QStringLiteral("workshop"), QStringLiteral("#work")};
    store.saves = {tagged, near};
    store.service.upsertLocal(
        note("n1", "Older", kNow - kDay, false, {"Work"}, "[[Plan|The plan]] for Monday\nmore"));
    store.service.upsertLocal(note("n2", "Newer", kNow, false, {"WORK"}));
    // The leading blank makes " work" a different tag, so tags are compared untrimmed.
    store.service.upsertLocal(note("n3", "Spaced", kNow, false, {" work", "workshop"}));
    Note archived = note("n4", "Archived", kNow, false, {"work"});
    archived.archivedAt = kNow;
    store.service.upsertLocal(archived);
    TagPageModel page(store.service, [&store]() -> const std::vector<Bookmark>& { return store.saves; });
    page.setTag(QStringLiteral("work"));
    const auto ids = [](const QVariantList& rows) {
      QStringList out;
      for (const QVariant& row : rows) out << row.toMap().value("id").toString();
      return out;
    };
    QCOMPARE(ids(page.notes()), (QStringList{"n2", "n1"}));
    QCOMPARE(ids(page.saves()), QStringList{"b1"});
    // Two notes and one save: the total spans both lists.
    QCOMPARE(page.total(), 3);
    // Row 1 is "n1": its snippet stops at the end of the first line and shows the link by its
    // alias.
    QCOMPARE(page.notes().at(1).toMap().value("snippet").toString(), QStringLiteral("The plan for Monday"));
    QVERIFY(!page.canGenerate());  // no generator behind it
    // The tag is not set again, so the page has to pick up the new note from the service's change
    // by itself; its later date puts it on top.
    store.service.upsertLocal(note("n5", "Later", kNow + kDay, false, {"work"}));
    QCOMPARE(ids(page.notes()), (QStringList{"n5", "n2", "n1"}));
  }

  // With nothing to list, the backlinks and the tag page say why: the notes' failed load while
  // the store holds no note (before the saves' failed load, while no save is held), else their
  // plain words.
  void emptyNoteListsSayWhy_data() {
    QTest::addColumn<bool>("notesFail");
    QTest::addColumn<bool>("noteHeld");
    QTest::addColumn<QString>("savesFailure");
    QTest::addColumn<QString>("backlinks");  // the backlinks' title
    QTest::addColumn<QString>("tagPage");    // the tag page's title
    const QString saves = QStringLiteral("Mivo's server is busy. Try again in a moment.");
    QTest::newRow("loaded, nothing") << false << false << QString() << "No backlinks"
                                     << "Nothing tagged #work";
    QTest::newRow("notes failed") << true << false << QString() << "Notes are unavailable"
                                  << "Notes are unavailable";
    QTest::newRow("notes and saves failed")
        << true << false << saves << "Notes are unavailable" << "Notes are unavailable";
    // One held note is enough to drop the failure text, even though that note appears in neither
    // list.
    QTest::newRow("notes failed, one held")
        << true << true << QString() << "No backlinks" << "Nothing tagged #work";
    // Backlinks come from notes alone, so failed saves don't concern them; the tag page lists
    // saves and must say so.
    QTest::newRow("saves failed") << false << false << saves << "No backlinks" << "Saves are unavailable";
  }
  void emptyNoteListsSayWhy() {
    QFETCH(bool, notesFail);
    QFETCH(bool, noteHeld);
    QFETCH(QString, savesFailure);
    QFETCH(QString, backlinks);
    QFETCH(QString, tagPage);
    Store store;  // its server does not answer
    // The note has no tag and no links, so the store holds something while both lists stay empty.
    if (noteHeld) store.service.upsertLocal(note("n", "Untagged", kNow));
    LinkGraphService graph([&store]() -> const std::vector<Note>& { return store.service.notes(); },
                           [&store]() -> const std::vector<Bookmark>& { return store.saves; });
    BacklinksModel links(store.service, graph);
    links.setTargetKind(QStringLiteral("bookmark"));
    links.setTargetId(QStringLiteral("b1"));
    TagPageModel page(store.service, [&store]() -> const std::vector<Bookmark>& { return store.saves; });
    page.setSavesFailure([&savesFailure] { return savesFailure; });
    page.setTag(QStringLiteral("work"));
    // The spies start after the target and tag are set, so they count only what the failed load
    // causes.
    QSignalSpy linksChanged(&links, &BacklinksModel::countChanged);
    QSignalSpy pageChanged(&page, &TagPageModel::contentChanged);
    if (notesFail) {
      store.service.refresh(true);
      // The load has to end before the titles are read, or the failure would not be known yet.
      mivo::testing::await(store.service.waitForLoad());
      QVERIFY(!store.service.lastErrorText().isEmpty());
      // Both counts stay 0, yet the signals must come: without them a view would go on showing the
      // plain words.
      QVERIFY(!linksChanged.isEmpty() && !pageChanged.isEmpty());
    }
    QCOMPARE(links.count(), 0);
    QCOMPARE(page.total(), 0);
    QCOMPARE(links.emptyTitle(), backlinks);
    QCOMPARE(page.emptyTitle(), tagPage);
    // The expected message follows from the expected title. The failure's own text is read from
    // the service, so the test doesn't depend on how a connection error is worded.
    const auto messageOf = [&](const QString& title, const QString& plain) {
      if (title == QLatin1String("Notes are unavailable"))
        return QStringLiteral("Mivo couldn\u2019t load your notes. ") + store.service.lastErrorText();
      if (title == QLatin1String("Saves are unavailable"))
        return QStringLiteral("Mivo couldn\u2019t load your saves. ") + savesFailure;
      return plain;
    };
    QCOMPARE(links.emptyMessage(),
             messageOf(backlinks, QStringLiteral("Notes that link here will appear in this list.")));
    QCOMPARE(
        page.emptyMessage(),
        messageOf(tagPage,
                  QStringLiteral("Notes and bookmarks with this tag will be collected here automatically.")));
    QCOMPARE(links.emptyIsFailure(), backlinks.endsWith(QLatin1String("unavailable")));
    QCOMPARE(page.emptyIsFailure(), tagPage.endsWith(QLatin1String("unavailable")));
  }

  void tagPageSnippets_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("snippet");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blank lines") << " \n\t\n"
                                 << "";
    QTest::newRow("first non-blank line") << "\n  Second line  \nthird"
                                          << "Second line";
    // 300 characters are cut to 140 with no ellipsis added.
    QTest::newRow("long line") << QString(300, QLatin1Char('x')) << QString(140, QLatin1Char('x'));
  }
  void tagPageSnippets() {
    QFETCH(QString, body);
    QFETCH(QString, snippet);
    QCOMPARE(TagPageModel::snippet(body), snippet);
  }

  // "Generate MOC": the created note opens; a failure or nothing to map says so until dismissed.
  void tagPageGeneration() {
    // The port answers with whatever next holds when it is asked and notes the tag. It is declared
    // before the page, so it outlives the page that is given its address.
    struct ScriptedPort : MapOfContentPort {
      MapOfContentOutcome next;
      QStringList asked;
      QCoro::Task<MapOfContentOutcome> generateForTag(QString tag) override {
        asked << tag;
        co_return next;
      }
    } port;
    Store store;
    store.service.upsertLocal(note("n1", "Tagged", kNow, false, {"trip"}));
    TagPageModel page(store.service, [&store]() -> const std::vector<Bookmark>& { return store.saves; });
    page.setMapOfContent(&port);
    page.setTag(QStringLiteral("trip"));
    QSignalSpy opened(&page, &TagPageModel::openNote);
    port.next.value = MapOfContentOutcome::Created{QStringLiteral("moc1")};
    page.generate();
    QTRY_COMPARE(opened.count(), 1);
    QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("moc1"));
    // A created note opens and leaves no message behind.
    QCOMPARE(page.mocError(), QString());
    port.next.value = MapOfContentOutcome::Nothing{};
    page.generate();
    QTRY_COMPARE(page.mocError(), QStringLiteral("Nothing to map yet."));
    port.next.value = MapOfContentOutcome::Failed{QStringLiteral("The model is offline.")};
    page.generate();
    QTRY_COMPARE(page.mocError(), QStringLiteral("The model is offline."));
    // After a failure the page is idle again and can be asked once more.
    QVERIFY(!page.generating() && page.canGenerate());
    page.dismissError();
    QCOMPARE(page.mocError(), QString());
    // Each outcome came from a request of its own, for the page's tag.
    QCOMPARE(port.asked, (QStringList{"trip", "trip", "trip"}));
    // Still the one note from the first run: the other two outcomes opened nothing.
    QCOMPARE(opened.count(), 1);
  }
};

// The application object made here supplies the events that the QTRY checks and the delayed index
// rebuild wait for.
QTEST_GUILESS_MAIN(NotesModelsTest)
#include "NotesModelsTest.moc"
