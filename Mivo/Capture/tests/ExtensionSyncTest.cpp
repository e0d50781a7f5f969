// The extension intake's drain over a real app group folder: what it saves and in which order,
// what it drops, how failed entries go back ahead of pages queued meanwhile (and are kept when the
// store cannot take them back), and eight real mivo-extension-host processes saving 100 pages
// each while the periodic drain runs, every page saved exactly once.
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <set>

#include "Capture/ExtensionSyncService.hpp"
#include "HostFrames.hpp"
#include "TestSupport.hpp"
#include "mivo_safari_extension/app_group_store.hpp"
#include "mivo_safari_extension/handler.hpp"

using namespace mivo;
using namespace mivo::testing;
namespace ext = mivo_safari_extension;

namespace {

struct Intake {
  QTemporaryDir dir;
  std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "Mivo" / "app-group";
  std::shared_ptr<ExtensionPendingStore> store = std::make_shared<ExtensionPendingStore>(folder);
  QThreadPool pool;
  QStringList saved;
  QStringList failing;
  std::function<void(const QString&)> duringSave;
  ExtensionSyncService service;

  explicit Intake(ExtensionSyncService::Options options = {std::chrono::milliseconds(0),
                                                           std::chrono::milliseconds(10000)})
      : service(
            store, pool, [this](QString url) { return save(std::move(url)); }, options) {}

  QCoro::Task<void> save(QString url) {
    if (duringSave) duringSave(url);
    if (failing.contains(url)) throw std::runtime_error("The server refused the save.");
    saved << url;
    co_return;
  }

  void seed(std::string_view key, const ext::SaveQueue& queue) {
    ext::AppGroupStore::open(folder)->update(
        [&](ext::AppGroupStore::Transaction& t) { t.set_queue(key, queue); });
  }

  std::optional<ext::SaveQueue> stored(std::string_view key) {
    std::optional<ext::SaveQueue> queue;
    ext::AppGroupStore::open(folder)->update(
        [&](ext::AppGroupStore::Transaction& t) { queue = t.queue(key); });
    return queue;
  }
};

ext::SaveEntry entry(const std::string& url, const std::string& title = {}) {
  return {{"url", url}, {"title", title}};
}

}  // namespace

class ExtensionSyncTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void savesEachEntryAndPutsFailuresBack() {
    Intake intake;
    intake.seed(ext::kSafariSavesKey, {entry("https://a.example/1", "A"), entry(""),
                                       entry("not a web address"), entry("javascript:alert(1)"),
                                       entry("https://b.example/2", "B"), entry("https://a.example/1", "A")});
    intake.seed(ext::kShareSavesKey,
                {{{"url", "https://c.example/3"}, {"note", "kept"}}, {{"title", "no url"}}});
    intake.failing << QStringLiteral("https://b.example/2");
    QSignalSpy finished(&intake.service, &ExtensionSyncService::drainFinished);
    await(intake.service.processPendingSaves());
    QVERIFY(!intake.service.isProcessing());
    QCOMPARE(intake.saved,
             (QStringList{"https://a.example/1", "https://a.example/1", "https://c.example/3"}));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished[0][0].toInt(), 8);
    QCOMPARE(finished[0][1].toInt(), 1);
    QCOMPARE(intake.stored(ext::kShareSavesKey),
             std::optional(ext::SaveQueue{entry("https://b.example/2", "B")}));
    QCOMPARE(intake.stored(ext::kSafariSavesKey), std::optional(ext::SaveQueue{}));

    // The retry queue is drained first next time.
    intake.failing.clear();
    intake.saved.clear();
    await(intake.service.processPendingSaves());
    QCOMPARE(intake.saved, QStringList{"https://b.example/2"});
    QCOMPARE(intake.stored(ext::kShareSavesKey), std::optional(ext::SaveQueue{}));
  }

  void failuresGoAheadOfPagesQueuedDuringTheDrain() {
    Intake intake;
    intake.seed(ext::kSafariSavesKey, {entry("https://a.example/1"), entry("https://b.example/2")});
    intake.failing << QStringLiteral("https://a.example/1");
    intake.duringSave = [&](const QString& url) {
      if (url.endsWith(QLatin1String("/2")))
        QVERIFY(ext::append_to_app_group(intake.folder, entry("https://new.example/")) ==
                ext::AppendOutcome::appended);
    };
    await(intake.service.processPendingSaves());
    QCOMPARE(intake.stored(ext::kShareSavesKey),
             std::optional(ext::SaveQueue{entry("https://a.example/1"), entry("https://new.example/")}));
    QVERIFY(intake.stored(ext::kSafariSavesKey)->empty());
  }

  void anUnreadableQueueIsLeftUntilReplacedAndThenKeptAside() {
    Intake intake;
    std::filesystem::create_directories(intake.folder);
    const std::string corrupt = R"({"pendingSafariSaves":[{"url":"https://x.example/"},5]})";
    std::ofstream(intake.folder / "group.com.ondrel.MivoMac.json") << corrupt;
    await(intake.service.processPendingSaves());
    QVERIFY(intake.saved.isEmpty());
    QVERIFY(!intake.stored(ext::kSafariSavesKey));
    QVERIFY(ext::append_to_app_group(intake.folder, entry("https://y.example/")) ==
            ext::AppendOutcome::appended);
    await(intake.service.processPendingSaves());
    QCOMPARE(intake.saved, QStringList{"https://y.example/"});
    int aside = 0;
    for (const auto& item : std::filesystem::directory_iterator(intake.folder))
      aside += item.path().filename().string().find(".unreadable-") != std::string::npos;
    QCOMPARE(aside, 1);
  }

  void failedEntriesAreKeptWhenTheStoreCannotTakeThemBack() {
    Intake intake;
    intake.seed(ext::kSafariSavesKey, {entry("https://a.example/1")});
    intake.failing << QStringLiteral("https://a.example/1");
    const auto moved = intake.folder.parent_path() / "moved";
    intake.duringSave = [&](const QString&) {
      std::filesystem::rename(intake.folder, moved);
      std::ofstream(intake.folder) << "not a folder";
    };
    await(intake.service.processPendingSaves());
    QVERIFY(intake.saved.isEmpty());
    intake.duringSave = nullptr;
    std::filesystem::remove(intake.folder);
    std::filesystem::rename(moved, intake.folder);
    intake.failing.clear();
    await(intake.service.processPendingSaves());
    QCOMPARE(intake.saved, QStringList{"https://a.example/1"});
  }

  void onlyOneDrainRunsAtATime() {
    Intake intake({std::chrono::milliseconds(50), std::chrono::milliseconds(10000)});
    intake.seed(ext::kSafariSavesKey, {entry("https://a.example/1"), entry("https://a.example/2")});
    QSignalSpy finished(&intake.service, &ExtensionSyncService::drainFinished);
    intake.service.drainIfNeeded();
    QVERIFY(intake.service.isProcessing());
    intake.service.drainIfNeeded();
    QVERIFY(finished.wait(5000));
    QTest::qWait(100);  // a span in which a second drain would have ended
    QCOMPARE(finished.count(), 1);
    QCOMPARE(intake.saved.size(), 2);
    QVERIFY(!intake.service.isProcessing());
  }

  void thePeriodicDrainBacksOffWhileSavesFail() {
    using std::chrono::milliseconds;
    Intake intake({milliseconds(0), milliseconds(40), milliseconds(160)});
    intake.failing << QStringLiteral("https://down.example/");
    QVERIFY(ext::append_to_app_group(intake.folder, entry("https://down.example/")) ==
            ext::AppendOutcome::appended);
    // Each failing drain doubles the wait, up to the cap; a drain that saves everything ends it.
    const milliseconds expected[] = {milliseconds(80), milliseconds(160), milliseconds(160)};
    for (const milliseconds wait : expected) {
      await(intake.service.processPendingSaves());
      QCOMPARE(intake.service.backoff(), wait);
      QVERIFY(!intake.service.watchPass());
    }
    QVERIFY(QTest::qWaitFor([&] { return intake.service.watchPass(); }, 5000));
    QTRY_VERIFY_WITH_TIMEOUT(!intake.service.isProcessing(), 5000);
    intake.failing.clear();
    QVERIFY(QTest::qWaitFor([&] { return intake.service.watchPass(); }, 5000));
    QTRY_VERIFY_WITH_TIMEOUT(!intake.service.isProcessing(), 5000);
    QCOMPARE(intake.saved, QStringList{"https://down.example/"});
    QCOMPARE(intake.service.backoff(), milliseconds(40));
    QVERIFY(intake.service.watchPass());
  }

  void eightHostsWhileTheIntakeDrains() {
    Intake intake({std::chrono::milliseconds(0), std::chrono::milliseconds(5)});
    intake.service.drainIfNeeded();
    intake.service.startWatching();
    constexpr int kHosts = 8;
    constexpr int kPages = 100;
    std::vector<std::unique_ptr<QProcess>> hosts;
    for (int h = 0; h < kHosts; ++h) {
      QByteArray input;
      for (int i = 0; i < kPages; ++i)
        input += hostFrame(saveMessage(QStringLiteral("https://host%1.example/page/%2").arg(h).arg(i),
                                       QStringLiteral("Page %1").arg(i)));
      hosts.push_back(std::make_unique<QProcess>());
      startHost(*hosts.back(), intake.dir.path(), input);
    }
    for (auto& host : hosts) {
      QTRY_VERIFY_WITH_TIMEOUT(host->state() == QProcess::NotRunning, 60000);
      QCOMPARE(host->exitCode(), 0);
      QCOMPARE(replyStatuses(host->readAllStandardOutput()), QStringList(kPages, QStringLiteral("saved")));
    }
    QTRY_COMPARE_WITH_TIMEOUT(intake.saved.size(), qsizetype{kHosts} * kPages, 30000);
    QTest::qWait(100);  // a few more drains find nothing left
    QCOMPARE(intake.saved.size(), qsizetype{kHosts} * kPages);
    QCOMPARE(QSet<QString>(intake.saved.begin(), intake.saved.end()).size(), kHosts * kPages);
    std::vector<int> next(kHosts, 0);
    for (const QString& url : std::as_const(intake.saved)) {
      const int h = url.mid(12, 1).toInt();
      QCOMPARE(url, QStringLiteral("https://host%1.example/page/%2").arg(h).arg(next[std::size_t(h)]++));
    }
  }
};

QTEST_GUILESS_MAIN(ExtensionSyncTest)
#include "ExtensionSyncTest.moc"
