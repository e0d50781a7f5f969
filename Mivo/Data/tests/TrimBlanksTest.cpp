// The one space-and-tab trim that notes, the importer's front matter and the ingestion's texts share.
#include <QTest>

#include "Data/TrimBlanks.hpp"

using namespace mivo;

class TrimBlanksTest : public QObject {
  Q_OBJECT

 private slots:
  void trimsOnlySpacesAndTabsAtTheEnds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("empty") << QString() << QString();
    // A null and an empty QString compare equal, so this row accepts either.
    QTest::newRow("only blanks") << QStringLiteral(" \t \t") << QString();
    QTest::newRow("both ends") << QStringLiteral("\t  title: x \t") << QStringLiteral("title: x");
    QTest::newRow("inner blanks stay") << QStringLiteral(" a \t b ") << QStringLiteral("a \t b");
    // A line break ends the trimming, so the blanks between the breaks stay. QString::trimmed
    // would remove all of it.
    QTest::newRow("line breaks stay") << QStringLiteral("\n a \r\n") << QStringLiteral("\n a \r\n");
    // The space before the first break and the tab after the last one go; the breaks stay.
    QTest::newRow("blanks outside a line break")
        << QStringLiteral(" \nline\n\t") << QStringLiteral("\nline\n");
    // Qt counts the no-break space as white space, but here only the plain space after it goes.
    QTest::newRow("no-break space stays")
        << QStringLiteral("\u00A0a\u00A0 ") << QStringLiteral("\u00A0a\u00A0");
    QTest::newRow("nothing to trim") << QStringLiteral("a") << QStringLiteral("a");
  }
  void trimsOnlySpacesAndTabsAtTheEnds() {
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(trimBlanksAndTabs(text), trimmed);
  }
};

QTEST_MAIN(TrimBlanksTest)
#include "TrimBlanksTest.moc"
