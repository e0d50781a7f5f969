// The list of saves in shared pieces: every list made from another reads as the same change made
// to a plain vector, copies only about what changed, and stays in few pieces however often it
// is changed.
#include <QSet>
#include <QTest>
#include <deque>
#include <functional>
#include <vector>

#include "Bookmarks/BookmarkRows.hpp"

using namespace mivo;

namespace {

constexpr std::size_t kBlock = BookmarkRows::kChunkRows;

Bookmark save(const QString& id) {
  Bookmark b;
  b.firestoreId = id;
  b.title = QStringLiteral("Save ") + id;
  return b;
}

std::vector<Bookmark> saves(const QString& prefix, std::size_t count) {
  std::vector<Bookmark> list;
  list.reserve(count);
  for (std::size_t i = 0; i < count; ++i) list.push_back(save(prefix + QString::number(i)));
  return list;
}

QStringList ids(const BookmarkRows& rows) {
  QStringList out;
  for (const Bookmark& b : rows) out.push_back(b.id());
  return out;
}

// The ids of a plain list (a vector, or a deque where rows are put first).
template <class List>
QStringList ids(const List& list) {
  QStringList out;
  for (const Bookmark& b : list) out.push_back(b.id());
  return out;
}

// The rows of `after` that are not rows of `before` (made anew instead of shared).
std::size_t newRows(const BookmarkRows& before, const BookmarkRows& after) {
  QSet<const Bookmark*> held;
  for (const Bookmark& b : before) held.insert(&b);
  std::size_t made = 0;
  for (const Bookmark& b : after) made += held.contains(&b) ? 0 : 1;
  return made;
}

// One change, made to the rows and to a plain vector alike; `changed`: the rows it makes.
struct Change {
  const char* name;
  std::function<BookmarkRows(const BookmarkRows&)> rows;
  std::function<std::vector<Bookmark>(std::vector<Bookmark>)> vector;
  std::size_t changed;
};

std::vector<Change> changes(std::size_t size) {
  const auto without = [](std::vector<Bookmark> v, const QSet<QString>& gone) {
    std::erase_if(v, [&](const Bookmark& b) { return gone.contains(b.id()); });
    return v;
  };
  const auto prepend = [](std::vector<Bookmark> v, std::vector<Bookmark> head) {
    head.insert(head.end(), v.begin(), v.end());
    return head;
  };
  const QSet<QString> scattered{"s0", "s7", QStringLiteral("s%1").arg(size / 2),
                                QStringLiteral("s%1").arg(size - 1)};
  return {
      {"a few put first", [](const BookmarkRows& r) { return r.prepended(saves("new", 3)); },
       [=](std::vector<Bookmark> v) { return prepend(std::move(v), saves("new", 3)); }, 3},
      {"more than a block put first",
       [](const BookmarkRows& r) { return r.prepended(saves("new", 3 * kBlock)); },
       [=](std::vector<Bookmark> v) { return prepend(std::move(v), saves("new", 3 * kBlock)); }, 3 * kBlock},
      {"nothing put first", [](const BookmarkRows& r) { return r.prepended({}); },
       [](std::vector<Bookmark> v) { return v; }, 0},
      {"the first replaced", [](const BookmarkRows& r) { return r.replaced(0, save("x")); },
       [](std::vector<Bookmark> v) {
         v[0] = save("x");
         return v;
       },
       1},
      {"one in the middle replaced", [=](const BookmarkRows& r) { return r.replaced(size / 2, save("x")); },
       [=](std::vector<Bookmark> v) {
         v[size / 2] = save("x");
         return v;
       },
       1},
      {"the last replaced", [=](const BookmarkRows& r) { return r.replaced(size - 1, save("x")); },
       [=](std::vector<Bookmark> v) {
         v[size - 1] = save("x");
         return v;
       },
       1},
      {"scattered ones left out",
       [=](const BookmarkRows& r) {
         return r.removedIf([&](const Bookmark& b) { return scattered.contains(b.id()); });
       },
       [=](std::vector<Bookmark> v) { return without(std::move(v), scattered); }, 0},
      {"none left out",
       [](const BookmarkRows& r) { return r.removedIf([](const Bookmark&) { return false; }); },
       [](std::vector<Bookmark> v) { return v; }, 0},
      {"all left out",
       [](const BookmarkRows& r) { return r.removedIf([](const Bookmark&) { return true; }); },
       [](const std::vector<Bookmark>&) { return std::vector<Bookmark>{}; }, 0},
      {"a range taken row by row, one added between",
       [=](const BookmarkRows& r) {
         BookmarkRows::Builder b;
         for (std::size_t i = 0; i < size / 3; ++i) b.appendRow(r, i);
         b.push_back(save("x"));
         b.append(r, size / 3, size);
         return std::move(b).build();
       },
       [=](std::vector<Bookmark> v) {
         v.insert(v.begin() + static_cast<std::ptrdiff_t>(size / 3), save("x"));
         return v;
       },
       1},
  };
}

}  // namespace

class BookmarkRowsTest : public QObject {
  Q_OBJECT

