// The backup rules over fakes and temporary folders: destinations, safe and layout names, the
// local listing, the route error mapping and answer decoding, mirror plans (order, phases,
// pruning, the limit of four, a foreign set refused, a foreign file kept), the local folder sink,
// the library swap, and the coordinator's settings, due rules, status texts and phrase rules.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "Backup/BackupCoordinator.hpp"
#include "Backup/BackupLibrarySwap.hpp"
#include "Backup/BackupMirror.hpp"
#include "Backup/FunctionBackupHost.hpp"
#include "Backup/LocalFolderBackupSink.hpp"
#include "Backup/SelfHostBackupAPI.hpp"
#include "BackupTestSupport.hpp"
#include "Data/JSONCoding.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;
using mivo::testing::MemorySink;
using mivo::testing::readFile;
using mivo::testing::RecordingHost;
using mivo::testing::writeFile;

namespace {

// Keeps the order of the entries, so a comparison with a list also checks how a listing is sorted.
QStringList names(const std::vector<BackupSinkEntry>& entries) {
  QStringList out;
  for (const auto& e : entries) out.append(e.name);
  return out;
}

// Runs the task to its end and gives the text a user would see for its failure; an empty string
// means it succeeded. Tests use it to check wording and outcome in one comparison.
QString failureOf(QCoro::Task<void>&& task) {
  try {
    await(std::move(task));
  } catch (const std::exception& e) {
    return describeBackupFailure(e);
  }
  return {};
}

// The same for a task with a result, which is dropped; only the failure matters here.
template <class T>
QString failureOfValue(QCoro::Task<T>&& task) {
  try {
    (void)await(std::move(task));
  } catch (const std::exception& e) {
    return describeBackupFailure(e);
  }
  return {};
}

// A small set: keyinfo.json, chunks/a, chunks/b, manifests/m1.json.enc.
void makeSet(const QString& root, const QByteArray& key = "KEY-1") {
  // The sizes matter to the mirror tests: 5 bytes of key, 4 and 6 of chunks and 10 of manifest, 25
  // in all. "KEY-2" is as long as "KEY-1", so a foreign key cannot be told by its size.
  writeFile(root + "/keyinfo.json", key);
  writeFile(root + "/chunks/a", "aaaa");
  writeFile(root + "/chunks/b", "bbbbbb");
  writeFile(root + "/manifests/m1.json.enc", "manifest-1");
}

// A coordinator over a temporary environment and a recording host. The members are declared in the
// order they depend on each other: the coordinator goes first at the end, while the api, host and
// environment it refers to still exist.
struct CoordinatorFixture {
  explicit CoordinatorFixture(std::function<QDateTime()> clock = {}) {
    host.folder = env.dir.filePath("SelfHost");
    QDir().mkpath(host.folder);
    api = std::make_unique<SelfHostBackupAPI>(*env.client, env.keychain, env.pool);
    rebuild(std::move(clock));
  }
  // Stands for a restart of the application: the defaults and the keychain stay, the coordinator's
  // own state goes. The clock is not carried over, so a test with its own clock has to pass it
  // again.
  void rebuild(std::function<QDateTime()> clock = {}) {
    // Ends the old coordinator before the new one is built; the assignment alone would have both
    // alive at once over the same defaults.
    coordinator.reset();
    coordinator = std::make_unique<BackupCoordinator>(
        BackupCoordinator::Dependencies{*env.defaults, *api, host, env.pool, std::move(clock), {}, {}, {}});
  }
  Environment env;
  RecordingHost host;
  std::unique_ptr<SelfHostBackupAPI> api;
  std::unique_ptr<BackupCoordinator> coordinator;
};

// A time in March 2026 in the machine's own time zone; tests vary only the day and the time.
QDateTime localTime(int day, int hour, int minute, int second = 0) {
  return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second));
}

}  // namespace

class BackupRulesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void destinations() {
    QCOMPARE(backupDestinationFromRaw("local_folder"), BackupDestination::localFolder);
    QCOMPARE(backupDestinationFromRaw("google_drive"), BackupDestination::googleDrive);
    QCOMPARE(backupDestinationFromRaw("icloud"), BackupDestination::iCloud);
    // The match is exact: another case or a trailing space makes a stored value unknown.
    for (const char* other : {"Local_folder", "", "dropbox", "none "})
      QVERIFY2(!backupDestinationFromRaw(QString::fromLatin1(other)), other);
    QCOMPARE(label(BackupDestination::localFolder), QStringLiteral("This computer (folder\u2026)"));
    QCOMPARE(BackupSinkError::notFound("backup set").description(),
             QStringLiteral("The backup is missing \u201Cbackup set\u201D."));
    // An unknown size is not equal to a known one, even under the same name.
    QVERIFY(BackupSinkEntry({"a", 5}) != BackupSinkEntry({"a", std::nullopt}));
  }

  void safeNames_data() {
    // Two separate questions for each name: `safe` tells whether it may be joined to a root folder
    // at all, `layout` whether it belongs to a backup set. In these rows a layout name is also a
    // safe one, but not the other way round.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::addColumn<bool>("layout");
    QTest::newRow("keyinfo") << "keyinfo.json" << true << true;
    QTest::newRow("chunk") << "chunks/ab12" << true << true;
    QTest::newRow("manifest") << "manifests/2026.json.enc" << true << true;
    QTest::newRow("manifest other suffix") << "manifests/notes.txt" << true << false;
    QTest::newRow("foreign top-level") << "holiday.jpg" << true << false;
    // Chunks lie directly in chunks/; one folder deeper is no longer part of the set.
    QTest::newRow("nested chunk") << "chunks/x/y" << true << false;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("absolute") << "/chunks/ab12" << false << false;
    QTest::newRow("double slash") << "chunks//ab12" << false << false;
    QTest::newRow("trailing slash") << "chunks/ab12/" << false << false;
    QTest::newRow("dot dot") << "chunks/../keyinfo.json" << false << false;
    QTest::newRow("dot") << "./keyinfo.json" << false << false;
    QTest::newRow("hidden") << "chunks/.hidden" << false << false;
    QTest::newRow("DS_Store") << ".DS_Store" << false << false;
    QTest::newRow("backslash") << "chunks\\a" << false << false;
    // The NUL is appended as a QChar because a string literal would end at it.
    QTest::newRow("nul") << QString("chunks/a") + QChar(u'\0') << false << false;
    // 512 characters is the longest name taken; the next row is one over.
    QTest::newRow("512") << QString(512, 'a') << true << false;
    QTest::newRow("513") << QString(513, 'a') << false << false;
  }
  void safeNames() {
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QFETCH(bool, layout);
    QCOMPARE(isSafeBackupName(name), safe);
    QCOMPARE(isBackupSetName(name), layout);
  }

  void localListing() {
    QTemporaryDir dir;
    writeFile(dir.filePath("keyinfo.json"), "0123456789");
    writeFile(dir.filePath("chunks/aa"), "12345");
    writeFile(dir.filePath(".DS_Store"), "x");
    writeFile(dir.filePath("manifests/.tmp/x"), "x");
    writeFile(dir.filePath("Holiday photos/beach.jpg"), "jpeg");
    // In the set's folders only regular files of layout names count: no link, folder, hidden file
    // (an upload's temporary one) or manifest without its ending.
    writeFile(dir.filePath("chunks/.mivo-tmp-1"), "partial");
    writeFile(dir.filePath("chunks/sub/cc"), "c");
    writeFile(dir.filePath("manifests/m1.json.enc"), "manifest");
    writeFile(dir.filePath("manifests/m2.json"), "m");
    // One link points to a good chunk, the other to a file outside the set but under a perfect
    // manifest name. Neither may be listed, so the name alone does not decide.
    QVERIFY(QFile::link(dir.filePath("chunks/aa"), dir.filePath("chunks/link")));
    QVERIFY(QFile::link(dir.filePath("Holiday photos/beach.jpg"), dir.filePath("manifests/m3.json.enc")));
    const auto entries = localBackupEntries(dir.path());
    // The listing comes sorted by name, which the size checks below rely on: 5 bytes for
    // chunks/aa, 10 for keyinfo.json and 8 for the manifest.
    QCOMPARE(names(entries), QStringList({"chunks/aa", "keyinfo.json", "manifests/m1.json.enc"}));
    QCOMPARE(entries[0].size, 5);
    QCOMPARE(entries[1].size, 10);
    QCOMPARE(entries[2].size, 8);
    // A missing folder lists as empty here and is no error. LocalFolderBackupSink therefore calls
    // requireFolder before listing; otherwise an unplugged drive would look like an empty
    // destination.
    QVERIFY(localBackupEntries(dir.filePath("missing")).empty());
    QCOMPARE(backupFilePath("manifests/x.json.enc", "/r"), QStringLiteral("/r/manifests/x.json.enc"));
    QVERIFY(!backupFilePath("../x", "/r"));
  }

  void errorMapping_data() {
    // `status`, `code` and `message` are the server's answer, with an empty string for a part it
    // did not send; `newer` and `text` are what the caller must see.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("newer");
    QTest::addColumn<QString>("text");
    // The server's code and message are both dropped: the status alone decides.
    QTest::newRow("404") << 404 << "self_hosted_unsupported"
                         << "no" << true << "Backup needs a newer server build.";
    QTest::newRow("405") << 405 << ""
                         << "whatever" << true << "Backup needs a newer server build.";
    QTest::newRow("501") << 501 << ""
                         << "" << true << "Backup needs a newer server build.";
    // Here the code decides, and the fixed text replaces the server's message.
    QTest::newRow("unconfigured") << 503 << "self_hosted_backup_unconfigured"
                                  << "server text" << false
                                  << "The local server is running without a backup folder. Quit and reopen "
                                     "Mivo, and rebuild mivo-zuvaduv "
                                     "if this keeps happening.";
    // A code without special treatment passes the server's message on word for word.
    QTest::newRow("busy") << 409 << "backup_busy"
                          << "A backup or restore is already running" << false
                          << "A backup or restore is already running";
    QTest::newRow("bare 500") << 500 << ""
                              << "" << false << "The local server rejected the backup request (500).";
  }
  void errorMapping() {
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(bool, newer);
    QFETCH(QString, text);
    // Turns empty columns into absent values. Without it the bare 500 row would carry an empty
    // message, which would be shown instead of the general text.
    const auto opt = [](const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
    try {
      rethrowAsBackupError(
          std::make_exception_ptr(V2ProductionAPIError::http(status, opt(code), opt(message), std::nullopt)));
    } catch (const SelfHostBackupError& e) {
      QCOMPARE(e.kind() == SelfHostBackupError::Kind::needsNewerServer, newer);
      QCOMPARE(e.description(), text);
      return;
    }
    QFAIL("no error");
  }

  void decoding() {
    // An empty data object is a valid answer and equals a default result, with ok false.
    const auto verify = BackupVerifyResult::decodeV2(R"({"data":{}})");
    QCOMPARE(verify, BackupVerifyResult{});
    // The unknown member "extra" is ignored, so a server may add fields.
    const auto full = BackupVerifyResult::decodeV2(
        R"({"data":{"ok":true,"bookmarks":3,"mediaObjects":1,"mediaBytes":20,"errors":["x"],"extra":1}})");
    QVERIFY(full.ok);
    QCOMPARE(full.errors, QStringList{"x"});
    // Each of these bodies breaks one rule: a number sent as text, no data object, a fraction for
    // a count and, for the restore, no path.
    QVERIFY_THROWS_EXCEPTION(std::exception, BackupStatus::decodeV2(R"({"data":{"sizeBytes":"12"}})"));
    QVERIFY_THROWS_EXCEPTION(std::exception, BackupStatus::decodeV2(R"({"ok":true})"));
    QVERIFY_THROWS_EXCEPTION(std::exception, BackupStatus::decodeV2(R"({"data":{"chunkCount":1.5}})"));
    QVERIFY_THROWS_EXCEPTION(std::exception,
                             BackupRestoreResult::decodeV2(R"({"data":{"manifestName":"m"}})"));
    const auto restore = BackupRestoreResult::decodeV2(R"({"data":{"path":"/x"}})");
    QCOMPARE(restore.stagingPath, QStringLiteral("/x"));
    QVERIFY(!restore.manifestName && !restore.mediaObjects);
    QCOMPARE(BackupStatus::decodeV2(R"({"data":{"sizeBytes":null,"lastManifest":"m"}})").lastManifest,
             QStringLiteral("m"));
    // Failures name what was wrong and where; a count beyond 64 bits is refused, not wrapped.
    const auto failurePath = [](const QByteArray& body) {
      try {
        (void)BackupStatus::decodeV2(body);
      } catch (const coding::JSONDecodingError& error) {
        return coding::codingPathString(error.codingPath());
      }
      return QStringLiteral("read");
    };
    QCOMPARE(failurePath(R"({"data":{"chunkCount":3.0}})"), QStringLiteral("data.chunkCount"));
    // The number is 2^64 - 1, above the largest qint64, 9223372036854775807.
    QCOMPARE(failurePath(R"({"data":{"sizeBytes":18446744073709551615}})"), QStringLiteral("data.sizeBytes"));
    // The index in the path counts from zero: the second entry of errors is the one that is not a
    // text. The status fails although it does not keep this record.
    QCOMPARE(failurePath(R"({"data":{"lastVerifyResult":{"errors":["a",1]}}})"),
             QStringLiteral("data.lastVerifyResult.errors.Index 1"));
    // A null record counts as absent, so the decoding succeeds and the helper returns "read".
    QCOMPARE(failurePath(R"({"data":{"lastVerifyResult":null}})"), QStringLiteral("read"));
  }

  void phraseNormalisation() {
    // Spaces, tab and line breaks all fold to single spaces, and the ends are cut.
    QCOMPARE(normalizedRecoveryPhrase("  apple \t banana\n\ncherry  "),
             QStringLiteral("apple banana cherry"));
    // A decomposed é becomes the composed one.
    QCOMPARE(normalizedRecoveryPhrase(QString::fromUtf8("cafe\xCC\x81")), QString::fromUtf8("caf\xC3\xA9"));
  }

  // ---- the mirror ----

  void mirrorUploadsDataBeforeManifests() {
    QTemporaryDir local;
    makeSet(local.path());
    MemorySink sink;
    QThreadPool pool;
    QStringList progress;
    BackupMirror mirror(sink, 4, pool);
    const auto summary =
        await(mirror.mirrorToSink(local.path(), [&](const QString& n) { progress.append(n); }));
    // The data files go in name order, and the manifest follows them. A manifest names a backup as
    // complete, so it must not arrive before the chunks it needs.
    QCOMPARE(sink.started, QStringList({"chunks/a", "chunks/b", "keyinfo.json", "manifests/m1.json.enc"}));
    // Four files sent, with the sizes of key, chunks and manifest added up: 25 bytes.
    QCOMPARE(summary, (BackupMirrorSummary{4, 0, 0, 5 + 4 + 6 + 10}));
    QCOMPARE(progress, sink.started);
    // The manifest starts only after the three others ended and were made durable, and is made
    // durable in turn.
    QCOMPARE(sink.uploaded.last(), QStringLiteral("manifests/m1.json.enc"));
    // The numbers are the uploads finished at each flush: one flush after the three data files,
    // one after the manifest.
    QCOMPARE(sink.flushedAfter, (QList<qsizetype>{3, 4}));
    // A second pass finds everything present.
    sink.started.clear();
    QCOMPARE(await(mirror.mirrorToSink(local.path())), BackupMirrorSummary{});
    QVERIFY(sink.started.isEmpty());
  }

  void mirrorPlans() {
    QTemporaryDir local;
    makeSet(local.path());
    QThreadPool pool;
    {  // stale chunk pruned, same-size chunk kept, changed size uploaded again
      MemorySink sink;
      // chunks/a has other bytes but the same 4-byte length and counts as present, since chunks
      // are compared by size. chunks/b is 7 bytes here against 6 in the local set, so it is sent
      // again.
      sink.files = {{"keyinfo.json", "KEY-1"},
                    {"chunks/a", "AAAA"},
                    {"chunks/b", "bbbbbbb"},
                    {"chunks/old", "o"},
                    {"manifests/m1.json.enc", "manifest-1"}};
      const auto summary = await(BackupMirror(sink, 4, pool).mirrorToSink(local.path()));
      QCOMPARE(sink.started, QStringList{"chunks/b"});
      QCOMPARE(sink.removed, QStringList{"chunks/old"});
      QCOMPARE(summary.pruned, 1);
    }
    {  // a chunk the local set holds only as damaged keeps its copy here, maybe the only good one
      QTemporaryDir damaged;
      makeSet(damaged.path());
      // The local set has no chunks/gone, only a file of that name under damaged/. That is enough
      // to keep the destination's copy, while chunks/old, which is found nowhere locally, is
      // pruned.
      writeFile(damaged.filePath("damaged/gone"), "g");
      MemorySink sink;
      sink.files = {{"keyinfo.json", "KEY-1"}, {"chunks/a", "AAAA"}, {"chunks/b", "bbbbbb"},
                    {"chunks/gone", "G"},      {"chunks/old", "o"},  {"manifests/m1.json.enc", "manifest-1"}};
      (void)await(BackupMirror(sink, 4, pool).mirrorToSink(damaged.path()));
      QCOMPARE(sink.removed, QStringList{"chunks/old"});
      QVERIFY(sink.files.contains("chunks/gone"));
    }
    {  // no sizes listed: present; a manifest of the same size but other bytes goes again
      MemorySink sink;
      // Without sizes a chunk's name is enough: "x" and "y" pass for the local chunks. The two
      // manifests are both 10 bytes long and are told apart only by their contents.
      sink.hideSizes = true;
      sink.files = {{"keyinfo.json", "KEY-1"},
                    {"chunks/a", "x"},
                    {"chunks/b", "y"},
                    {"manifests/m1.json.enc", "manifest-X"}};
      (void)await(BackupMirror(sink, 4, pool).mirrorToSink(local.path()));
      QCOMPARE(sink.started, QStringList{"manifests/m1.json.enc"});
    }
    {  // an upload failure: no manifest, nothing pruned
      MemorySink sink;
      // A chunk the local set lacks would normally be pruned. It must still be there after the
      // failure, because pruning comes only after the uploads have succeeded.
      sink.files = {{"chunks/stale", "s"}};
      sink.failUpload = "chunks/b";
      // With the right key the destination counts as ours, so the run gets as far as the uploads.
      sink.files.insert("keyinfo.json", "KEY-1");
      QCOMPARE(failureOfValue(BackupMirror(sink, 1, pool).mirrorToSink(local.path())),
               QStringLiteral("upload failed"));
      QVERIFY(!sink.started.contains("manifests/m1.json.enc"));
      QVERIFY(sink.removed.isEmpty());
    }
    {  // a limit below 1 runs one transfer at a time; four at most otherwise
      QTemporaryDir many;
      writeFile(many.filePath("keyinfo.json"), "K");
      // Twenty chunks are far more than the limit, so that a parallel run can reach four transfers
      // at once and a faulty limit would show as a higher maximum.
      for (int i = 0; i < 20; ++i) writeFile(many.filePath(QStringLiteral("chunks/c%1").arg(i)), "c");
      MemorySink serial, parallel;
      (void)await(BackupMirror(serial, -3, pool).mirrorToSink(many.path()));
      (void)await(BackupMirror(parallel, 4, pool).mirrorToSink(many.path()));
      QCOMPARE(serial.maxInFlight, 1);
      QCOMPARE(parallel.maxInFlight, 4);
    }
    QTemporaryDir empty;
    MemorySink sink;
    // An empty local folder is refused instead of being mirrored, which would otherwise mean an
    // empty set.
    QCOMPARE(failureOfValue(BackupMirror(sink, 4, pool).mirrorToSink(empty.path())),
             QStringLiteral("There is no local backup set to upload yet."));
  }

  // The key and the manifests both sides hold are read back together, at most the limit at once;
  // only a manifest whose bytes differ goes again. A different key is reported before a manifest
  // that cannot be read back, and nothing is written or pruned after either.
  void mirrorComparesKeyAndManifestsTogether() {
    QTemporaryDir local;
    makeSet(local.path());
    const auto manifest = [](int i) { return QStringLiteral("manifests/m%1.json.enc").arg(i); };
    // makeSet wrote m1; with these there are seven manifests, more than the limit of four.
    for (int i = 2; i <= 7; ++i) writeFile(local.filePath(manifest(i)), "manifest-" + QByteArray::number(i));
    QThreadPool pool;
    const auto destination = [&](const QByteArray& key) {
      auto sink = std::make_unique<MemorySink>();
      // Both chunks match the local set in size, so only the manifests can cause uploads.
      // chunks/old shows whether the run got as far as pruning.
      sink->files = {
          {"keyinfo.json", key}, {"chunks/a", "aaaa"}, {"chunks/b", "bbbbbb"}, {"chunks/old", "o"}};
      for (int i = 1; i <= 7; ++i)  // the same sizes; 3 and 6 with other bytes
        sink->files[manifest(i)] = i == 3 || i == 6 ? "manifest-X" : "manifest-" + QByteArray::number(i);
      return sink;
    };

    auto ours = destination("KEY-1");
    (void)await(BackupMirror(*ours, 4, pool).mirrorToSink(local.path()));
    QCOMPARE(ours->started, QStringList({manifest(3), manifest(6)}));
    // One key and seven manifests are read back. The chunks are not downloaded for the comparison.
    QCOMPARE(ours->downloaded.size(), 8);  // the key and seven manifests
    QCOMPARE(ours->maxInFlight, 4);
    QCOMPARE(ours->removed, QStringList{"chunks/old"});

    // Two troubles at once: another key and a manifest that cannot be read. The foreign set must
    // be the one reported, whichever read ends first.
    auto theirs = destination("KEY-2");
    theirs->failDownload = manifest(2);
    QCOMPARE(failureOfValue(BackupMirror(*theirs, 4, pool).mirrorToSink(local.path())),
             QString::fromLatin1(kForeignSetMessage));
    // With the right key the failed read is reported as itself. A manifest that could not be
    // compared is not taken for a changed one.
    auto unreadable = destination("KEY-1");
    unreadable->failDownload = manifest(2);
    QCOMPARE(failureOfValue(BackupMirror(*unreadable, 4, pool).mirrorToSink(local.path())),
             QStringLiteral("download failed"));
    // Both checks come before the first change to the destination, so neither run may have
    // uploaded or removed anything.
    for (const auto* sink : {theirs.get(), unreadable.get()}) {
      QVERIFY(sink->started.isEmpty());
      QVERIFY(sink->removed.isEmpty());
    }
  }

  void mirrorRefusesAnotherSetAndKeepsForeignFiles() {
    QTemporaryDir local, folder;
    makeSet(local.path());
    QThreadPool pool;
    // One foreign file at the top and one inside the set's own manifests folder. Neither has a
    // layout name, so the sink does not list them and pruning cannot reach them.
    writeFile(folder.filePath("Notes to self.txt"), "mine");
    writeFile(folder.filePath("manifests/notes.txt"), "also mine");
    LocalFolderBackupSink sink(folder.path(), pool);
    (void)await(BackupMirror(sink, 4, pool).mirrorToSink(local.path()));
    QCOMPARE(readFile(folder.filePath("Notes to self.txt")), QByteArray("mine"));
    QCOMPARE(readFile(folder.filePath("manifests/notes.txt")), QByteArray("also mine"));
    QCOMPARE(readFile(folder.filePath("manifests/m1.json.enc")), QByteArray("manifest-1"));
    // Layout files of our set that the local set no longer holds are pruned.
    writeFile(folder.filePath("chunks/gone"), "g");
    (void)await(BackupMirror(sink, 4, pool).mirrorToSink(local.path()));
    // The second run found nothing to send and still pruned, so pruning does not depend on
    // uploads.
    QVERIFY(!QFile::exists(folder.filePath("chunks/gone")));

    // Chunk-like files without a key and with no name of ours belong to someone else.
    QTemporaryDir strange;
    // "chunks/readme" does fit the layout, so it is listed. With neither a key file nor a name
    // known to the local set, the folder is refused; otherwise this file would be pruned as a
    // stale chunk.
    writeFile(strange.filePath("chunks/readme"), "not ours");
    LocalFolderBackupSink strangeSink(strange.path(), pool);
    QCOMPARE(failureOfValue(BackupMirror(strangeSink, 4, pool).mirrorToSink(local.path())),
             QString::fromLatin1(kForeignSetMessage));
    QVERIFY(QFile::exists(strange.filePath("chunks/readme")));

    // Another set (same size, other key) is refused and left whole.
    QTemporaryDir other;
    makeSet(other.path(), "KEY-2");
    // The file a wrong run would destroy first: it has a layout name, and the local set lacks it.
    writeFile(other.filePath("chunks/only-theirs"), "t");
    LocalFolderBackupSink otherSink(other.path(), pool);
    QCOMPARE(failureOfValue(BackupMirror(otherSink, 4, pool).mirrorToSink(local.path())),
             QString::fromLatin1(kForeignSetMessage));
    QVERIFY(QFile::exists(other.filePath("chunks/only-theirs")));
    QCOMPARE(readFile(other.filePath("keyinfo.json")), QByteArray("KEY-2"));
  }

  void downloadSet() {
    QThreadPool pool;
    MemorySink empty;
    QTemporaryDir dir;
    const QString target = dir.filePath("set");
    // An empty destination fails before the target folder is created, so nothing is left behind to
    // be taken for a set.
    QCOMPARE(failureOfValue(BackupMirror(empty, 4, pool).downloadBackupSet(target)),
             QStringLiteral("The backup is missing \u201Cbackup set\u201D."));
    QVERIFY(!QFileInfo::exists(target));
    MemorySink sink;
    sink.files = {{"keyinfo.json", "KEY-1"}, {"chunks/a", "aaaa"}, {"manifests/m1.json.enc", "m"}};
    // The key is already there with the same bytes, as after an interrupted download, and must not
    // be fetched again.
    writeFile(target + "/keyinfo.json", "KEY-1");
    writeFile(target + "/extra", "stays");
    const auto summary = await(BackupMirror(sink, 4, pool).downloadBackupSet(target));
    // Two files downloaded, 4 bytes of chunk and 1 of manifest. The key that was already there
    // counts in neither number.
    QCOMPARE(summary, (BackupMirrorSummary{0, 0, 2, 5}));
    QCOMPARE(sink.downloaded.size(), 2);
    QVERIFY(!sink.downloaded.contains("keyinfo.json"));
    QCOMPARE(readFile(target + "/chunks/a"), QByteArray("aaaa"));
    // A download adds to the folder; files the destination does not know stay.
    QVERIFY(QFile::exists(target + "/extra"));
  }

  // The destination's copy read back against the local set: equal, damaged, missing while it
  // claims the newest backup, and behind a newer local backup (its lack is no problem).
  void copyCheck() {
    QTemporaryDir local;
    makeSet(local.path());
    QThreadPool pool;
    const QMap<QString, QByteArray> same{{"keyinfo.json", "KEY-1"},
                                         {"chunks/a", "aaaa"},
                                         {"chunks/b", "bbbbbb"},
                                         {"manifests/m1.json.enc", "manifest-1"}};
    struct Case {
      const char* name;
      std::function<void(QMap<QString, QByteArray>&)> change;
      BackupMirror::CopyCheck expected;
    };
    // The first list of an expected result holds the missing names, the second the damaged ones. A
    // chunk of another size is damaged, not missing.
    const Case cases[] = {
        {"equal", [](auto&) {}, {}},
        {"flipped byte", [](auto& f) { f["chunks/b"] = "bbbcbb"; }, {{}, {"chunks/b"}}},
        {"other size", [](auto& f) { f["chunks/a"] = "aa"; }, {{}, {"chunks/a"}}},
        {"chunk gone", [](auto& f) { f.remove("chunks/a"); }, {{"chunks/a"}, {}}},
        {"behind",
         [](auto& f) {
           // Without the newest manifest the destination does not claim the newest backup, so the
           // lost chunks/b is not reported. It still holds an older manifest of its own.
           f.remove("chunks/b");
           f.remove("manifests/m1.json.enc");
           f["manifests/m0.json.enc"] = "old";
         },
         {}},
        {"older under the same name",
         [](auto& f) {
           // The manifest has the current name and length but other bytes, so it stands for an
           // older backup. The missing chunks/b is then no problem either.
           f.remove("chunks/b");
           f["manifests/m1.json.enc"] = "manifest-0";
         },
         {}},
    };
    for (const Case& c : cases) {
      MemorySink sink;
      sink.files = same;
      // Each case changes its own copy of the full set, so the cases do not affect each other.
      c.change(sink.files);
      QCOMPARE(await(BackupMirror(sink, 4, pool).checkCopy(local.path())), c.expected);
    }
  }

  void localFolderSink() {
    QThreadPool pool;
    QTemporaryDir dir, src;
    writeFile(src.filePath("one"), "first");
    writeFile(src.filePath("two"), "second!");
    LocalFolderBackupSink sink(dir.path(), pool);
    await(sink.upload("chunks/ab", src.filePath("one")));
    // The second upload under the same name must replace the first file, not fail on it.
    await(sink.upload("chunks/ab", src.filePath("two")));
    QCOMPARE(readFile(dir.filePath("chunks/ab")), QByteArray("second!"));
    // The hidden filter makes a leftover temporary file visible; only the finished file may
    // remain.
    QCOMPARE(QDir(dir.filePath("chunks")).entryList(QDir::Files | QDir::Hidden), QStringList{"ab"});
    // The source does not exist, so the copy fails before the rename and the earlier file stays.
    // The system's own error text follows the fixed beginning, so only that beginning is compared.
    const QString copyFailure = failureOf(sink.upload("chunks/ab", src.filePath("missing")));
    QVERIFY2(copyFailure.startsWith("Could not write chunks/ab: "), qPrintable(copyFailure));
    QCOMPARE(QDir(dir.filePath("chunks")).entryList(QDir::Files | QDir::Hidden), QStringList{"ab"});
    QCOMPARE(failureOf(sink.download("chunks/none", dir.filePath("x"))),
             QStringLiteral("The backup is missing \u201Cchunks/none\u201D."));
    // Removing what is not there succeeds, so a repeated removal does no harm.
    QCOMPARE(failureOf(sink.remove("chunks/none")), QString());
    // Flushes the two uploads of chunks/ab, so the loop below starts with an empty list and its
    // counts are exact.
    QCOMPARE(failureOf(sink.flush()), QString());
    // A flush of few uploads and one of many; a file removed before the flush has nothing to keep.
    for (const int count : {2, 40}) {
      for (int i = 0; i < count; ++i)
        await(sink.upload(QStringLiteral("chunks/f%1").arg(i), src.filePath("one")));
      // f0 is still on the flush's list but no longer on disk. With 2 uploads each file is opened
      // and the missing one skipped; 40 is above the limit of 32 and takes the sync of the whole
      // file system.
      await(sink.remove("chunks/f0"));
      QCOMPARE(failureOf(sink.flush()), QString());
      // Starts at 1 because f0 is already gone.
      for (int i = 1; i < count; ++i) await(sink.remove(QStringLiteral("chunks/f%1").arg(i)));
    }
    // A download replaces what lies at its destination, and keeps the bytes.
    writeFile(dir.filePath("x"), "older and longer");
    // The old file was 16 bytes long and the new one is 7, so writing over it without removing it
    // would leave old bytes at the end.
    await(sink.download("chunks/ab", dir.filePath("x")));
    QCOMPARE(readFile(dir.filePath("x")), QByteArray("second!"));

    // The parent folder exists and only the last part is missing, as with a drive that is not
    // mounted. That last part is the name in the message.
    LocalFolderBackupSink gone(dir.filePath("Unplugged Drive"), pool);
    const QString unavailable = QStringLiteral(
        "The backup folder \u201CUnplugged Drive\u201D isn\u2019t available. Reconnect the drive, or pick "
        "another "
        "folder.");
    QCOMPARE(failureOfValue(gone.list()), unavailable);
    QCOMPARE(failureOf(gone.upload("chunks/ab", src.filePath("one"))), unavailable);
    // Fails although this sink has uploaded nothing: the folder is checked before the list.
    QCOMPARE(failureOf(gone.flush()), unavailable);
    // The folder is missing here too, but the name is checked first, so the bad name is what gets
    // reported.
    QCOMPARE(failureOf(gone.upload("../x", src.filePath("one"))),
             BackupSinkError::unsafeName("../x").description());
    // A stray file outside the layout cannot be deleted through the sink.
    writeFile(dir.filePath("photo.jpg"), "p");
    // The name could be joined to the folder without leaving it, yet it is not part of the layout,
    // and that is enough to refuse the removal.
    QVERIFY(!failureOf(sink.remove("photo.jpg")).isEmpty());
    QVERIFY(QFile::exists(dir.filePath("photo.jpg")));
  }

  // ---- the library swap ----

  // The losses the server's restore listed in the staged copy are taken out of it before the swap.
  void restoreLosses() {
    QTemporaryDir dir;
    const QString staged = dir.filePath("staging");
    writeFile(staged + "/store.sqlite", "new");
    // No list means nothing was lost, and it is no error.
    QCOMPARE(takeRestoreLosses(staged), QStringList());
    // One loss on each line, in UTF-8; the accented letter checks that the text is decoded as
    // such. The line break at the end must not add an empty entry.
    writeFile(staged + "/restore-losses.txt", "m1: chunk `a` is missing\nm2: caf\xc3\xa9 blob\n");
    QCOMPARE(takeRestoreLosses(staged),
             QStringList({QStringLiteral("m1: chunk `a` is missing"), QStringLiteral("m2: caf\u00e9 blob")}));
    // The list is deleted once read, so it does not end up inside the swapped-in library; the rest
    // of the staged copy is untouched.
    QVERIFY(!QFileInfo::exists(staged + "/restore-losses.txt"));
    QCOMPARE(readFile(staged + "/store.sqlite"), QByteArray("new"));
    // A list that cannot be read stops the swap rather than dropping what was lost.
    QVERIFY(QDir().mkpath(staged + "/restore-losses.txt"));
    QVERIFY_THROWS_EXCEPTION(BackupSinkError, takeRestoreLosses(staged));
  }

  void swap() {
    // The fixed time gives the aside folder its name: 2026-12-18 01:02:03 becomes
    // store.bak-20261218-010203.
    const QDateTime at(QDate(2026, 12, 18), QTime(1, 2, 3), Qt::UTC);
    {  // a library set aside beside the restored one, a backup folder inside it carried over
      QTemporaryDir dir;
      const QString lib = dir.filePath("store");
      writeFile(lib + "/store.sqlite", "old");
      // The backup folder lies inside the library and is not part of the restored copy. Left in
      // the old library, it would be missing from the new one.
      writeFile(lib + "/backup/keyinfo.json", "K");
      writeFile(dir.filePath("restore-staging/store.sqlite"), "new");
      // The trailing slash is deliberate: the staged path must work in that form too.
      swapInRestoredLibrary(lib, dir.filePath("restore-staging/"), at);
      QCOMPARE(readFile(lib + "/store.sqlite"), QByteArray("new"));
      QCOMPARE(readFile(lib + "/backup/keyinfo.json"), QByteArray("K"));
      QCOMPARE(readFile(dir.filePath("store.bak-20261218-010203/store.sqlite")), QByteArray("old"));
      QVERIFY(!QFileInfo::exists(dir.filePath("restore-staging")));
      const auto aside = asideLibraries(dir.path());
      QCOMPARE(aside.size(), 1u);
      QCOMPARE(aside[0].name, QStringLiteral("store.bak-20261218-010203"));
      QVERIFY(aside[0].bytes > 0);
      QVERIFY(!removeAsideLibrary(dir.path(), lib));  // only an aside folder can go
      QVERIFY(removeAsideLibrary(dir.path(), aside[0].path));
      QVERIFY(asideLibraries(dir.path()).empty());
    }
    {  // no library yet: installed, nothing set aside
      QTemporaryDir dir;
      writeFile(dir.filePath("staging/store.sqlite"), "new");
      swapInRestoredLibrary(dir.filePath("store"), dir.filePath("staging"), at);
      QCOMPARE(readFile(dir.filePath("store/store.sqlite")), QByteArray("new"));
      QVERIFY(asideLibraries(dir.path()).empty());
    }
    {  // refusals change nothing
      QTemporaryDir dir;
      const QString lib = dir.filePath("store");
      writeFile(lib + "/store.sqlite", "old");
      // An existing plain file is not a restored library and is reported like a missing one.
      writeFile(dir.filePath("file"), "f");
      auto swapFailure = [&](const QString& staged) {
        try {
          swapInRestoredLibrary(lib, staged, at);
        } catch (const std::exception& e) {
          return describeBackupFailure(e);
        }
        return QString();
      };
      QCOMPARE(swapFailure(dir.filePath("file")),
               QStringLiteral("The restored library is missing at ") + dir.filePath("file") + ".");
      // This path names the current library in another spelling, so comparing the plain strings
      // would not notice that both are the same folder.
      QCOMPARE(swapFailure(lib + "/./"),
               QStringLiteral("The server restored in place; there is nothing to swap."));
      // An aside folder of the same second: the restored copy goes back to the staged path.
      writeFile(dir.filePath("restore-staging/store.sqlite"), "new");
      // Occupies the aside name with a folder that is not empty, so the current library cannot be
      // moved there. Both libraries must then be found where they were.
      QDir().mkpath(dir.filePath("store.bak-20261218-010203/taken"));
      const QString collision = swapFailure(dir.filePath("restore-staging"));
      QVERIFY2(collision.startsWith("Could not move the current library aside, so nothing was changed: "),
               qPrintable(collision));
      QCOMPARE(readFile(lib + "/store.sqlite"), QByteArray("old"));
      QCOMPARE(readFile(dir.filePath("restore-staging/store.sqlite")), QByteArray("new"));
    }
    {  // the downloaded set of the same key fills the local set's gaps
      QTemporaryDir dir;
      const QString backup = dir.filePath("backup");
      writeFile(backup + "/keyinfo.json", "K1");
      writeFile(backup + "/chunks/a", "a");
      // The downloaded set lies in a hidden folder inside the local one. Both have the key "K1",
      // so the two are merged: chunks/a is on both sides, and chunks/b and the manifest are new.
      writeFile(backup + "/.restore-1/keyinfo.json", "K1");
      writeFile(backup + "/.restore-1/chunks/a", "a");
      writeFile(backup + "/.restore-1/chunks/b", "b");
      writeFile(backup + "/.restore-1/manifests/m.json.enc", "m");
      installRestoredSet(backup, ".restore-1", at);
      QCOMPARE(names(localBackupEntries(backup)),
               QStringList({"chunks/a", "chunks/b", "keyinfo.json", "manifests/m.json.enc"}));
      // The download folder goes once its files are installed.
      QVERIFY(!QFileInfo::exists(backup + "/.restore-1"));
    }
    {  // a set of another key replaces the local one, which goes aside
      QTemporaryDir dir;
      const QString backup = dir.filePath("backup");
      // Different keys mean that the chunks cannot be mixed, so the whole folder is exchanged
      // instead of merged.
      writeFile(backup + "/keyinfo.json", "OLD");
      writeFile(backup + "/.restore-1/keyinfo.json", "NEW");
      installRestoredSet(backup, ".restore-1", at);
      QCOMPARE(readFile(backup + "/keyinfo.json"), QByteArray("NEW"));
      QCOMPARE(readFile(dir.filePath("backup.bak-20261218-010203/keyinfo.json")), QByteArray("OLD"));
      // The set put aside is found by the same listing as old libraries.
      QCOMPARE(asideLibraries(dir.path()).size(), 1u);
    }
  }

  // ---- the coordinator ----

  void settingsAtCreation_data() {
    QTest::addColumn<QString>("storedHour");
    QTest::addColumn<int>("hour");
    QTest::addColumn<QString>("storedDestination");
    QTest::addColumn<QString>("destination");
    // A null text means that nothing is stored; the hour is then 3 and the destination none. The
    // rows below show the limits: 30 becomes 23, -2 becomes 0, and text that is no number falls
    // back to 3.
    QTest::newRow("fresh") << QString() << 3 << QString() << "none";
    QTest::newRow("30") << "30" << 23 << "local_folder"
                        << "local_folder";
    // The wrong case makes the destination unknown, and an unknown one reads as none.
    QTest::newRow("-2") << "-2" << 0 << "Google_Drive"
                        << "none";
    QTest::newRow("text") << "three" << 3 << "google_drive"
                          << "google_drive";
  }
  void settingsAtCreation() {
    QFETCH(QString, storedHour);
    QFETCH(int, hour);
    QFETCH(QString, storedDestination);
    QFETCH(QString, destination);
    CoordinatorFixture f;
    if (!storedHour.isNull()) f.env.defaults->setString("backup.scheduledHour", storedHour);
    if (!storedDestination.isNull()) f.env.defaults->setString("backup.destination", storedDestination);
    // The stored values are read when a coordinator is created, so they take effect only with a
    // new one.
    f.rebuild();
    QCOMPARE(f.coordinator->scheduledHour(), hour);
    QCOMPARE(f.coordinator->destinationRaw(), destination);
    QVERIFY(!f.coordinator->lastSuccessAt() && !f.coordinator->lastError() && !f.coordinator->lastVerifyOK());
    if (destination == "none")
      QCOMPARE(f.coordinator->statusText(),
               QStringLiteral("Off \u2014 your library is only on this computer."));
  }

  void dueRules() {
    QDateTime clock = localTime(10, 12, 0);
    CoordinatorFixture f([&] { return clock; });
    BackupCoordinator& c = *f.coordinator;
    // With the hour at 3, 02:59 still belongs to the run of the day before, while 03:00 itself
    // already counts as today's.
    QCOMPARE(c.latestScheduledTime(localTime(10, 2, 59)), localTime(9, 3, 0));
    QCOMPARE(c.latestScheduledTime(localTime(10, 3, 0)), localTime(10, 3, 0));

    f.env.defaults->setString("backup.destination", "local_folder");
    // The last success is stored as text, in seconds since the epoch with three decimals; the
    // milliseconds are divided by 1000 to get there.
    f.env.defaults->setString(
        "backup.lastSuccessAt",
        QString::number(static_cast<double>(localTime(10, 3, 0).toMSecsSinceEpoch()) / 1000.0, 'f', 3));
    f.rebuild([&] { return clock; });
    QVERIFY(f.api->storePassphrase(QStringLiteral("correct horse battery")));
    // The phrase was stored through the api, past the coordinator, which has to look again before
    // it knows of it. Without a phrase no backup would be due.
    await(f.coordinator->refreshPhrasePresence());
    // The last success is at 03:00 on the 10th. Until 02:59 on the 11th the latest scheduled time
    // is that same moment, so nothing is due; one minute later a new one has passed.
    QVERIFY(!f.coordinator->isBackupDue(localTime(11, 2, 59)));
    QVERIFY(f.coordinator->isBackupDue(localTime(11, 3, 0)));
    // One second before the scheduled time: this success belongs to the day before, so the run at
    // 03:00 is due.
    f.env.defaults->setString(
        "backup.lastSuccessAt",
        QString::number(static_cast<double>(localTime(10, 2, 59, 59).toMSecsSinceEpoch()) / 1000.0, 'f', 3));
    f.rebuild([&] { return clock; });
    await(f.coordinator->refreshPhrasePresence());
    QVERIFY(f.coordinator->isBackupDue(localTime(10, 3, 0)));
    // Everything else still says due; a library that is not self-hosted rules it out alone.
    f.host.selfHosted = false;
    QVERIFY(!f.coordinator->isBackupDue(localTime(10, 3, 0)));
    f.host.selfHosted = true;

    // A failed attempt at 10:00 holds the next one off for 30 minutes.
    clock = localTime(10, 10, 0);
    await(f.coordinator->runBackup(false));
    QCOMPARE(f.coordinator->lastAttemptAt(), localTime(10, 10, 0));
    QVERIFY(f.coordinator->lastError());
    // One second before the half hour is over the wait still holds, and at 10:30:00 it is over.
    QVERIFY(!f.coordinator->isBackupDue(localTime(10, 10, 29, 59)));
    QVERIFY(f.coordinator->isBackupDue(localTime(10, 10, 30, 0)));
  }

  // A Drive stopped under way (its end at the quit) is neither a failed nor a finished run: the
  // backup records no error and the destination choice tells nothing.
  void aStoppedDestinationRecordsNothing_data() {
    QTest::addColumn<bool>("choosing");
    QTest::newRow("scheduled backup") << false;
    QTest::newRow("destination choice") << true;
  }

  void aStoppedDestinationRecordsNothing() {
    QFETCH(bool, choosing);
    CoordinatorFixture f;
    // Stores the phrase in the keychain shared with the coordinator built below, so that its run
    // is not stopped earlier by a missing phrase.
    await(f.coordinator->setRecoveryPhrase(QStringLiteral("correct horse battery"), true));
    f.env.defaults->setString("backup.googleDriveConnected", "true");
    int asked = 0;
    BackupCoordinator c(
        BackupCoordinator::Dependencies{*f.env.defaults,
                                        *f.api,
                                        f.host,
                                        f.env.pool,
                                        {},
                                        {},
                                        [&asked](bool) -> QCoro::Task<std::unique_ptr<BackupSink>> {
                                          ++asked;
                                          // The throw stands for a service that ends while the
                                          // sink is being made. The co_return after it is not
                                          // reached, but it makes the lambda a coroutine, so the
                                          // exception arrives through the awaited task and not
                                          // from the call itself.
                                          throw ServiceClosed();
                                          co_return std::unique_ptr<BackupSink>();
                                        },
                                        {}});
    if (choosing) {
      c.chooseDestination(QStringLiteral("google_drive"));
    } else {
      c.setDestination(BackupDestination::googleDrive);
      await(c.runBackup(false));
    }
    // Shows that the sink was really asked for. Otherwise the checks below would also pass for a
    // run that stopped earlier for another reason.
    QCOMPARE(asked, 1);
    QCOMPARE(c.lastError(), std::nullopt);
    QCOMPARE(f.env.defaults->string("backup.lastError"), std::nullopt);
    QCOMPARE(c.setupMessage(), QString());
    QCOMPARE(c.phase(), BackupCoordinator::Phase::idle);
    // A choice takes effect only when it succeeds, so the stopped one leaves none. In the other
    // case the destination was set beforehand and stays.
    QCOMPARE(c.destination(), choosing ? BackupDestination::none : BackupDestination::googleDrive);
  }

  void statusTexts() {
    QDateTime clock = localTime(10, 12, 0);
    CoordinatorFixture f([&] { return clock; });
    BackupCoordinator& c = *f.coordinator;
    // The run fails at its first condition, the missing destination. The error is kept in memory
    // and in the defaults, yet the status text still says "Off", which goes before any error.
    await(c.runBackup(true));
    QCOMPARE(c.lastError(), QStringLiteral("Choose where to back up first."));
    QCOMPARE(f.env.defaults->string("backup.lastError"), QStringLiteral("Choose where to back up first."));
    QCOMPARE(c.statusText(), QStringLiteral("Off \u2014 your library is only on this computer."));
    QCOMPARE(c.verifyStatusText(), QStringLiteral("\u2014"));

    c.setDestination(BackupDestination::localFolder);
    QCOMPARE(f.env.defaults->string("backup.destination"), QStringLiteral("local_folder"));
    // A missing phrase is named before the recorded error.
    QCOMPARE(c.statusText(), QStringLiteral("Set a recovery phrase to turn backup on."));
    QCOMPARE(c.verifyStatusText(), QStringLiteral("Set a recovery phrase first."));
    await(c.runBackup(true));
    QCOMPARE(c.lastError(),
             QStringLiteral("Set a recovery phrase first \u2014 it is the key to your backup."));
    await(c.setRecoveryPhrase(QStringLiteral("correct horse battery"), true));
    // The error is that of the last attempt and stays until the next run, although the phrase has
    // been set since.
    QCOMPARE(c.statusText(),
             QStringLiteral(
                 "Never backed up \u2014 Set a recovery phrase first \u2014 it is the key to your backup."));
    QCOMPARE(c.verifyStatusText(),
             QStringLiteral(
                 "Never verified. Verifying restores a copy and throws it away \u2014 nothing is changed."));
    QVERIFY(c.statusNeedsAttention());
    // No saved folder.
    await(c.runBackup(true));
    QCOMPARE(c.lastError(), QStringLiteral("Mivo has forgotten the backup folder. Choose \u201CThis computer "
                                           "(folder\u2026)\u201D again in Settings."));

    c.recordSuccess();
    // The success also cleared the error of the last attempt; otherwise the text would name both.
    QCOMPARE(c.statusText(), QStringLiteral("Last backed up 0 seconds ago"));
    // The clock is captured by reference, so moving it here moves the coordinator's time as well.
    clock = clock.addSecs(qint64{2} * 3600);
    QCOMPARE(c.statusText(), QStringLiteral("Last backed up 2 hours ago"));
    c.recordError(QStringLiteral("disk full"));
    QCOMPARE(c.statusText(),
             QStringLiteral("Last succeeded 2 hours ago \u2014 last attempt failed: disk full"));
    // 2 hours and 45 more since the last success is not yet overdue; with the next 2 hours it is
    // 49, and it is.
    clock = clock.addSecs(qint64{45} * 3600);  // 47 hours
    QVERIFY(!c.isOverdue());
    clock = clock.addSecs(qint64{2} * 3600);  // 49 hours
    QVERIFY(c.isOverdue());
    c.setDestination(BackupDestination::none);
    QVERIFY(!c.isOverdue());
    // Turning backup off hides the error from the coordinator, while the stored one stays in the
    // defaults.
    QVERIFY(!c.lastError());
    QCOMPARE(f.env.defaults->string("backup.lastError"), QStringLiteral("disk full"));

    BackupVerifyResult result;
    result.bookmarks = 1;
    result.mediaObjects = 1;
    // One of each takes the singular, and the part about problems is left out when there are none.
    QCOMPARE(BackupCoordinator::verifySummary(result), QStringLiteral("1 save \u00B7 1 image"));
    result.bookmarks = 12;
    result.mediaObjects = 2;
    result.errors = QStringList{"a", "b", "c"};
    QCOMPARE(BackupCoordinator::verifySummary(result),
             QStringLiteral("12 saves \u00B7 2 images \u00B7 3 problems"));
    result.ok = false;
    c.setDestination(BackupDestination::localFolder);
    c.recordVerifyResult(result);
    QVERIFY(c.verifyNeedsAttention());
    // The verdict and its age come first, followed by the same summary as above.
    QVERIFY(c.verifyStatusText().startsWith("Verify failed 0 seconds ago \u00B7 12 saves"));
  }

  void recoveryPhrase() {
    CoordinatorFixture f;
    BackupCoordinator& c = *f.coordinator;
    // 17 characters as typed but 11 once trimmed. The length is checked on the normalised phrase,
    // so spaces cannot make up for a short one.
    const QString eleven = QStringLiteral("   abcdefghijk   ");
    QCOMPARE(failureOf(c.setRecoveryPhrase(eleven, true)),
             QStringLiteral("A recovery phrase needs to be at least 12 characters."));
    // The refused phrase must not have reached the keychain.
    QVERIFY(!f.api->storedPassphrase());
    // With false the phrase belongs to an existing backup. The minimum of 12 does not apply, as
    // that phrase can no longer be chosen freely.
    QCOMPARE(failureOf(c.setRecoveryPhrase(eleven, false)), QString());
    QCOMPARE(f.api->storedPassphrase(), QStringLiteral("abcdefghijk"));
    QVERIFY(c.hasRecoveryPhrase());
    // An existing backup's phrase typed with doubled spaces: stored normalised, kept as typed too.
    QCOMPARE(failureOf(c.setRecoveryPhrase(QStringLiteral(" red  green blue "), false)), QString());
    QCOMPARE(f.api->storedPassphrase(), QStringLiteral("red green blue"));
    // The typed form loses only the spaces at its ends; the doubled one inside stays, since it may
    // be part of the old backup's key.
    QCOMPARE(f.api->storedPassphrase(kBackupTypedPassphraseAccount), QStringLiteral("red  green blue"));
    QCOMPARE(failureOf(c.setRecoveryPhrase(QStringLiteral("red green blue yellow"), true)), QString());
    // The new phrase equals its normalised form, so the typed item of the earlier phrase has to
    // go; it would no longer fit.
    QVERIFY(!f.api->storedPassphrase(kBackupTypedPassphraseAccount));
    // Storing an empty phrase deletes the item and reports success.
    QVERIFY(f.api->storePassphrase(QString()));
    QVERIFY(!f.api->storedPassphrase());
  }

  // The wait for the server's exit around a restore: the exit ends it; the caller's owner, the
  // supervisor's end and the supervisor's calls taken away end it as a stop, inside that end.
  void theWaitForTheServersExitEndsWithTheFirstOwnerToGo_data() {
    QTest::addColumn<QString>("end");
    QTest::newRow("the server exits") << QStringLiteral("exit");
    QTest::newRow("the caller's owner goes") << QStringLiteral("caller");
    QTest::newRow("the supervisor goes") << QStringLiteral("supervisor");
    QTest::newRow("the supervisor's calls are taken away") << QStringLiteral("calls");
  }

  void theWaitForTheServersExitEndsWithTheFirstOwnerToGo() {
    QFETCH(QString, end);
    // Two owners, either of which can end the wait: the caller's goes in as an argument, the
    // supervisor's through the host.
    OutsideWaits caller;
    OutsideWaits supervisor;
    FunctionBackupHost host;
    bool stopped = false;
    bool exitedNow = false;
    int polls = 0;
    host.stop = [&stopped] { stopped = true; };
    host.exited = [&exitedNow, &polls] {
      ++polls;
      return exitedNow;
    };
    host.supervisorWaits = supervisor.ref();
    auto waiting = host.stopAndWaitForExit(caller.ref());
    // No event loop has run yet, so the stop request is sent within the call itself.
    QVERIFY(stopped);
    // Two polls show that the wait repeats its question instead of asking once; the macro keeps
    // the event loop running in between.
    QTRY_VERIFY(polls >= 2);  // the poll goes on while the server runs
    QVERIFY(!waiting.isReady());
    if (end == u"exit") {
      exitedNow = true;
      await(std::move(waiting));
      return;
    }
    if (end == u"caller") {
      caller.end();
    } else if (end == u"supervisor") {
      supervisor.end();
    } else {
      // Taking the call away signals nobody. The wait has to notice it by itself, so this case
      // needs the event loop to run before the task is ready, unlike the two owners above.
      host.exited = nullptr;
      QTRY_VERIFY(waiting.isReady());
      QVERIFY_THROWS_EXCEPTION(ServiceClosed, await(std::move(waiting)));
      return;
    }
    // The end of an owner must finish the wait before end() returns; a wait that finished later
    // could still use what the owner is about to take away.
    QVERIFY(waiting.isReady());  // no turn of the event loop came between
    QVERIFY_THROWS_EXCEPTION(ServiceClosed, await(std::move(waiting)));
  }

  void driveDestinationWithoutConnection() {
    CoordinatorFixture f;
    f.env.defaults->setString("backup.destination", "google_drive");
    f.rebuild();
    // The destination is stored, but nothing says that Drive was ever connected, so no sink is
    // made and the user is told how to reconnect.
    QCOMPARE(failureOfValue(f.coordinator->makeSink(false)),
             QStringLiteral("Mivo isn\u2019t connected to Google Drive. Choose Google Drive again in "
                            "Settings to reconnect."));
    // The stored value is a known destination, unlike a misspelt one, so it is kept and refused
    // only when a sink is wanted.
    f.env.defaults->setString("backup.destination", "icloud");
    f.rebuild();
    QCOMPARE(failureOfValue(f.coordinator->makeSink(true)),
             QStringLiteral("iCloud is not available on this platform."));
  }
};

QTEST_GUILESS_MAIN(BackupRulesTest)
#include "BackupRulesTest.moc"
