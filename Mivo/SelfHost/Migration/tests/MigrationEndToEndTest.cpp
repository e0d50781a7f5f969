// The migration between two real mivo-zuvaduv servers, one standing in for the cloud: a full
// copy both ways with its closing check (saves with media, day dumps, the six record
// collections, custom collections), a record list of 250 that pages, lists ending on a full page,
// a run killed mid-way and resumed without duplicates, a run again after the source grew or shrank
// (each family's newcomers arrive, the counts say what is at the destination), 429 answers through a
// stub proxy, survey, retry and cancel.
#include <QDir>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <functional>

#include "SelfHost/Migration/LibraryMigrator.hpp"
#include "SelfHost/Migration/MigrationDocuments.hpp"
#include "TestSupport.hpp"
#include "mivo_testing/server_process.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

MigrationEndpoint endpointOf(const ServerProcess& server, MigrationEndpoint::Credential credential) {
  return MigrationEndpoint{QUrl(server.baseURL()), credential,
                           credential == MigrationEndpoint::Credential::bearer ? kServerToken : QString(),
                           true, server.fingerprint()};
}

// A library on one server, written and read through the migration's own client.
class Library {
 public:
  Library(const ServerProcess& server, QNetworkAccessManager& network)
      : client_(endpointOf(server, MigrationEndpoint::Credential::bearer), options(network)),
        baseURL_(server.baseURL().toStdString()) {}

  static MigrationHTTPClient::Options options(QNetworkAccessManager& network) {
    MigrationHTTPClient::Options o;
    o.network = &network;
    return o;
  }

  QString addMedia(const QByteArray& bytes, const QString& mime) {
    const QJsonObject reply =
        await(client_.post("media/upload-url",
                           QJsonObject{{"mimeType", mime},
                                       {"sizeBytes", bytes.size()},
                                       {"clientRequestId", QUuid::createUuid().toString()}},
                           std::nullopt));
    const QJsonObject data = reply["data"].toObject();
    QTemporaryFile file;
    if (!file.open()) throw std::runtime_error("temporary file");
    file.write(bytes);
    file.flush();
    await(client_.upload(file, QUrl(data["uploadUrl"].toString()), mime));
    QString id = data["mediaObjectId"].toString();
    await(client_.post("media/finalize", QJsonObject{{"mediaObjectId", id}, {"slot", "primary"}},
                       std::nullopt));
    return id;
  }
  void post(const QString& path, const QJsonObject& body) {
    try {
      await(client_.post(path, body, std::nullopt));
    } catch (const std::exception& e) {
      qWarning("POST %s failed: %s", qPrintable(path), qPrintable(migrationErrorDescription(e)));
      throw;
    }
  }
  QJsonArray all(const QString& path, const QString& key = "data") {
    QJsonArray items;
    std::optional<QString> cursor;
    for (;;) {
      MigrationQuery query{{"limit", "100"}};
      if (cursor) query.append({"cursor", *cursor});
      const QJsonObject reply = await(client_.get(path, query));
      for (const auto& item : pageItems(reply, key)) items.append(item);
      cursor = nextCursor(reply);
      if (!cursor) return items;
    }
  }
  QJsonObject get(const QString& path) { return await(client_.get(path)); }
  bool remove(const QString& path) {
    const auto reply = mivo_testing::request("DELETE", baseURL_ + "/" + path.toStdString(),
                                             {"authorization: Bearer " + kServerToken.toStdString()});
    return reply.status / 100 == 2;
  }
  int count(const QString& path, const QString& key = "data") {
    return static_cast<int>(all(path, key).size());
  }

 private:
  MigrationHTTPClient client_;
  std::string baseURL_;
};

struct Pair {
  ServerProcess cloud{kServerToken};
  ServerProcess local{kServerToken};
  QTemporaryDir checkpoints;
  QNetworkAccessManager network;
  std::optional<QUrl> cloudOverride;  // a proxy in front of the cloud stand-in

  bool start() { return cloud.start() && local.start(); }

