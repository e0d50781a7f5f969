// The command palette's rules: result identities and accessibility texts, kinds and sections,
// the mode prefixes, note and save scores, the search's order and caps, the mode hints, the query
// field's accessibility value, the selection clamp and which links save mode accepts.
#include <QTest>

#include "Home/CommandBarResults.hpp"
#include "HomeFixture.hpp"

using namespace mivo;
using mivo::testing::makeSave;

namespace {

// A fixed present, in seconds, makes every age below exact and the scores independent of the day
// the tests run.
constexpr double kNow = 1'800'000'000;
constexpr double kDay = 86400;

// `age` is in seconds before kNow, and a negative one puts the note in the future. Both ids are
// the same text, and the note counts as never changed since it was made.
Note makeNote(const QString& id, const QString& title, double age, QStringList tags = {}) {
  Note n;
  n.firestoreId = n.docId = id;
  n.title = title;
  n.tags = std::move(tags);
  n.createdAt = n.updatedAt = kNow - age;
  return n;
}

// Only the id and the label vary, as these are what the checks read.
CommandResult action(const QString& id, const QString& label = QStringLiteral("x")) {
  return {CommandAction{label, QStringLiteral("calendar"), id}};
}

// Keeps the order of the results, so one comparison checks both which results came and where.
QStringList resultIds(const std::vector<CommandResult>& results) {
  QStringList out;
  for (const CommandResult& r : results) out << r.id();
  return out;
}

}  // namespace

