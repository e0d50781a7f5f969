// The one reading of wiki links: which "[[…]]" spans a text holds, where they lie, their target
// and alias, and the plain text that previews and searches show, over one table of cases.
#include <QTest>

#include "Data/WikiLinks.hpp"

using namespace mivo;

namespace {

// "target|alias@location+length", the "|alias" only when the span has a bar.
QStringList described(const std::vector<WikiLinkSpan>& spans) {
  QStringList out;
  for (const WikiLinkSpan& span : spans) {
    QString text = span.target;
    // Tests for presence, not for content: an alias that is empty but there still prints its bar,
    // as in "note:n1|".
    if (span.alias) text += QLatin1Char('|') + *span.alias;
    out << text + QStringLiteral("@%1+%2").arg(span.location).arg(span.length);
  }
  return out;
}

}  // namespace

class WikiLinksTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void spansAndPlainText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("spans");
    QTest::addColumn<QString>("plain");
    // Fixes the column types, so that rows can pass {} for no spans; streamed directly, {} would
    // not compile.
    const auto row = [](const char* name, const QString& text, const QStringList& spans,
                        const QString& plain) { QTest::newRow(name) << text << spans << plain; };
    row("no brackets", QStringLiteral("plain text"), {}, QStringLiteral("plain text"));
    // Location and length include the brackets: the span starts at 4, and 7 letters plus 4
    // brackets make 11.
    row("plain", QStringLiteral("See [[Weekend]]."), {QStringLiteral("Weekend@4+11")},
        QStringLiteral("See Weekend."));
    row("alias", QStringLiteral("[[a|b]]"), {QStringLiteral("a|b@0+7")}, QStringLiteral("b"));
    row("only the first bar splits", QStringLiteral("x [[ Target | Alias | more ]]"),
        {QStringLiteral("Target|Alias | more@2+27")}, QStringLiteral("x Alias | more"));
    row("empty target, alias", QStringLiteral("[[|only]]"), {QStringLiteral("|only@0+9")},
        QStringLiteral("only"));
    // An alias that is empty, or blank as in the next row, is not shown. The text then falls back
    // to the target, and a target starting with "note:" is shown as the word "Note", not as its
    // id.
    row("empty alias falls back", QStringLiteral("[[note:n1|]]"), {QStringLiteral("note:n1|@0+12")},
        QStringLiteral("Note"));
    row("blank alias falls back", QStringLiteral("[[Trip| \t]]"), {QStringLiteral("Trip|@0+11")},
        QStringLiteral("Trip"));
    row("save with title", QStringLiteral("- [[bookmark:b8|A b \u00B7 c]]"),
        {QStringLiteral("bookmark:b8|A b \u00B7 c@2+23")}, QStringLiteral("- A b \u00B7 c"));
    row("save without alias", QStringLiteral("See [[bookmark:b1]]."), {QStringLiteral("bookmark:b1@4+15")},
        QStringLiteral("See Bookmark."));
    row("note by id", QStringLiteral("[[note:n1]]"), {QStringLiteral("note:n1@0+11")},
        QStringLiteral("Note"));
    // With a capital letter it is an ordinary title and is shown whole.
    row("prefix is case-sensitive", QStringLiteral("[[Bookmark:x]]"), {QStringLiteral("Bookmark:x@0+14")},
        QStringLiteral("Bookmark:x"));
    // Trimming changes the target only; the length of 15 still covers the blanks in the source
    // text.
    row("target trimmed", QStringLiteral("a [[ \tMy Title ]] b"), {QStringLiteral("My Title@2+15")},
        QStringLiteral("a My Title b"));
    row("prefix after blanks", QStringLiteral("[[ bookmark:x ]]"), {QStringLiteral("bookmark:x@0+16")},
        QStringLiteral("Bookmark"));
    row("every white space trimmed, as the core trims", QStringLiteral("[[\u00A0A\u3000|\u2003b]]"),
        {QStringLiteral("A|b@0+10")}, QStringLiteral("b"));
    // A blank target still makes a span, shown as nothing. With nothing at all between the
    // brackets, as in the next row, there is no span and the text stays, whereas a lone bar is
    // enough for one.
    row("blank inside", QStringLiteral("a[[ ]]b"), {QStringLiteral("@1+5")}, QStringLiteral("ab"));
    row("empty", QStringLiteral("[[]] and [[|]]"), {QStringLiteral("|@9+5")}, QStringLiteral("[[]] and "));
    row("unterminated", QStringLiteral("[[open and [[a]"), {}, QStringLiteral("[[open and [[a]"));
    // A closing bracket that is not doubled ends the attempt: "[[a]b]]" stays plain text and
    // reading goes on to the next link. A line break does the same.
    row("single bracket inside ends nothing", QStringLiteral("[[a]b]] [[c]]"), {QStringLiteral("c@8+5")},
        QStringLiteral("[[a]b]] c"));
    row("line break inside", QStringLiteral("[[a\nb]]\r\n[[c]]"), {QStringLiteral("c@9+5")},
        QStringLiteral("[[a\nb]]\r\nc"));
    row("nested: the first closing pair ends the span", QStringLiteral("[[outer [[inner]] ]]"),
        {QStringLiteral("outer [[inner@0+17")}, QStringLiteral("outer [[inner ]]"));
    // The span opens at the first two brackets, so the third belongs to the target "[a" and the
    // last closing one remains as text.
    row("triple brackets", QStringLiteral("[[[a]]]"), {QStringLiteral("[a@0+6")}, QStringLiteral("[a]"));
    row("a backslash escapes nothing", QStringLiteral("\\[[a]] `[[b]]`"),
        {QStringLiteral("a@1+5"), QStringLiteral("b@8+5")}, QStringLiteral("\\a `b`"));
    // The emoji takes two UTF-16 units, so the first span starts at 2. It ends at 16, and a blank
    // and a second emoji put the next at 19. These are QString indexes, usable with mid.
    row("unicode counts UTF-16 units",
        QStringLiteral("\U0001F600[[Caf\u00E9 \u2615|\u00FCn\u00EF]] \U0001F600[[x]]"),
        {QStringLiteral("Caf\u00E9 \u2615|\u00FCn\u00EF@2+14"), QStringLiteral("x@19+5")},
        QStringLiteral("\U0001F600\u00FCn\u00EF \U0001F600x"));
    row("several per line", QStringLiteral("x[[A]] y  [[B|b]]z[[C]]"),
        {QStringLiteral("A@1+5"), QStringLiteral("B|b@10+7"), QStringLiteral("C@18+5")},
        QStringLiteral("xA y  bzC"));
    // The invisible character goes from the plain text, inside and outside links, but stays in the
    // target and counts in the length of 6.
    row("zero width spaces removed", QStringLiteral("a\u200Bb[[c\u200B]]"), {QStringLiteral("c\u200B@3+6")},
        QStringLiteral("abc"));
  }
  void spansAndPlainText() {
    QFETCH(QString, text);
    QFETCH(QStringList, spans);
    QFETCH(QString, plain);
    const std::vector<WikiLinkSpan> parsed = parseWikiLinks(text);
    QCOMPARE(described(parsed), spans);
    // Holds for every row, apart from the table: each span can be cut out of the text by its own
    // numbers. raw is the untrimmed inside, hence 2 further on and 4 shorter than the span.
    for (const WikiLinkSpan& span : parsed) {
      QCOMPARE(text.mid(span.location, 2), QStringLiteral("[["));
      QCOMPARE(span.raw, text.mid(span.location + 2, span.length - 4));
      QCOMPARE(text.mid(span.location + span.length - 2, 2), QStringLiteral("]]"));
    }
    QCOMPARE(plainTextOfWikiLinks(text), plain);
  }
};

QTEST_GUILESS_MAIN(WikiLinksTest)
#include "WikiLinksTest.moc"
