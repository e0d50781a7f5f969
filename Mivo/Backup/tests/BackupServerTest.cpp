// The backup flows against a real mivo-zuvaduv with a backup folder: a run mirrored to a folder
// that holds a file of the user's (it survives), a folder holding another set (refused and left
// whole), verification, and a restore that stops the server, waits for its exit, swaps the
// library and launches it again on the restored library; a damaged copy at the destination,
// which verification reports, a restore refuses in a plain sentence leaving the local set whole,
// and the next backup repairs; a restore missing a media chunk restores the rest and names what is lost.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <optional>

#include "Backup/BackupCoordinator.hpp"
#include "Backup/BackupMirror.hpp"
#include "Backup/BackupRestoreSheetModel.hpp"
#include "Backup/LocalFolderBackupSink.hpp"
#include "BackupTestSupport.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2MediaUploadAPI.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;
using mivo::testing::kServerToken;
using mivo::testing::readFile;
using mivo::testing::RecordingHost;
using mivo::testing::ServerProcess;
using mivo::testing::writeFile;

namespace {

// A local server whose library keeps its backup set in "backup", and a client signed in to it.
struct BackupServer {
  QTemporaryDir root;
  QString library = root.filePath("SelfHost");
  ServerProcess server{kServerToken, library};
  std::optional<Environment> env;

  bool start() {
    QDir().mkpath(library + "/backup");
    server.extraArguments = {"--backup-dir", library + "/backup"};
    if (!server.start()) return false;
    env.emplace().useSelfHost(server.baseURL(), server.fingerprint(), kServerToken);
    return true;
  }
  // Wires `host` to stop and start this server, the client following it, as a restore does.
  void restartsThrough(RecordingHost& host) {
    host.folder = library;
    host.onStop = [this] { server.stop(); };
    host.onLaunch = [this] {
      QVERIFY2(server.start(), qPrintable(server.output()));
      env->useSelfHost(server.baseURL(), server.fingerprint(), kServerToken);
    };
  }
};

int bookmarkCount(V2BookmarkAPI& api) {
  const auto all = await(api.loadBookmarks(
      200, 100, 100, [](const std::vector<V2BookmarkPreviewDTO>&) -> QCoro::Task<void> { co_return; }));
  return static_cast<int>(all.size());
}

// A stand-in for a server busy with a large backup: answers "backup/run" only after `delaySeconds`
// (from its own thread, so the application's side keeps running) and anything else with 404.
class SlowBackupServer : public QThread {
 public:
  explicit SlowBackupServer(int delaySeconds) : delay_(delaySeconds) { start(); }
  ~SlowBackupServer() override {
    stopping_ = true;
    wait();
  }
  int port() const {
    while (port_ == 0) QThread::msleep(5);
    return port_;
  }

 protected:
  void run() override {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    port_ = server.serverPort();
    while (!stopping_) {
      if (!server.waitForNewConnection(100)) continue;
      std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
      QByteArray request;
      while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(5000)) request += socket->readAll();
      const bool isRun = request.startsWith("POST /v2/backup/run");
      for (int waited = 0; isRun && waited < delay_ * 10 && !stopping_; ++waited) QThread::msleep(100);
      const QByteArray body = isRun ? QByteArray(R"({"data":{"manifestName":"20261218T020000Z.json.enc"}})")
                                    : QByteArray(R"({"code":"not_found","message":"no"})");
      socket->write(
          (isRun ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
          QByteArray("\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: ") +
          QByteArray::number(body.size()) + "\r\n\r\n" + body);
      socket->waitForBytesWritten(5000);
      socket->disconnectFromHost();
    }
  }

 private:
  int delay_;
  std::atomic<int> port_{0};
  std::atomic<bool> stopping_{false};
};

}  // namespace

class BackupServerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void runVerifyRestore() {
    BackupServer fixture;
    QVERIFY2(fixture.start(), qPrintable(fixture.server.output()));
    QTemporaryDir& root = fixture.root;
    const QString& library = fixture.library;
    ServerProcess& server = fixture.server;
    Environment& env = *fixture.env;
    V2BookmarkAPI bookmarks(*env.client);
    const QString first = await(bookmarks.createBookmark("https://example.com/one", std::nullopt)).id;
    await(bookmarks.createBookmark("https://example.com/two", std::nullopt));
    QCOMPARE(bookmarkCount(bookmarks), 2);

    RecordingHost host;
    fixture.restartsThrough(host);
    SelfHostBackupAPI api(*env.client, env.keychain, env.pool);
    BackupCoordinator coordinator({*env.defaults, api, host, env.pool, {}, {}, {}, {}});

    // The destination folder already holds a file of the user's.
    const QString destination = root.filePath("External Drive/Mivo Backup");
    writeFile(destination + "/Read me.txt", "mine");
    LocalFolderBackupSink::saveFolder(*env.defaults, destination);
    coordinator.setDestination(BackupDestination::localFolder);
    await(coordinator.setRecoveryPhrase(QStringLiteral("  orbit  lantern maple quartz river  "), true));

    await(coordinator.runBackup(true));
    QVERIFY2(!coordinator.lastError(), qPrintable(coordinator.lastError().value_or(QString())));
    QVERIFY(coordinator.lastSuccessAt());
    QVERIFY(coordinator.lastSizeBytes() > 0);
    QVERIFY(coordinator.lastManifest());
    QCOMPARE(readFile(destination + "/Read me.txt"), QByteArray("mine"));
    QCOMPARE(readFile(destination + "/keyinfo.json"), readFile(library + "/backup/keyinfo.json"));
    QVERIFY(!QDir(destination + "/manifests").entryList(QDir::Files).isEmpty());
    QCOMPARE(coordinator.phase(), BackupCoordinator::Phase::idle);

    // A folder holding another set is refused and left as it was.
    const QString other = root.filePath("Other Set");
    writeFile(other + "/keyinfo.json", R"({"another":"set"})");
    writeFile(other + "/chunks/theirs", "t");
    LocalFolderBackupSink::saveFolder(*env.defaults, other);
    await(coordinator.runBackup(true));
    QCOMPARE(coordinator.lastError(), QString::fromLatin1(kForeignSetMessage));
    QVERIFY(QFile::exists(other + "/chunks/theirs"));
    QCOMPARE(readFile(other + "/keyinfo.json"), QByteArray(R"({"another":"set"})"));
    LocalFolderBackupSink::saveFolder(*env.defaults, destination);

    const BackupVerifyResult verified = await(coordinator.verify());
    QVERIFY2(verified.ok, qPrintable(verified.errors.join(QLatin1Char('\n'))));
    QCOMPARE(verified.bookmarks, 2);
    QVERIFY(coordinator.lastVerifiedAt() && coordinator.lastVerifyOK());
    QCOMPARE(env.defaults->string("backup.lastVerifyOK"), QStringLiteral("true"));

