// One change signal per property from one "something changed" signal: only the properties whose
// value moved notify (only those named, when names are given; a writable one each time), a signal
// shared by two properties goes out once, and a slot of the first signal already reads every new
// value.
#include <QSignalSpy>
#include <QTest>
#include <QVariantList>

#include "Data/PropertyNotifier.hpp"
#include "TestSupport.hpp"

using namespace mivo;

namespace {

class Sources : public QObject {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(QString title READ title NOTIFY titleChanged)
  // The title's length follows the title one for one.
  Q_PROPERTY(int titleLength READ titleLength NOTIFY titleChanged)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
  // Writable, and it refuses a value below zero.
  Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged)

 public:
  explicit Sources(bool countOnly = false) {
    if (countOnly)
      notifier_.follow(&Sources::changed, {"count"});
    else
      notifier_.follow(&Sources::changed);
  }
  int count() const { return count_; }
  QString title() const { return title_; }
  int titleLength() const { return static_cast<int>(title_.size()); }
  QVariantList rows() const { return rows_; }
  int limit() const { return limit_; }
  void setLimit(int limit) {
    if (limit >= 0) limit_ = limit;
    Q_EMIT changed();
  }
  void set(int count, const QString& title, const QVariantList& rows) {
    count_ = count;
    title_ = title;
    rows_ = rows;
    Q_EMIT changed();
  }

 Q_SIGNALS:
  void changed();
  void countChanged();
  void titleChanged();
  void rowsChanged();
  void limitChanged();

 private:
  int count_ = 0;
  QString title_;
  QVariantList rows_;
  int limit_ = 0;
  PropertyNotifier notifier_{*this};
};

}  // namespace

class PropertyNotifierTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void eachPropertyNotifiesItsOwnChange() {
    struct Case {
      const char* name;
      bool countOnly;
      int count;
      QString title;
      QVariantList rows;
      int counts, titles, rowLists;
    };
    const QVariantList one{QVariantMap{{"id", "a"}}}, other{QVariantMap{{"id", "b"}}};
    // Each case starts from count 1, title "Plan" and the rows `one`.
    const std::vector<Case> cases{
        {"nothing moved", false, 1, "Plan", one, 0, 0, 0},
        {"the count alone", false, 2, "Plan", one, 1, 0, 0},
        {"the title, shared with its length", false, 1, "Plans", one, 0, 1, 0},
        {"a row's value", false, 1, "Plan", other, 0, 0, 1},
        {"all of them", false, 3, "Menu", {}, 1, 1, 1},
        {"all of them, the count alone named", true, 3, "Menu", {}, 1, 0, 0},
    };
    for (const Case& c : cases) {
      Sources sources(c.countOnly);
      sources.set(1, QStringLiteral("Plan"), one);
      QSignalSpy counts(&sources, &Sources::countChanged), titles(&sources, &Sources::titleChanged),
          rows(&sources, &Sources::rowsChanged);
      sources.set(c.count, c.title, c.rows);
      QVERIFY2(counts.count() == c.counts && titles.count() == c.titles && rows.count() == c.rowLists,
               c.name);
    }
  }

  void aSlotOfTheFirstSignalReadsEveryNewValue() {
    Sources sources;
    QString titleSeen;
    connect(&sources, &Sources::countChanged, &sources, [&] { titleSeen = sources.title(); });
    sources.set(5, QStringLiteral("Menu"), {});
    QCOMPARE(titleSeen, QStringLiteral("Menu"));
  }

  void aRefusedWriteNotifiesTheStoredValueAgain() {
    Sources sources;
    QSignalSpy limits(&sources, &Sources::limitChanged), counts(&sources, &Sources::countChanged);
    sources.setLimit(-1);
    QCOMPARE(limits.count(), 1);
    QCOMPARE(sources.limit(), 0);
    QCOMPARE(counts.count(), 0);
  }
};

QTEST_GUILESS_MAIN(PropertyNotifierTest)
#include "PropertyNotifierTest.moc"