  // Puts back the cloud-to-self-host checkpoint as `bytes` held it: what a kill leaves on disk.
  bool leaveCheckpoint(const QByteArray& bytes) {
    QFile file(QDir(checkpoints.path()).filePath("migration-cloudToSelfHosted.json"));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
  }

  LibraryMigrator::Environment environment() {
    LibraryMigrator::Environment env;
    env.selfHostedEndpoint = [this] {
      return std::optional(endpointOf(local, MigrationEndpoint::Credential::bearer));
    };
    env.cloudEndpoint = endpointOf(cloud, MigrationEndpoint::Credential::cloud);
    if (cloudOverride)
      env.cloudEndpoint = {*cloudOverride, MigrationEndpoint::Credential::cloud, {}, false, std::nullopt};
    env.cloudSignedIn = [] { return true; };
    env.cloudToken = []() -> QCoro::Task<QString> { co_return kServerToken; };
    env.checkpointFolder = [this] { return checkpoints.path(); };
    env.timeZone = [] { return QStringLiteral("Europe/Vienna"); };
    env.retryAfter429Ms = 50;
    return env;
  }
};

bool waitIdle(LibraryMigrator& migrator, int ms = 120000) {
  return QTest::qWaitFor([&migrator] { return !migrator.isBusy(); }, ms);
}

// Cuts the run under way where `midway` first holds, read each time its progress moves: the
// cancel is asked for in that turn, before the next request could be answered, so the run stops
// midway however fast the rest of it would have gone. False when the run ended without `midway`
// ever holding, or did not end.
bool cancelMidway(LibraryMigrator& migrator, const std::function<bool()>& midway) {
  bool cut = false;
  QObject watch;  // ends before the flag it writes
  QObject::connect(&migrator, &LibraryMigrator::progressChanged, &watch, [&] {
    if (cut || !midway()) return;
    cut = true;
    // Queued: the run's own step that moved the progress ends first, as with a press of Cancel.
    QMetaObject::invokeMethod(&migrator, &LibraryMigrator::cancel, Qt::QueuedConnection);
  });
  return waitIdle(migrator) && cut;
}

QJsonObject note(int i) {
  return QJsonObject{{"documentId", QStringLiteral("note-%1").arg(i)}, {"title", i}};
}

// Saves with two media objects, two days, every record collection and two collections.
void seedFull(Library& source, QStringList* mediaIDsOut = nullptr) {
  const QString m1 = source.addMedia(QByteArray(3000, 'a'), "image/png");
  const QString m2 = source.addMedia(QByteArray(5000, 'b'), "image/jpeg");
  if (mediaIDsOut) *mediaIDsOut = {m1, m2};
  source.post(
      "bookmarks",
      {{"id", "b1"}, {"displayTitle", "One"}, {"url", "https://one.example"}, {"primaryMediaId", m1}});
  source.post("bookmarks",
              {{"id", "b2"},
               {"displayTitle", "Two"},
               {"url", "https://two.example"},
               {"mediaItems", QJsonArray{QJsonObject{{"mediaObjectId", m2}, {"mimeType", "image/jpeg"}},
                                         QJsonObject{{"mediaObjectId", m1}}}}});
  source.post("bookmarks", {{"id", "b3"}, {"url", "https://three.example"}});
  for (const QString day : {"2026-01-02", "2026-01-03"}) {
    source.post("day-dumps/" + day + "/ensure", {{"dayKey", day}, {"timezone", "UTC"}});
    source.post("day-dumps/" + day + "/items",
                {{"id", "item-" + day}, {"kind", "text"}, {"text", "hello " + day}});
  }
  source.post("day-dumps/2026-01-02/items", {{"kind", "image"}, {"mediaObjectId", m1}});
  for (const QString& collection : migratedRecordCollections())
    source.post("collections/" + collection + "/records",
                {{"documentId", collection + "-1"}, {"title", collection}});
  source.post("custom-collections", {{"id", "c1"}, {"name", "Trips"}});
  source.post("custom-collections/c1/items:add", {{"bookmarkIds", QJsonArray{"b1", "b2"}}});
  source.post("custom-collections", {{"id", "c2"}, {"name", "Empty"}});
}

