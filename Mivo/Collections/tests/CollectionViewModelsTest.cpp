// The overview, the create sheet and the collection page as view models over the real store on
// a scripted stub: search, counts, selection, previews for the collections on screen at most
// four at a time, the banner; the sheet's rules and key; the page's selection, member texts and
// the save lookup.
#include <qcoro/qcorotimer.h>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include "Collections/CollectionDetailModel.hpp"
#include "Collections/CollectionsOverviewModel.hpp"
#include "Collections/CreateCollectionModel.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;
using mivo::testing::FakeHttpServer;
using mivo::testing::kServerToken;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;

namespace {

const QString kOwner = QStringLiteral("owner");

QByteArray collection(const QString& id, const QString& name, const QString& kind = "manual",
                      const QString& description = {}) {
  const QString desc =
      description.isEmpty() ? QString() : QStringLiteral(",\"description\":\"%1\"").arg(description);
  return QStringLiteral(R"({"id":"%1","name":"%2","kind":"%3","version":2,"itemCount":1234%4})")
      .arg(id, name, kind, desc)
      .toUtf8();
}

QByteArray members(int count, const QString& collectionId) {
  QByteArray out = "{\"items\":[";
  for (int i = 0; i < count; ++i) {
    if (i) out += ",";
    out += QStringLiteral(
               "{\"id\":\"%1-m%2\",\"collectionId\":\"%1\",\"position\":%2,"
               "\"bookmark\":{\"id\":\"save-%2\",\"title\":\"Save %2\","
               "\"thumbnailUrl\":\"https://img.test/%2.jpg\"}}")
               .arg(collectionId)
               .arg(i)
               .toUtf8();
  }
  return out + "]}";
}

struct Stub {
  QList<QByteArray> list;
  QHash<QString, int> memberCounts;
  QSet<QString> failing;
  int itemRequests = 0;
  std::function<std::optional<int>()> onItems;  // may answer this request with another count
  FakeHttpServer server{[this](const RecordedRequest& request) { return answer(request); }};

  ScriptedAnswer answer(const RecordedRequest& request) {
    const QString target = QString::fromUtf8(request.target);
    if (target.contains(QLatin1String("/items"))) {
      ++itemRequests;
      const std::optional<int> count = onItems ? onItems() : std::nullopt;
      const QString id = target.section(QLatin1Char('/'), 3, 3);
      if (count) return {200, members(*count, id)};
      if (failing.contains(id)) return {500, R"({"error":"boom","message":"Preview failed"})"};
      return {200, members(memberCounts.value(id), id)};
    }
    QByteArray body = "{\"collections\":[";
    for (int i = 0; i < list.size(); ++i) body += (i ? "," : "") + list[i];
    return {200, body + "]}"};
  }
};

struct Fixture {
  explicit Fixture(Stub& stub) { env.useSelfHost(stub.server.baseURL(), std::nullopt, kServerToken); }
  Environment env;
  V2DynamicAPI dynamic{*env.client};
  BookmarkSQLiteStore cache{*env.cores, env.pool};
  double clock = 2e9;
  MacCustomCollectionStore store{{dynamic, cache, [this] { return clock; }}};
};

class FakeSaves : public CollectionSaves {
 public:
  bool isInMemory(const QString& id) const override { return inMemory.contains(id); }
  QCoro::Task<void> refreshDetail(QString id) override {
    requested << id;
    co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
    if (fail) throw std::runtime_error("offline");
  }
  QSet<QString> inMemory;
  QStringList requested;
  int delayMs = 1;
  bool fail = false;
};

QStringList visibleNames(const CollectionsOverviewModel& model) {
  QStringList out;
  for (const auto& c : model.filtered()) out << c.name;
  return out;
}

}  // namespace

class CollectionViewModelsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  void overviewSearchCountsAndSelection() {
    Stub stub;
    stub.list = {collection("a", "Films", "manual", "Watch later"), collection("b", "Books", "Smart"),
                 collection("c", "Trips", "auto", "Lisbon")};
    Fixture f(stub);
    CollectionsOverviewModel model;
    model.setStore(&f.store);
    QCOMPARE(model.contentState(), QStringLiteral("empty"));
    model.setOwnerId(kOwner);
    QTRY_VERIFY(!model.isRefreshing());
    QCOMPARE(model.contentState(), QStringLiteral("content"));
    QCOMPARE(model.selectedCollectionId(), QStringLiteral("a"));
    QCOMPARE(model.countText(), QStringLiteral("3 collections"));
    QCOMPARE(model.selected().value("itemCountText").toString(), QStringLiteral("1,234"));
    QCOMPARE(model.selected().value("saveCount").toString(), QStringLiteral("1,234 saves"));

