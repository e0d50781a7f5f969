// The list of refused mutations as the application shows it, over a fake of the core's list.
#include <QSignalSpy>
#include <QTest>
#include <mutex>

#include "Data/RefusedMutations.hpp"
#include "TestSupport.hpp"

using namespace mivo;

namespace {

class FakeRefusedList : public RefusedMutationSource {
 public:
  std::vector<RefusedMutation> refusedMutations(const QString& ownerUID) override {
    mivo_base::MutexLock lock(mutex);
    return lists[ownerUID];
  }
  void clearRefusedMutations(const QString& ownerUID) override {
    mivo_base::MutexLock lock(mutex);
    lists.erase(ownerUID);
  }
  void set(const QString& ownerUID, std::vector<RefusedMutation> list) {
    mivo_base::MutexLock lock(mutex);
    lists[ownerUID] = std::move(list);
  }
  std::size_t size(const QString& ownerUID) {
    mivo_base::MutexLock lock(mutex);
    const auto found = lists.find(ownerUID);
    return found == lists.end() ? 0 : found->second.size();
  }
  bool has(const QString& ownerUID) {
    mivo_base::MutexLock lock(mutex);
    return lists.count(ownerUID) != 0;
  }
  mivo_base::Mutex mutex;
  std::map<QString, std::vector<RefusedMutation>> lists GUARDED_BY(mutex);
};

// A list whose next read takes the list as it stands, then waits to be let go before it answers.
class HeldReadList : public FakeRefusedList {
 public:
  std::vector<RefusedMutation> refusedMutations(const QString& ownerUID) override {
    std::vector<RefusedMutation> read = FakeRefusedList::refusedMutations(ownerUID);
    mivo_base::MutexLock lock(gate);
    if (holdNext) {
      holdNext = false;
      holding = true;
      wake.wait(gate, [this]() REQUIRES(gate) { return released; });
    }
    return read;
  }
  bool isHolding() {
    mivo_base::MutexLock lock(gate);
    return holding;
  }
  void release() {
    {
      mivo_base::MutexLock lock(gate);
      released = true;
    }
    wake.notify_all();
  }
  mivo_base::Mutex gate;
  mivo_base::CondVar wake;
  bool holdNext GUARDED_BY(gate) = true;
  bool holding GUARDED_BY(gate) = false;
  bool released GUARDED_BY(gate) = false;
};

}  // namespace

class RefusedMutationsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void showsTheCurrentOwnersRefusedMutationsAndClearsThem() {
    FakeRefusedList source;
    source.set(QStringLiteral("me"), {{QStringLiteral("m1"), QStringLiteral("PATCH"),
                                       QStringLiteral("notes/n1"), 100, 3, QStringLiteral("404")},
                                      {QStringLiteral("m2"), QStringLiteral("DELETE"),
                                       QStringLiteral("picks/p1"), 200, 1, std::nullopt}});
    source.set(QStringLiteral("other"),
               {{QStringLiteral("m3"), QStringLiteral("POST"), QStringLiteral("notes"), 1, 1, {}}});
    QThreadPool pool;
    std::optional<QString> owner = QStringLiteral("me");
    RefusedMutationsModel model(source, pool, [&owner] { return owner; });
    QSignalSpy counted(&model, &RefusedMutationsModel::countChanged);

    mivo::testing::await(model.refresh());
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(counted.size(), 1);
    QCOMPARE(model.data(model.index(0), RefusedMutationsModel::PathRole),
             QVariant(QStringLiteral("notes/n1")));
    QCOMPARE(model.data(model.index(0), RefusedMutationsModel::LastErrorRole),
             QVariant(QStringLiteral("404")));
    QVERIFY(!model.data(model.index(1), RefusedMutationsModel::LastErrorRole).isValid());
    QCOMPARE(model.roleNames().value(RefusedMutationsModel::MethodRole), QByteArray("method"));

    mivo::testing::await(model.clear());
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!source.has(QStringLiteral("me")));
    QCOMPARE(source.size(QStringLiteral("other")), std::size_t(1));

    owner.reset();
    mivo::testing::await(model.refresh());
    QCOMPARE(model.rowCount(), 0);
    mivo::testing::await(model.clear());
    QCOMPARE(source.size(QStringLiteral("other")), std::size_t(1));
    pool.waitForDone();
  }

  // Reads of the list overlap when refreshes follow each other (every drain and every refresh of
  // the library asks for one): a read that began before a change and answers after a later read
  // leaves the later read's list.
  void anOlderReadThatAnswersLastLeavesTheNewerList() {
    HeldReadList source;
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    RefusedMutationsModel model(source, pool, [] { return std::optional<QString>(QStringLiteral("me")); });
    auto older = model.refresh();
    QTRY_VERIFY(source.isHolding());
    source.set(QStringLiteral("me"), {{QStringLiteral("m1"), QStringLiteral("PATCH"),
                                       QStringLiteral("bookmarks/b1"), 100, 1, QStringLiteral("404")}});
    mivo::testing::await(model.refresh());
    QCOMPARE(model.count(), 1);
    source.release();
    mivo::testing::await(std::move(older));
    QCOMPARE(model.count(), 1);
    QCOMPARE(model.data(model.index(0), RefusedMutationsModel::PathRole),
             QVariant(QStringLiteral("bookmarks/b1")));

    // A clear is not undone by a read that began before it.
    HeldReadList held;
    held.set(QStringLiteral("me"), {{QStringLiteral("m2"), QStringLiteral("DELETE"),
                                     QStringLiteral("notes/n1"), 1, 1, std::nullopt}});
    RefusedMutationsModel cleared(held, pool, [] { return std::optional<QString>(QStringLiteral("me")); });
    auto before = cleared.refresh();
    QTRY_VERIFY(held.isHolding());
    mivo::testing::await(cleared.clear());
    QCOMPARE(cleared.count(), 0);
    held.release();
    mivo::testing::await(std::move(before));
    QCOMPARE(cleared.count(), 0);
    pool.waitForDone();
  }
};

QTEST_GUILESS_MAIN(RefusedMutationsTest)
#include "RefusedMutationsTest.moc"
#include "mivo_base/mutex.hpp"