int recordCount(Library& library) {
  int n = 0;
  for (const QString& collection : migratedRecordCollections())
    n += library.count("collections/" + collection + "/records");
  return n;
}

// What a library holds, family by family, as the migration counts it.
FamilyCounts holdings(Library& library) {
  std::set<QString> media;
  const QJsonArray saves = library.all("bookmarks");
  for (const auto& save : saves)
    for (const QString& id : mediaIDs(save.toObject())) media.insert(id);
  return {{MigrationFamily::media, static_cast<int>(media.size())},
          {MigrationFamily::bookmarks, static_cast<int>(saves.size())},
          {MigrationFamily::dayDumps, library.count("day-dumps", "items")},
          {MigrationFamily::records, recordCount(library)},
          {MigrationFamily::customCollections,
           static_cast<int>(collectionList(library.get("custom-collections")).size())}};
}

// Newcomers of every family at the source: a save with a medium of its own, an item in a day
// copied before and a new day, notes and a pick, and a collection naming the new save.
void growLibrary(Library& source) {
  const QString medium = source.addMedia(QByteArray(2000, 'c'), "image/png");
  source.post(
      "bookmarks",
      {{"id", "b9"}, {"displayTitle", "Nine"}, {"url", "https://nine.example"}, {"primaryMediaId", medium}});
  source.post("day-dumps/2026-01-02/items", {{"id", "item-late"}, {"kind", "text"}, {"text", "later"}});
  source.post("day-dumps/2026-02-01/ensure", {{"dayKey", "2026-02-01"}, {"timezone", "UTC"}});
  source.post("day-dumps/2026-02-01/items", {{"id", "item-feb"}, {"kind", "text"}, {"text", "feb"}});
  for (int i = 0; i < 40; ++i) source.post("collections/notes/records", note(1000 + i));
  source.post("collections/picks/records", {{"documentId", "pick-late"}, {"rank", 1}});
  source.post("custom-collections", {{"id", "c3"}, {"name", "Later"}});
  source.post("custom-collections/c3/items:add", {{"bookmarkIds", QJsonArray{"b9"}}});
}

}  // namespace

class MigrationEndToEndTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void fullCopyBothWays() {
    Pair pair;
    QVERIFY(pair.start());
    Library cloud(pair.cloud, pair.network), local(pair.local, pair.network);
    QStringList media;
    try {
      seedFull(cloud, &media);
    } catch (const std::exception& e) {
      QFAIL(qPrintable(migrationErrorDescription(e)));
    }

    LibraryMigrator migrator(pair.environment());
    migrator.survey(MigrationDirection::cloudToSelfHosted);
    QVERIFY(waitIdle(migrator));
    QCOMPARE(migrator.phaseName(), QStringLiteral("ready"));
    QCOMPARE(migrator.surveyValue()->summary(),
             QStringLiteral("3 saves, 2 images, 2 day dumps, 1 note, 1 pick, 1 plan, 1 canvas, 1 moodboard, "
                            "1 creator draft, 2 collections"));

    migrator.start(MigrationDirection::cloudToSelfHosted);
    QVERIFY(waitIdle(migrator));
    QCOMPARE(migrator.phaseName(), QStringLiteral("finished"));
    QVERIFY2(migrator.errors().empty(),
             qPrintable(migrator.errors().empty() ? QString() : migrator.errors()[0].message));
    QVERIFY(migrator.everythingArrived());
    QVERIFY(migrator.verification()->missingFamilies().empty());