    // Saved after the backup: gone once the backup is restored.
    const QString third = await(bookmarks.createBookmark("https://example.com/three", std::nullopt)).id;
    QCOMPARE(bookmarkCount(bookmarks), 3);
    // The local set is lost; the restore fetches it from the destination.
    QVERIFY(QDir(library + "/backup/chunks").removeRecursively());
    await(coordinator.restore());
    QCOMPARE(host.calls, QStringList({"stop", "launch"}));
    QCOMPARE(coordinator.phase(), BackupCoordinator::Phase::idle);
    {  // A fresh client reads the restarted server's library.
      Environment fresh;
      fresh.useSelfHost(server.baseURL(), server.fingerprint(), kServerToken);
      V2BookmarkAPI restored(*fresh.client);
      QCOMPARE(await(restored.bookmarkDetail(first)).preview.id, first);
      QVERIFY_THROWS_EXCEPTION(std::exception, await(restored.bookmarkDetail(third)));
      QCOMPARE(bookmarkCount(restored), 2);
    }
    const QVariantList aside = coordinator.asideLibraryRows();
    QCOMPARE(aside.size(), 1);
    const QString asidePath = aside[0].toMap().value("path").toString();
    QVERIFY(QFileInfo(asidePath).fileName().startsWith("store.bak-"));
    QVERIFY(QFileInfo::exists(asidePath));  // never removed unasked
    // The downloaded set is the library's local set now; nothing is left in its scratch folders.
    QCOMPARE(readFile(library + "/backup/keyinfo.json"), readFile(destination + "/keyinfo.json"));
    QVERIFY(!QDir(library + "/backup/chunks").isEmpty());
    QVERIFY(QDir(library + "/backup").entryList({".restore-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
    // A backup after the restore mirrors to the same destination.
    await(coordinator.runBackup(true));
    QVERIFY2(!coordinator.lastError(), qPrintable(coordinator.lastError().value_or(QString())));
    QVERIFY(coordinator.removeAsideLibrary(asidePath));
    QVERIFY(!QFileInfo::exists(asidePath));
  }

  void damagedCopyAtTheDestination() {
    BackupServer fixture;
    QVERIFY2(fixture.start(), qPrintable(fixture.server.output()));
    QTemporaryDir& root = fixture.root;
    const QString& library = fixture.library;
    Environment& env = *fixture.env;
    V2BookmarkAPI bookmarks(*env.client);
    await(bookmarks.createBookmark("https://example.com/one", std::nullopt));
    RecordingHost host;
    host.folder = library;
    SelfHostBackupAPI api(*env.client, env.keychain, env.pool);
    BackupCoordinator coordinator({*env.defaults, api, host, env.pool, {}, {}, {}, {}});
    const QString destination = root.filePath("Mivo Backup");
    QDir().mkpath(destination);
    LocalFolderBackupSink::saveFolder(*env.defaults, destination);
    coordinator.setDestination(BackupDestination::localFolder);
    await(coordinator.setRecoveryPhrase(QStringLiteral("orbit lantern maple quartz"), true));
    await(coordinator.runBackup(true));
    QVERIFY2(!coordinator.lastError(), qPrintable(coordinator.lastError().value_or(QString())));
    QVERIFY(await(coordinator.verify()).ok);

    // One byte flipped in every chunk of the copy, and one manifest gone from it.
    const QStringList chunks = QDir(destination + "/chunks").entryList(QDir::Files);
    QVERIFY(!chunks.isEmpty());
    for (const QString& chunk : chunks) {
      QByteArray bytes = readFile(destination + "/chunks/" + chunk);
      bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
      writeFile(destination + "/chunks/" + chunk, bytes);
    }
    const QMap<QString, QByteArray> localChunks = [&] {
      QMap<QString, QByteArray> out;
      for (const QString& chunk : QDir(library + "/backup/chunks").entryList(QDir::Files))
        out.insert(chunk, readFile(library + "/backup/chunks/" + chunk));
      return out;
    }();
    QCOMPARE(localChunks.keys(), chunks);

    const BackupVerifyResult verified = await(coordinator.verify());
    QVERIFY(!verified.ok);
    QCOMPARE(verified.errors.size(), chunks.size());
    QCOMPARE(verified.errors.first(), QStringLiteral("The copy of \u201Cchunks/") + chunks.first() +
                                          QStringLiteral("\u201D in \u201CMivo Backup\u201D is damaged."));
    QVERIFY(coordinator.verifyNeedsAttention());

    try {
      await(coordinator.restore());
      QFAIL("restored from a damaged copy");
    } catch (const SelfHostBackupError& error) {
      QCOMPARE(
          error.description(),
          QStringLiteral("The backup in \u201CMivo Backup\u201D is damaged, so nothing was restored and your "
                         "library is unchanged. Verify the backup to see which parts are affected, then back "
                         "up again to repair it."));
    }
    QVERIFY(host.calls.isEmpty());
    QCOMPARE(coordinator.phase(), BackupCoordinator::Phase::idle);
    // The local set is as it was, and no downloaded copy is left beside it.
    for (auto it = localChunks.cbegin(); it != localChunks.cend(); ++it)
      QCOMPARE(readFile(library + "/backup/chunks/" + it.key()), it.value());
    QTRY_VERIFY(QDir(library + "/backup").entryList({".restore-*"}, QDir::Dirs | QDir::Hidden).isEmpty());

    // The next backup uploads the damaged copies again.
    await(coordinator.runBackup(true));
    QVERIFY2(!coordinator.lastError(), qPrintable(coordinator.lastError().value_or(QString())));
    QVERIFY(await(coordinator.verify()).ok);
    for (auto it = localChunks.cbegin(); it != localChunks.cend(); ++it)
      QCOMPARE(readFile(destination + "/chunks/" + it.key()), it.value());
  }

  // The run's request keeps its long deadline: an answer after 30 s is a success, not a time-out.
  void slowRunIsRecordedAsSuccess() {
    SlowBackupServer slow(31);
    Environment env;
    env.useSelfHost(QStringLiteral("http://127.0.0.1:%1/v2").arg(slow.port()), std::nullopt, kServerToken);
    QTemporaryDir root;
    RecordingHost host;
    host.folder = root.filePath("SelfHost");
    writeFile(host.folder + "/backup/keyinfo.json", "K");
    writeFile(host.folder + "/backup/chunks/a", "aaaa");
    writeFile(host.folder + "/backup/manifests/20261218T020000Z.json.enc", "m");
    SelfHostBackupAPI api(*env.client, env.keychain, env.pool);
    BackupCoordinator coordinator({*env.defaults, api, host, env.pool, {}, {}, {}, {}});
    LocalFolderBackupSink::saveFolder(*env.defaults, root.filePath("Drive"));
    QDir().mkpath(root.filePath("Drive"));
    coordinator.setDestination(BackupDestination::localFolder);
    await(coordinator.setRecoveryPhrase(QStringLiteral("orbit lantern maple quartz"), true));
    await(coordinator.runBackup(false));
    QVERIFY2(!coordinator.lastError(), qPrintable(coordinator.lastError().value_or(QString())));
    QVERIFY(coordinator.lastSuccessAt());
    QCOMPARE(coordinator.lastManifest(), QStringLiteral("20261218T020000Z.json.enc"));
    QCOMPARE(coordinator.lastSizeBytes(), 1 + 4 + 1);  // the mirror's bytes: no status, no count
  }

  // A media chunk lost from the destination's copy (and the local set lost too): the restore
  // brings back the library without it, and the restore sheet names what the library lacks.
  void aRestoreMissingAChunkNamesWhatIsLost() {
    BackupServer fixture;
    QVERIFY2(fixture.start(), qPrintable(fixture.server.output()));
    QTemporaryDir& root = fixture.root;
    const QString& library = fixture.library;
    Environment& env = *fixture.env;
    const QByteArray kept(3000, 'k'), gone(3000, 'g');
    const QString keptMedia =
        await(V2MediaUploadAPI(*env.client)
                  .upload(kept, QStringLiteral("image/png"), V2MediaUploadAPI::Role::file));
    const QString goneMedia =
        await(V2MediaUploadAPI(*env.client)
                  .upload(gone, QStringLiteral("image/png"), V2MediaUploadAPI::Role::file));
    RecordingHost host;
    fixture.restartsThrough(host);
    SelfHostBackupAPI api(*env.client, env.keychain, env.pool);
    BackupCoordinator coordinator({*env.defaults, api, host, env.pool, {}, {}, {}, {}});
    const QString destination = root.filePath("Drive");
    QVERIFY(QDir().mkpath(destination));
    LocalFolderBackupSink::saveFolder(*env.defaults, destination);
    coordinator.setDestination(BackupDestination::localFolder);
    await(coordinator.setRecoveryPhrase(QStringLiteral("orbit lantern maple quartz river"), true));
    await(coordinator.runBackup(true));
    QVERIFY2(!coordinator.lastError(), qPrintable(coordinator.lastError().value_or(QString())));

    const QString goneChunk =
        QString::fromLatin1(QCryptographicHash::hash(gone, QCryptographicHash::Sha256).toHex()) +
        QStringLiteral(".enc");
    QVERIFY(QFile::remove(destination + QStringLiteral("/chunks/") + goneChunk));
    QVERIFY(QDir(library + "/backup/chunks").removeRecursively());
    BackupRestoreSheetModel sheet;
    sheet.setCoordinator(&coordinator);
    sheet.setProperty("typedConfirmation", BackupRestoreSheetModel::confirmationWord());
    sheet.startRestore();
    QTRY_VERIFY_WITH_TIMEOUT(!sheet.isRestoring(), 60000);
    QVERIFY2(sheet.didFinish(), qPrintable(sheet.errorMessage()));
    const QStringList lines = sheet.lostText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0),
             QStringLiteral("The backup no longer held these whole, so the restored library lacks them:"));
    QVERIFY2(lines.at(1).contains(goneMedia) && lines.at(1).contains(goneChunk.chopped(4)),
             qPrintable(lines.at(1)));
    QVERIFY(!sheet.lostText().contains(keptMedia));
    QCOMPARE(host.calls, QStringList({"stop", "launch"}));
    // The list of losses was read from the staged copy and does not stay in the live library.
    QVERIFY(QFileInfo::exists(library + QStringLiteral("/store/store.sqlite")));
    QVERIFY(!QFileInfo::exists(library + QStringLiteral("/store/restore-losses.txt")));
  }

