// The index of a list's saves by every key they are known by finds what a walk of the list
// finds: the first save known by the key, or none.
#include <QTest>
#include <optional>
#include <vector>

#include "Bookmarks/BookmarkKeyIndex.hpp"

using namespace mivo;

namespace {

// A save with these ids (null: absent), of owner `user`, type "link" and one point in time.
Bookmark save(const char* firestoreId, const char* docId = nullptr, const char* messageId = nullptr,
              const char* user = "u1") {
  const auto text = [](const char* utf8) {
    return utf8 ? std::optional<QString>(QString::fromUtf8(utf8)) : std::nullopt;
  };
  Bookmark b;
  b.firestoreId = text(firestoreId);
  b.docId = text(docId);
  if (messageId) b.editExtras().messageId = text(messageId);
  b.userId = text(user);
  b.type = QStringLiteral("link");
  b.createdAt = 1700000000;
  return b;
}

// The first row whose identity keys hold `key`, by a walk of the list.
std::optional<std::size_t> walked(const BookmarkRows& rows, const QString& key) {
  for (std::size_t row = 0; row < rows.size(); ++row)
    if (rows[row].identityKeys().contains(key)) return row;
  return std::nullopt;
}

}  // namespace

class BookmarkKeyIndexTest : public QObject {
  Q_OBJECT

 private slots:
  // Every key of every save, and keys no save has, in a list holding each form of identity: the
  // server's id, the stored id alone, a message id beside either or alone, none (owner, type and
  // time), ids with characters beyond Latin-1 and empty ones, and saves listed twice.
  void findsTheFirstSaveKnownByEachKey() {
    const char* wide = "idé-ß-中";
    const BookmarkRows rows(std::vector<Bookmark>{
        save("a"),
        save(nullptr, "b"),
        save("c", nullptr, "m1"),
        save(nullptr, nullptr, "m2"),
        save(nullptr, nullptr, nullptr, "u2"),
        save(wide),
        save("", "d"),
        save("a"),
        save(nullptr, "m1"),
        save("e", "other"),
    });
    const BookmarkKeyIndex index(rows);
    QVERIFY(index.isMadeFor(rows));
    QStringList keys{QStringLiteral("missing"), QStringLiteral("other"), QString(), QStringLiteral("A"),
                     QStringLiteral("idé")};
    for (const Bookmark& b : rows) keys += b.identityKeys();
    for (const QString& key : keys) {
      QCOMPARE(index.find(rows, key), walked(rows, key));
      for (const Bookmark& b : rows) QCOMPARE(b.isKnownBy(key), b.identityKeys().contains(key));
    }
    QCOMPARE(index.find(rows, QStringLiteral("a")), std::optional<std::size_t>(0));
    QCOMPARE(index.find(rows, QStringLiteral("m1")), std::optional<std::size_t>(2));
    QCOMPARE(index.find(rows, QString::fromUtf8(wide)), std::optional<std::size_t>(5));
  }

  // Whether a text is the save's id(), for each form of identity.
  void tellsItsOwnID() {
    const std::vector<Bookmark> saves{save("a", "b"), save(nullptr, "b", "m"), save(nullptr, nullptr, "m"),
                                      save(""), save("été")};
    for (const Bookmark& b : saves) {
      for (const QString& text : {b.id(), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("m"),
                                  QStringLiteral("u1_link_1700000000"), QString()})
        QCOMPARE(b.isID(text), b.id() == text);
    }
  }

  // An index made for one list tells it is not one for a list of another length.
  void knowsWhetherItStandsForAList() {
    const BookmarkRows one(std::vector<Bookmark>{save("a")});
    const BookmarkRows two(std::vector<Bookmark>{save("a"), save("b")});
    QVERIFY(!BookmarkKeyIndex().isMadeFor(one));
    const BookmarkKeyIndex index(one);
    QVERIFY(index.isMadeFor(one));
    QVERIFY(!index.isMadeFor(two));
    QCOMPARE(BookmarkKeyIndex().find(one, QStringLiteral("a")), std::nullopt);
  }

  // The rows under one hash are asked in row order, from the first or after a given row, and
  // only they: keys whose hashes meet are told apart by the rows' own answer.
  void hashedRowsAskTheRowsOfOneHashInRowOrder_data() {
    QTest::addColumn<std::optional<uint>>("after");
    QTest::addColumn<QList<uint>>("known");
    QTest::addColumn<std::optional<uint>>("found");
    QTest::addColumn<QList<uint>>("asked");
    QTest::newRow("the first row known")
        << std::optional<uint>() << QList<uint>{2, 9} << std::optional<uint>(2u) << QList<uint>{2};
    QTest::newRow("rows not known are passed")
        << std::optional<uint>() << QList<uint>{9} << std::optional<uint>(9u) << QList<uint>{2, 5, 9};
    QTest::newRow("after a row") << std::optional<uint>(2u) << QList<uint>{2, 9} << std::optional<uint>(9u)
                                 << QList<uint>{5, 9};
    QTest::newRow("after the last") << std::optional<uint>(9u) << QList<uint>{2, 9} << std::optional<uint>()
                                    << QList<uint>{};
    QTest::newRow("none known") << std::optional<uint>() << QList<uint>{} << std::optional<uint>()
                                << QList<uint>{2, 5, 9};
  }
  void hashedRowsAskTheRowsOfOneHashInRowOrder() {
    QFETCH(std::optional<uint>, after);
    QFETCH(QList<uint>, known);
    QFETCH(std::optional<uint>, found);
    QFETCH(QList<uint>, asked);
    // Hash 7 holds rows 9, 2 and 5 (given out of order); its neighbours 6 and 8 hold others.
    const HashedRows rows({{8, 1}, {7, 9}, {6, 2}, {7, 2}, {8, 0}, {7, 5}, {6, 7}});
    QList<uint> seen;
    const auto got = rows.find(
        7,
        [&](std::uint32_t row) {
          seen << row;
          return known.contains(row);
        },
        after);
    QCOMPARE(got, found);
    QCOMPARE(seen, asked);
    QCOMPARE(rows.find(3, [](std::uint32_t) { return true; }), std::nullopt);
    QCOMPARE(HashedRows().find(7, [](std::uint32_t) { return true; }), std::nullopt);
  }
};

QTEST_GUILESS_MAIN(BookmarkKeyIndexTest)
#include "BookmarkKeyIndexTest.moc"
