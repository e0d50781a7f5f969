// Query blocks: finding them in a body (keyword case, white space, spans, the first closing
// braces), their one-line summaries, the rows notes and saves become, evaluation through the
// core (archived notes left out, notes before saves, the core's sentences, counts), and the
// cards model: evaluated off the main thread after the pause, outcomes kept while the data stays,
// computed again after a change, rows that open their note or save.
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include "Notes/QueryBlock.hpp"
#include "Notes/QueryBlockEvaluator.hpp"
#include "Notes/QueryBlocksModel.hpp"
#include "Notes/QueryRows.hpp"

using namespace mivo;

namespace {

// The creation time is fixed so that field values can be compared as exact text; the caller picks
// the update time.
Note makeNote(const QString& id, const QString& title, double updatedAt,
              QMap<QString, QString> properties = {}) {
  Note note;
  note.setStoredID(id);
  note.title = title;
  note.createdAt = 1714555800;  // 2024-05-01T09:30:00Z
  note.updatedAt = updatedAt;
  note.properties = std::move(properties);
  return note;
}

Bookmark makeSave(const QString& id, const QString& title) {
  Bookmark save;
  save.firestoreId = id;
  save.title = title;
  save.type = QStringLiteral("link");
  // The fraction checks that a row's time is cut to whole seconds: noteAndSaveRows still expects
  // 09:30:00Z for this save.
  save.createdAt = 1714555800.75;
  return save;
}

// Takes both vectors by value and moves them into shared, constant lists, so a test's own notes
// and saves stay untouched by the evaluation.
std::shared_ptr<const QueryRowSet> rowSet(std::vector<Note> notes, std::vector<Bookmark> saves) {
  return std::make_shared<const QueryRowSet>(
      std::make_shared<const QueryRowList<Note>>(std::move(notes)),
      std::make_shared<const QueryRowList<Bookmark>>(std::move(saves)));
}

// A failed query has no result and yields an empty list, the same as a count, so callers must
// check the failure text to tell them apart.
QStringList rowIds(const QueryOutcome& outcome) {
  QStringList ids;
  if (outcome.result)
    for (const auto& row : outcome.result->rows) ids << QString::fromStdString(row.id);
  return ids;
}

}  // namespace