    // Ids kept, media references rewritten to the destination's copies.
    const QJsonObject b1 = local.get("bookmarks/b1")["data"].toObject();
    const QString copied = b1["primaryMediaId"].toString();
    QCOMPARE(copied, migrator.checkpoint().mediaMap.at(media[0]));
    QVERIFY(copied != media[0] || pair.cloud.baseURL() == pair.local.baseURL());
    const QJsonObject read = local.get("media/" + copied + "/read-url")["data"].toObject();
    QCOMPARE(read["sizeBytes"].toInt(), 3000);
    QCOMPARE(local.count("bookmarks"), 3);
    QCOMPARE(local.count("day-dumps", "items"), 2);
    QCOMPARE(local.count("day-dumps/2026-01-02/items", "items"), 2);
    QCOMPARE(recordCount(local), 6);
    QCOMPARE(collectionList(local.get("custom-collections")).size(), 2);
    QCOMPARE(memberIDs(memberList(local.get("custom-collections/c1/items"))).size(), 2);
    // The day item that referenced media points at the copy.
    bool rewritten = false;
    for (const auto& item : local.all("day-dumps/2026-01-02/items", "items"))
      rewritten = rewritten || item.toObject()["mediaObjectId"].toString() == copied;
    QVERIFY(rewritten);

    // A second run of a finished direction sends nothing and finds everything there.
    migrator.start(MigrationDirection::cloudToSelfHosted);
    QVERIFY(waitIdle(migrator));
    QCOMPARE(migrator.phaseName(), QStringLiteral("finished"));
    QCOMPARE(local.count("bookmarks"), 3);