// Each slot with a `_data` partner runs once per row of that table; the others run once. No state
// is shared between the slots, so each can be run alone.
class CommandBarResultsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void accessibilityTexts() {
    Bookmark tea = makeSave(QStringLiteral("t"), QStringLiteral("Tea guide"), kNow);
    tea.platform = QStringLiteral("youtube");
    tea.category = QStringLiteral("Recipe");
    QCOMPARE(CommandResult{tea}.accessibilityLabel(),
             QStringLiteral("Saved item, Tea guide, Recipe, YouTube"));
    // An empty category and a missing one must read the same: the part is left out, with no stray
    // comma between title and platform.
    tea.category = QString();
    QCOMPARE(CommandResult{tea}.accessibilityLabel(), QStringLiteral("Saved item, Tea guide, YouTube"));
    tea.category.reset();
    QCOMPARE(CommandResult{tea}.accessibilityLabel(), QStringLiteral("Saved item, Tea guide, YouTube"));
    // Of four tags only the first three are read out; "d" is dropped.
    const Note plans = makeNote(QStringLiteral("p"), QStringLiteral("Plans"), 0, {"a", "b", "c", "d"});
    QCOMPARE(CommandResult{plans}.accessibilityLabel(), QStringLiteral("Note, Plans, a \u00B7 b \u00B7 c"));
    QCOMPARE(CommandResult{makeNote(QStringLiteral("p"), QStringLiteral("Plans"), 0)}.accessibilityLabel(),
             QStringLiteral("Note, Plans"));
    // An empty title is read as "Untitled" rather than leaving a gap after "Note".
    QCOMPARE(CommandResult{makeNote(QStringLiteral("u"), QString(), 0)}.accessibilityLabel(),
             QStringLiteral("Note, Untitled"));
    QCOMPARE(action(QStringLiteral("open-today"), QStringLiteral("Open Today's note")).accessibilityLabel(),
             QStringLiteral("Command, Open Today's note"));
    QVERIFY(action(QStringLiteral("create-note"), QStringLiteral("Create note \"x\""))
                .accessibilityLabel()
                .startsWith(QStringLiteral("Command, Create note")));
  }

  // Saves and notes carry a prefix, so a save and a note that are both called "x" stay apart in
  // one list. Commands use their bare id.
  void identitiesAndKinds() {
    QCOMPARE(CommandResult{makeSave(QStringLiteral("x"), {}, 0)}.id(), QStringLiteral("bm:x"));
    QCOMPARE(CommandResult{makeNote(QStringLiteral("x"), {}, 0)}.id(), QStringLiteral("nt:x"));
    QCOMPARE(action(QStringLiteral("x")).id(), QStringLiteral("x"));
    QCOMPARE(resultKindFromRaw(QStringLiteral("note")), std::optional<ResultKind>(ResultKind::note));
    // The raw name must match exactly: neither another case nor the plural is taken as a kind.
    QCOMPARE(resultKindFromRaw(QStringLiteral("Note")), std::nullopt);
    QCOMPARE(resultKindFromRaw(QStringLiteral("notes")), std::nullopt);
    // The kind of a command follows from its id: these two belong to the create section, while
    // "open-today" stays a plain command.
    QCOMPARE(action(QStringLiteral("create-note")).kind(), ResultKind::create);
    QCOMPARE(action(QStringLiteral("moc-action")).kind(), ResultKind::create);
    QCOMPARE(action(QStringLiteral("open-today")).kind(), ResultKind::command);
  }

  // A section is a run of neighbouring results of one kind. Its id joins the kind and the
  // section's position, and its items are indexes into the whole list, so the save is item 2 and
  // not item 0 of its section.
  void sections() {
    const Note a = makeNote(QStringLiteral("a"), {}, 0), b = makeNote(QStringLiteral("b"), {}, 0);
    const std::vector<CommandResult> results{{a},
                                             {b},
                                             {makeSave(QStringLiteral("c"), {}, 0)},
                                             action(QStringLiteral("create-note")),
                                             action(QStringLiteral("moc-action"))};
    const auto s = resultSections(results);
    QCOMPARE(s.size(), size_t(3));
    QCOMPARE(s[0].id, QStringLiteral("note-0"));
    QCOMPARE(s[0].items, (std::vector<int>{0, 1}));
    QCOMPARE(s[1].id, QStringLiteral("bookmark-1"));
    QCOMPARE(s[1].items, std::vector<int>{2});
    QCOMPARE(s[2].id, QStringLiteral("create-2"));
    QCOMPARE(s[2].items, (std::vector<int>{3, 4}));
    QCOMPARE(resultKindTitle(s[2].kind), QStringLiteral("Create"));
    // Two commands with a note between them are not merged. The position in the id keeps the two
    // command sections distinct: "command-0" and "command-2".
    const auto split =
        resultSections({action(QStringLiteral("open-today")), {a}, action(QStringLiteral("other"))});
    QCOMPARE(split.size(), size_t(3));
    QCOMPARE(split[0].id, QStringLiteral("command-0"));
    QCOMPARE(split[2].id, QStringLiteral("command-2"));
    QVERIFY(resultSections({}).empty());
  }

  void prefixes_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("mode");  // -1: not a prefix
    QTest::addColumn<QString>("rest");
    QTest::newRow("ask alone") << ">ask" << int(CommandMode::ask) << "";
    // Only the one space after the prefix is removed; the double space inside and the space at the
    // end stay in the rest.
    QTest::newRow("ask question") << ">ask what is  tea " << int(CommandMode::ask) << "what is  tea ";
    QTest::newRow("save link") << ">save https://a.b" << int(CommandMode::save) << "https://a.b";
    QTest::newRow("save alone") << ">save" << int(CommandMode::save) << "";
    // The prefix has to be followed by a space or the end of the text, so ">asking" is an ordinary
    // search.
    QTest::newRow("no space") << ">asking" << -1 << "";
    QTest::newRow("other case") << ">Ask tea" << -1 << "";
    QTest::newRow("leading space") << " >ask tea" << -1 << "";
  }
  void prefixes() {
    QFETCH(QString, query);
    QFETCH(int, mode);
    QFETCH(QString, rest);
    const auto prefix = modePrefix(query);
    QCOMPARE(prefix.has_value(), mode >= 0);
    // Rows that expect no prefix end here, as there is no mode or rest to compare.
    if (!prefix) return;
    QCOMPARE(int(prefix->mode), mode);
    QCOMPARE(prefix->rest, rest);
  }

  void noteScores_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<qint64>("score");
    // A title that begins with the query earns 1000, and one that merely contains it, in the next
    // row, 600.
    QTest::newRow("title prefix") << "tea" << qint64(1000);
    QTest::newRow("title contains") << "notes" << qint64(600);
    // The scores of separate fields add up: 1000 for the title "Kitchen tea" and 400 for the tag
    // "Kitchen" make 1400.
    QTest::newRow("title and tag prefixes") << "ki" << qint64(1400);
    // "ing" is found only inside the tag "brewing", which gives 250; "Kitchen" does not contain
    // it.
    QTest::newRow("tag contains") << "ing" << qint64(250);
    QTest::newRow("body") << "sencha" << qint64(50);
    // The query is looked for as one piece of text. "tea" is in the title and "kitchen" in a tag,
    // yet the two together score nothing.
    QTest::newRow("words apart do not match") << "tea kitchen" << qint64(0);
  }
  void noteScores() {
    QFETCH(QString, query);
    QFETCH(qint64, score);
    // At 60 days old the note gets nothing for its age, so each expected score comes from the text
    // alone.
    Note note =
        makeNote(QStringLiteral("n"), QStringLiteral("Tea notes kit"), 60 * kDay, {"Kitchen", "brewing"});
    // Replaces the title given above, so its "kit" plays no part in the "ki" row.
    note.title = QStringLiteral("Tea notes");
    if (query == QLatin1String("ki")) note.title = QStringLiteral("Kitchen tea");
    note.body = QStringLiteral("Try SENCHA first");
    // The query is put in lower case by the caller, while the note keeps its own case: "sencha"
    // still finds "SENCHA".
    QCOMPARE(noteScore(note, query.toLower(), kNow), score);
  }

  // The query "zzz" matches nothing in these notes, so what remains is the bonus for a pin or for
  // age. The expected numbers fit 30 minus the age in days, rounded.
  void bonusesWithoutText() {
    Note pinned = makeNote(QStringLiteral("p"), QStringLiteral("x"), 60 * kDay);
    pinned.pinned = true;
    QCOMPARE(noteScore(pinned, QStringLiteral("zzz"), kNow), qint64(200));
    // One hour is about 0.04 days, and 29.96 rounds to 30.
    QCOMPARE(noteScore(makeNote(QStringLiteral("r"), QStringLiteral("x"), 3600), QStringLiteral("zzz"), kNow),
             qint64(30));
    // Half a day is left of the 30, and it rounds up to 1 rather than being cut to 0.
    QCOMPARE(noteScore(makeNote(QStringLiteral("r"), QStringLiteral("x"), 29.5 * kDay), QStringLiteral("zzz"),
                       kNow),
             qint64(1));
    QCOMPARE(
        noteScore(makeNote(QStringLiteral("r"), QStringLiteral("x"), 30 * kDay), QStringLiteral("zzz"), kNow),
        qint64(0));
    // A note dated two days ahead gets 30 + 2 = 32: the bonus is not capped at 30.
    QCOMPARE(
        noteScore(makeNote(QStringLiteral("f"), QStringLiteral("x"), -2 * kDay), QStringLiteral("zzz"), kNow),
        qint64(32));
    Bookmark save = makeSave(QStringLiteral("s"), QStringLiteral("Old"), kNow - 30 * kDay);
    save.summary = QStringLiteral("A TEA story");
    save.category = QStringLiteral("teas");
    save.originalUrl = QStringLiteral("https://tea.example");
    // The summary, category and link all contain "tea" and add up to 180. The title has no match,
    // and at 30 days old the save gets nothing for age.
    QCOMPARE(saveScore(save, QStringLiteral("tea"), kNow), qint64(60 + 80 + 40));
    // At 40 days the age bonus stops at 0 and does not go down to -10.
    QCOMPARE(saveScore(makeSave(QStringLiteral("o"), {}, kNow - 40 * kDay), QStringLiteral("tea"), kNow),
             qint64(0));
  }

  // There are more matches than places: 7 notes and 12 saves give 6 and 10, and the create row
  // closes the list, 17 in all.
  void searchOrderAndCaps() {
    std::vector<Note> notes;
    notes.reserve(8);
    for (int i = 0; i < 7; ++i)
      notes.push_back(makeNote(QStringLiteral("n%1").arg(i), QStringLiteral("Tea %1").arg(i), 60 * kDay));
    Note archived = makeNote(QStringLiteral("arch"), QStringLiteral("Tea archived"), 0);
    archived.archivedAt = kNow;
    // The archived note stands first, is the newest and matches the query, so it would lead the
    // results if it were not left out.
    notes.insert(notes.begin(), archived);
    std::vector<Bookmark> saves;
    saves.reserve(12);
    for (int i = 0; i < 12; ++i)
      saves.push_back(
          makeSave(QStringLiteral("b%1").arg(i), QStringLiteral("Tea %1").arg(i), kNow - 60 * kDay));
    const auto results = searchResults(QStringLiteral("Tea"), notes, saves, kNow);
    QCOMPARE(results.size(), size_t(6 + 10 + 1));
    // The notes all score the same and so do the saves; each group comes out in the order it was
    // given.
    QCOMPARE(resultIds(results).mid(0, 2), (QStringList{"nt:n0", "nt:n1"}));
    QCOMPARE(results[6].id(), QStringLiteral("bm:b0"));
    QCOMPARE(results.back().id(), QStringLiteral("create-note"));
    // The label keeps the query as typed, with its capital, although matching ignores case.
    QCOMPARE(results.back().action()->label, QStringLiteral("Create note \"Tea\""));
    QVERIFY(!resultIds(results).contains(QStringLiteral("nt:arch")));
    // Nothing matches: only the create row.
    QCOMPARE(resultIds(searchResults(QStringLiteral("zzz"), notes, saves, kNow)), QStringList{"create-note"});
  }

  // The screens the sidebar does not list, and the map of content when a generator is there.
  void screenAndMapCommands_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("offersMap");
    QTest::addColumn<QStringList>("ids");
    // "re" begins "reflect" but is too short to offer the screen; "Refl" in the next row is long
    // enough, in either case.
    QTest::newRow("two letters offer no screen") << "re" << false << QStringList{"create-note"};
    QTest::newRow("reflect begun") << "Refl" << false << QStringList{"open-reflect", "create-note"};
    // Text that goes on past the command's word still offers it. The order is fixed too: the
    // screen first, then the create row, then the map.
    QTest::newRow("reflect and more")
        << "reflections" << true << QStringList{"open-reflect", "create-note", "moc-action"};
    QTest::newRow("explore") << "explore" << false << QStringList{"open-explore", "create-note"};
    QTest::newRow("map offered") << "zzz" << true << QStringList{"create-note", "moc-action"};
  }
  void screenAndMapCommands() {
    QFETCH(QString, query);
    QFETCH(bool, offersMap);
    const auto results = searchResults(query, {}, {}, kNow, offersMap);
    QTEST(resultIds(results), "ids");
    // The map command comes last when offered, so `back()` is that row.
    if (offersMap)
      QCOMPARE(results.back().action()->label,
               QStringLiteral("Generate MOC for \"") + query + QLatin1Char('"'));
    // The command's name and the screen's key differ for reflect. A command that opens no screen
    // gives an empty key.
    QCOMPARE(screenOfCommand(QStringLiteral("open-reflect")), QStringLiteral("constellation"));
    QCOMPARE(screenOfCommand(QStringLiteral("open-explore")), QStringLiteral("explore"));
    QCOMPARE(screenOfCommand(QStringLiteral("create-note")), QString());
  }

  void todayCommand_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("offered");
    // The command is offered while "today" is being typed, in either case, and also once the text
    // goes on after the full word.
    for (const char* q : {"t", "to", "tod", "toda", "today", "Today", "today's plan"})
      QTest::newRow(q) << q << true;
    // "tomorrow" shares only "to" with the command's word, and "plan today" does not begin with
    // it.
    for (const char* q : {"tomorrow", "plan today"}) QTest::newRow(q) << q << false;
  }
  void todayCommand() {
    QFETCH(QString, query);
    QFETCH(bool, offered);
    const auto results = searchResults(query, {}, {}, kNow);
    // `front()` is valid even where today is not offered, because the create row is in the list
    // without any notes or saves.
    QCOMPARE(results.front().id() == QLatin1String("open-today"), offered);
  }

  void recentList() {
    std::vector<Bookmark> saves;
    saves.reserve(12);
    // The creation time grows with the index, so s0 is the oldest save. That it still comes first
    // below shows that the list is cut to five and not sorted; the caller has to pass it in order.
    for (int i = 0; i < 12; ++i) saves.push_back(makeSave(QStringLiteral("s%1").arg(i), {}, i));
    QCOMPARE(resultIds(recentResults(saves)), (QStringList{"bm:s0", "bm:s1", "bm:s2", "bm:s3", "bm:s4"}));
    // A list shorter than five is returned whole.
    QCOMPARE(recentResults({saves[0], saves[1], saves[2]}).size(), size_t(3));
  }

  void hintsAndSummary() {
    QCOMPARE(modeHint(CommandMode::ask, {}), QStringLiteral("Type a question, then press Return."));
    // The question is shown without the spaces around it, and one of spaces alone gets the same
    // hint as an empty one.
    QCOMPARE(modeHint(CommandMode::ask, QStringLiteral(" tea? ")),
             QStringLiteral("Press Return to ask: tea?"));
    QCOMPARE(modeHint(CommandMode::ask, QStringLiteral("   ")),
             QStringLiteral("Type a question, then press Return."));
    QCOMPARE(modeHint(CommandMode::save, {}), QStringLiteral("Paste a URL, then press Return."));
    // The hint does not judge the link: "nope" gets the same words as a real address. Whether a
    // link is accepted is checked by `savableLinks`.
    QCOMPARE(modeHint(CommandMode::save, QStringLiteral("nope")),
             QStringLiteral("Press Return to save this URL."));
    const std::vector<CommandResult> two{{makeNote(QStringLiteral("p"), QStringLiteral("Plans"), 0)},
                                         action(QStringLiteral("create-note"))};
    QCOMPARE(accessibilitySummary(two, 0, CommandMode::search, QStringLiteral("p")),
             QStringLiteral("2 results. Selected Note, Plans"));
    QCOMPARE(accessibilitySummary({}, 0, CommandMode::search, QStringLiteral("p")),
             QStringLiteral("No results"));
    // With no results, ask mode answers with its hint; "No results" belongs to search mode.
    QCOMPARE(accessibilitySummary({}, 0, CommandMode::ask, {}),
             QStringLiteral("Type a question, then press Return."));
    // A selection past the end, 5 of 2 results, gives an empty text instead of reading outside the
    // list.
    QCOMPARE(accessibilitySummary(two, 5, CommandMode::search, {}), QString());
  }

  // The step is added first and the sum is then held between 0 and count - 1: 2 + 1 over 3 results
  // stays at 2.
  void selectionClamp_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");
    QTest::newRow("down") << 1 << 1 << 3 << 2;
    QTest::newRow("down at the end") << 2 << 1 << 3 << 2;
    QTest::newRow("up at the start") << 0 << -1 << 3 << 0;
    // With no results there is no last row to hold to, and the answer is 0 rather than -1.
    QTest::newRow("empty") << 4 << 1 << 0 << 0;
    // A step of 0 pulls an old selection back into a list that became shorter: 7 of 4 becomes 3.
    QTest::newRow("shrunk list") << 7 << 0 << 4 << 3;
  }
  void selectionClamp() {
    QFETCH(int, index);
    QFETCH(int, step);
    QFETCH(int, count);
    QFETCH(int, expected);
    QCOMPARE(clampSelection(index, step, count), expected);
  }

  void savableLinks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("savable");
    QTest::newRow("https") << "https://example.com/a?b=1" << true;
    QTest::newRow("http") << "http://example.com" << true;
    QTest::newRow("no scheme") << "example.com" << false;
    // The text is taken as it stands, so a caller has to trim pasted text first.
    QTest::newRow("leading space") << " https://example.com" << false;
    // The scheme is compared whole: beginning with "http" is not enough.
    QTest::newRow("httpfoo") << "httpfoo://example.com" << false;
    // A right scheme alone does not do; the link must also name a host.
    QTest::newRow("no host") << "http://" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
  }
  void savableLinks() {
    QFETCH(QString, text);
    QFETCH(bool, savable);
    QCOMPARE(isSavableLink(text), savable);
  }
};

// Runs the class under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(CommandBarResultsTest)
#include "CommandBarResultsTest.moc"
