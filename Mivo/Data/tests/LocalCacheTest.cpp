// The local-cache gateway over a real core client and cache database in a temporary folder:
// saves, typed records and media URLs per owner, skipped undecodable payloads, and the
// core-client factory's cache and database permissions.
#include <sys/stat.h>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QThreadPool>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "Data/BackendMode.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/PendingChangeCollections.hpp"
#include "Data/V2Date.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::Environment;

namespace {

const QString kOwner = QStringLiteral("self-hosted-local");

// A save as the bookmark model will store it: required "createdAt" and "type".
struct TestSave {
  // `storedID` is the row's id, given on reading and not part of the payload; `messageID` travels
  // inside the payload.
  std::optional<QString> storedID, messageID;
  QString type = QStringLiteral("link");
  double createdAt = 0;
  std::optional<QString> title;
  std::optional<QStringList> tags;
  bool brokenPayload = false;

  // The row's id comes first, then the message id, then one made from type and time: a link
  // created at 100.7 without either is "link_100", as the time is cut to whole seconds.
  QString id() const {
    return storedID ? *storedID
                    : messageID.value_or(type + QLatin1Char('_') + QString::number(qint64(createdAt)));
  }
  // These values are handed over beside the payload, so a save whose payload cannot be decoded
  // still has its id, time and title in the cache.
  CachedSaveFields cacheFields() const {
    CachedSaveFields fields;
    fields.id = id();
    fields.createdAtEpochSeconds = createdAt;
    fields.title = title;
    fields.tags = tags;
    return fields;
  }
  QByteArray encodeJSON() const {
    // Valid JSON without the two required members, so it is `decodeJSON` that fails on it and not
    // the parser. The tags are missing from both forms of the payload; they reach the cache
    // through `cacheFields` alone.
    if (brokenPayload) return R"({"title":"no date"})";
    nlohmann::json json{{"type", type.toStdString()}, {"createdAt", createdAt}};
    if (messageID) json["messageId"] = messageID->toStdString();
    if (title) json["title"] = title->toStdString();
    return QByteArray::fromStdString(json.dump());
  }
  // `at` throws when "type" or "createdAt" is missing, which marks the payload as undecodable; the
  // other two members may be absent.
  static TestSave decodeJSON(const QByteArray& payload) {
    const auto json = nlohmann::json::parse(payload.toStdString());
    TestSave save;
    save.type = QString::fromStdString(json.at("type").get<std::string>());
    save.createdAt = json.at("createdAt").get<double>();
    if (json.contains("messageId"))
      save.messageID = QString::fromStdString(json["messageId"].get<std::string>());
    if (json.contains("title")) save.title = QString::fromStdString(json["title"].get<std::string>());
    return save;
  }
  // The store calls this with the row's id on reading. That id then wins in `id()`, so a save
  // written back goes to the row it came from.
  void setStoredID(const QString& id) { storedID = id; }
};

// Sets the message id and leaves `storedID` empty, so a `storedID` seen after a read was put there
// by the store.
TestSave save(const QString& id, double createdAt, const QString& title) {
  TestSave s;
  s.messageID = id;
  s.createdAt = createdAt;
  s.title = title;
  return s;
}

// A save without a title gives empty text, so the list keeps one entry per save.
QStringList titles(const std::vector<TestSave>& saves) {
  QStringList out;
  for (const auto& s : saves) out.push_back(s.title.value_or(QString()));
  return out;
}

// A typed record for the store's collections. `when` is in seconds in memory but a date text in
// the payload, so a round trip also passes through the date format.
struct Pick {
  QString name;
  double when = 0;
  QByteArray encodeJSON() const {
    return QByteArray::fromStdString(
        nlohmann::json{{"name", name.toStdString()}, {"when", formatV2Date(when).toStdString()}}.dump());
  }
  // Both members are required, and the date has to be text: a number there fails, as
  // `decodeJSONObjectAcceptsOnlyObjectsAndTextDates` checks.
  static Pick decodeJSON(const QByteArray& payload) {
    const auto json = nlohmann::json::parse(payload.toStdString());
    return {QString::fromStdString(json.at("name").get<std::string>()), decodeV2DateMember(json.at("when"))};
  }
};

// The store refers to the core clients and the pool of the base class. As a member of the derived
// class it is destroyed before them.
struct CacheEnvironment : Environment {
  CacheEnvironment() {
    // A server that is never reached: every operation here is local.
    useSelfHost(QStringLiteral("https://127.0.0.1:9/v2"), std::nullopt, QStringLiteral("t"));
    store = std::make_unique<BookmarkSQLiteStore>(*cores, pool);
  }
  std::unique_ptr<BookmarkSQLiteStore> store;
};

}  // namespace

