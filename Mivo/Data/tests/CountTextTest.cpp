// How every count in the window is written: the user's locale's digits and grouping, the C locale
// read as US English, and the noun chosen by the count.
#include <QLocale>
#include <QTest>

#include "Data/CountText.hpp"

using namespace mivo;

class CountTextTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this after every data row, so the default locale one row sets does not reach the
  // next.
  void cleanup() { QLocale::setDefault(QLocale::c()); }

  void writesACountInTheUsersLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    // Rows at 999 and 1000 sit on either side of the first group separator. The "C" row expects
    // separators although Qt's own C locale writes numbers without them.
    const struct {
      const char* locale;
      qint64 count;
      const char* text;
    } cases[] = {
        {"en_US", 0, "0"},
        {"en_US", 1, "1"},
        {"en_US", 999, "999"},
        {"en_US", 1000, "1,000"},
        {"en_US", 100000, "100,000"},
        {"en_US", 1234567, "1,234,567"},
        {"en_US", -1000, "-1,000"},
        {"C", 100000, "100,000"},
        {"de_DE", 999, "999"},
        {"de_DE", 1000, "1.000"},
        {"de_DE", 100000, "100.000"},
        {"fr_FR", 0, "0"},
        {"fr_FR", 999, "999"},
        {"fr_FR", 1000, "1\u202F000"},
        {"fr_FR", 100000, "100\u202F000"},
    };
    // The expected texts are read as UTF-8 because the French separator, U+202F, takes several
    // bytes.
    for (const auto& c : cases)
      QTest::addRow("%s %lld", c.locale, static_cast<long long>(c.count))
          << QString::fromLatin1(c.locale) << c.count << QString::fromUtf8(c.text);
  }
  void writesACountInTheUsersLocale() {
    QFETCH(QString, locale);
    QFETCH(qint64, count);
    QFETCH(QString, text);
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(countText(count), text);
    // Only a count of exactly 1 takes the singular: 0 gives "0 saves" and -1000 gives "-1,000
    // saves", in French too.
    QCOMPARE(countedText(count, QStringLiteral("save"), QStringLiteral("saves")),
             text + (count == 1 ? QStringLiteral(" save") : QStringLiteral(" saves")));
  }
};

QTEST_MAIN(CountTextTest)
#include "CountTextTest.moc"
