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
};

QTEST_GUILESS_MAIN(RefusedMutationsTest)
#include "RefusedMutationsTest.moc"
#include "mivo_base/mutex.hpp"
