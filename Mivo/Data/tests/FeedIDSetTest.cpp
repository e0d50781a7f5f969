// The feed's id set: every id is told apart from every other exactly, whether it packs or not,
// through the table's growth; and a large library's ids take a small fraction of their text.
#include <QTest>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Data/FeedIDSet.hpp"

using namespace mivo;

namespace {

std::string uuidText(std::mt19937_64& random) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    out += kHex[random() & 15];
  }
  out[14] = '4';  // the version digit, as the servers make them
  return out;
}

}  // namespace

class FeedIDSetTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Ids that are near one another, each of them distinct from all the others: a packed form
  // that lost a digit, a case or a dash would make two of them one.
  void nearIdsStayApart() {
    const std::vector<std::string> ids{
        "00003744-8a82-4e93-ad8a-a8cbf2702669",
        "00003744-8a82-4e93-ad8a-a8cbf2702668",   // last digit
        "10003744-8a82-4e93-ad8a-a8cbf2702669",   // first digit
        "00003744-8a82-4e93-ad8a-a8cbf2702669 ",  // one more character
        "00003744-8a82-4e93-ad8a-A8CBF2702669",   // upper case: another id
        "000037448a82-4e93-ad8a-a8cbf2702669-",   // a dash moved
        "00003744-8a82-4e93-ad8a-a8cbf270266g",   // not hex
        "a8cbf270-2669-4e93-ad8a-00003744-8a82",  // halves swapped, too long
        "a8cbf270-2669-ad8a-4e93-000037448a82",   // groups swapped
        "00000000-0000-0000-0000-000000000000",   // packs to the empty slot's key
        "00000000-0000-0000-0000-000000000001",
        "",
        "XyZ1234567890abcdefg",  // the cloud's ids
        "xyz1234567890abcdefg",
    };
    FeedIDSet set;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      for (std::size_t j = i; j < ids.size(); ++j) QVERIFY2(!set.contains(ids[j]), ids[j].c_str());
      QVERIFY2(set.insert(ids[i]), ids[i].c_str());
      QVERIFY2(!set.insert(ids[i]), ids[i].c_str());
      QVERIFY(set.contains(ids[i]));
      QCOMPARE(set.size(), i + 1);
    }
    for (const std::string& id : ids) QVERIFY2(set.contains(id), id.c_str());
  }

  // Through many growths of the table, with ids that share their first half (one bucket of a
  // weak hash) among random ones: every id is found, and none is taken twice.
  void everyIdIsKeptThroughGrowth() {
    std::mt19937_64 random(84);
    std::vector<std::string> ids;
    for (int i = 0; i < 150'000; ++i) {
      std::string id = uuidText(random);
      if (i % 3 == 0) id.replace(0, 18, "0123abcd-0000-4000");
      ids.push_back(std::move(id));
    }
    FeedIDSet set;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      QVERIFY(set.insert(ids[i]));
      // An id from long before is still there after the growths since.
      if (i % 997 == 0) QVERIFY(set.contains(ids[i / 2]));
    }
    QCOMPARE(set.size(), ids.size());
    for (const std::string& id : ids) QVERIFY(!set.insert(id));
    QCOMPARE(set.size(), ids.size());
    // Every id above has a 4 where these have a 5: looked for in the full table, none is found.
    for (int i = 0; i < 1000; ++i) {
      std::string absent = uuidText(random);
      absent[14] = '5';
      QVERIFY(!set.contains(absent));
    }
  }

  // A library of 100,000 ids in the servers' form costs at most 32 bytes an id (the text alone
  // is 36; a set of texts costs several times that).
  void aLargeLibraryIsCompact() {
    std::mt19937_64 random(7);
    FeedIDSet set;
    for (int i = 0; i < 100'000; ++i) set.insert(uuidText(random));
    QCOMPARE(set.size(), std::size_t(100'000));
    QVERIFY2(set.tableBytes() <= 32 * set.size(), std::to_string(set.tableBytes()).c_str());
  }
};

QTEST_GUILESS_MAIN(FeedIDSetTest)
#include "FeedIDSetTest.moc"
