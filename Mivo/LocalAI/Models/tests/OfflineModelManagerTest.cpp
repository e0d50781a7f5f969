// The model manager on real folders: settings and snapshots, the installed-model check (digests
// once per version, small files every time, legacy layout), selection and removal; and whole
// downloads from a local HTTPS server: install, resume with Range/If-Range, bad digests,
// retries, cancellation, refusals and the launch resume.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>

#include "Design/StatusTone.hpp"
#include "LocalAI/Models/HttpModelFileDownloader.hpp"
#include "LocalAI/Models/OfflineModelManager.hpp"
#include "LocalAI/Models/OnDeviceModelStatus.hpp"
#include "ModelTestSupport.hpp"
#include "Platform/UserDefaults.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

const ModelVariant k4 = ModelVariant::compact4Bit;
const QString kID4 = model_variant::rawValue(ModelVariant::compact4Bit);
const QString kID8 = model_variant::rawValue(ModelVariant::quality8Bit);

// Turns the event loop while it waits. The test server and the queued snapshots live on the test's
// thread, so blocking on the future would stall the very download it waits for. Returns false when
// the time runs out.
template <class T>
bool waitFor(const QFuture<T>& future, int ms = 20000) {
  QDeadlineTimer deadline(ms);
  while (!future.isFinished() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return future.isFinished();
}

// The same wait for any condition. It is evaluated once more after the deadline, so a change made
// by the last turn of the loop still counts.
bool waitUntil(const std::function<bool()>& condition, int ms = 20000) {
  QDeadlineTimer deadline(ms);
  while (!condition() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return condition();
}

// The weights repeat with a period of 251 bytes (0, 131, 262 - 251 = 11, ...), so a piece written
// at a wrong offset changes the digest unless the shift is a multiple of 251. The second file adds
// a subfolder and a size of just 12 bytes.
QMap<QString, QByteArray> modelFiles(qint64 weightsBytes = 300000) {
  QByteArray weights(weightsBytes, '\0');
  for (qint64 i = 0; i < weightsBytes; ++i) weights[i] = static_cast<char>((i * 131) % 251);
  return {{QStringLiteral("model.gguf"), weights},
          {QStringLiteral("notes/LICENSE"), QByteArray("licence text")}};
}

OfflineModelManager::Options withURL(const QUrl& url) {
  OfflineModelManager::Options options;
  options.injectedManifestURL = url;
  return options;
}

OfflineModelManager::Options builtIn(const QString& url) {
  OfflineModelManager::Options options;
  options.builtInManifestURL = url;
  return options;
}

// Sets the size below which a file is digested at every check. With 100, the 12-byte licence is
// digested each time and the large weights are not.
OfflineModelManager::Options digestBelow(qint64 bytes) {
  OfflineModelManager::Options options;
  options.alwaysDigestBelow = bytes;
  return options;
}

// One manager with the folder, settings and hooks it works on. The manager is declared after the
// folder and the settings, so it is destroyed before them. A test can reset it and call make()
// again to play a relaunch on the same files and settings.
struct Fixture {
  // Receives the published snapshots; queued ones still in flight die with it.
  QObject receiver;
  QTemporaryDir dir;
  std::unique_ptr<UserDefaults> defaults;
  std::unique_ptr<OfflineModelManager> manager;
  // The attempt numbers passed to the retry delay, in order.
  QList<int> sleeps;
  QList<OfflineModelSnapshot> published;
  // The free space reported to the manager; by default so large that it never gets in the way.
  qint64 capacity = std::numeric_limits<qint64>::max();
  // Borrowed, not owned. Tests declare the server before the fixture, so it outlives the manager
  // that talks to it.
  ModelFileServer* server = nullptr;

  QString root() const { return dir.filePath(QStringLiteral("models")); }

  // Fills in what the test left open: a downloader, manifest loader or retry delay given in the
  // options is kept, while the root folder and the capacity hook are always the fixture's.
  // Settings from an earlier call stay in use.
  void make(OfflineModelManager::Options options = {}) {
    if (!defaults) defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.ini")));
    options.rootDirectory = root();
    if (server) {
      // Hands over the test server's certificate, which no system store knows, and reports the
      // network as not metered.
      ModelNetworkOptions network{{server->certificate()}, [] { return false; }, 10000, 50};
      if (!options.downloader) options.downloader = std::make_unique<HttpModelFileDownloader>(network);
      if (!options.manifestLoader) options.manifestLoader = std::make_unique<HttpManifestLoader>(network);
    }
    if (!options.retryDelay) {
      // Notes the attempt and asks for no pause, so retries run at once and a test can compare how
      // many there were.
      options.retryDelay = [this](int attempt) {
        sleeps.push_back(attempt);
        return std::chrono::milliseconds(0);
      };
    }
    options.availableCapacity = [this](const QString&) { return capacity; };
    manager = std::make_unique<OfflineModelManager>(*defaults, std::move(options));
    // With `receiver` as the context, the list is filled on the test's thread when its event loop
    // turns. A test must therefore turn the loop before it looks at `published`.
    QObject::connect(manager.get(), &OfflineModelManager::snapshotPublished, &receiver,
                     [this](const OfflineModelSnapshot& s) { published.push_back(s); });
  }
  OfflineModelSnapshot snap() const { return manager->snapshot(); }
  // A timeout marks the test as failed, but QVERIFY returns from this helper alone, so the
  // caller's next lines still run.
  void run(const QFuture<void>& future) { QVERIFY(waitFor(future)); }
};

}  // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in "_data" supplies the
// rows of its namesake. Each test builds its own fixture with a fresh temporary folder, so none
// depends on another's files or settings.
class OfflineModelManagerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Walks through the sources of the manifest address from weakest to strongest: the build's, the
  // shared setting, the variant's own. The values are written straight to the settings and show in
  // the next snapshot without any refresh.
  void settingsAndSnapshot() {
    Fixture f;
    f.make(builtIn(QStringLiteral("https://models.example.com/") + kID8 + QStringLiteral("/manifest.json")));
    auto s = f.snap();
    QCOMPARE(s.isEnabled, false);
    QCOMPARE(s.wiFiOnly, true);
    QCOMPARE(s.selectedModel, k4);
    QCOMPARE(s.state, ModelState::notInstalled());
    // The build's address names another variant: the selected variant's id takes its place.
    QCOMPARE(s.manifestURLString,
             QStringLiteral("https://models.example.com/") + kID4 + QStringLiteral("/manifest.json"));
    QVERIFY(s.hasValidManifestURL);
    // Saved with spaces around it and with the 4-bit id inside; once the 16-bit variant is
    // selected, the address expected below is trimmed and carries that variant's id.
    f.defaults->setString(QStringLiteral("smartImport.offlineAI.manifestURL"),
                          QStringLiteral(" https://old.example/") + kID4 + QStringLiteral("/m.json "));
    f.defaults->setString(QStringLiteral("smartImport.offlineAI.selectedModel"),
                          model_variant::rawValue(ModelVariant::full16Bit));
    QCOMPARE(f.snap().manifestURLString,
             QStringLiteral("https://old.example/qwen35-2b-lora-v1-gguf-bf16/m.json"));
    // A saved own address wins even when empty.
    f.defaults->setString(QStringLiteral("smartImport.offlineAI.manifestURL.qwen35-2b-lora-v1-gguf-bf16"),
                          QStringLiteral("  "));
    // The blank address is trimmed to nothing, and neither the shared setting nor the build's
    // address steps in.
    QCOMPARE(f.snap().manifestURLString, QString());
    QVERIFY(!f.snap().hasValidManifestURL);
    // An unknown stored choice falls back to the largest installed variant.
    f.defaults->setString(QStringLiteral("smartImport.offlineAI.selectedModel"),
                          QStringLiteral("qwen35-2b-lora-v1-mlx-4bit"));
    // Installs the 4-bit and 8-bit variants but not the 16-bit one, so the largest installed is
    // the 8-bit.
    for (const QString& id : {kID4, kID8})
      writeInstalled(QDir(f.root()).filePath(id), modelFiles(10), manifestFor(id, modelFiles(10)));
    QCOMPARE(f.snap().selectedModel, ModelVariant::quality8Bit);
    QCOMPARE(f.snap().installedModels, (QSet<ModelVariant>{k4, ModelVariant::quality8Bit}));
    f.manager->setEnabled(true);
    f.manager->setWiFiOnly(false);
    // The setters take effect on the manager's thread, so the test waits for them. The second wait
    // is for the snapshot to arrive through the queue.
    QVERIFY(waitUntil([&] { return f.snap().isEnabled && !f.snap().wiFiOnly; }));
    QVERIFY(waitUntil([&] { return !f.published.isEmpty() && f.published.last().isEnabled; }));
  }

  // The first check digests the files and stores the version as verified; later checks of that
  // version compare large files by size, until the stored version differs.
  void checkFindsReadyAndDigestsOncePerVersion() {
    Fixture f;
    // The weights of 300000 bytes lie above this limit, so the rule of one digest per version
    // applies to them.
    f.make(digestBelow(100));
    const auto files = modelFiles();
    const QString folder = QDir(f.root()).filePath(kID4);
    writeInstalled(folder, files, manifestFor(kID4, files, QStringLiteral("2026.1")));
    f.run(f.manager->refresh());
    auto s = f.snap();
    QCOMPARE(s.state, ModelState::ready());
    QCOMPARE(s.installedVersion, QStringLiteral("2026.1"));
    QCOMPARE(s.progress, 1.0);
    QCOMPARE(s.totalBytes, s.downloadedBytes);
    // 12 is the length of the licence text: 300000 + 12 = 300012.
    QCOMPARE(s.totalBytes, files.value("model.gguf").size() + 12);
    QCOMPARE(f.manager->installedWeightsPath(), QDir(folder).filePath(QStringLiteral("model.gguf")));
    QCOMPARE(f.defaults->string(QStringLiteral("smartImport.offlineAI.verifiedVersion.") + kID4),
             QStringLiteral("2026.1"));

    // Same size, other bytes: a verified version is checked by size alone ...
    QFile weights(QDir(folder).filePath(QStringLiteral("model.gguf")));
    // ReadWrite keeps the content, so two bytes are replaced in place and the size stays 300000.
    // WriteOnly would truncate the file, and the size check would already notice.
    QVERIFY(weights.open(QIODevice::ReadWrite));
    weights.write("XX");
    weights.close();
    f.run(f.manager->refresh());
    QCOMPARE(f.snap().state, ModelState::ready());
    // ... until the stored version no longer matches.
    f.defaults->setString(QStringLiteral("smartImport.offlineAI.verifiedVersion.") + kID4,
                          QStringLiteral("old"));
    // The version now counts as unverified, so the weights are digested again and the two changed
    // bytes are found.
    f.run(f.manager->refresh());
    QCOMPARE(f.snap().state, ModelState::notInstalled());
    QVERIFY(!f.manager->installedWeightsPath());
  }

  // With the default limit the licence is small enough to be digested each time, even though its
  // version has been verified by the first check.
  void smallFilesAreDigestedAtEveryCheck() {
    Fixture f;
    f.make();
    const auto files = modelFiles();
    const QString folder = QDir(f.root()).filePath(kID4);
    writeInstalled(folder, files, manifestFor(kID4, files));
    f.run(f.manager->refresh());
    QCOMPARE(f.snap().state, ModelState::ready());
    QFile licence(QDir(folder).filePath(QStringLiteral("notes/LICENSE")));
    QVERIFY(licence.open(QIODevice::WriteOnly));
    // Again 12 bytes, differing just in letter case, so the size agrees and the digest alone gives
    // the change away.
    licence.write("LICENCE TEXT");
    licence.close();
    f.run(f.manager->refresh());
    QCOMPARE(f.snap().state, ModelState::notInstalled());
  }

  void checkRejectsWrongModelsAndMissingFiles() {
    Fixture f;
    f.make();
    const auto files = modelFiles(50);
    const QString folder = QDir(f.root()).filePath(kID4);
    // The files are sound, but the manifest names the 8-bit variant inside the 4-bit folder; that
    // mismatch is enough to count as not installed.
    writeInstalled(folder, files, manifestFor(kID8, files));
    f.run(f.manager->refresh());
    QCOMPARE(f.snap().state, ModelState::notInstalled());
    writeInstalled(folder, files, manifestFor(kID4, files));
    // Now the manifest fits the folder, but a file it lists is gone.
    QFile::remove(QDir(folder).filePath(QStringLiteral("model.gguf")));
    f.run(f.manager->refresh());
    QCOMPARE(f.snap().state, ModelState::notInstalled());
  }

  // Two checks asked for before the first has started must share one run, seen by a single ready
  // snapshot in the published list.
  void concurrentChecksRunOnce() {
    Fixture f;
    f.make();
    const auto files = modelFiles();
    writeInstalled(QDir(f.root()).filePath(kID4), files, manifestFor(kID4, files));
    // Hold the manager's thread inside a publication while both checks are asked for, so the
    // second is asked for while the first has not even started.
    QSemaphore entered, release;
    // The direct connection runs the lambda on the thread that emits, which is how it can hold the
    // manager's thread still.
    const auto hold = connect(
        f.manager.get(), &OfflineModelManager::snapshotPublished, f.manager.get(),
        [&] {
          entered.release();
          release.acquire();
        },
        Qt::DirectConnection);
    // The setting is already true by default; the call is made for the publication it causes.
    f.manager->setWiFiOnly(true);
    // Returns once the manager's thread stands inside the lambda.
    entered.acquire();
    // Disconnected while the thread is still held. `release` is given once, so a later publication
    // entering the lambda would block for good.
    disconnect(hold);
    const auto a = f.manager->refresh(), b = f.manager->refresh();
    release.release();
    f.run(a);
    f.run(b);
    QCOMPARE(f.snap().state, ModelState::ready());
    QVERIFY(waitUntil([&] { return !f.published.isEmpty(); }));
    // One more turn of the loop, so that a second ready snapshot, if there were one, is counted as
    // well.
    QCoreApplication::processEvents();
    QCOMPARE(std::count_if(f.published.begin(), f.published.end(),
                           [](const auto& s) { return s.state == ModelState::ready(); }),
             1);
  }

  // Asks for the switch without waiting for the check of the former variant. Whatever the order in
  // which the two finish, the state must end up describing the new variant.
  void selectingSwitchesAndChecks() {
    Fixture f;
    f.make();
    const auto files = modelFiles(40);
    writeInstalled(QDir(f.root()).filePath(kID8), files, manifestFor(kID8, files, QStringLiteral("8")));
    const auto checking = f.manager->refresh();
    const auto selecting = f.manager->selectModel(ModelVariant::quality8Bit);
    f.run(checking);
    f.run(selecting);
    QCOMPARE(f.snap().selectedModel, ModelVariant::quality8Bit);
    QCOMPARE(f.snap().state, ModelState::ready());
    QCOMPARE(f.snap().installedVersion, QStringLiteral("8"));
    f.run(f.manager->selectModel(k4));
    QCOMPARE(f.snap().state, ModelState::notInstalled());
    // The choice is stored under the variant's id, so it outlives the manager.
    QCOMPARE(f.defaults->string(QStringLiteral("smartImport.offlineAI.selectedModel")), kID4);
  }

  void legacyLayoutMovesIntoTheVariantFolder() {
    Fixture f;
    f.make();
    const auto files = modelFiles(64);
    // Files and manifest lie directly in the root, with no variant folder. The check is expected
    // to move them, the subfolder included, and to leave no manifest behind.
    writeInstalled(f.root(), files, manifestFor(kID4, files));
    f.run(f.manager->refresh());
    QCOMPARE(f.snap().state, ModelState::ready());
    QVERIFY(QFileInfo::exists(QDir(f.root()).filePath(kID4 + QStringLiteral("/notes/LICENSE"))));
    QVERIFY(!QFileInfo::exists(QDir(f.root()).filePath(QStringLiteral("manifest.json"))));
  }

  void removalTakesOnlyTheSelectedVariant() {
    Fixture f;
    f.make();
    const auto files = modelFiles(30);
    for (const QString& id : {kID4, kID8})
      writeInstalled(QDir(f.root()).filePath(id), files, manifestFor(id, files));
    f.defaults->setString(QStringLiteral("smartImport.offlineAI.selectedModel"), kID4);
    // Leftovers of the selected variant in both forms, resume data and a hidden staging folder;
    // the removal has to clear them too.
    QDir().mkpath(QDir(f.root()).filePath(QStringLiteral("ResumeData/") + kID4));
    QDir().mkpath(QDir(f.root()).filePath(QStringLiteral(".") + kID4 + QStringLiteral(".staging-X")));
    f.run(f.manager->refresh());
    QCOMPARE(f.snap().state, ModelState::ready());
    f.run(f.manager->removeSelectedModel());
    QCOMPARE(f.snap().state, ModelState::notInstalled());
    QCOMPARE(f.snap().installedModels, QSet<ModelVariant>{ModelVariant::quality8Bit});
    // Hidden entries are listed because the staging folder's name starts with a dot. Only the
    // 8-bit folder may remain, so the parent "ResumeData" must be gone as well.
    QCOMPARE(QDir(f.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{kID8});
    // The verified mark must go with the files; if it stayed, a later install of the same version
    // would have its weights checked by size alone.
    QVERIFY(!f.defaults->string(QStringLiteral("smartImport.offlineAI.verifiedVersion.") + kID4));
  }

  // ---- downloads ----

  void downloadInstallsTheVariant() {
    ModelFileServer server;
    Fixture f;
    f.server = &server;
    const auto files = modelFiles(600000);
    const auto manifest = manifestFor(kID4, files, QStringLiteral("7"));
    server.files[kID4 + QStringLiteral("/manifest.json")] = {manifest.encode(), "\"m\""};
    // Each file is served next to the manifest under the path the manifest gives it, subfolder
    // included.
    for (auto it = files.begin(); it != files.end(); ++it)
      server.files[kID4 + u'/' + it.key()] = {it.value(), "\"e1\""};
    f.make(withURL(server.url(kID4 + QStringLiteral("/manifest.json"))));
    f.run(f.manager->startDownload());
    const auto s = f.snap();
    QCOMPARE(s.state, ModelState::ready());
    QCOMPARE(s.installedVersion, QStringLiteral("7"));
    QCOMPARE(s.downloadedBytes, manifest.totalSize);
    QCOMPARE(s.totalBytes, manifest.totalSize);
    QCOMPARE(f.defaults->string(QStringLiteral("smartImport.offlineAI.verifiedVersion.") + kID4),
             QStringLiteral("7"));
    // Neither a staging folder nor resume data may be left after a successful install.
    QCOMPARE(QDir(f.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{kID4});
    QFile installed(QDir(f.root()).filePath(kID4 + QStringLiteral("/model.gguf")));
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QCOMPARE(installed.readAll(), files.value("model.gguf"));
    // Waits for the final snapshot to come through the queue, so the search below sees the
    // complete list.
    QVERIFY(
        waitUntil([&] { return !f.published.isEmpty() && f.published.last().state == ModelState::ready(); }));
    // Verifying is a passing state that snap() would no longer show, so it is looked for among the
    // recorded snapshots.
    QVERIFY(std::any_of(f.published.begin(), f.published.end(),
                        [](const auto& p) { return p.state == ModelState::verifying(); }));
  }

  void interruptedTransferResumesWithRange() {
    ModelFileServer server;
    Fixture f;
    f.server = &server;
    const auto files = modelFiles(400000);
    const auto manifest = manifestFor(kID4, files);
    server.files[kID4 + QStringLiteral("/manifest.json")] = {manifest.encode(), {}};
    for (auto it = files.begin(); it != files.end(); ++it)
      server.files[kID4 + u'/' + it.key()] = {it.value(), "\"v1\""};
    // The first answer announces 400000 bytes and closes after at most 150000. The cut applies
    // once, so the second request can finish.
    server.cutAfter[kID4 + QStringLiteral("/model.gguf")] = 150000;
    f.make(withURL(server.url(kID4 + QStringLiteral("/manifest.json"))));
    f.run(f.manager->startDownload());
    QCOMPARE(f.snap().state, ModelState::ready());
    // One interruption costs one retry delay, asked for with attempt number 1.
    QCOMPARE(f.sleeps, QList<int>{1});
    QList<ModelFileServer::Request> weights;
    for (const auto& r : server.requests) {
      if (r.path.endsWith(QLatin1String("model.gguf"))) weights << r;
    }
    QCOMPARE(weights.size(), 2);
    QVERIFY(weights.at(0).range.isEmpty());
    QVERIFY(weights.at(1).range.startsWith("bytes="));
    // For "bytes=150000-", mid(6) leaves "150000-" and chopped(1) removes the dash. Any start
    // above 0 proves that part of the first transfer was kept, so no exact offset is demanded.
    QVERIFY(weights.at(1).range.mid(6).chopped(1).toLongLong() > 0);
    // The ETag of the first answer comes back as the condition, which lets the server refuse to
    // continue a file that has changed.
    QCOMPARE(weights.at(1).ifRange, QByteArray("\"v1\""));
  }

  void changedFileOnTheServerStartsOver() {
    ModelFileServer server;
    Fixture f;
    f.server = &server;
    const auto files = modelFiles(300000);
    const auto manifest = manifestFor(kID4, files);
    server.files[kID4 + QStringLiteral("/manifest.json")] = {manifest.encode(), {}};
    for (auto it = files.begin(); it != files.end(); ++it)
      server.files[kID4 + u'/' + it.key()] = {it.value(), "\"new\""};
    // Resume data of an older file with the same address: the If-Range no longer matches.
    const QString resume = QDir(f.root()).filePath(QStringLiteral("ResumeData/") + kID4 + u'/' +
                                                   resumeDataFileName(QStringLiteral("model.gguf")));
    QDir().mkpath(QFileInfo(resume).absolutePath());
    QFile data(resume);
    QVERIFY(data.open(QIODevice::WriteOnly));
    // The address matches but the validator "old" does not equal the served ETag "new", so the
    // server ignores the range and sends the whole file with status 200.
    data.write(QJsonDocument(QJsonObject{{QStringLiteral("url"),
                                          server.url(kID4 + QStringLiteral("/model.gguf")).toString()},
                                         {QStringLiteral("validator"), QStringLiteral("\"old\"")}})
                   .toJson());
    data.close();
    QFile part(resume + QStringLiteral(".part"));
    QVERIFY(part.open(QIODevice::WriteOnly));
    // Recognisably wrong bytes: if they were kept at the front of the new body, the digest would
    // not match and the state could not become ready.
    part.write(QByteArray(1000, 'Z'));
    part.close();
    // Built after the leftovers are on disk, so the manager meets them as it would after an
    // earlier run.
    f.make(withURL(server.url(kID4 + QStringLiteral("/manifest.json"))));
    f.run(f.manager->startDownload());
    QCOMPARE(f.snap().state, ModelState::ready());
  }

  void badDigestFailsAndRetriesAreCounted() {
    ModelFileServer server;
    Fixture f;
    f.server = &server;
    const auto files = modelFiles(2000);
    const auto manifest = manifestFor(kID4, files);
    server.files[kID4 + QStringLiteral("/manifest.json")] = {manifest.encode(), {}};
    for (auto it = files.begin(); it != files.end(); ++it)
      server.files[kID4 + u'/' + it.key()] = {it.value(), {}};
    QByteArray wrong = files.value("model.gguf");
    // Flips one bit. The size stays 2000 bytes, so the digest is the one check that can fail.
    wrong[0] = static_cast<char>(wrong[0] ^ 1);
    server.files[kID4 + QStringLiteral("/model.gguf")].body = wrong;
    // Two answers with status 500 use up the first two tries, and the third delivers the wrong
    // bytes. That makes two delays, 1 and 2, before the digest error.
    server.failuresBefore[kID4 + QStringLiteral("/model.gguf")] = 2;
    f.make(withURL(server.url(kID4 + QStringLiteral("/manifest.json"))));
    f.run(f.manager->startDownload());
    QCOMPARE(f.snap().state,
             ModelState::failed(QStringLiteral("The SHA-256 checksum for model.gguf does not match.")));
    QCOMPARE(f.sleeps, (QList<int>{1, 2}));
    // A failed download must not leave its hidden staging folder behind.
    QVERIFY(QDir(f.root())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .filter(QStringLiteral("staging"))
                .isEmpty());

    // Every attempt fails: the last error is the state's text.
    server.failuresBefore[kID4 + QStringLiteral("/model.gguf")] = 10;
    f.sleeps.clear();
    // Ten planned failures exceed the three tries of a download, so no try succeeds. There is no
    // delay after the third, hence again just 1 and 2.
    f.run(f.manager->startDownload());
    QCOMPARE(f.snap().state, ModelState::failed(QStringLiteral("The server answered with status 500.")));
    QCOMPARE(f.sleeps, (QList<int>{1, 2}));
  }

  void wiFiOnlyWaitsWhileTheNetworkIsMetered() {
    ModelFileServer server;
    Fixture f;
    f.server = &server;
    const auto files = modelFiles(5000);
    server.files[kID4 + QStringLiteral("/manifest.json")] = {manifestFor(kID4, files).encode(), {}};
    for (auto it = files.begin(); it != files.end(); ++it)
      server.files[kID4 + u'/' + it.key()] = {it.value(), {}};
    // Atomic because the test changes it while the downloader may be asking from another thread;
    // shared so that it lives as long as the callback holding it.
    auto metered = std::make_shared<std::atomic<bool>>(true);
    OfflineModelManager::Options options = withURL(server.url(kID4 + QStringLiteral("/manifest.json")));
    options.downloader = std::make_unique<HttpModelFileDownloader>(
        ModelNetworkOptions{{server.certificate()}, [metered] { return metered->load(); }, 10000, 20});
    // make() keeps this downloader and adds its own manifest loader, for which the network is
    // never metered. So the manifest is read while the files have to wait.
    f.make(std::move(options));
    const auto fileRequests = [&] {
      return std::count_if(server.requests.begin(), server.requests.end(),
                           [](const auto& r) { return !r.path.endsWith(QLatin1String("manifest.json")); });
    };
    const auto download = f.manager->startDownload();
    // A known total shows that the manifest has been read and that the files are what the download
    // now waits for.
    QVERIFY(waitUntil([&] { return f.snap().totalBytes > 0; }));
    QTest::qWait(300);  // a span in which a file would have been asked for
    QCOMPARE(f.snap().state, ModelState::downloading());
    QCOMPARE(fileRequests(), 0);
    metered->store(false);
    f.run(download);
    QCOMPARE(f.snap().state, ModelState::ready());
    // One request for the weights and one for the licence: nothing was asked for twice.
    QCOMPARE(fileRequests(), 2);

    // On any network, a metered one is used at once.
    metered->store(true);
    // Removed first, so that the second download has files to fetch and the ready state is earned
    // anew.
    f.run(f.manager->removeSelectedModel());
    f.manager->setWiFiOnly(false);
    f.run(f.manager->startDownload());
    QCOMPARE(f.snap().state, ModelState::ready());
  }

  // A download waiting (for an unmetered network, or between tries) ends with a cancel and with
  // the manager's end at the quit, at once: neither wait runs out its time, and the manager's
  // teardown finds the download ended instead of leaving it suspended past its bounded drain.
  void aDownloadsWaitEndsWithItsCancel_data() {
    // The rows cross the two waits with the two ways of ending them.
    QTest::addColumn<bool>("betweenTries");
    QTest::addColumn<bool>("quit");
    QTest::newRow("metered network, cancel") << false << false;
    QTest::newRow("metered network, quit") << false << true;
    QTest::newRow("between tries, cancel") << true << false;
    QTest::newRow("between tries, quit") << true << true;
  }

  void aDownloadsWaitEndsWithItsCancel() {
    QFETCH(bool, betweenTries);
    QFETCH(bool, quit);
    ModelFileServer server;
    Fixture f;
    f.server = &server;
    const auto files = modelFiles(5000);
    server.files[kID4 + QStringLiteral("/manifest.json")] = {manifestFor(kID4, files).encode(), {}};
    for (auto it = files.begin(); it != files.end(); ++it)
      server.files[kID4 + u'/' + it.key()] = {it.value(), {}};
    // A single status 500 is enough to send the download into its retry delay.
    if (betweenTries) server.failuresBefore[kID4 + QStringLiteral("/model.gguf")] = 1;
    // Each wait is long past the test; the counts tell the download has reached it.
    auto meteredAsked = std::make_shared<std::atomic<int>>(0);
    auto delaysAsked = std::make_shared<std::atomic<int>>(0);
    OfflineModelManager::Options options = withURL(server.url(kID4 + QStringLiteral("/manifest.json")));
    options.downloader =
        std::make_unique<HttpModelFileDownloader>(ModelNetworkOptions{{server.certificate()},
                                                                      [betweenTries, meteredAsked] {
                                                                        ++*meteredAsked;
                                                                        // Metered in the rows that wait for the network. In
                                                                        // the retry rows the network is free, so the
                                                                        // download gets as far as the failing request.
                                                                        return !betweenTries;
                                                                      },
                                                                      10000,
                                                                      600000});
    options.retryDelay = [delaysAsked](int) {
      ++*delaysAsked;
      // Ten minutes against the 20 seconds the helpers wait: if the delay had to run out, the test
      // would fail on time.
      return std::chrono::milliseconds(std::chrono::minutes(10));
    };
    f.make(std::move(options));
    const QFuture<void> download = f.manager->startDownload();
    // Waits for the count that belongs to this row's wait, so that the cancel or quit cannot come
    // before the download has got there.
    QVERIFY(waitUntil([&] { return (betweenTries ? delaysAsked->load() : meteredAsked->load()) > 0; }));
    QVERIFY(!download.isFinished());
    if (quit) {
      f.manager.reset();
      // Checked right after the destructor with no turn of the event loop between, so the manager
      // itself must have ended the download.
      QVERIFY(download.isFinished());
    } else {
      f.run(f.manager->cancelDownload());
      QVERIFY(waitFor(download));
      // A cancel is no failure: the state goes back to not installed and carries no message.
      QCOMPARE(f.snap().state, ModelState::notInstalled());
    }
  }

  void refusalsBeforeAnyTransfer_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<qint64>("capacity");
    QTest::addColumn<QString>("text");
    QTest::newRow("no address") << QString() << std::numeric_limits<qint64>::max()
                                << "Enter and save a valid HTTPS manifest URL before downloading.";
    QTest::newRow("plain http") << "http://localhost/x" << std::numeric_limits<qint64>::max()
                                << "Enter and save a valid HTTPS manifest URL before downloading.";
    // The figure is the manifest's total plus a reserve: 2000 bytes of weights and 12 of licence
    // make 2012, and 268437468 - 2012 = 268435456, which is 256 MiB.
    QTest::newRow("full disk") << "served" << qint64(10)
                               << "The model needs 268437468 bytes of free space; 10 bytes are available.";
    QTest::newRow("manifest missing")
        << "missing" << std::numeric_limits<qint64>::max() << "The server answered with status 404.";
  }
  void refusalsBeforeAnyTransfer() {
    QFETCH(QString, address);
    QFETCH(qint64, capacity);
    QFETCH(QString, text);
    ModelFileServer server;
    Fixture f;
    f.server = &server;
    const auto files = modelFiles(2000);
    server.files[QStringLiteral("manifest.json")] = {manifestFor(kID4, files).encode(), {}};
    f.capacity = capacity;
    f.make();
    QString url = address;
    // The words "served" and "missing" stand for addresses that need the server's port, known only
    // at run time; the other rows give their address literally.
    if (address == QLatin1String("served")) url = server.url(QStringLiteral("manifest.json")).toString();
    if (address == QLatin1String("missing")) url = server.url(QStringLiteral("nothing.json")).toString();
    // Goes through the saved address and not through an option, so the value is judged the way a
    // user's entry is.
    f.manager->setManifestURL(k4, url);
    f.run(f.manager->startDownload());
    QCOMPARE(f.snap().state, ModelState::failed(text));
  }

  void cancelStopsAndKeepsResumeData() {
    ModelFileServer server;
    // Slows the transfer so that the test can act in the middle of it: 2000000 bytes make 123
    // pieces, and with 5 ms between them the weights take about 0.6 seconds.
    server.pieceBytes = 16384;
    Fixture f;
    f.server = &server;
    const auto files = modelFiles(2000000);
    const auto manifest = manifestFor(kID4, files);
    server.files[kID4 + QStringLiteral("/manifest.json")] = {manifest.encode(), {}};
    for (auto it = files.begin(); it != files.end(); ++it)
      server.files[kID4 + u'/' + it.key()] = {it.value(), "\"c\""};
    f.make(withURL(server.url(kID4 + QStringLiteral("/manifest.json"))));
    // An idle cancel is ignored: it does not void the next check.
    f.run(f.manager->cancelDownload());
    const auto download = f.manager->startDownload();
    // Bytes have arrived, so the transfer is under way and there is something to keep for a
    // resume.
    QVERIFY(waitUntil([&] { return f.snap().downloadedBytes > 100000; }));
    // A second start, a removal and a switch are refused while it runs.
    f.run(f.manager->startDownload());
    auto removal = f.manager->removeSelectedModel();
    QVERIFY(waitFor(removal));
    // The refusal travels inside the future: waitFor() sees it as finished, and waitForFinished()
    // rethrows the error.
    QVERIFY_THROWS_EXCEPTION(OfflineModelManagerError, removal.waitForFinished());
    f.run(f.manager->selectModel(ModelVariant::quality8Bit));
    QCOMPARE(f.snap().selectedModel, k4);
    f.run(f.manager->cancelDownload());
    f.run(download);
    QCOMPARE(f.snap().state, ModelState::notInstalled());
    const QDir resume(QDir(f.root()).filePath(QStringLiteral("ResumeData/") + kID4));
    // The files here are what the relaunch below continues from.
    QVERIFY(!resume.entryList(QDir::Files).isEmpty());

    // At launch, switched on, the interrupted download starts again and continues.
    f.manager.reset();
    // Full speed again; the slow pieces were needed only to leave time for the cancel.
    server.pieceBytes = 0;
    // Cleared so that a range request found below can only come from the relaunch.
    server.requests.clear();
    // Written straight to the settings because no manager exists at this moment; the next one
    // finds the switch already on.
    f.defaults->setString(QStringLiteral("smartImport.offlineAI.enabled"), QStringLiteral("true"));
    f.make(withURL(server.url(kID4 + QStringLiteral("/manifest.json"))));
    f.run(f.manager->resumeDownloadIfNeeded());
    QCOMPARE(f.snap().state, ModelState::ready());
    // A request with a range shows that the download continued from the kept data and did not
    // start over.
    QVERIFY(std::any_of(server.requests.begin(), server.requests.end(),
                        [](const auto& r) { return !r.range.isEmpty(); }));
  }

  // The manager's teardown cancels a manifest read under way: the waiting coroutine ends inside the
  // cancel, with no turn of the event loop, and the next read still goes out.
  void manifestReadUnderWayEndsWithItsCancel() {
    QTcpServer silent;  // accepts and never answers
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // Keeps the accepted connections open. Destroying a socket would close it and end the read by
    // itself, without the cancel under test.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    connect(&silent, &QTcpServer::newConnection, &silent, [&] {
      while (QTcpSocket* socket = silent.nextPendingConnection()) held.emplace_back(socket);
    });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/manifest.json").arg(silent.serverPort()));
    HttpManifestLoader loader;
    int framesEnded = 0;
    QString outcome;
    // The lambda has a name and outlives both tasks, which matters because a coroutine made from a
    // lambda reaches its captures through the lambda object.
    const auto read = [&]() -> QCoro::Task<void> {
      // Its destructor counts each time a coroutine's body is left, by whatever way, so the count
      // tells that the frame has really unwound.
      const struct Guard {
        int& ended;
        ~Guard() { ++ended; }
      } guard{framesEnded};
      try {
        co_await loader.loadManifest(url);
        outcome = QStringLiteral("answered");
      } catch (const OfflineModelCancelled&) {
        outcome = QStringLiteral("cancelled");
      }
    };
    QCoro::Task<void> first = read();
    // One accepted connection shows that the read has reached the server and is now waiting for an
    // answer.
    QTRY_COMPARE(held.size(), std::size_t(1));
    QCOMPARE(framesEnded, 0);
    loader.cancel();
    // No event loop turn lies between the cancel and this line, so the coroutine must have been
    // resumed and ended inside cancel().
    QCOMPARE(framesEnded, 1);
    QVERIFY(first.isReady());
    QCOMPARE(outcome, QStringLiteral("cancelled"));

    // The same loader is used again: a cancel ends the read under way and does not stop later
    // ones.
    QCoro::Task<void> next = read();
    QTRY_COMPARE(held.size(), std::size_t(2));
    QCOMPARE(framesEnded, 1);
    loader.cancel();
    QCOMPARE(framesEnded, 2);
  }

  void launchResumeNeedsTheSwitchAndLeftovers() {
    Fixture f;
    // The address is valid but leads to no test server, so a download started by mistake could not
    // end as ready.
    f.make(withURL(QUrl(QStringLiteral("https://localhost:1/manifest.json"))));
    QDir().mkpath(QDir(f.root()).filePath(QStringLiteral("ResumeData/") + kID4 + QStringLiteral("/x")));
    f.run(f.manager->resumeDownloadIfNeeded());  // switched off
    QCOMPARE(f.snap().state, ModelState::notInstalled());
    f.manager->setEnabled(true);
    // Takes away the selected variant's leftovers. What remains is a staging folder of the 8-bit
    // variant, which must not start a download of the 4-bit one.
    QDir(QDir(f.root()).filePath(QStringLiteral("ResumeData"))).removeRecursively();
    QDir().mkpath(QDir(f.root()).filePath(QStringLiteral(".") + kID8 + QStringLiteral(".staging-A")));
    f.run(f.manager->resumeDownloadIfNeeded());  // only another variant's staging folder
    QCOMPARE(f.snap().state, ModelState::notInstalled());
  }

  void failedRedownloadKeepsTheInstall() {
    ModelFileServer server;
    Fixture f;
    f.server = &server;
    const auto files = modelFiles(500);
    writeInstalled(QDir(f.root()).filePath(kID4), files, manifestFor(kID4, files, QStringLiteral("1")));
    // The manifest arrives but cannot be parsed, so the download fails after its start and before
    // any model file is touched.
    server.files[QStringLiteral("manifest.json")] = {"{not json", {}};
    f.make(withURL(server.url(QStringLiteral("manifest.json"))));
    f.run(f.manager->startDownload());
    // The install on disk decides the state after the failure: ready with version 1 and full
    // progress, not failed.
    QCOMPARE(f.snap().state, ModelState::ready());
    QCOMPARE(f.snap().installedVersion, QStringLiteral("1"));
    QCOMPARE(f.snap().progress, 1.0);
  }

  // ---- the main-thread status and the settings group's texts ----

  void statusMirrorsTheManager() {
    constexpr quint64 kGiB = 1024ULL * 1024 * 1024;
    Fixture f;
    f.make();
    int unloads = 0;
    // The memory is fixed at 8 GiB so that the expected texts hold on every machine; the callback
    // counts the unloads.
    OnDeviceModelStatus status(*f.manager, {false, 8 * kGiB, [&] { ++unloads; }});
    QVERIFY(!status.isReady());
    QCOMPARE(status.unavailableReason(), QStringLiteral("turn on the on-device model in AI & CLI"));
    QCOMPARE(status.statusText(), QStringLiteral("Not installed"));
    QCOMPARE(status.statusDetail(), QStringLiteral("Download the model to use this provider."));
    QCOMPARE(status.downloadTitle(), QStringLiteral("Download"));
    // No manifest address is set, so there is nothing a download could start from.
    QVERIFY(!status.canDownload());
    QVERIFY(!status.canRemove());
    QCOMPARE(
        status.qualityDetail(),
        QStringLiteral(
            "Smallest and fastest; leaves the most memory to everything else. This computer: 8 GB memory — "
            "6-bit · Balanced recommended."));
    QCOMPARE(status.enableDetail(),
             QStringLiteral("Answers your iPhone's questions without another app running."));

    const auto files = modelFiles(100);
    writeInstalled(QDir(f.root()).filePath(kID4), files, manifestFor(kID4, files, QStringLiteral("3")));
    status.startObserving();
    // The second call must change nothing.
    status.startObserving();
    QVERIFY(waitUntil([&] { return status.statusText() == QLatin1String("Ready"); }));
    QCOMPARE(status.statusDetail(), QStringLiteral("Version 3"));
    QCOMPARE(status.statusTone(), int(StatusTone::Success));
    QCOMPARE(status.downloadTitle(), QStringLiteral("Re-download"));
    QVERIFY(status.canRemove());
    // Installed and ready on disk, yet the switch is still off, and that reason comes first.
    QCOMPARE(status.unavailableReason(), QStringLiteral("turn on the on-device model in AI & CLI"));
    status.setEnabled(true);
    QVERIFY(waitUntil([&] { return status.isReady(); }));
    QCOMPARE(status.unavailableReason(), std::nullopt);
    QCOMPARE(status.variantLabels().at(0), QStringLiteral("4-bit · Compact ✓"));

    status.selectVariant(0);  // the selected variant again: the model stays
    // Index 3 is the 16-bit variant, which is not installed, so the status drops to "Not
    // installed".
    status.selectVariant(3);
    QVERIFY(waitUntil([&] {
      return status.selectedIndex() == 3 && status.statusText() == QLatin1String("Not installed");
    }));
    QVERIFY(waitUntil([&] { return unloads >= 1; }));  // the former variant's model goes
    // Two selections but one unload: choosing the current variant again dropped nothing.
    QCOMPARE(unloads, 1);
    QVERIFY(status.qualityDetail().endsWith(QStringLiteral(
        "This computer: 8 GB memory — 6-bit · Balanced recommended. Wants more memory than this device can "
        "comfortably give; expect paging or a failed load.")));
    QCOMPARE(status.unavailableReason(), QStringLiteral("download the model in AI & CLI"));
    // The mark follows the installed files and not the selection, so the 4-bit label keeps it.
    QCOMPARE(status.variantLabels().at(0), QStringLiteral("4-bit · Compact ✓"));
    status.selectVariant(0);
    QVERIFY(waitUntil([&] { return status.statusText() == QLatin1String("Ready"); }));
    QVERIFY(waitUntil([&] { return unloads == 2; }));
    status.remove();
    // The unload is the last step of remove(), so a count of 3 also tells that the removal and the
    // check after it are done.
    QVERIFY(waitUntil([&] { return unloads == 3; }));
    QCOMPARE(status.statusText(), QStringLiteral("Not installed"));
    QVERIFY(status.snapshot().installedModels.isEmpty());
  }

  // Checks the byte texts around their unit limits, then the memory advice for the 16-bit variant
  // on machines with 12 and 16 GiB.
  void byteCountsAndFits() {
    QCOMPARE(OnDeviceModelStatus::byteCount(0), QStringLiteral("0 bytes"));
    QCOMPARE(OnDeviceModelStatus::byteCount(999), QStringLiteral("999 bytes"));
    QCOMPARE(OnDeviceModelStatus::byteCount(1500), QStringLiteral("2 KB"));
    QCOMPARE(OnDeviceModelStatus::byteCount(6291456), QStringLiteral("6.3 MB"));
    QCOMPARE(OnDeviceModelStatus::byteCount(1395864371), QStringLiteral("1.40 GB"));
    constexpr quint64 kGiB = 1024ULL * 1024 * 1024;
    Fixture f;
    f.make();
    f.defaults->setString(QStringLiteral("smartImport.offlineAI.selectedModel"),
                          model_variant::rawValue(ModelVariant::full16Bit));
    // On 12 GiB the 16-bit variant is a tight fit. The null callback leaves the unload function
    // empty, which the status tests for before each call.
    OnDeviceModelStatus twelve(*f.manager, {true, 12 * kGiB, nullptr});
    twelve.startObserving();
    QVERIFY(waitUntil([&] { return twelve.selectedIndex() == 3; }));
    QVERIFY(twelve.qualityDetail().endsWith(QStringLiteral("fine alone, tight alongside other apps.")));
    QCOMPARE(
        twelve.enableDetail(),
        QStringLiteral(
            "Writes the summaries and tags for saves processed here, and answers Ask Mivo, without another "
            "app running."));
    OnDeviceModelStatus sixteen(*f.manager, {false, 16 * kGiB, nullptr});
    sixteen.startObserving();
    QVERIFY(waitUntil([&] { return sixteen.selectedIndex() == 3; }));
    // The text ends with the recommendation, so on 16 GiB no memory warning follows for the 16-bit
    // variant.
    QVERIFY(sixteen.qualityDetail().endsWith(QStringLiteral("8-bit · Best quality recommended.")));
  }
};

// Runs with a QCoreApplication and no GUI: the tests need an event loop but no window.
QTEST_GUILESS_MAIN(OfflineModelManagerTest)
#include "OfflineModelManagerTest.moc"
