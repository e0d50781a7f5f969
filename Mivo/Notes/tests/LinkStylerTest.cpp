// LinkStyler on a QTextDocument without a window: the rendered and raw forms of a link as the
// caret moves, empty links left plain, and the targets clicks hand back, exactly as written.
#include <QGuiApplication>
#include <QSyntaxHighlighter>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <memory>

#include "Notes/LinkStyler.hpp"

#include "Data/UserCharacters.hpp"

using namespace mivo;

namespace {

// The format the styler gave the character at `position` (none: a default format).
QTextCharFormat formatAt(const QTextDocument& document, int position) {
  const QTextBlock block = document.findBlock(position);
  QTextCharFormat found;
  for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
    const int local = position - block.position();
    if (local >= range.start && local < range.start + range.length) found = range.format;
  }
  return found;
}

// One letter per character: L link, H hidden, D dim, . plain.
QString drawnAs(const QTextDocument& document) {
  QString out;
  for (int i = 0; i < document.characterCount() - 1; ++i) {
    const QTextCharFormat format = formatAt(document, i);
    if (format.fontUnderline())
      out += QLatin1Char('L');
    else if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() < 1)
      out += QLatin1Char('H');
    else if (format.property(QTextFormat::FontPixelSize).toInt() == LinkStyler::kDimPixelSize)
      out += QLatin1Char('D');
    else
      out += QLatin1Char('.');
  }
  return out;
}

}  // namespace

class LinkStylerTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void linksFollowTheCaret_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("drawn");
    const QString aliased = QStringLiteral("See [[Reading|books]] ok");
    QTest::newRow("alias, caret before") << aliased << 0 << "....HHHHHHHHHHLLLLLHH...";
    QTest::newRow("alias, caret at the start") << aliased << 4 << "....DDDDDDDDDDLLLLLDD...";
    QTest::newRow("alias, caret inside") << aliased << 10 << "....DDDDDDDDDDLLLLLDD...";
    QTest::newRow("alias, caret just after") << aliased << 21 << "....HHHHHHHHHHLLLLLHH...";
    QTest::newRow("no alias") << "[[Plan]]" << -1 << "HHLLLLHH";
    QTest::newRow("no alias, raw") << "[[Plan]]" << 3 << "DDLLLLDD";
    QTest::newRow("empty alias") << "[[Plan|]]" << -1 << "HHHHHHHHH";
    QTest::newRow("empty link stays plain") << "a [[]] b" << -1 << "........";
    QTest::newRow("second line") << "x\n[[a]]" << 0 << "..HHLHH";
  }
  void linksFollowTheCaret() {
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, drawn);
    QTextDocument document(text);
    LinkStyler styler;
    styler.setCursorPosition(cursor);
    styler.setTextDocument(&document);
    QCOMPARE(drawnAs(document), drawn);
  }

  // Moving the caret in and out re-styles the link.
  void movingTheCaretRestyles() {
    QTextDocument document(QStringLiteral("a [[Plan]]"));
    LinkStyler styler;
    styler.setTextDocument(&document);
    QCOMPARE(drawnAs(document), QStringLiteral("..HHLLLLHH"));
    styler.setCursorPosition(5);
    QCOMPARE(drawnAs(document), QStringLiteral("..DDLLLLDD"));
    styler.setCursorPosition(10);
    QCOMPARE(drawnAs(document), QStringLiteral("..HHLLLLHH"));
  }

  // Clicks hand back the target as written: no decoding, however it is spelt.
  void clicksGiveTheTargetAsWritten_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("click");
    QTest::addColumn<QString>("target");
    QTest::newRow("title") << "go [[Plan]]" << 0 << 6 << "Plan";
    QTest::newRow("slash, hash and percent") << "[[a/b#c%2Fd%25]]" << -1 << 4 << "a/b#c%2Fd%25";
    QTest::newRow("alias text") << "[[note:n1|Plan]]" << -1 << 11 << "note:n1";
    QTest::newRow("hidden target") << "[[note:n1|Plan]]" << -1 << 3 << "";
    QTest::newRow("raw target") << "[[note:n1|Plan]]" << 3 << 3 << "note:n1";
    QTest::newRow("outside") << "go [[Plan]]" << 0 << 1 << "";
  }
  void clicksGiveTheTargetAsWritten() {
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(int, click);
    QFETCH(QString, target);
    QTextDocument document(text);
    LinkStyler styler;
    styler.setTextDocument(&document);
    styler.setCursorPosition(cursor);
    QCOMPARE(styler.linkAt(click), target);
  }

  // A text area's document and the styler on it end in either order (a window closing takes
  // the document first); a restyled document is left with no highlighter of an old styler.
  void theDocumentAndTheStylerEndInEitherOrder() {
    {
      auto document = std::make_unique<QTextDocument>(QStringLiteral("see [[Plan]]"));
      LinkStyler styler;
      styler.setTextDocument(document.get());
      document.reset();
      QCOMPARE(styler.linkAt(5), QString());
    }
    QTextDocument document(QStringLiteral("see [[Plan]]"));
    {
      LinkStyler styler;
      styler.setTextDocument(&document);
      QCOMPARE(styler.linkAt(6), QStringLiteral("Plan"));
    }
    QVERIFY(document.findChildren<QSyntaxHighlighter*>().isEmpty());
    document.setPlainText(QStringLiteral("[[Other]]"));  // no highlighter left to run
  }
};

QTEST_MAIN(LinkStylerTest)
#include "LinkStylerTest.moc"