    // And back: the local library, plus one save made locally, goes to the "cloud".
    local.post("bookmarks", {{"id", "b4"}, {"url", "https://four.example"}});
    local.post("collections/notes/records", note(99));
    migrator.start(MigrationDirection::selfHostedToCloud);
    QVERIFY(waitIdle(migrator));
    QCOMPARE(migrator.phaseName(), QStringLiteral("finished"));
    QVERIFY(migrator.errors().empty());
    QCOMPARE(cloud.count("bookmarks"), 4);
    QCOMPARE(cloud.count("collections/notes/records"), 2);
    QCOMPARE(migrator.progressOf(MigrationFamily::bookmarks).skipped, 3);
    QCOMPARE(cloud.count("day-dumps/2026-01-02/items", "items"), 2);
    QVERIFY(QFile::exists(QDir(pair.checkpoints.path()).filePath("migration-selfHostedToCloud.json")));
    QVERIFY(QFile::exists(QDir(pair.checkpoints.path()).filePath("migration-cloudToSelfHosted.json")));
  }

  void recordsPageAndAKilledRunResumesWithoutDuplicates() {
    Pair pair;
    QVERIFY(pair.start());
    Library cloud(pair.cloud, pair.network), local(pair.local, pair.network);
    for (int i = 0; i < 250; ++i) cloud.post("collections/notes/records", note(i));
    for (int i = 0; i < 230; ++i)
      cloud.post("bookmarks", {{"id", QStringLiteral("b%1").arg(i)}, {"url", "https://x.example"}});

    QByteArray stale;
    {
      LibraryMigrator migrator(pair.environment());
      migrator.start(MigrationDirection::cloudToSelfHosted);
      // The file as it stands when the process dies mid-way through the saves.
      QVERIFY(cancelMidway(migrator, [&] {
        if (migrator.progressOf(MigrationFamily::bookmarks).done < 150) return false;
        QFile file(QDir(pair.checkpoints.path()).filePath("migration-cloudToSelfHosted.json"));
        if (file.open(QIODevice::ReadOnly)) stale = file.readAll();
        return true;
      }));
      QCOMPARE(migrator.phaseName(), QStringLiteral("cancelled"));
    }
    QVERIFY(pair.leaveCheckpoint(stale));  // the last batched save, not the cancel's

    LibraryMigrator resumed(pair.environment());
    resumed.start(MigrationDirection::cloudToSelfHosted);
    QVERIFY(waitIdle(resumed));
    QCOMPARE(resumed.phaseName(), QStringLiteral("finished"));
    QVERIFY(resumed.errors().empty());
    QCOMPARE(local.count("bookmarks"), 230);
    QCOMPARE(local.count("collections/notes/records"), 250);  // three pages
    QVERIFY(resumed.everythingArrived());
    QVERIFY(resumed.notices().isEmpty());
    QVERIFY(resumed.progressOf(MigrationFamily::bookmarks).skipped > 0);
    // Each item counted once across the two runs.
    for (const auto& [family, items] :
         {std::pair{MigrationFamily::bookmarks, 230}, std::pair{MigrationFamily::records, 250}}) {
      QCOMPARE(resumed.progressOf(family).done, items);
      QCOMPARE(resumed.progressOf(family).total, items);
    }
  }

  // A run killed in the records of its second collection: the next run finds the first collection
  // and the picks copied before the kill at the destination, sends only the rest, and counts each
  // record once.
  void aRunKilledInALaterCollectionCountsEachRecordOnce() {
    Pair pair;
    QVERIFY(pair.start());
    Library cloud(pair.cloud, pair.network), local(pair.local, pair.network);
    for (int i = 0; i < 120; ++i) cloud.post("collections/notes/records", note(i));
    for (int i = 0; i < 260; ++i)
      cloud.post("collections/picks/records",
                 {{"documentId", QStringLiteral("pick-%1").arg(i)}, {"rank", i}});
    QByteArray stale;
    {
      LibraryMigrator migrator(pair.environment());
      migrator.start(MigrationDirection::cloudToSelfHosted);
      // The file as it stands when the process dies with picks copied on file.
      const auto picksGoOn = [&pair, &stale] {
        QFile file(QDir(pair.checkpoints.path()).filePath("migration-cloudToSelfHosted.json"));
        if (!file.open(QIODevice::ReadOnly)) return false;
        stale = file.readAll();
        const auto left = MigrationCheckpoint::decode(stale);
        return left && std::any_of(left->done.begin(), left->done.end(), [](const QString& key) {
                 return key.startsWith(QLatin1String("record:picks:"));
               });
      };
      QVERIFY(cancelMidway(migrator, picksGoOn));
      QCOMPARE(migrator.phaseName(), QStringLiteral("cancelled"));
    }
    QVERIFY(pair.leaveCheckpoint(stale));
    const int arrived = recordCount(local);
    QVERIFY(arrived > 120);

    LibraryMigrator resumed(pair.environment());
    resumed.start(MigrationDirection::cloudToSelfHosted);
    QVERIFY(waitIdle(resumed));
    QCOMPARE(resumed.phaseName(), QStringLiteral("finished"));
    QVERIFY(resumed.errors().empty());
    QCOMPARE(local.count("collections/notes/records"), 120);
    QCOMPARE(local.count("collections/picks/records"), 260);
    QVERIFY(resumed.everythingArrived());
    QCOMPARE(resumed.progressOf(MigrationFamily::records).done, 380);
    QCOMPARE(resumed.progressOf(MigrationFamily::records).total, 380);
    // What had arrived before the kill counts as there.
    QCOMPARE(resumed.progressOf(MigrationFamily::records).skipped, arrived);
  }

  // Lists that are an exact multiple of the page size end on a full page: everything arrived.
  void fullLastPagesEndTheirLists() {
    Pair pair;
    QVERIFY(pair.start());
    Library cloud(pair.cloud, pair.network), local(pair.local, pair.network);
    for (int i = 0; i < 300; ++i)
      cloud.post("bookmarks", {{"id", QStringLiteral("b%1").arg(i)}, {"url", "https://x.example"}});
    for (int i = 0; i < 100; ++i) cloud.post("collections/notes/records", note(i));
    LibraryMigrator migrator(pair.environment());
    migrator.start(MigrationDirection::cloudToSelfHosted);
    QVERIFY(waitIdle(migrator));
    QCOMPARE(migrator.phaseName(), QStringLiteral("finished"));
    QCOMPARE(local.count("bookmarks"), 300);
    QCOMPARE(local.count("collections/notes/records"), 100);
    QVERIFY(migrator.everythingArrived());
    QVERIFY2(migrator.notices().isEmpty(), qPrintable(migrator.notices().join(u'\n')));
  }

  // After a migration (complete, or killed mid-way) the source gains units of every family, and
  // may lose some notes: the survey counts what the destination holds already, and the next run
  // (on the same migrator, on a new one over the same checkpoint, or resuming the killed run)
  // copies exactly what the destination lacks, to "everything arrived".
  void aRunAgainCopiesWhatTheDestinationLacks_data() {
    QTest::addColumn<bool>("restart");  // a new migrator over the checkpoint left behind
    QTest::addColumn<bool>("killed");   // the first run dies in the records, its last batched save left
    QTest::addColumn<int>("removed");   // notes removed from the source since
    QTest::newRow("run again") << false << false << 0;
    QTest::newRow("run again after a restart") << true << false << 0;
    QTest::newRow("resume after a kill") << true << true << 0;
    QTest::newRow("notes removed at the source") << false << false << 30;
  }
  void aRunAgainCopiesWhatTheDestinationLacks() {
    QFETCH(bool, restart);
    QFETCH(bool, killed);
    QFETCH(int, removed);
    Pair pair;
    QVERIFY(pair.start());
    Library cloud(pair.cloud, pair.network), local(pair.local, pair.network);
    try {
      seedFull(cloud);
      for (int i = 0; i < 230; ++i) cloud.post("collections/notes/records", note(i));
    } catch (const std::exception& e) {
      QFAIL(qPrintable(migrationErrorDescription(e)));
    }

    auto migrator = std::make_unique<LibraryMigrator>(pair.environment());
    migrator->start(MigrationDirection::cloudToSelfHosted);
    if (killed) {
      QByteArray stale;
      QVERIFY(cancelMidway(*migrator, [&] {
        if (migrator->progressOf(MigrationFamily::records).done < 120) return false;
        QFile file(QDir(pair.checkpoints.path()).filePath("migration-cloudToSelfHosted.json"));
        if (file.open(QIODevice::ReadOnly)) stale = file.readAll();
        return true;
      }));
      QCOMPARE(migrator->phaseName(), QStringLiteral("cancelled"));
      QVERIFY(pair.leaveCheckpoint(stale));
    } else {
      QVERIFY(waitIdle(*migrator));
      QCOMPARE(migrator->phaseName(), QStringLiteral("finished"));
      QVERIFY(migrator->everythingArrived());
    }
    if (restart) migrator = std::make_unique<LibraryMigrator>(pair.environment());

    try {
      growLibrary(cloud);
      for (int i = 0; i < removed; ++i)
        QVERIFY(cloud.remove(QStringLiteral("collections/notes/records/note-%1").arg(i)));
    } catch (const std::exception& e) {
      QFAIL(qPrintable(migrationErrorDescription(e)));
    }
    const FamilyCounts source = holdings(cloud);
    QCOMPARE(source.at(MigrationFamily::records), 6 + 230 + 41 - removed);
    // What the destination holds of the source: the removed notes, copied before, are not of it.
    const FamilyCounts before = holdings(local);
    FamilyCounts there = before;
    there[MigrationFamily::records] = recordCount(local) - (killed ? 0 : removed);
    QVERIFY(there.at(MigrationFamily::records) > 0);

    migrator->survey(MigrationDirection::cloudToSelfHosted);
    QVERIFY(waitIdle(*migrator));
    QCOMPARE(migrator->phaseName(), QStringLiteral("ready"));
    for (auto family : kMigrationFamilies) {
      const FamilyProgress surveyed = migrator->progressOf(family);
      QCOMPARE(surveyed.total, source.at(family));
      QCOMPARE(surveyed.done, there.at(family));
      QCOMPARE(surveyed.skipped, surveyed.done);
    }
    QVERIFY(migrator->anythingThere());

    migrator->start(MigrationDirection::cloudToSelfHosted);
    QVERIFY(waitIdle(*migrator));
    QCOMPARE(migrator->phaseName(), QStringLiteral("finished"));
    QVERIFY2(migrator->errors().empty(),
             qPrintable(migrator->errors().empty() ? QString() : migrator->errors()[0].message));
    QVERIFY(migrator->everythingArrived());
    QCOMPARE(migrator->verification()->expected, source);
    QCOMPARE(migrator->verification()->found, source);
    // Everything of the source is at the destination once, and nothing else was added.
    const FamilyCounts after = holdings(local);
    for (auto family : kMigrationFamilies) {
      QCOMPARE(after.at(family), source.at(family) + (family == MigrationFamily::records ? removed : 0));
      QCOMPARE(migrator->progressOf(family).done, source.at(family));
      QCOMPARE(migrator->progressOf(family).total, source.at(family));
    }
    QCOMPARE(local.count("day-dumps/2026-01-02/items", "items"), 3);
    QCOMPARE(local.count("day-dumps/2026-02-01/items", "items"), 1);
    QCOMPARE(memberIDs(memberList(local.get("custom-collections/c3/items"))), QStringList{"b9"});
    const QString copied = local.get("bookmarks/b9")["data"].toObject()["primaryMediaId"].toString();
    QVERIFY(!copied.isEmpty() &&
            local.get("media/" + copied + "/read-url")["data"].toObject()["sizeBytes"].toInt() == 2000);
    // What was there whole counts as there; of the two days there, one gained an item to send.
    for (auto family : kMigrationFamilies)
      QCOMPARE(migrator->progressOf(family).skipped,
               there.at(family) - (family == MigrationFamily::dayDumps ? 1 : 0));
    const QVariantMap recordsRow = migrator->checkRows()[3].toMap();
    QCOMPARE(recordsRow["text"].toString(), QStringLiteral("Notes, picks, plans & canvases: copied %1 of %1")
                                                .arg(source.at(MigrationFamily::records)));
    QCOMPARE(recordsRow["missing"].toString(), QString());
  }

  void answers429ArePassedThroughAProxy() {
    Pair pair;
    QVERIFY(pair.start());
    Library cloud(pair.cloud, pair.network), local(pair.local, pair.network);
    for (int i = 0; i < 12; ++i)
      cloud.post("bookmarks", {{"id", QStringLiteral("b%1").arg(i)}, {"url", "https://x.example"}});
    for (int i = 0; i < 5; ++i) cloud.post("collections/picks/records", note(i));
    // Every fourth request is refused once with 429; the rest go to the cloud stand-in.
    int seen = 0, refused = 0;
    const std::string upstream = pair.cloud.baseURL().chopped(3).toStdString();
    FakeHttpServer proxy([&](const RecordedRequest& r) {
      if (++seen % 4 == 0) {
        ++refused;
        return ScriptedAnswer(429, R"({"error":"slow"})");
      }
      std::vector<std::string> headers;
      for (const char* name : {"authorization", "content-type", "idempotency-key"})
        if (r.hasHeader(name)) headers.push_back(std::string(name) + ": " + r.header(name).toStdString());
      const auto reply = mivo_testing::request(r.method.toStdString(), upstream + r.target.toStdString(),
                                               headers, r.body.toStdString());
      return ScriptedAnswer(static_cast<int>(reply.status), QByteArray::fromStdString(reply.body));
    });
    pair.cloudOverride = QUrl(proxy.baseURL());
    LibraryMigrator migrator(pair.environment());
    migrator.start(MigrationDirection::cloudToSelfHosted);
    QVERIFY(waitIdle(migrator));
    QCOMPARE(migrator.phaseName(), QStringLiteral("finished"));
    QVERIFY(migrator.errors().empty());
    QVERIFY(refused > 3);
    QCOMPARE(local.count("bookmarks"), 12);
    QCOMPARE(local.count("collections/picks/records"), 5);
  }

  void failuresAreRecordedAndRetried() {
    Pair pair;
    QVERIFY(pair.start());
    Library cloud(pair.cloud, pair.network), local(pair.local, pair.network);
    for (int i = 0; i < 5; ++i)
      cloud.post("bookmarks", {{"id", QStringLiteral("b%1").arg(i)}, {"url", "https://x.example"}});
    // The destination refuses the third save's create once.
    int creates = 0;
    const std::string upstream = pair.local.baseURL().chopped(3).toStdString();
    FakeHttpServer proxy([&](const RecordedRequest& r) {
      if (r.method == "POST" && r.target == "/v2/bookmarks" && ++creates == 3)
        return ScriptedAnswer(500, R"({"error":"boom"})");
      std::vector<std::string> headers;
      for (const char* name : {"authorization", "content-type", "idempotency-key"})
        if (r.hasHeader(name)) headers.push_back(std::string(name) + ": " + r.header(name).toStdString());
      const auto reply = mivo_testing::request(r.method.toStdString(), upstream + r.target.toStdString(),
                                               headers, r.body.toStdString());
      return ScriptedAnswer(static_cast<int>(reply.status), QByteArray::fromStdString(reply.body));
    });
    auto env = pair.environment();
    env.selfHostedEndpoint = [&proxy] {
      return std::optional(MigrationEndpoint{QUrl(proxy.baseURL()), MigrationEndpoint::Credential::bearer,
                                             kServerToken, true, std::nullopt});
    };
    QList<bool> holds;  // the local server is held for each job
    env.holdServer = [&holds](bool held) { holds << held; };
    LibraryMigrator migrator(env);
    migrator.start(MigrationDirection::cloudToSelfHosted);
    QCOMPARE(holds, QList<bool>{true});
    QVERIFY(waitIdle(migrator));
    QCOMPARE(holds, (QList<bool>{true, false}));
    QCOMPARE(migrator.phaseName(), QStringLiteral("finished"));
    QCOMPARE(migrator.errors().size(), std::size_t(1));
    QCOMPARE(migrator.errors()[0].family, MigrationFamily::bookmarks);
    QCOMPARE(migrator.errors()[0].itemID, QStringLiteral("b2"));
    QCOMPARE(migrator.errors()[0].message, QStringLiteral(R"(HTTP 500: {"error":"boom"})"));
    QCOMPARE(migrator.errorCountLine(), QStringLiteral("1 item could not be copied."));
    QCOMPARE(local.count("bookmarks"), 4);
    QVERIFY(!migrator.everythingArrived());
    QCOMPARE(migrator.progressOf(MigrationFamily::bookmarks), (FamilyProgress{5, 5, 0, true}));

    migrator.retryFailed();
    QCOMPARE(migrator.phaseName(), QStringLiteral("running"));
    QVERIFY(waitIdle(migrator));
    QCOMPARE(migrator.phaseName(), QStringLiteral("finished"));
    QVERIFY(migrator.errors().empty());
    QCOMPARE(local.count("bookmarks"), 5);
    QCOMPARE(migrator.progressOf(MigrationFamily::bookmarks), (FamilyProgress{5, 5, 4, true}));
    // Nothing failed: a retry changes nothing.
    migrator.retryFailed();
    QCOMPARE(migrator.phaseName(), QStringLiteral("finished"));
  }

  void unavailableAndBusyRules() {
    Pair pair;
    QVERIFY(pair.start());
    auto env = pair.environment();
    env.selfHostedEndpoint = [] { return std::optional<MigrationEndpoint>(); };
    LibraryMigrator migrator(env);
    migrator.start(MigrationDirection::cloudToSelfHosted);
    QVERIFY(waitIdle(migrator));
    QCOMPARE(migrator.phaseName(), QStringLiteral("failed"));
    QCOMPARE(migrator.failureMessage(),
             QStringLiteral(
                 "The local server on this computer isn't running yet. Turn on self-hosting and wait for "
                 "\u201cLocal server: running\u201d, then try again."));

    // A cancelled survey writes nothing (the failed run above wrote its checkpoint).
    QFile::remove(QDir(pair.checkpoints.path()).filePath("migration-cloudToSelfHosted.json"));
    LibraryMigrator busy(pair.environment());
    busy.survey(MigrationDirection::cloudToSelfHosted);
    busy.start(MigrationDirection::cloudToSelfHosted);  // ignored while surveying
    QCOMPARE(busy.phaseName(), QStringLiteral("surveying"));
    busy.cancel();
    QVERIFY(waitIdle(busy));
    QCOMPARE(busy.phaseName(), QStringLiteral("cancelled"));
    QVERIFY(!busy.hasSurvey());
    QVERIFY(!QFile::exists(QDir(pair.checkpoints.path()).filePath("migration-cloudToSelfHosted.json")));
  }
};

QTEST_MAIN(MigrationEndToEndTest)
#include "MigrationEndToEndTest.moc"