 private slots:
  // Each change reads as the vector with the same change, by index, forward and backward
  // iteration and search, on a list in one block and on one already in pieces; the list it was
  // made from is left as it was.
  void readsAsTheVectorWithTheSameChange() {
    for (const std::size_t size : {std::size_t(9), 5 * kBlock + 7}) {
      const std::vector<Bookmark> plain = saves("s", size);
      // The same rows in pieces: put first a block at a time.
      BookmarkRows pieced;
      for (std::size_t from = size; from > 0;) {
        const std::size_t to = from;
        from = from > kBlock / 2 ? from - kBlock / 2 : 0;
        pieced = pieced.prepended(std::vector<Bookmark>(plain.begin() + static_cast<std::ptrdiff_t>(from),
                                                        plain.begin() + static_cast<std::ptrdiff_t>(to)));
      }
      for (const BookmarkRows& original : {BookmarkRows(plain), pieced}) {
        QCOMPARE(ids(original), ids(plain));
        for (const Change& c : changes(size)) {
          const QString name =
              QStringLiteral("%1 of %2 in %3 pieces").arg(c.name).arg(size).arg(original.pieceCount());
          const BookmarkRows changed = c.rows(original);
          const std::vector<Bookmark> expected = c.vector(plain);
          QVERIFY2(ids(changed) == ids(expected), qPrintable(name));
          QVERIFY2(changed.size() == expected.size() && changed.empty() == expected.empty(),
                   qPrintable(name));
          QVERIFY2(changed == BookmarkRows(expected) && changed.toVector() == expected, qPrintable(name));
          for (std::size_t i = 0; i < expected.size(); ++i)
            QVERIFY2(changed[i].id() == expected[i].id(), qPrintable(name));
          QStringList backward;
          for (auto it = changed.end(); it != changed.begin();) backward.prepend((--it)->id());
          QVERIFY2(backward == ids(expected), qPrintable(name));
          if (!expected.empty()) {
            QVERIFY2(changed.front().id() == expected.front().id(), qPrintable(name));
            QVERIFY2(changed.back().id() == expected.back().id(), qPrintable(name));
            const Bookmark& last = expected.back();
            QVERIFY2(changed.indexOf(last.id()) == expected.size() - 1, qPrintable(name));
            QVERIFY2(changed.find(last.id()) == &changed.back(), qPrintable(name));
          }
          QVERIFY2(!changed.indexOf(QStringLiteral("absent")) && !changed.find(QStringLiteral("absent")),
                   qPrintable(name));
          QVERIFY2(ids(original) == ids(plain), qPrintable(name));
        }
      }
    }
  }

  // A list made from a large one shares the rows it keeps: it makes the rows that changed and
  // at most a block of copies beside them, however large the list.
  void aChangeCopiesAboutWhatChanged() {
    const std::size_t size = 40 * kBlock;
    const BookmarkRows whole(saves("s", size));
    // The same list after many small publications: pieces of every size.
    BookmarkRows published(saves("s", size - 300));
    for (std::size_t batch = 30; batch-- > 0;) {
      std::vector<Bookmark> head;
      head.reserve(10);
      for (std::size_t i = 0; i < 10; ++i)
        head.push_back(save(QStringLiteral("s%1").arg(size - 300 + batch * 10 + i)));
      published = published.prepended(std::move(head));
    }
    for (const BookmarkRows& original : {whole, published}) {
      for (const Change& c : changes(size)) {
        const BookmarkRows changed = c.rows(original);
        QVERIFY2(newRows(original, changed) <= c.changed + kBlock, c.name);
      }
    }
    // A copy is the same rows.
    const BookmarkRows copy = whole;  // NOLINT(performance-unnecessary-copy-initialization)
    QCOMPARE(&copy[size / 2], &whole[size / 2]);
  }

  // Publication after publication of a few saves put first, with rows replaced and left out
  // here and there: the list stays in few pieces, not one a publication.
  void manyChangesLeaveFewPieces() {
    const std::size_t size = 20 * kBlock;
    BookmarkRows rows(saves("s", size));
    // The expected list: a deque, which puts rows first without moving the ones after them.
    const std::vector<Bookmark> first = saves("s", size);
    std::deque<Bookmark> plain(first.begin(), first.end());
    for (int round = 0; round < 2000; ++round) {
      std::vector<Bookmark> head = saves(QStringLiteral("r%1-").arg(round), 1 + round % 3);
      plain.insert(plain.begin(), head.begin(), head.end());
      rows = rows.prepended(std::move(head));
      if (round % 50 == 0) {
        const std::size_t at = (static_cast<std::size_t>(round) * 7919) % plain.size();
        plain[at] = save(QStringLiteral("x%1").arg(round));
        rows = rows.replaced(at, plain[at]);
      }
    }
    QCOMPARE(ids(rows), ids(plain));
    // A block for each kChunkRows rows put first, three pieces for each row replaced.
    QVERIFY2(rows.pieceCount() <= 2 + plain.size() / (kBlock - 3) + std::size_t{3} * 40,
             qPrintable(QString::number(rows.pieceCount())));
  }
};

QTEST_GUILESS_MAIN(BookmarkRowsTest)
#include "BookmarkRowsTest.moc"
