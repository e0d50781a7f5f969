// Library migration: a whole run copying 10,000 saves that name 1,000 media objects between
// two local mivo-zuvaduv servers, beside its floor, the same saves and media created one after
// another straight on a fresh destination (each media object: upload URL, upload, finalize);
// and one checkpoint save holding 50,000 done keys, beside writing the same bytes to a file once
// and syncing it to the disk, then renaming it over the old one. Each run gets a fresh destination; runs are
// interleaved.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include "../common/ratio_reporter.hpp"
#include "SelfHost/Migration/LibraryMigrator.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Ten saves share each media object: save i names media[i % 1000], so saves 5, 1005, ..., 9005 all
// name object 5. The two counts also give the items per run, 10,000 + 1,000 = 11,000.
constexpr int kSaves = 10000;
constexpr int kMedia = 1000;
constexpr int kMediaBytes = 4096;

// Gives the bearer form of the endpoint. The client helpers use it as it is, while migrationRun
// changes the credential for its source side.
MigrationEndpoint endpointOf(const ServerProcess& server) {
  return MigrationEndpoint{QUrl(server.baseURL()), MigrationEndpoint::Credential::bearer, kServerToken, true,
                           server.fingerprint()};
}

MigrationHTTPClient::Options options(QNetworkAccessManager& network) {
  MigrationHTTPClient::Options o;
  o.network = &network;
  return o;
}

// One media object made on `client`'s server: upload URL, upload, finalize.
QString createMedia(MigrationHTTPClient& client, int i) {
  // The content is one letter repeated, chosen by i % 26, so 1,000 objects carry only 26 distinct
  // contents: objects 1 and 27 are both filled with 'b'. Each object still makes its own three
  // requests.
  const QByteArray bytes(kMediaBytes, static_cast<char>('a' + i % 26));
  const QJsonObject data = await(client.post("media/upload-url",
                                             QJsonObject{{"role", "primary"},
                                                         {"mimeType", "image/png"},
                                                         {"sizeBytes", bytes.size()},
                                                         {"visibility", "private"},
                                                         {"clientRequestId", QUuid::createUuid().toString()}},
                                             std::nullopt))["data"]
                               .toObject();
  QTemporaryFile file;
  file.open();
  file.write(bytes);
  // Moves the bytes out of QFile's buffer into the file itself before the upload is given it.
  file.flush();
  await(client.upload(file, QUrl(data["uploadUrl"].toString()), "image/png"));
  QString id = data["mediaObjectId"].toString();
  await(client.post("media/finalize", QJsonObject{{"mediaObjectId", id}, {"slot", "primary"}}, std::nullopt));
  return id;
}

// Apart from the media id, the save depends on i alone, so the source and the floor's destination
// receive the same ids, titles and URLs.
QJsonObject save(int i, const QString& media) {
  return QJsonObject{{"id", QStringLiteral("save-%1").arg(i)},
                     {"displayTitle", QStringLiteral("Saved page %1").arg(i)},
                     {"url", QStringLiteral("https://example.com/%1").arg(i)},
                     {"primaryMediaId", media}};
}

// A running server filled once with the whole library. The media are made before the saves because
// each save carries the id the server gave its media object.
struct Source {
  ServerProcess server{kServerToken};
  QNetworkAccessManager network;
  Source() {
    if (!server.start()) qFatal("the source server did not start");
    MigrationHTTPClient client(endpointOf(server), options(network));
    QStringList media;
    for (int i = 0; i < kMedia; ++i) media << createMedia(client, i);
    for (int i = 0; i < kSaves; ++i)
      await(client.post("bookmarks", save(i, media[i % kMedia]), std::nullopt));
  }
};

// Built on the first call and shared by the later rounds, so the 11,000 items are seeded once per
// process. Runs only read from it; a run that changed it would alter what the next round copies.
Source& source() {
  static Source s;
  return s;
}