  void restoreFromEmptyDestination() {
    BackupServer fixture;
    QVERIFY2(fixture.start(), qPrintable(fixture.server.output()));
    QTemporaryDir& root = fixture.root;
    const QString& library = fixture.library;
    Environment& env = *fixture.env;
    RecordingHost host;
    host.folder = library;
    SelfHostBackupAPI api(*env.client, env.keychain, env.pool);
    BackupCoordinator coordinator({*env.defaults, api, host, env.pool, {}, {}, {}, {}});
    const QString destination = root.filePath("Empty");
    QDir().mkpath(destination);
    LocalFolderBackupSink::saveFolder(*env.defaults, destination);
    coordinator.setDestination(BackupDestination::localFolder);
    await(coordinator.setRecoveryPhrase(QStringLiteral("orbit lantern maple quartz"), true));
    try {
      await(coordinator.restore());
      QFAIL("restored from nothing");
    } catch (const BackupSinkError& error) {
      QCOMPARE(error.description(), QStringLiteral("The backup is missing \u201Cbackup set\u201D."));
    }
    QVERIFY(host.calls.isEmpty());
    QCOMPARE(coordinator.phase(), BackupCoordinator::Phase::idle);
    // Without backup routes' folder the server's refusal reads as the fixed text.
    ServerProcess bare(kServerToken);
    QVERIFY2(bare.start(), qPrintable(bare.output()));
    env.useSelfHost(bare.baseURL(), bare.fingerprint(), kServerToken);
    try {
      (void)await(coordinator.verify());
      QFAIL("verified without a backup folder");
    } catch (const SelfHostBackupError& error) {
      QVERIFY(error.description().startsWith("The local server is running without a backup folder."));
    }
  }
};

QTEST_GUILESS_MAIN(BackupServerTest)
#include "BackupServerTest.moc"
