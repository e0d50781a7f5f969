// The ledger of a list's own writes over the server's listings: which listing lays a write over
// its records and which one lets it go, for a new record, a changed one and a removed one,
// written before a load began, while it ran, under way at its end, or kept by the outbox.
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

#include "Data/LocalWrites.hpp"

using namespace mivo;

namespace {

struct Row {
  QString key;
  QString title;
  double updatedAt = 0;
  QString id() const { return key; }
};

QString idOf(const Row& row) { return row.id(); }
bool holds(const Row& listed, const Row& written) { return listed.updatedAt >= written.updatedAt; }

const Row kListed{QStringLiteral("a"), QStringLiteral("One"), 5};
const Row kRenamed{QStringLiteral("a"), QStringLiteral("Renamed"), 10};
const Row kMade{QStringLiteral("n"), QStringLiteral("New"), 10};

// The server's listing: as before the write (stale), holding it, or holding a later change of
// the record made elsewhere (newer).
std::vector<Row> listing(const QString& what, const QString& state) {
  if (state == QLatin1String("newer")) return {Row{kListed.key, QStringLiteral("Elsewhere"), 20}};
  if (state == QLatin1String("stale")) return {kListed};
  if (what == QLatin1String("create")) return {kListed, kMade};
  if (what == QLatin1String("change")) return {kRenamed};
  return {};
}

bool showsWrite(const QString& what, const std::vector<Row>& rows) {
  const auto find = [&rows](const QString& id) -> const Row* {
    for (const Row& r : rows)
      if (r.id() == id) return &r;
    return nullptr;
  };
  if (what == QLatin1String("create")) return find(kMade.key) != nullptr;
  if (what == QLatin1String("change")) return find(kListed.key) && find(kListed.key)->title == kRenamed.title;
  return find(kListed.key) == nullptr;
}

}  // namespace

class LocalWritesTest : public QObject {
  Q_OBJECT

 private slots:
  void aListingKeepsTheWritesItMayNotHold_data() {
    QTest::addColumn<QString>("what");     // create, change, remove
    QTest::addColumn<QString>("when");     // before the load began, during it, under way at its end, kept
    QTest::addColumn<QString>("listed");   // what the load's listing holds
    QTest::addColumn<bool>("shown");       // the load's list shows the write
    QTest::addColumn<bool>("held");        // then still laid over the cache's list
    QTest::addColumn<bool>("laterShown");  // and over the stale listing of a load begun after
    for (const char* what : {"create", "change", "remove"}) {
      const QByteArray w(what);
      QTest::newRow(w + ", done before the load began")
          << what << "before" << "stale" << false << false << false;
      QTest::newRow(w + ", done while it ran") << what << "during" << "stale" << true << true << false;
      QTest::newRow(w + ", under way at its end") << what << "underWay" << "stale" << true << true << false;
      QTest::newRow(w + ", kept by the outbox") << what << "kept" << "stale" << true << true << true;
      QTest::newRow(w + ", kept, then listed") << what << "kept" << "holds" << true << false << false;
    }
    QTest::newRow("change, a newer one listed") << "change" << "during" << "newer" << false << true << false;
    QTest::newRow("change kept, a newer one listed")
        << "change" << "kept" << "newer" << false << false << false;
    QTest::newRow("remove kept, the record changed elsewhere")
        << "remove" << "kept" << "newer" << true << true << true;
  }

  void aListingKeepsTheWritesItMayNotHold() {
    QFETCH(QString, what);
    QFETCH(QString, when);
    QFETCH(QString, listed);
    QFETCH(bool, shown);
    QFETCH(bool, held);
    QFETCH(bool, laterShown);
    LocalWrites<Row> writes(idOf, holds);
    const bool create = what == QLatin1String("create");
    const auto write = [&] {
      if (create)
        writes.written(kMade);
      else if (what == QLatin1String("change"))
        writes.written(kRenamed);
      else
        writes.removed(kListed.key);
    };
    std::optional<LocalWrites<Row>::Writing> writing;
    quint64 mark = 0;
    if (when == QLatin1String("before")) {
      write();
      mark = writes.mark();
    } else if (when == QLatin1String("during")) {
      mark = writes.mark();
      write();
    } else {
      writing.emplace(writes.writing(create ? kMade.key : kListed.key, create));
      write();
      if (when == QLatin1String("kept")) {
        writing->kept();
        writing.reset();
      }
      mark = writes.mark();
    }
    std::vector<Row> rows = listing(what, listed);
    writes.settle(rows, mark);
    QCOMPARE(showsWrite(what, rows), shown);

    writing.reset();
    std::vector<Row> cached = listing(what, QStringLiteral("stale"));
    writes.layOver(cached);
    QCOMPARE(showsWrite(what, cached), held);
    std::vector<Row> later = listing(what, QStringLiteral("stale"));
    writes.settle(later, writes.mark());
    QCOMPARE(showsWrite(what, later), laterShown);
  }

  // A reset forgets the writes: one under way across it leaves nothing when it ends, and one that
  // outlives its ledger (the list's service gone) touches nothing of it.
  void aWritingEndedAfterItsLedgerForgotLeavesNothing() {
    LocalWrites<Row> writes(idOf, holds);
    LocalWrites<Row>::Writing writing = writes.writing(kMade.key, true);
    writes.written(kMade);
    writes.clear();
    writing.kept();
    writing.end();
    std::vector<Row> rows{kListed};
    writes.layOver(rows);
    QCOMPARE(rows.size(), 1u);

    auto gone = std::make_unique<LocalWrites<Row>>(idOf, holds);
    LocalWrites<Row>::Writing late = gone->writing(kMade.key, true);
    gone.reset();
    late.kept();
    LocalWrites<Row>::Writing moved(std::move(late));
    moved.end();
  }
};

QTEST_GUILESS_MAIN(LocalWritesTest)
#include "LocalWritesTest.moc"