// Each test builds its own environment where it needs a database, so the order of the tests does
// not matter.
class LocalCacheTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // What a call on the pool returns reaches the awaiting caller moved, never copied (a whole
  // library's list would be held twice); a failure reaches it as the exception thrown.
  void poolResultsAreHandedOverUncopied() {
    // All copies share one counter, so a copy made anywhere on the way shows in the object that
    // arrives. A move hands the counter on without raising it.
    struct Counted {
      std::shared_ptr<int> copies = std::make_shared<int>(0);
      Counted() = default;
      Counted(const Counted& other) : copies(other.copies) { ++*copies; }
      Counted(Counted&&) = default;
      Counted& operator=(const Counted& other) {
        if (this == &other) return *this;
        copies = other.copies;
        ++*copies;
        return *this;
      }
      Counted& operator=(Counted&&) = default;
      ~Counted() = default;
    };
    QThreadPool pool;
    const Counted result = mivo::testing::await(offMain(pool, [] { return Counted(); }));
    QCOMPARE(*result.copies, 0);
    // The type thrown on the pool's thread arrives, not a general failure, so callers can catch it
    // as if the call had been made directly.
    QVERIFY_THROWS_EXCEPTION(
        std::out_of_range,
        mivo::testing::await(offMain(pool, []() -> int { throw std::out_of_range("no such row"); })));
  }

  // The rows go in as 100, 300, 200 and come out by time. The payload holds no `storedID`, so the
  // "b" on the first save comes from its row.
  void savesRoundTripNewestFirstWithTheirRowID() {
    CacheEnvironment env;
    mivo::testing::await(env.store->replaceBookmarks<TestSave>(
        {save("a", 100, "old"), save("b", 300, "new"), save("c", 200, "mid")}, kOwner));
    auto cached = mivo::testing::await(env.store->cachedBookmarks<TestSave>(kOwner, 10));
    QCOMPARE(titles(cached), (QStringList{"new", "mid", "old"}));
    QCOMPARE(cached.front().storedID, QStringLiteral("b"));
    QCOMPARE(titles(mivo::testing::await(env.store->cachedBookmarks<TestSave>(kOwner, 1))),
             QStringList{"new"});

    // A merge adds to the rows that are there, where `replaceBookmarks` puts its list in their
    // place. The upsert finds "a" by id and changes its title, and deleting an id that is not
    // there is no error.
    mivo::testing::await(env.store->mergeBookmarks<TestSave>({save("d", 400, "newest")}, kOwner));
    mivo::testing::await(env.store->upsertBookmark(save("a", 100, "old, renamed"), kOwner));
    mivo::testing::await(env.store->deleteBookmark(QStringLiteral("c"), kOwner));
    mivo::testing::await(env.store->deleteBookmark(QStringLiteral("missing"), kOwner));
    cached = mivo::testing::await(env.store->cachedBookmarks<TestSave>(kOwner, 10));
    QCOMPARE(titles(cached), (QStringList{"newest", "new", "old, renamed"}));
    QVERIFY(mivo::testing::await(env.store->cachedBookmarks<TestSave>(QStringLiteral("someone-else"), 10))
                .empty());

    // Replacing with an empty list empties the owner's saves; unlike an empty merge it is not
    // skipped.
    mivo::testing::await(env.store->replaceBookmarks<TestSave>({}, kOwner));
    QVERIFY(mivo::testing::await(env.store->cachedBookmarks<TestSave>(kOwner, 10)).empty());
  }

  // A read of many rows goes page by page, each page after the last row of the one before: the
  // rows come whole and in order (newest first, equal times by id) whatever falls on a page's
  // edge, an undecodable row included.
  void readsPageByPage_data() {
    // Taken from the store's constant, so the rows stay on the page edges when the page size
    // changes.
    constexpr int page = static_cast<int>(BookmarkSQLiteStore::kReadPageRows);
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("limit");
    // Rows at [tieFrom, tieTo) of the newest-first order share one time; -1: none.
    QTest::addColumn<int>("tieFrom");
    QTest::addColumn<int>("tieTo");
    QTest::addColumn<int>("broken");  // the undecodable row's place; -1: none
    QTest::newRow("a page less one") << page - 1 << 100'000 << -1 << -1 << -1;
    QTest::newRow("a page") << page << 100'000 << -1 << -1 << -1;
    QTest::newRow("a page and one") << page + 1 << 100'000 << -1 << -1 << -1;
    // Seven rows share a time, three at the end of the first page and four at the start of the
    // second. A next page chosen by time alone would lose the four or repeat the three.
    QTest::newRow("equal times over an edge") << 2 * page + 7 << 100'000 << page - 3 << page + 4 << -1;
    // With one time for all rows the id alone can say where the next page starts.
    QTest::newRow("a page's rows all equal") << 2 * page + 1 << 100'000 << 0 << 2 * page + 1 << -1;
    // The limit ends three rows into the second page, inside the run of equal times.
    QTest::newRow("limit in the second page") << 2 * page + 7 << page + 3 << page - 3 << page + 4 << -1;
    QTest::newRow("limit of a page") << 2 * page << page << -1 << -1 << -1;
    // The undecodable row is the last of the first page. It gives no save, but the second page
    // still has to start after it.
    QTest::newRow("undecodable at an edge") << 2 * page + 7 << 100'000 << page - 3 << page + 4 << page - 1;
  }
  void readsPageByPage() {
    QFETCH(int, rows);
    QFETCH(int, limit);
    QFETCH(int, tieFrom);
    QFETCH(int, tieTo);
    QFETCH(int, broken);
    // Place i of the newest-first order: ids fall with the place, so equal times keep it too.
    std::vector<TestSave> saves;
    QStringList expected;
    for (int i = 0; i < rows; ++i) {
      // The number is padded to four digits, so the ids sort as text in the order of their
      // numbers: place 0 is "s9999", place 1 "s9998". This holds for up to 10,000 rows.
      const QString id = QStringLiteral("s%1").arg(9999 - i, 4, 10, QLatin1Char('0'));
      // One second less for each place, except that the tied rows take the time of their first
      // place. With both bounds at -1 the condition holds for no row.
      const double createdAt = 1e6 - (i >= tieFrom && i < tieTo ? tieFrom : i);
      TestSave s = save(id, createdAt, id);
      s.brokenPayload = i == broken;
      saves.push_back(s);
      if (i < limit && i != broken) expected.push_back(id);
    }
    // Shuffled so that the order of writing cannot give the expected order by chance. The seed
    // comes from the row's numbers, so a failing case fails again on the next run.
    std::mt19937 random(static_cast<unsigned>(rows + limit));
    std::shuffle(saves.begin(), saves.end(), random);
    CacheEnvironment env;
    mivo::testing::await(env.store->replaceBookmarks<TestSave>(std::move(saves), kOwner));
    const auto cached = mivo::testing::await(env.store->cachedBookmarks<TestSave>(kOwner, limit));
    QStringList ids;
    for (const TestSave& s : cached) ids.push_back(s.storedID.value_or(QString()));
    QCOMPARE(ids, expected);
  }

  // A read leaves the undecodable save out and goes on with the others. The search does too,
  // although the title it looks for is stored beside the payload.
  void undecodablePayloadIsSkipped() {
    CacheEnvironment env;
    TestSave broken = save("x", 250, "broken");
    broken.brokenPayload = true;
    mivo::testing::await(
        env.store->replaceBookmarks<TestSave>({save("a", 100, "a"), broken, save("b", 300, "b")}, kOwner));
    QCOMPARE(titles(mivo::testing::await(env.store->cachedBookmarks<TestSave>(kOwner, 10))),
             (QStringList{"b", "a"}));
    QCOMPARE(titles(mivo::testing::await(
                 env.store->searchBookmarks<TestSave>(kOwner, QStringLiteral("broken"), 10, false, true))),
             QStringList{});
    // Skipping does not delete: the row is still in the cache.
    QVERIFY(env.cores->sharedCoreClient()->cacheBookmark(kOwner.toStdString(), "x"));
  }

  // The tags are joined with a space. An empty list becomes empty text, which stays distinct from
  // no tags at all.
  void tagsAreStoredAsOneText() {
    CacheEnvironment env;
    TestSave two = save("two", 1, "two"), empty = save("empty", 2, "empty"), none = save("none", 3, "none");
    two.tags = QStringList{"alpha", "beta"};
    empty.tags = QStringList{};
    mivo::testing::await(env.store->replaceBookmarks<TestSave>({two, empty, none}, kOwner));
    auto& core = *env.cores->sharedCoreClient();
    QCOMPARE(core.cacheBookmark(kOwner.toStdString(), "two")->tags, std::optional<std::string>("alpha beta"));
    QCOMPARE(core.cacheBookmark(kOwner.toStdString(), "empty")->tags, std::optional<std::string>(""));
    QCOMPARE(core.cacheBookmark(kOwner.toStdString(), "none")->tags, std::nullopt);
    // "bet" is the beginning of the second tag, so the search looks inside the joined text and
    // matches unfinished words.
    QCOMPARE(titles(mivo::testing::await(
                 env.store->searchBookmarks<TestSave>(kOwner, QStringLiteral("bet"), 10, true, false))),
             QStringList{"two"});
  }

  // The builder counts its calls and makes no client. No build at all shows that an empty merge
  // returns before it asks for one, and so opens no database.
  void emptyMergeNeverReachesTheCore() {
    int builds = 0;
    Environment env([&builds](const CoreClientConfig&) -> std::shared_ptr<CoreClientFactory::Client> {
      ++builds;
      return nullptr;
    });
    BookmarkSQLiteStore store(*env.cores, env.pool);
    mivo::testing::await(store.mergeBookmarks<TestSave>({}, kOwner));
    QCOMPARE(builds, 0);
  }

  void recordsByOwnerAndCollection() {
    CacheEnvironment env;
    const QString picks = QStringLiteral("picks");
    mivo::testing::await(
        env.store->replaceRecords<Pick>({{"p1", {"one", 10}}, {"p2", {"two", 20}}}, kOwner, picks));
    // The same collection and record id under another owner: the two must not overwrite each
    // other.
    mivo::testing::await(
        env.store->replaceRecords<Pick>({{"p1", {"theirs", 30}}}, QStringLiteral("other"), picks));
    auto records = mivo::testing::await(env.store->loadRecords<Pick>(kOwner, picks, 1000));
    QCOMPARE(records.size(), std::size_t(2));
    QTest::qWait(1100);  // update times have whole-second resolution in some stores
    mivo::testing::await(env.store->saveRecord<Pick>({"p1", {"one, changed", 10}}, kOwner, picks));
    // The limit of one asks for the record updated last. The wait before the save puts p1's update
    // in a later second than p2's; within one second the order would not be certain.
    records = mivo::testing::await(env.store->loadRecords<Pick>(kOwner, picks, 1));
    QCOMPARE(records.front().id, QStringLiteral("p1"));
    QCOMPARE(records.front().model.name, QStringLiteral("one, changed"));
    QCOMPARE(records.front().model.when, 10.0);

    mivo::testing::await(env.store->deleteRecord(kOwner, picks, QStringLiteral("p1")));
    records = mivo::testing::await(env.store->loadRecords<Pick>(kOwner, picks, 1000));
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records.front().id, QStringLiteral("p2"));
    // Empties this owner's collection; the other owner's record of the same collection stays.
    mivo::testing::await(env.store->replaceRecords<Pick>({}, kOwner, picks));
    QVERIFY(mivo::testing::await(env.store->loadRecords<Pick>(kOwner, picks, 1000)).empty());
    QCOMPARE(mivo::testing::await(env.store->loadRecords<Pick>(QStringLiteral("other"), picks, 1000)).size(),
             std::size_t(1));
    // A record that no longer decodes as the model is skipped, not an error.
    env.cores->sharedCoreClient()->cacheUpsertRecord(kOwner.toStdString(), "picks",
                                                     {"bad", {'{', '}'}, std::nullopt});
    QVERIFY(mivo::testing::await(env.store->loadRecords<Pick>(kOwner, picks, 1000)).empty());
  }

  // Text and a number are refused because they are not objects. The two objects name the same
  // instant, 1714567890 and 2024-05-01T12:51:30Z, so the form of the date alone decides which one
  // is accepted.
  void decodeJSONObjectAcceptsOnlyObjectsAndTextDates() {
    QCOMPARE(decodeJSONObject<Pick>(QVariant(QStringLiteral("text"))).has_value(), false);
    QCOMPARE(decodeJSONObject<Pick>(QVariant(3)).has_value(), false);
    QCOMPARE(decodeJSONObject<Pick>(QVariantMap{{"name", "n"}, {"when", 1714567890}}).has_value(), false);
    const auto pick = decodeJSONObject<Pick>(QVariantMap{{"name", "n"}, {"when", "2024-05-01T12:51:30Z"}});
    QVERIFY(pick);
    QCOMPARE(pick->when, 1714567890.0);
  }

  void mediaURLs() {
    CacheEnvironment env;
    const auto now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    // A URL is kept under owner, media id and variant, and the next save differs in the owner
    // alone.
    mivo::testing::await(
        env.store->saveMediaURL({kOwner, "m1", "thumb_64", QUrl("https://cdn.example/m1?sig=1"), now + 600}));
    mivo::testing::await(
        env.store->saveMediaURL({"other", "m1", "thumb_64", QUrl("https://cdn.example/o"), now + 600}));
    auto cached = mivo::testing::await(env.store->cachedMediaURL(kOwner, "m1", "thumb_64", now));
    QVERIFY(cached);
    QCOMPARE(cached->url, QUrl("https://cdn.example/m1?sig=1"));
    QCOMPARE(cached->validUntil, now + 600);
    // The end of validity is exclusive: asked at exactly now + 600, the URL no longer counts.
    QVERIFY(!mivo::testing::await(env.store->cachedMediaURL(kOwner, "m1", "thumb_64", now + 600)));
    QVERIFY(!mivo::testing::await(env.store->cachedMediaURL(kOwner, "m1", "original", now)));
    // Stored through the core, as text, because the gateway takes a `QUrl`. Text that makes no
    // valid URL reads as nothing cached, though its time has not run out.
    env.cores->sharedCoreClient()->storeMediaUrl(kOwner.toStdString(),
                                                 {"m2", "thumb_16", "::not a url::", now + 600});
    QVERIFY(!mivo::testing::await(env.store->cachedMediaURL(kOwner, "m2", "thumb_16", now)));
    // Without a media id all of the owner's URLs go, and the other owner's stay.
    mivo::testing::await(env.store->deleteMediaURLs(kOwner, std::nullopt));
    QVERIFY(!mivo::testing::await(env.store->cachedMediaURL(kOwner, "m1", "thumb_64", now)));
    QVERIFY(mivo::testing::await(env.store->cachedMediaURL("other", "m1", "thumb_64", now)));
  }

  // With an owner the clear takes that owner's rows alone; without one it takes everybody's.
  void clearAllByOwnerOrEveryone() {
    CacheEnvironment env;
    mivo::testing::await(env.store->replaceBookmarks<TestSave>({save("a", 1, "a")}, kOwner));
    mivo::testing::await(env.store->replaceBookmarks<TestSave>({save("b", 1, "b")}, QStringLiteral("other")));
    mivo::testing::await(env.store->clearAll(kOwner));
    QVERIFY(mivo::testing::await(env.store->cachedBookmarks<TestSave>(kOwner, 10)).empty());
    QCOMPARE(mivo::testing::await(env.store->cachedBookmarks<TestSave>(QStringLiteral("other"), 10)).size(),
             std::size_t(1));
    mivo::testing::await(env.store->clearAll(std::nullopt));
    QVERIFY(mivo::testing::await(env.store->cachedBookmarks<TestSave>(QStringLiteral("other"), 10)).empty());
  }

  // A clear of the cached copies keeps every collection of pending changes: of the owner, and
  // of the self-hosted account when no owner is known. Copies and other owners' data go.
  void clearingCopiesKeepsPendingChanges() {
    // Three accounts get the same data: one save, one note, one media URL and one row in each
    // pending collection. The clear is then run for one owner and again for none.
    CacheEnvironment env;
    auto& core = *env.cores->sharedCoreClient();
    const std::string owner = "u1", other = "u2", selfHosted = kSelfHostedAccountID;
    // An empty object is payload enough, as these rows are read through the core and not decoded
    // into a model.
    const auto row = [](const std::string& id) {
      return MivoCore::FfiCachedRecord{id, MivoCore::Bytes{'{', '}'}, std::nullopt};
    };
    for (const std::string& account : {owner, other, selfHosted}) {
      mivo::testing::await(
          env.store->replaceBookmarks<TestSave>({save("s", 1, "s")}, QString::fromStdString(account)));
      core.cacheUpsertRecord(account, "notes", row("copy"));
      // Valid far into the future and later looked up at time 0, so a missing URL means it was
      // deleted, not that it ran out.
      core.storeMediaUrl(account, {"m1", "thumb_64", "https://h/m1", 4e9});
      // The row's id holds both the collection and the account, so a row that turned up under
      // another account would not compare equal.
      for (const char* collection : pending_changes::kCollections)
        core.cacheUpsertRecord(account, collection, row(std::string(collection) + "-" + account));
    }
    const auto pending = [&](const std::string& account, const char* collection) {
      return core.cacheLoadRecords(account, collection, 10);
    };

    // The owner's note, save and URL go while the pending rows stay; the other account keeps its
    // save and its pending rows.
    mivo::testing::await(env.store->clearCachedCopies(QString::fromStdString(owner)));
    QVERIFY(core.cacheLoadRecords(owner, "notes", 10).empty());
    QCOMPARE(core.cacheCountBookmarks(owner), std::uint64_t(0));
    QVERIFY(!core.cachedMediaUrl(owner, "m1", "thumb_64", 0));
    QCOMPARE(core.cacheCountBookmarks(other), std::uint64_t(1));
    for (const char* collection : pending_changes::kCollections) {
      const std::string id = std::string(collection) + "-";
      QVERIFY2(pending(owner, collection) == std::vector{row(id + owner)}, collection);
      QVERIFY2(pending(other, collection) == std::vector{row(id + other)}, collection);
    }

    // Without an owner the copies of all accounts go. The self-hosted account's pending rows are
    // the ones kept, so "u2" loses its own here.
    mivo::testing::await(env.store->clearCachedCopies(std::nullopt));
    for (const std::string& account : {owner, other, selfHosted}) {
      QCOMPARE(core.cacheCountBookmarks(account), std::uint64_t(0));
      QVERIFY(core.cacheLoadRecords(account, "notes", 10).empty());
    }
    for (const char* collection : pending_changes::kCollections) {
      const std::string id = std::string(collection) + "-";
      QVERIFY2(pending(selfHosted, collection) == std::vector{row(id + selfHosted)}, collection);
      QVERIFY2(pending(other, collection).empty(), collection);
    }
  }

  // The first start already makes the database owner-only, and its journal files follow it.
  void newDatabaseIsOwnerOnlyFromTheFirstStart() {
    // Under this mask a new file would normally be readable by everyone (0644), so 0600 below has
    // to come from the factory. The mask belongs to the whole process and is put back before the
    // checks, because a failed check returns at once.
    const mode_t previous = ::umask(022);
    Environment env;
    const QString db = env.dir.filePath(QStringLiteral("Mivo/mivo-v2.sqlite"));
    // Held to the end of the test: SQLite removes the write-ahead log when the last connection
    // closes, and the check below needs the file.
    const auto client = env.cores->sharedCoreClient();
    client->cacheDeleteAllRecords("x");  // a write: the write-ahead log exists now
    ::umask(previous);
    for (const QString& file : {db, db + QStringLiteral("-wal")}) {
      struct stat info{};
      QVERIFY2(::stat(QFile::encodeName(file).constData(), &info) == 0, qPrintable(file));
      // The mask drops the file type bits, which `st_mode` holds beside the permissions.
      QCOMPARE(info.st_mode & 0777, 0600u);
    }
  }

  // A cache file the core cannot open is moved aside (kept for a look) and a new cache made.
  void damagedDatabaseIsMovedAsideAndMadeAgain_data() {
    QTest::addColumn<QByteArray>("content");
    QByteArray noise(8192, '\0');
    // A fixed formula, not a random source, so the content is the same in each run.
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
    QTest::newRow("random bytes") << noise;
    // The length 16 takes in the text's closing zero byte, which is part of SQLite's file header.
    // With 4,080 bytes of noise the file has 4,096 bytes and looks like a database until its
    // header fields are read.
    QByteArray header = QByteArray("SQLite format 3", 16) + noise.left(4096 - 16);
    QTest::newRow("damaged header") << header;
  }
  void damagedDatabaseIsMovedAsideAndMadeAgain() {
    QFETCH(QByteArray, content);
    // The database is opened by the first call on the store, so the damaged file can still be put
    // in place after this.
    CacheEnvironment env;
    const QString folder = env.dir.filePath(QStringLiteral("Mivo"));
    QVERIFY(QDir().mkpath(folder));
    const QString db = folder + QStringLiteral("/mivo-v2.sqlite");
    QFile file(db);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // The first use meets the damaged file and has to succeed all the same: the caller sees no
    // error, and the save lands in the new database.
    mivo::testing::await(
        env.store->upsertBookmark(save(QStringLiteral("s1"), 100, QStringLiteral("Kept")), kOwner));
    QCOMPARE(titles(mivo::testing::await(env.store->cachedBookmarks<TestSave>(kOwner, 10))),
             QStringList({QStringLiteral("Kept")}));
    // The file set aside keeps its name with ".damaged-" and a suffix after it. Exactly one is
    // expected, with its content unchanged.
    const QStringList aside =
        QDir(folder).entryList({QStringLiteral("mivo-v2.sqlite.damaged-*")}, QDir::Files, QDir::Name);
    QCOMPARE(aside.size(), 1);
    QFile kept(QDir(folder).filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
    struct stat info{};
    QCOMPARE(::stat(QFile::encodeName(db).constData(), &info), 0);
    // The new database is owner-only as well, like one made at a first start.
    QCOMPARE(info.st_mode & 0777, 0600u);
  }

  void oneClientPerModeRebuiltOnChangeAndDatabaseFilesProtected() {
    std::vector<CoreClientConfig> built;
    // Records the settings and then builds a real client with the default builder, so the count of
    // `built` is the number of clients made.
    Environment env([&built](const CoreClientConfig& config) {
      built.push_back(config);
      return CoreClientFactory::coreBuilder()(config);
    });
    const auto cloud = env.cores->sharedCoreClient();
    // Unchanged settings give the same client, without another build.
    QCOMPARE(env.cores->sharedCoreClient(), cloud);
    QCOMPARE(built.back().bearerToken, std::nullopt);
    QCOMPARE(built.back().appVersion, QStringLiteral("2.4"));
    QCOMPARE(built.back().platform, QStringLiteral("macos"));
    env.defaults->setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("self_hosted"));
    env.defaults->setString(QString::fromLatin1(kSelfHostedBaseURLKey),
                            QStringLiteral("https://127.0.0.1:9/v2"));
    // The pairing token is read from the secrets when the client is built, so it has to be there
    // before the next call. The changed mode is noticed by that call; no reset is needed.
    env.secrets->keychainWriteDelete(QStringLiteral("pair"), QString::fromLatin1(kPairingTokenAccount));
    const auto selfHosted = env.cores->sharedCoreClient();
    QVERIFY(selfHosted != cloud);
    QCOMPARE(built.size(), std::size_t(2));
    QCOMPARE(built.back().bearerToken, QStringLiteral("pair"));
    QCOMPARE(built.back().baseURL, QStringLiteral("https://127.0.0.1:9/v2"));
    // After a reset the next call builds again although no setting has changed.
    env.cores->resetSharedCoreClient();
    env.cores->sharedCoreClient();
    QCOMPARE(built.size(), std::size_t(3));

    const QString folder = env.dir.filePath(QStringLiteral("Mivo"));
    const QString db = folder + QStringLiteral("/mivo-v2.sqlite");
    // The client dropped by the reset still works, as this test holds a reference to it.
    selfHosted->cacheLoadBookmarks("x", 1);  // opens the database
    // Taken away so that the protection meets a missing file, which it has to pass over without
    // creating it.
    QFile(db + QStringLiteral("-shm")).remove();
    CoreClientFactory::protectDatabaseFiles(folder, db);
    struct stat info{};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0700u);
    QCOMPARE(::stat(QFile::encodeName(db).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    QVERIFY(!QFileInfo::exists(db + QStringLiteral("-shm")));
    // Versions: the core gets the bundle version unchanged, or "0" without one.
    CoreClientFactory unversioned(env.context(), folder, QString(), [&built](const CoreClientConfig& config) {
      built.push_back(config);
      return std::shared_ptr<CoreClientFactory::Client>();
    });
    // The builder returns no client here; the settings it was given are all this check needs.
    unversioned.makeCoreClient(false);
    QCOMPARE(built.back().appVersion, QStringLiteral("0"));
  }
};

// A `QCoreApplication` is enough for these tests, so they run without a display.
QTEST_GUILESS_MAIN(LocalCacheTest)
#include "LocalCacheTest.moc"