// The slots run from plain text functions up to the asynchronous model. Slots with a matching
// _data function run once per row of its table.
class QueryBlockTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The ranges column is flat: two numbers per match, start then length, covering the braces as
  // well. The raws column holds what stands between the keyword and the closing braces, with its
  // white space kept.
  void matches_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("raws");
    QTest::addColumn<QList<int>>("ranges");  // start, length per match
    // Two characters precede the opening braces, and the braces with the five-letter keyword make
    // nine, giving 2 and 9. The raw text is empty, yet the block still counts as a match.
    QTest::newRow("empty block") << "a {{query}} b" << QStringList{""} << QList<int>{2, 9};
    QTest::newRow("any case, white space first")
        << "{{ \n QuErY LIST}}" << QStringList{" LIST"} << QList<int>{0, 17};
    QTest::newRow("word must end") << "{{queryx LIST}}" << QStringList{} << QList<int>{};
    QTest::newRow("over lines") << "x\n{{query\nLIST\n  LIMIT 3\n}}" << QStringList{"\nLIST\n  LIMIT 3\n"}
                                << QList<int>{2, 25};
    // The search does not know about quotes, so the match ends at the braces inside the string: 7
    // characters of opening, 17 of raw text and 2 of closing make 26. The rest of the body is left
    // over.
    QTest::newRow("first closing braces, even in a string")
        << "{{query LIST WHERE a = \"}}\"}}" << QStringList{" LIST WHERE a = \""} << QList<int>{0, 26};
    QTest::newRow("unclosed") << "{{query LIST" << QStringList{} << QList<int>{};
    // The emoji takes two UTF-16 units and the space one, so the first block starts at 3. It is 15
    // long and ends at 18; five more units for the word between put the second at 23.
    QTest::newRow("two in order, UTF-16 ranges")
        << QString::fromUtf8("\U0001F600 {{query COUNT}} and {{query LIST}}")
        << QStringList{" COUNT", " LIST"} << QList<int>{3, 15, 23, 14};
  }
  void matches() {
    QFETCH(QString, body);
    QFETCH(QStringList, raws);
    QFETCH(QList<int>, ranges);
    const auto found = QueryBlock::matches(body);
    QStringList gotRaws;
    QList<int> gotRanges;
    // Flattens the matches in the order they were found, so a wrong order fails as surely as a
    // wrong range.
    for (const auto& match : found) {
      gotRaws << match.raw;
      gotRanges << static_cast<int>(match.start) << static_cast<int>(match.length);
    }
    QCOMPARE(gotRaws, raws);
    QCOMPARE(gotRanges, ranges);
  }

  void summaries() {
    // Runs of mixed white space, including the carriage return and the U+2028 line separator, each
    // shrink to one space, and the ends are trimmed.
    QCOMPARE(QueryBlock::summary(
                 QStringLiteral("\n  LIST FROM notes\r\n\t SORT updatedat desc \u2028\n LIMIT 10  ")),
             QStringLiteral("LIST FROM notes SORT updatedat desc LIMIT 10"));
    QCOMPARE(QueryBlock::summary(QStringLiteral(" \t\n ")), QString());
  }

  // The field maps are compared whole, so an additional or absent key fails the test just like a
  // wrong value.
  void noteAndSaveRows() {
    Note note = makeNote(QStringLiteral("n1"), QStringLiteral("Reading"), 1714559400,
                         {{QStringLiteral("Type"), QStringLiteral("book")},
                          {QStringLiteral("Title"), QStringLiteral("Other")},
                          {QStringLiteral("Pinned"), QStringLiteral("maybe")}});
    note.tags = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    const auto row = QueryRows::noteRow(note);
    QCOMPARE(row.title, std::string("Reading"));  // the row keeps the note's title
    QCOMPARE(row.tags, (std::vector<std::string>{"a", "b"}));
    // Property names are lowercased, and a property wins over the built-in field of that name: the
    // field title is "Other" although the row's own title stays "Reading", and pinned holds the
    // property's text. Tags are joined with a space.
    const MivoCore::TextMap expected{{"title", "Other"},
                                     {"type", "book"},
                                     {"pinned", "maybe"},
                                     {"createdat", "2024-05-01T09:30:00Z"},
                                     {"updatedat", "2024-05-01T10:30:00Z"},
                                     {"tags", "a b"},
                                     {"icon", ""}};
    QCOMPARE(row.fields, expected);

    Bookmark save = makeSave(QStringLiteral("b1"), QStringLiteral("Soup"));
    save.originalUrl = QStringLiteral("https://www.youtube.com/watch?v=x");
    const auto saveRow = QueryRows::bookmarkRow(save);
    QCOMPARE(saveRow.kind, MivoCore::FfiRowKind::bookmark);
    QVERIFY(saveRow.tags.empty());
    // The type field says "bookmark" even though the save's own type is "link". The platform is
    // taken from the save itself, so this test does not fix its wording.
    const MivoCore::TextMap saveFields{{"title", "Soup"},
                                       {"type", "bookmark"},
                                       {"category", ""},
                                       {"platform", save.sourceName().toStdString()},
                                       {"summary", ""},
                                       {"tags", ""},
                                       {"createdat", "2024-05-01T09:30:00Z"},
                                       {"url", "https://www.youtube.com/watch?v=x"}};
    QCOMPARE(saveRow.fields, saveFields);
  }

  // The ids are in the expected row order, and an empty failure text means that the query must
  // succeed.
  void evaluation_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("failure");
    QTest::newRow("archived notes never reach a query")
        << "LIST FROM notes" << QStringList{"n1", "n2"} << 2 << "";
    QTest::newRow("notes before saves") << "LIST FROM all" << QStringList{"n1", "n2", "b1"} << 3 << "";
    QTest::newRow("a property as a field") << "LIST WHERE type = \"book\"" << QStringList{"n2"} << 1 << "";
    // A count reports its number through the total and returns no rows, hence an empty id list
    // beside a total of 1.
    QTest::newRow("count") << "COUNT FROM bookmarks" << QStringList{} << 1 << "";
    QTest::newRow("empty") << "" << QStringList{} << 0 << "MivoQuery is empty.";
    QTest::newRow("bad shape") << "FIND x" << QStringList{} << 0
                               << "MivoQuery must start with TABLE, LIST, or COUNT.";
    QTest::newRow("open string") << "LIST WHERE a = \"x" << QStringList{} << 0
                                 << "Unterminated string literal.";
  }
  void evaluation() {
    QFETCH(QString, query);
    QFETCH(QStringList, ids);
    QFETCH(int, total);
    QFETCH(QString, failure);
    // The archived note comes first in the input, so if it were let through it would show up as n0
    // at the head of the list and raise the totals.
    Note archived = makeNote(QStringLiteral("n0"), QStringLiteral("Old"), 1);
    archived.archivedAt = 2;
    const auto rows = rowSet({archived, makeNote(QStringLiteral("n1"), QStringLiteral("One"), 3),
                              makeNote(QStringLiteral("n2"), QStringLiteral("Two"), 4,
                                       {{QStringLiteral("type"), QStringLiteral("book")}})},
                             {makeSave(QStringLiteral("b1"), QStringLiteral("Soup"))});
    const QueryOutcome outcome = evaluateQuery(query, *rows);
    QCOMPARE(outcome.failure, failure);
    // An outcome carries either a result or a failure text, not both and not neither.
    QCOMPARE(outcome.result.has_value(), failure.isEmpty());
    QCOMPARE(rowIds(outcome), ids);
    // The total belongs to the result, so the 0 in the failing rows is a placeholder that is not
    // compared.
    if (outcome.result) QCOMPARE(static_cast<int>(outcome.result->total), total);
  }

  void cardsFollowTheBodyAndTheData() {
    std::vector<Note> notes{makeNote(QStringLiteral("n1"), QStringLiteral("One"), 3)};
    std::vector<Bookmark> saves{makeSave(QStringLiteral("b1"), QStringLiteral("Soup"))};
    QThreadPool pool;
    // The evaluator reads the vectors through references, and its work runs on the pool, so all
    // three are declared before it and outlive it.
    QueryBlockEvaluator evaluator([&notes]() -> const std::vector<Note>& { return notes; },
                                  [&saves]() -> const std::vector<Bookmark>& { return saves; }, pool);
    QueryBlocksModel model;
    model.setEvaluator(&evaluator);

    // Typing waits for the pause; ending it evaluates on the pool.
    model.setBody(QStringLiteral("Plan {{query LIST FROM all}} then {{query COUNT}}"), false);
    QVERIFY(model.delayTimer().isActive());
    QCOMPARE(model.count(), 0);
    // Skips the rest of the pause so that the test need not wait for the timer. The work is still
    // asynchronous, so the cards may be read only once evaluating turns false.
    model.evaluateNow();
    QTRY_VERIFY_WITH_TIMEOUT(!model.evaluating(), 10000);
    QCOMPARE(model.count(), 2);
    const QModelIndex first = model.index(0);
    QCOMPARE(model.data(first, QueryBlocksModel::SummaryRole).toString(), QStringLiteral("LIST FROM all"));
    QCOMPARE(model.data(first, QueryBlocksModel::ShapeRole).toString(), QStringLiteral("list"));
    // One note and one save make a total of 2.
    QCOMPARE(model.data(first, QueryBlocksModel::TotalRole).toInt(), 2);
    QCOMPARE(model.data(model.index(1), QueryBlocksModel::ShapeRole).toString(), QStringLiteral("count"));
    const auto kept = model.cards().at(0).outcome;

    // Text typed around the blocks reuses their outcomes.
    model.setBody(QStringLiteral("Plans {{query LIST FROM all}} then {{query COUNT}} and more"), false);
    model.evaluateNow();
    QTRY_VERIFY_WITH_TIMEOUT(!model.evaluating(), 10000);
    // The extra letter moves the first block from position 5 to 6, but its query text and the data
    // are the same, so the earlier outcome must come back.
    QCOMPARE(model.cards().at(0).outcome, kept);

    // A new note: the cards are computed again after the pause.
    notes.push_back(makeNote(QStringLiteral("n2"), QStringLiteral("Two"), 4));
    // Growing the vector tells nobody; this call is what makes the model drop its outcomes and
    // start the pause again.
    evaluator.notesChanged();
    QVERIFY(model.delayTimer().isActive());
    model.evaluateNow();
    QTRY_VERIFY_WITH_TIMEOUT(!model.evaluating(), 10000);
    QVERIFY(model.cards().at(0).outcome != kept);
    QCOMPARE(model.data(first, QueryBlocksModel::TotalRole).toInt(), 3);

    // Rows open what they stand for.
    QSignalSpy notesOpened(&model, &QueryBlocksModel::openNote);
    QSignalSpy savesOpened(&model, &QueryBlocksModel::openBookmark);
    // The first argument is the card, the second the row within it. The first card now lists n1,
    // n2, b1, so row 2 is the save and row 0 a note; row 9 lies past the end and must emit
    // nothing.
    model.openRow(0, 2);
    model.openRow(0, 0);
    model.openRow(1, 0);  // a count has no rows
    model.openRow(0, 9);
    QCOMPARE(savesOpened.size(), 1);
    QCOMPARE(savesOpened.at(0).at(0).toString(), QStringLiteral("b1"));
    QCOMPARE(notesOpened.size(), 1);
    QCOMPARE(notesOpened.at(0).at(0).toString(), QStringLiteral("n1"));

    // Removing the blocks removes the cards.
    model.setBody(QStringLiteral("Plans"), true);
    // The test does not call evaluateNow this time and simply waits for the cards to go.
    QTRY_COMPARE(model.count(), 0);
  }
};

// Needs an event loop for the timer and the signals but no window system, so a core application is
// enough.
QTEST_GUILESS_MAIN(QueryBlockTest)
#include "QueryBlockTest.moc"
