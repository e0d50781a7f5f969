// A page's raw body read for the page after it: the cursor only as the top-level paging object's
// plain string and the entries of the top-level data array, past items whose texts, nesting and
// escapes look like them; nothing from a body that is no well-nested object.
#include <QTest>
#include <optional>
#include <string>

#include "Data/FeedCursorPeek.hpp"

using namespace mivo;

namespace {

// A row's cursor: "-" for none.
QString shown(const std::optional<std::string>& cursor) {
  // An empty cursor would show as an empty text, so it stays distinct from none.
  return cursor ? QString::fromStdString(*cursor) : QStringLiteral("-");
}

// No count can be negative, so -1 keeps a missing array apart from an empty one, which shows as 0.
int shown(const std::optional<std::size_t>& items) { return items ? static_cast<int>(*items) : -1; }

}  // namespace

class FeedCursorPeekTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void readsTheTopLevelPagingAndData_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("cursor");  // "-": none
    QTest::addColumn<int>("items");       // -1: none
    const QString noCursor = QStringLiteral("-");
    const int noItems = -1;
    QTest::newRow("a page")
        << QByteArray("{\"data\":[{\"id\":\"a\"},{\"id\":\"b\"}],\"paging\":{\"nextCursor\":\"c1\"}}")
        << QStringLiteral("c1") << 2;
    // Only commas between top-level entries count: splitting at each of the four commas in the
    // data would give 5 instead of 3. The nested "more" value has to be passed over to reach the
    // cursor.
    QTest::newRow("paging first, spaced")
        << QByteArray(
               "{ \"paging\" : { \"more\" : [1,{\"x\":2}], \"nextCursor\" : \"created:1:b\" } ,"
               "\"data\" : [ 1 , [2,3] , \"x,y\" ] }")
        << QStringLiteral("created:1:b") << 3;
    QTest::newRow("the last page") << QByteArray("{\"data\":[],\"paging\":{\"nextCursor\":null}}") << noCursor
                                   << 0;
    // The blank between the brackets must not be taken for an entry.
    QTest::newRow("no cursor") << QByteArray("{\"data\":[ ],\"paging\":{}}") << noCursor << 0;
    QTest::newRow("no paging, data no array")
        << QByteArray("{\"data\":{\"a\":[1,2]}}") << noCursor << noItems;
    QTest::newRow("a cursor that is no string")
        << QByteArray("{\"paging\":{\"nextCursor\":{\"a\":\"b\"}}}") << noCursor << noItems;
    // The JSON escape stands for "1", yet neither "c1" nor the raw text is expected: a cursor
    // holding an escape counts as none.
    QTest::newRow("an escaped cursor")
        << QByteArray("{\"paging\":{\"nextCursor\":\"c\\u0031\"}}") << noCursor << noItems;
    // Texts and members that look like the paging object, inside items and strings.
    QTest::newRow("an item's own paging and data")
        << QByteArray(
               "{\"data\":[{\"paging\":{\"nextCursor\":\"inner\"},\"data\":[1,2,3]}],\"paging\":{"
               "\"nextCursor\":\"outer\"}}")
        << QStringLiteral("outer") << 1;
    // The title's quotes are escaped, so the string goes on past them; ending it at the first one
    // would yield "fake".
    QTest::newRow("a title quoting paging")
        << QByteArray(
               "{\"data\":[{\"t\":\"\\\",\\\"paging\\\":{\\\"nextCursor\\\":\\\"fake\\\"}\"}],\"paging\":{"
               "\"nextCursor\":\"real\"}}")
        << QStringLiteral("real") << 1;
    // A quote after two backslashes closes its string, while one after three is itself escaped.
    // Looking only at the character before the quote would misread the first title.
    QTest::newRow("titles ending in backslashes")
        << QByteArray(
               "{\"data\":[{\"t\":\"a\\\\\"},{\"t\":\"\\\\\\\"paging\"}],\"paging\":{\"nextCursor\":\"real\"}"
               "}")
        << QStringLiteral("real") << 2;
    // Here "paging" is a value, so the object that follows it under "x" must not be searched for a
    // cursor.
    QTest::newRow("a value named paging")
        << QByteArray("{\"kind\":\"paging\",\"x\":{\"nextCursor\":\"no\"},\"data\":[]}") << noCursor << 0;
    QTest::newRow("a top-level array")
        << QByteArray("[\"paging\",{\"nextCursor\":\"no\"}]") << noCursor << noItems;
    // The cursor stands complete before the cut, but it is dropped because the top-level object
    // never closes.
    QTest::newRow("a body cut short")
        << QByteArray("{\"paging\":{\"nextCursor\":\"c1\"},\"data\":[{\"t\":\"open") << noCursor << noItems;
    // The top-level object has closed before the extra brace, so its cursor is still expected.
    QTest::newRow("more closed than opened")
        << QByteArray("{\"paging\":{\"nextCursor\":\"c1\"}}}") << QStringLiteral("c1") << noItems;
    QTest::newRow("an empty body") << QByteArray() << noCursor << noItems;
  }

  void readsTheTopLevelPagingAndData() {
    QFETCH(QByteArray, body);
    QFETCH(QString, cursor);
    QFETCH(int, items);
    // The view borrows the bytes of body, which lives until the end of the function, and takes its
    // length from size() instead of a terminator.
    const PagePeek seen = peekPage(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    QCOMPARE(shown(seen.nextCursor), cursor);
    QCOMPARE(shown(seen.items), items);
  }
};

QTEST_GUILESS_MAIN(FeedCursorPeekTest)
#include "FeedCursorPeekTest.moc"