    // Spaces filter nothing; a kind matches; the hidden selection stays selected and previewed.
    const struct {
      const char* text;
      QStringList names;
      const char* count;
    } cases[] = {{"   ", {"Films", "Books", "Trips"}, "3 collections"},
                 {"manual", {"Films"}, "1 collection"},
                 {"LISBON", {"Trips"}, "1 collection"},
                 {"zzz", {}, "0 collections"}};
    for (const auto& c : cases) {
      model.setSearchText(QString::fromLatin1(c.text));
      QCOMPARE(visibleNames(model), c.names);
      QCOMPARE(model.countText(), QString::fromLatin1(c.count));
    }
    QCOMPARE(model.contentState(), QStringLiteral("noMatches"));
    model.setSearchText(QStringLiteral("trips"));
    QCOMPARE(model.selected().value("collectionId").toString(), QStringLiteral("a"));
    QVERIFY(!model.data(model.index(0), CollectionsOverviewModel::SelectedRole).toBool());
    model.setSearchText({});

    // Board columns by kind, case-insensitive and stable.
    QStringList titles;
    for (const QVariant& column : model.boardColumns()) titles << column.toMap().value("title").toString();
    QCOMPARE(titles, (QStringList{"Auto", "Manual", "Smart"}));

    // The selection leaves with its collection: the first becomes selected.
    model.select("b");
    stub.list.removeAt(1);
    await(model.refreshPass(true));
    QCOMPARE(model.selectedCollectionId(), QStringLiteral("a"));
    stub.list.clear();
    await(model.refreshPass(true));
    QCOMPARE(model.selectedCollectionId(), QString());
    QCOMPARE(model.contentState(), QStringLiteral("empty"));
  }

  void previewsOnScreenBoundedAndKept() {
    Stub stub;
    for (int i = 0; i < 12; ++i) {
      stub.list << collection(QStringLiteral("c%1").arg(i), QStringLiteral("C%1").arg(i));
      stub.memberCounts.insert(QStringLiteral("c%1").arg(i), i == 1 ? 5 : 1);
    }
    Fixture f(stub);
    CollectionsOverviewModel model;
    model.setStore(&f.store);
    for (int i = 0; i < 6; ++i) model.wantPreview(QStringLiteral("c%1").arg(i));  // six cards on screen
    model.setOwnerId(kOwner);
    QTRY_VERIFY(!model.isRefreshing());
    QTRY_COMPARE(stub.itemRequests, 6);
    QCOMPARE(model.previews().size(), 6u);
    QVERIFY(model.peakConcurrentLoads() <= CollectionsOverviewModel::kPreviewParallelism);
    QCOMPARE(model.peakConcurrentLoads(), CollectionsOverviewModel::kPreviewParallelism);
    // Five members: three tiles on the card, five rows and "5" in the pane.
    model.select("c1");
    QCOMPARE(model.data(model.index(1), CollectionsOverviewModel::TilesRole).toList().size(), 3);
    QCOMPARE(model.selected().value("members").toList().size(), 5);
    QCOMPARE(model.selected().value("memberCountText").toString(), QStringLiteral("5"));

    // A card scrolled into view loads its own preview.
    model.wantPreview("c9");
    QTRY_VERIFY(model.previews().count("c9"));

    // A collection on screen whose members fail without a cached copy has no preview, and the
    // banner shows the first failure until a pass succeeds.
    stub.failing = {"c10"};
    model.wantPreview("c10");
    await(model.refreshPass(true));
    QVERIFY(!model.previews().count("c10"));
    QVERIFY(model.previews().count("c2"));
    QVERIFY(model.showPreviewBanner());
    QVERIFY(model.previewError().contains("could not finish the request"));
    stub.failing.clear();
    await(model.refreshPass(true));
    QVERIFY(!model.showPreviewBanner());
    QVERIFY(model.previews().count("c10"));

    // Members that fail with a cached copy keep that copy, and the banner says it may be stale.
    stub.failing = {"c2"};
    await(model.refreshPass(true));
    QCOMPARE(model.previews().at("c2").size(), 1u);
    QVERIFY(model.showPreviewBanner());
    QVERIFY(model.previewError().contains("could not finish the request"));
    stub.failing.clear();
    await(model.refreshPass(true));
    QVERIFY(!model.showPreviewBanner());

    // A refresh of the list from elsewhere (an activation, the server answering again) tries
    // the failed previews again: the banner stays while they fail and goes once they load.
    stub.failing = {"c2"};
    await(model.refreshPass(true));
    QVERIFY(model.showPreviewBanner());
    const int before = stub.itemRequests;
    await(f.store.refresh(kOwner, false));
    QTRY_VERIFY(stub.itemRequests > before && !model.isRefreshing());
    QVERIFY(model.showPreviewBanner());
    stub.failing.clear();
    await(f.store.refresh(kOwner, false));
    QTRY_VERIFY(!model.showPreviewBanner());
    QTRY_VERIFY(!model.isRefreshing());
    QCOMPARE(model.previews().at("c2").size(), 1u);

    // A created collection is selected with an empty preview.
    model.collectionCreated("c11");
    QCOMPARE(model.selectedCollectionId(), QStringLiteral("c11"));
    QVERIFY(model.previews().at("c11").empty());
    QCOMPARE(model.selected().value("members").toList().size(), 0);
  }

  void ownerSwitchDropsPreviews() {
    Stub stub;
    stub.list = {collection("a", "A"), collection("b", "B")};
    stub.memberCounts = {{"a", 2}, {"b", 2}};
    Fixture f(stub);
    CollectionsOverviewModel model;
    model.setStore(&f.store);
    model.wantPreview("a");
    model.wantPreview("b");
    model.setOwnerId(kOwner);
    QTRY_VERIFY(!model.isRefreshing());
    QCOMPARE(model.previews().size(), 2u);

    // Another account signs in while the first member answer is on its way: that answer (three
    // members) is dropped; the second account's own loads (one member each) show.
    bool switched = false;
    stub.onItems = [&]() -> std::optional<int> {
      if (switched) return 1;
      switched = true;
      model.setOwnerId(QStringLiteral("other"));
      return 3;
    };
    f.clock += 600;
    model.setOwnerId(QString());
    QVERIFY(model.previews().empty());
    model.setOwnerId(kOwner);
    QTRY_VERIFY(switched);
    QTRY_VERIFY(!model.isRefreshing());
    QCOMPARE(model.ownerId(), QStringLiteral("other"));
    QTRY_COMPARE(model.previews().size(), 2u);
    for (const auto& [id, items] : model.previews()) QCOMPARE(items.size(), 1u);
  }

  void fullPageSaysSo() {
    Stub stub;
    for (int i = 0; i < 100; ++i) stub.list << collection(QString::number(i), QStringLiteral("N%1").arg(i));
    Fixture f(stub);
    CollectionsOverviewModel model;
    model.setStore(&f.store);
    model.setOwnerId(kOwner);
    QTRY_VERIFY(!model.isRefreshing());
    QCOMPARE(model.incompleteNote(), QStringLiteral("Showing the first 100"));
  }

  void sheetRulesAndKey() {
    Stub stub;
    Fixture f(stub);
    CreateCollectionModel sheet;
    sheet.setStore(&f.store);
    QVERIFY(!sheet.canCreate());
    QCOMPARE(sheet.message(), QString());
    QCOMPARE(sheet.idempotencyKey().size(), 36);
    sheet.setName(" ");
    QCOMPARE(sheet.message(), QStringLiteral("Give your collection a name."));
    sheet.setName(QString(121, 'n'));
    QCOMPARE(sheet.message(), QStringLiteral("Collection names can be up to 120 characters."));
    sheet.setName(QStringLiteral("  ") + QString(120, 'n'));
    QCOMPARE(sheet.message(), QString());
    sheet.setCollectionDescription(QString(2001, 'd'));
    QCOMPARE(sheet.message(), QStringLiteral("Descriptions can be up to 2,000 characters."));
    QVERIFY(!sheet.canCreate());
    sheet.setCollectionDescription(QString(2000, 'd'));
    QVERIFY(sheet.canCreate());

    // Signed out: the failure shows, the key stays for the retry; an edit renews it.
    const QString key = sheet.idempotencyKey();
    await(sheet.createTask());
    QCOMPARE(sheet.errorMessage(), QStringLiteral("This computer is not paired with the Mivo server."));
    QCOMPARE(sheet.idempotencyKey(), key);
    await(sheet.createTask());
    QCOMPARE(sheet.idempotencyKey(), key);
    sheet.setName(sheet.name() + "x");
    sheet.setName(sheet.name().chopped(1));
    QVERIFY(sheet.idempotencyKey() != key);
    QCOMPARE(sheet.errorMessage(), QString());
  }

  void pageSelectionAndSaves() {
    Stub stub;
    stub.list = {collection("a", "Films")};
    stub.memberCounts.insert("a", 3);
    Fixture f(stub);
    await(f.store.refresh(kOwner, false));
    FakeSaves saves;
    saves.inMemory = {"save-1"};
    saves.delayMs = 300;
    CollectionDetailModel page;
    page.setSaves(&saves);
    page.setStore(&f.store);
    page.setCollectionId("a");
    QTRY_COMPARE(page.rowCount(), 3);
    QCOMPARE(page.name(), QStringLiteral("Films"));
    QCOMPARE(page.selectedIndex(), 0);
    QCOMPARE(page.selected().value("positionText").toString(), QStringLiteral("1"));
    QVERIFY(page.data(page.index(0), CollectionDetailModel::SelectedRole).toBool());
    QVERIFY(page.data(page.index(2), CollectionDetailModel::LastRole).toBool());
    QVERIFY(!page.data(page.index(1), CollectionDetailModel::LastRole).toBool());
    // save-0 is not in memory: the summary shows until the fetch answers.
    QCOMPARE(page.detailBookmarkId(), QString());
    QTRY_COMPARE(page.detailBookmarkId(), QStringLiteral("save-0"));

    // From memory at once.
    saves.delayMs = 1;
    page.selectRow(1);
    QCOMPARE(page.detailBookmarkId(), QStringLiteral("save-1"));
    // A slow fetch for an earlier selection is dropped.
    saves.delayMs = 200;
    page.selectRow(2);
    page.selectRow(1);
    saves.delayMs = 1;
    QTRY_VERIFY(!page.isLoadingDetail());
    QCOMPARE(page.detailBookmarkId(), QStringLiteral("save-1"));

    // A reload keeps the selection by id; when it is gone, the first is selected.
    await(page.loadItemsTask(true));
    QCOMPARE(page.selectedIndex(), 1);
    stub.memberCounts.insert("a", 1);
    await(page.loadItemsTask(true));
    QCOMPARE(page.selectedIndex(), 0);
    page.closeDetails();
    QCOMPARE(page.selectedIndex(), -1);
    await(page.loadItemsTask(true));
    QCOMPARE(page.selectedIndex(), 0);

    // A failed reload keeps the members and says why; an empty answer shows the empty state.
    stub.failing = {"a"};
    await(page.loadItemsTask(true));
    QCOMPARE(page.rowCount(), 1);  // the cached members answer
    stub.memberCounts.insert("a", 0);
    stub.failing.clear();
    await(page.loadItemsTask(true));
    QCOMPARE(page.contentState(), QStringLiteral("empty"));
    QCOMPARE(page.selectedIndex(), -1);
  }

  // QML may hand the page its saves only after the rows have arrived and the first is selected.
  void savesArrivingAfterTheRows() {
    Stub stub;
    stub.list = {collection("a", "Films")};
    stub.memberCounts.insert("a", 2);
    Fixture f(stub);
    await(f.store.refresh(kOwner, false));
    FakeSaves saves;
    CollectionDetailModel page;
    page.setStore(&f.store);
    page.setCollectionId("a");
    QTRY_COMPARE(page.rowCount(), 2);
    QCOMPARE(page.selectedIndex(), 0);
    QCOMPARE(page.detailBookmarkId(), QString());
    page.setSaves(&saves);
    QTRY_COMPARE(page.detailBookmarkId(), QStringLiteral("save-0"));
    QTRY_VERIFY(!page.isLoadingDetail());
    QCOMPARE(saves.requested, QStringList{QStringLiteral("save-0")});
  }
};

QTEST_GUILESS_MAIN(CollectionViewModelsTest)
#include "CollectionViewModelsTest.moc"
