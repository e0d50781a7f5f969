// The link, mention and command completion: which trigger the caret stands after, the ranked
// rows, the link text a choice writes and the commands a "/" query keeps.
#include <QTest>

#include "Notes/CompletionEngine.hpp"

using namespace mivo;
using namespace mivo::CompletionEngine;

// Lets QTest carry the expected query through a QVariant in addColumn and QFETCH. It must stand
// outside any namespace and before the first use.
Q_DECLARE_METATYPE(std::optional<mivo::CompletionEngine::OpenQuery>)

namespace {

Note note(const QString& id, const QString& title, QStringList tags = {}) {
  Note n;
  n.firestoreId = id;
  n.title = title;
  n.tags = std::move(tags);
  return n;
}

Bookmark save(const QString& id, const QString& title) {
  Bookmark b;
  b.firestoreId = id;
  b.type = QStringLiteral("link");
  b.title = title;
  return b;
}

// Row ids begin with their kind, such as "note:" or "create:", so comparing this list checks
// kinds, order and count in one go.
QStringList ids(const std::vector<Suggestion>& rows) {
  QStringList out;
  for (const Suggestion& row : rows) out << row.id;
  return out;
}

}  // namespace

class CompletionEngineTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void triggers_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<std::optional<OpenQuery>>("expected");
    // For a link, `at` is the index of the first query character, after the brackets: in "see
    // [[gro" they stand at 4 and 5, so the query starts at 6.
    const auto link = [](const QString& q, qsizetype at) {
      return std::optional(OpenQuery{Kind::link, q, at});
    };
    // For a mention, `at` is the index of the "@" itself, so that a choice can replace the sign
    // along with the word.
    const auto mention = [](const QString& q, qsizetype at) {
      return std::optional(OpenQuery{Kind::bookmark, q, at});
    };
    QTest::newRow("link") << "see [[gro" << 9 << link("gro", 6);
    QTest::newRow("link, nothing typed") << "[[" << 2 << link("", 2);
    QTest::newRow("link closed") << "[[gro]] x" << 9 << std::optional<OpenQuery>();
    QTest::newRow("line break closes a link") << "[[gro\nx" << 7 << std::optional<OpenQuery>();
    // An open link is looked for first and may hold spaces, which would end an "@" or "/" query.
    QTest::newRow("@ inside a link is the link's") << "[[a @b" << 6 << link("a @b", 2);
    QTest::newRow("@ at the start") << "@sou" << 4 << mention("sou", 0);
    QTest::newRow("@ after a line break") << "x\n@" << 3 << mention("", 2);
    QTest::newRow("@ after a letter") << "me@home" << 7 << std::optional<OpenQuery>();
    // The emoji takes two UTF-16 units, so the caret at 4 stands at the end of the text. Like a
    // letter, it keeps the "@" from opening a query.
    QTest::newRow("a space closes @") << "@soup pot" << 9 << std::optional<OpenQuery>();
    QTest::newRow("emoji before @") << QString::fromUtf8("\xF0\x9F\x8D\x85@x") << 4
                                    << std::optional<OpenQuery>();
    QTest::newRow("caret inside the word") << "@soup" << 3 << mention("so", 0);
    // A caret beyond the text is read as its end, here 3.
    QTest::newRow("caret past the end") << "@so" << 99 << mention("so", 0);
    QTest::newRow("caret at 0") << "@so" << 0 << std::optional<OpenQuery>();
    // As with a mention, `at` is the index of the sign itself, here the "/".
    const auto command = [](const QString& q, qsizetype at) {
      return std::optional(OpenQuery{Kind::command, q, at});
    };
    QTest::newRow("/ at the start") << "/sum" << 4 << command("sum", 0);
    QTest::newRow("/ alone after a space") << "see /" << 5 << command("", 4);
    // None of the three slashes stands at the start or after a space, so none opens a command.
    QTest::newRow("/ inside a web address") << "https://x.org/a" << 15 << std::optional<OpenQuery>();
    QTest::newRow("a space closes /") << "/sum x" << 6 << std::optional<OpenQuery>();
    QTest::newRow("/ inside a link is the link's") << "[[a /b" << 6 << link("a /b", 2);
    QTest::newRow("@ word wins its own /") << "@a/b" << 4 << mention("a/b", 0);
  }
  void triggers() {
    QFETCH(QString, body);
    QFETCH(int, cursor);
    QFETCH(std::optional<OpenQuery>, expected);
    QCOMPARE(openQuery(body, cursor), expected);
  }

  void rowsAreRankedAndCut() {
    const std::vector<Note> notes{note("n1", "Garden groceries"), note("n2", "Groceries", {"home", "food"}),
                                  note("self", "Grocery plan"), note("n4", "Soup")};
    const std::vector<Bookmark> saves{save("b1", "Soup"), save("b2", "Grocer's guide")};
    // "Groceries" has 9 characters and "Grocer's guide" 14; "Garden groceries" matches only in its
    // second word. "Grocery plan" would match as a prefix but is the edited note.
    const auto rows = suggestions(OpenQuery{Kind::link, "gro", 2}, notes, saves, "self");
    // Prefix matches first, shorter titles first; the edited note never; the create row last.
    QCOMPARE(ids(rows), (QStringList{"note:n2", "bookmark:b2", "note:n1", "create:gro"}));
    QCOMPARE(rows[0].subtitle, std::optional<QString>("home \u00b7 food"));
    QCOMPARE(rows[3].title, QStringLiteral("Create note \"gro\""));
    // No note exists yet for this row, so its target carries the typed title in place of an id.
    QCOMPARE(rows[3].targetId, QStringLiteral("title:gro"));
    // A note before a save of the same title; "@" lists only saves and no create row.
    QCOMPARE(ids(suggestions(OpenQuery{Kind::link, "soup", 2}, notes, saves, "self")),
             (QStringList{"note:n4", "bookmark:b1", "create:soup"}));
    QCOMPARE(ids(suggestions(OpenQuery{Kind::bookmark, "soup", 0}, notes, saves, "self")),
             QStringList{"bookmark:b1"});
    QVERIFY(suggestions(OpenQuery{Kind::bookmark, "zzz", 0}, notes, saves, "self").empty());
    // At most eight rows: the create row drops out behind eight matches.
    std::vector<Note> many;
    many.reserve(10);
    // Ten titles of equal length that all match as prefixes, so neither rule of the ranking parts
    // them and the first one given stays in front.
    for (int i = 0; i < 10; ++i) many.push_back(note(QString::number(i), QStringLiteral("Item %1").arg(i)));
    const auto cut = suggestions(OpenQuery{Kind::link, "item", 2}, many, {}, {});
    QCOMPARE(cut.size(), 8u);
    QCOMPARE(cut.front().id, QStringLiteral("note:0"));
  }

  void choicesWriteLinkText_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("row");  // 0: a note, 1: a save, 2: the create row
    QTest::addColumn<QString>("edited");
    QTest::addColumn<int>("caret");
    // The link is 21 characters and a space follows it: 4 + 21 + 1 puts the caret at 26. The space
    // before "and" was there already, hence two in a row.
    QTest::newRow("note") << "Buy [[gro and" << 9 << 0 << "Buy [[note:n2|Groceries]]  and" << 26;
    // The "@" is replaced as well: the text before it has 4 characters, the link 30 and the space
    // 1, which gives 35.
    QTest::newRow("save by @") << "see @gui" << 8 << 1 << "see [[bookmark:b2|Grocer's guide]] " << 35;
    // The create row writes the bare title, with neither an id nor an alias.
    QTest::newRow("create") << "[[gro" << 5 << 2 << "[[gro]] " << 8;
  }
  void choicesWriteLinkText() {
    QFETCH(QString, body);
    QFETCH(int, cursor);
    QFETCH(int, row);
    QFETCH(QString, edited);
    QFETCH(int, caret);
    // Built by hand so that the test does not depend on the ranking; the order must match the
    // `row` column.
    const std::vector<Suggestion> rows{
        {"note:n2", "Groceries", std::nullopt, "doc.text", LinkTargetKind::note, "n2"},
        {"bookmark:b2", "Grocer's guide", std::nullopt, "link", LinkTargetKind::bookmark, "b2"},
        {"create:gro", "Create note \"gro\"", std::nullopt, "doc.badge.plus", LinkTargetKind::note,
         "title:gro"}};
    const std::optional<OpenQuery> open = openQuery(body, cursor);
    // Ends the test here if no query is open, before `open` is dereferenced below.
    QVERIFY(open);
    QCOMPARE(insert(body, cursor, *open, rows[static_cast<std::size_t>(row)]),
             std::optional(Edit{edited, caret}));
    // After the insertion no trigger stands before the caret.
    QCOMPARE(openQuery(edited, caret), std::nullopt);
  }

  void commandQueriesFilter_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    // The full list in the order the rows must have, not just the set of commands.
    const QStringList all{"ask", "summarize", "improve", "continue", "connections"};
    QTest::newRow("nothing typed") << "" << all;
    QTest::newRow("blank") << "  " << all;
    QTest::newRow("by id") << "sum" << QStringList{"summarize"};
    QTest::newRow("by title, any case") << "WRITING" << QStringList{"improve", "continue"};
    QTest::newRow("by subtitle") << "saves" << QStringList{"connections"};
    QTest::newRow("trimmed") << " conn " << QStringList{"connections"};
    QTest::newRow("no match") << "zzz" << QStringList{};
  }
  void commandQueriesFilter() {
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    // The note titled "summarize" would match the query "sum"; it is passed to show that a command
    // query lists commands only.
    QCOMPARE(ids(suggestions(OpenQuery{Kind::command, query, 0}, {note("n", "summarize")}, {}, {})),
             expected);
  }

  void choosingACommandRemovesTheTrigger() {
    // The "/" stands at 5 and the caret at 10; what lies between is cut and the caret lands where
    // the "/" was.
    QCOMPARE(removeTrigger("Plan /summ", 10, OpenQuery{Kind::command, "summ", 5}),
             std::optional(Edit{"Plan ", 5}));
    // Text after the caret stays, its leading space included.
    QCOMPARE(removeTrigger("/su rest", 3, OpenQuery{Kind::command, "su", 0}),
             std::optional(Edit{" rest", 0}));
    // The caret at 2 lies before the trigger at 3, so there is no range to cut and no edit comes
    // back.
    QCOMPARE(removeTrigger("ab /x", 2, OpenQuery{Kind::command, "x", 3}), std::nullopt);
  }

  void titlesAreCleanedAndTheCaretChecked() {
    // Brackets and "|" are link syntax and a line break closes a link, so a title must not carry
    // them: the brackets go, "|" becomes a middle dot and the break a space.
    QCOMPARE(cleanTitle("a [[b]] | c\nd"), QStringLiteral("a b \u00b7 c d"));
    // A title full of link syntax, to show that insert cleans the alias it writes.
    const Suggestion odd{"note:n", "x|[[y]]", std::nullopt, "doc.text", LinkTargetKind::note, "n"};
    QCOMPARE(insert("[[x", 3, OpenQuery{Kind::link, "x", 2}, odd)->body,
             QStringLiteral("[[note:n|x\u00b7y]] "));
    // A caret before the insert index changes nothing.
    QCOMPARE(insert("ab [[x", 1, OpenQuery{Kind::link, "x", 5}, odd), std::nullopt);
  }
};

// Runs with a core application only, so the test needs no display.
QTEST_GUILESS_MAIN(CompletionEngineTest)
#include "CompletionEngineTest.moc"