void migrationRun(benchmark::State& state) {
  // Fetched before the loop, as the benchmark clock starts on entering it and the first call does
  // all the seeding.
  Source& from = source();
  for ([[maybe_unused]] auto _ : state) {
    state.PauseTiming();
    auto destination = std::make_unique<ServerProcess>(kServerToken);
    if (!destination->start()) qFatal("the destination server did not start");
    // A new, empty folder for each iteration, so no run finds a checkpoint left by an earlier one.
    QTemporaryDir checkpoints;
    LibraryMigrator::Environment env;
    env.selfHostedEndpoint = [&] { return std::optional(endpointOf(*destination)); };
    // The second local server plays the cloud side: same address and fingerprint, but with the
    // cloud credential and its token handed over by cloudToken.
    env.cloudEndpoint = endpointOf(from.server);
    env.cloudEndpoint.credential = MigrationEndpoint::Credential::cloud;
    env.cloudSignedIn = [] { return true; };
    env.cloudToken = []() -> QCoro::Task<QString> { co_return kServerToken; };
    // This callback and selfHostedEndpoint hold references to locals of the iteration, which are
    // declared before the migrator and so outlive its run.
    env.checkpointFolder = [&] { return checkpoints.path(); };
    LibraryMigrator migrator(env);
    state.ResumeTiming();
    QEventLoop loop;
    // Connected before start() so that no state change is missed. The loop is the connection's
    // context, so the connection ends with it.
    QObject::connect(&migrator, &LibraryMigrator::stateChanged, &loop, [&] {
      if (!migrator.isBusy()) loop.quit();
    });
    migrator.start(MigrationDirection::cloudToSelfHosted);
    // A run that ended inside start() has already called quit(), which does nothing on a loop that
    // is not running yet; exec() would then wait with nothing left to end it.
    if (migrator.isBusy()) loop.exec();
    state.PauseTiming();
    // A run that stopped early or recorded errors copied less than the floor does, so it is
    // reported as an error instead of a time.
    if (migrator.phaseName() != QLatin1String("finished") || !migrator.errors().empty())
      state.SkipWithError("the run did not finish cleanly");
    state.counters["checkpoint_writes"] = migrator.checkpointWrites();
    destination.reset();
    // The timer has to be running again when the iteration ends, because the next pass, or the end
    // of the loop, stops it.
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (kSaves + kMedia));
}

// Every request is awaited before the next one is sent, over one client. Nothing is read from the
// source server, so the time covers only the creation requests.
void createLoop(benchmark::State& state) {
  QNetworkAccessManager network;
  for ([[maybe_unused]] auto _ : state) {
    state.PauseTiming();
    auto destination = std::make_unique<ServerProcess>(kServerToken);
    if (!destination->start()) qFatal("the destination server did not start");
    MigrationHTTPClient client(endpointOf(*destination), options(network));
    state.ResumeTiming();
    QStringList media;
    for (int i = 0; i < kMedia; ++i) media << createMedia(client, i);
    for (int i = 0; i < kSaves; ++i)
      await(client.post("bookmarks", save(i, media[i % kMedia]), std::nullopt));
    state.PauseTiming();
    destination.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (kSaves + kMedia));
}

// Each done key is "bookmarks:" plus a UUID in braces, 10 + 38 = 48 characters, about 2.4 million
// characters over 50,000 keys. The UUIDs are random, so two calls give different keys of the same
// lengths.
MigrationCheckpoint bigCheckpoint() {
  MigrationCheckpoint c;
  for (int i = 0; i < 50000; ++i)
    c.done.insert(QStringLiteral("bookmarks:%1").arg(QUuid::createUuid().toString()));
  for (int i = 0; i < 1000; ++i) c.mediaMap[QUuid::createUuid().toString()] = QUuid::createUuid().toString();
  c.cursors[QStringLiteral("bookmarks:list")] = QStringLiteral("cursor");
  c.progress[MigrationFamily::bookmarks] = FamilyProgress{50000, 50000, 0, false};
  return c;
}

void checkpointSave(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the checkpoint is built once, before the timed loop.
  static const MigrationCheckpoint checkpoint = bigCheckpoint();
  QTemporaryDir dir;
  for ([[maybe_unused]] auto _ : state)
    if (!writeCheckpoint(dir.path(), checkpoint)) state.SkipWithError("the save failed");
}

// Where the save's time goes: the encoding alone (no floor).
void checkpointEncode(benchmark::State& state) {
  static const MigrationCheckpoint checkpoint = bigCheckpoint();
  for ([[maybe_unused]] auto _ : state) benchmark::DoNotOptimize(checkpoint.encode());
}

void writeAndRename(benchmark::State& state) {
  // Encoded once, outside the timing, so the loop measures file work alone.
  static const QByteArray bytes = bigCheckpoint().encode();
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("migration-cloudToSelfHosted.json"));
  const QString temporary = target + QStringLiteral(".tmp");
  for ([[maybe_unused]] auto _ : state) {
    QFile file(temporary);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // Has to come before the sync: fsync covers what the system has been given, not what still
    // sits in QFile's buffer.
    file.flush();
    ::fsync(file.handle());  // as the checkpoint's save does before its rename
    file.close();
    // QFile::rename does not replace an existing file, so the old one is removed first. On the
    // first iteration there is none, and the failed removal is ignored.
    QFile::remove(target);
    QFile::rename(temporary, target);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Three rounds, the run and its floor interleaved; each round's ratio and their median are printed.
  for (int round = 0; round < 3; ++round) {
    // One iteration is a whole copy of 11,000 items, so the count is fixed at 1 and repetition
    // comes from the rounds. The checkpoint benchmarks below leave the count to the library.
    benchmark::RegisterBenchmark("migration_10k_saves_1k_media", migrationRun)
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("migration_10k_saves_1k_media/floor", createLoop)
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
  }
  benchmark::RegisterBenchmark("checkpoint_save_50k_keys", checkpointSave)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("checkpoint_save_50k_keys/floor", writeAndRename)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("checkpoint_encode_50k_keys", checkpointEncode)->Unit(benchmark::kMillisecond);
  return mivo_bench::run_with_ratios(argc, argv);
}
