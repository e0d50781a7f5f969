// The extension intake's drain over a real app group folder against a stand-in server that keeps a
// page once per idempotency key: what it saves and in which order, what it drops, how failed pages
// stay ahead of pages queued meanwhile, that a page leaves the store only once it is saved (a store
// that cannot be written, a service gone mid-drain: the rest is saved by the next drain, the page
// under way sent again with its key), that the drain stops where the server cannot be reached, and
// eight real mivo-extension-host processes saving 100 pages each while the periodic drain runs,
// every page saved exactly once.
#include <qcoro/qcorotimer.h>
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <map>
#include <set>

#include "Capture/ExtensionSyncService.hpp"
#include "ConsoleLines.hpp"
#include "Data/V2Errors.hpp"
#include "HostFrames.hpp"
#include "PoolWorkEnd.hpp"
#include "TestSupport.hpp"
#include "mivo_safari_extension/app_group_store.hpp"
#include "mivo_safari_extension/handler.hpp"

using namespace mivo;
using namespace mivo::testing;
namespace ext = mivo_safari_extension;

namespace {

using std::chrono::milliseconds;

ExtensionSyncService::Options paced(int batch, milliseconds pause = milliseconds(0),
                                    milliseconds watch = milliseconds(10000),
                                    milliseconds maxBackoff = std::chrono::minutes(5)) {
  return {watch, maxBackoff, [batch, pause] { return ExtensionSyncService::Pacing{batch, pause}; }};
}

struct Intake {
  QTemporaryDir dir;
  std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "Mivo" / "app-group";
  std::shared_ptr<ExtensionPendingStore> store = std::make_shared<ExtensionPendingStore>(folder);
  QThreadPool pool;
  // The stand-in server: every save sent (in order, with its key) and the pages it keeps, one per
  // key, in the order it first kept them.
  QStringList sent;
  QStringList sentKeys;
  std::map<QString, QString> kept;
  QStringList saved;
  QStringList failing;
  QStringList unreachable;
  std::function<void(const QString&)> duringSave;
  milliseconds answerDelay{0};
  std::optional<ExtensionSyncService> service;
  ExtensionSyncService::Options options;
  mivo::testing::PoolWorkEnd ends{pool};

  explicit Intake(ExtensionSyncService::Options options = paced(100)) : options(std::move(options)) {
    start();
  }

  void start() {
    service.emplace(
        store, pool, [this](std::vector<NewBookmark> links) { return save(std::move(links)); }, options);
  }

  QCoro::Task<std::vector<BookmarkCreation>> save(std::vector<NewBookmark> links) {
    std::vector<BookmarkCreation> outcomes;
    for (const NewBookmark& link : links) {
      if (duringSave) duringSave(link.url);
      sent << link.url;
      sentKeys << link.requestKey;
      if (unreachable.contains(link.url)) {
        outcomes.push_back({std::nullopt, std::make_exception_ptr(V2ProductionAPIError::transport(-1004))});
      } else if (failing.contains(link.url)) {
        outcomes.push_back(
            {std::nullopt, std::make_exception_ptr(std::runtime_error("The server refused it."))});
      } else {
        if (kept.emplace(link.requestKey, link.url).second) saved << link.url;
        outcomes.push_back({link.requestKey, nullptr});
      }
    }
    if (answerDelay.count() > 0) co_await QCoro::sleepFor(answerDelay);
    co_return outcomes;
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

  QStringList storedURLs(std::string_view key) {
    QStringList urls;
    for (const ext::SaveEntry& entry : stored(key).value_or(ext::SaveQueue{}))
      urls << QString::fromStdString(entry.at("url"));
    return urls;
  }
};

ext::SaveEntry entry(const std::string& url, const std::string& title = {}) {
  return {{"url", url}, {"title", title}};
}

ext::SaveEntry keyed(const std::string& url, const std::string& key) {
  return {{"url", url}, {"title", ""}, {std::string(ext::kRequestKeyField), key}};
}

}  // namespace

class ExtensionSyncTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void savesEachEntryAndLeavesFailuresInPlace() {
    Intake intake(paced(2));
    intake.seed(ext::kSafariSavesKey, {entry("https://a.example/1", "A"), entry(""),
                                       entry("not a web address"), entry("javascript:alert(1)"),
                                       entry("https://b.example/2", "B"), entry("https://a.example/1", "A")});
    intake.seed(ext::kShareSavesKey,
                {{{"url", "https://c.example/3"}, {"note", "kept"}}, {{"title", "no url"}}});
    intake.failing << QStringLiteral("https://b.example/2");
    QSignalSpy finished(&intake.service.value(), &ExtensionSyncService::drainFinished);
    await(intake.service->processPendingSaves());
    QVERIFY(!intake.service->isProcessing());
    // Two saves of one address are two pages, each with a key of its own.
    QCOMPARE(intake.saved,
             (QStringList{"https://a.example/1", "https://a.example/1", "https://c.example/3"}));
    QCOMPARE(QSet<QString>(intake.sentKeys.begin(), intake.sentKeys.end()).size(), 4);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished[0][0].toInt(), 8);
    QCOMPARE(finished[0][1].toInt(), 1);
    // The failed page stays where it was, with the key it was sent with.
    const ext::SaveQueue left = *intake.stored(ext::kSafariSavesKey);
    QCOMPARE(left.size(), std::size_t{1});
    QCOMPARE(left[0].at("url"), std::string("https://b.example/2"));
    QCOMPARE(left[0].at("title"), std::string("B"));
    const QString key = QString::fromStdString(left[0].at(std::string(ext::kRequestKeyField)));
    QCOMPARE(key, intake.sentKeys[intake.sent.indexOf(QStringLiteral("https://b.example/2"))]);
    QCOMPARE(intake.stored(ext::kShareSavesKey), std::optional(ext::SaveQueue{}));

    intake.failing.clear();
    intake.saved.clear();
    await(intake.service->processPendingSaves());
    QCOMPARE(intake.saved, QStringList{"https://b.example/2"});
    QCOMPARE(intake.sentKeys.last(), key);
    QCOMPARE(intake.stored(ext::kSafariSavesKey), std::optional(ext::SaveQueue{}));
  }

  // The keys a page is sent with: the one it was queued with when usable, else one the store gives
  // it (and keeps) before it is first sent; a page a crash left twice under one key is sent once.
  // The drain's log lines count the pages and name each address by its first 60 characters,
  // never with the user name and password an address may carry.
  void theDrainsLinesNameTheAddressesWithoutPasswords() {
    Intake intake;
    const std::string longPath = "https://c.example/" + std::string(60, 'p');
    intake.seed(ext::kSafariSavesKey,
                {entry("https://ann:hunter2@a.example/private?x=1"),
                 entry("https://bob:swordfish@b.example/x"), entry("mailto:c@d.example"), entry(longPath)});
    intake.failing << QStringLiteral("https://bob:swordfish@b.example/x");
    const ConsoleLines console;
    await(intake.service->processPendingSaves());
    const QStringList expected{
        QStringLiteral("[ExtensionSync] Processing 4 pending saves"),
        QStringLiteral("[ExtensionSync] Dropped 3: not a web address"),
        QStringLiteral("[ExtensionSync] Saved 1/4: https://a.example/private?x=1"),
        QStringLiteral("[ExtensionSync] Failed to save https://b.example/x: The server refused it."),
        QStringLiteral("[ExtensionSync] Saved 4/4: ") + QString::fromStdString(longPath).left(60),
        QStringLiteral("[ExtensionSync] Finished processing 4 pending saves; 1 queued for retry")};
    QCOMPARE(console.lines("mivo.Capture.ExtensionSync"), expected);
  }

  void eachPageIsSentWithAKeyOfItsOwn() {
    Intake intake;
    intake.seed(ext::kSafariSavesKey,
                {keyed("https://k.example/1", "K-1"), keyed("https://k.example/1", "K-1"),
                 keyed("https://k.example/2", "bad key\r\nX-Evil: 1"),
                 keyed("https://k.example/3", std::string(65, 'k'))});
    intake.failing << QStringLiteral("https://k.example/2") << QStringLiteral("https://k.example/3");
    await(intake.service->processPendingSaves());
    QCOMPARE(intake.sent, (QStringList{"https://k.example/1", "https://k.example/2", "https://k.example/3"}));
    QCOMPARE(intake.sentKeys[0], QStringLiteral("K-1"));
    const QStringList given = intake.sentKeys.mid(1);
    const ext::SaveQueue left = *intake.stored(ext::kSafariSavesKey);
    QCOMPARE(left.size(), std::size_t{2});
    for (std::size_t i = 0; i < left.size(); ++i) {
      QCOMPARE(QString::fromStdString(left[i].at(std::string(ext::kRequestKeyField))), given[qsizetype(i)]);
      QVERIFY(QRegularExpression(
                  QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"))
                  .match(given[qsizetype(i)])
                  .hasMatch());
    }
    QVERIFY(given[0] != given[1]);
  }

  void failuresStayAheadOfPagesQueuedDuringTheDrain() {
    Intake intake;
    intake.seed(ext::kSafariSavesKey, {entry("https://a.example/1"), entry("https://b.example/2")});
    intake.failing << QStringLiteral("https://a.example/1") << QStringLiteral("https://new.example/");
    intake.duringSave = [&](const QString& url) {
      if (url.endsWith(QLatin1String("/2")))
        QVERIFY(ext::append_to_app_group(intake.folder, entry("https://new.example/")) ==
                ext::AppendOutcome::appended);
    };
    await(intake.service->processPendingSaves());
    // The drain takes up the page queued meanwhile too; what failed waits in the order queued.
    QCOMPARE(intake.sent,
             (QStringList{"https://a.example/1", "https://b.example/2", "https://new.example/"}));
    QCOMPARE(intake.storedURLs(ext::kSafariSavesKey),
             (QStringList{"https://a.example/1", "https://new.example/"}));
    QVERIFY(intake.stored(ext::kShareSavesKey)->empty());
  }

  void anUnreadableQueueIsLeftUntilReplacedAndThenKeptAside() {
    Intake intake;
    std::filesystem::create_directories(intake.folder);
    const std::string corrupt = R"({"pendingSafariSaves":[{"url":"https://x.example/"},5]})";
    std::ofstream(intake.folder / "group.com.ondrel.MivoMac.json") << corrupt;
    await(intake.service->processPendingSaves());
    QVERIFY(intake.saved.isEmpty());
    QVERIFY(!intake.stored(ext::kSafariSavesKey));
    QVERIFY(ext::append_to_app_group(intake.folder, entry("https://y.example/")) ==
            ext::AppendOutcome::appended);
    await(intake.service->processPendingSaves());
    QCOMPARE(intake.saved, QStringList{"https://y.example/"});
    int aside = 0;
    for (const auto& item : std::filesystem::directory_iterator(intake.folder))
      aside += item.path().filename().string().find(".unreadable-") != std::string::npos;
    QCOMPARE(aside, 1);
  }

  // Saved pages the store cannot take out (its folder gone mid-drain) stay queued: the next drain
  // sends them again with their keys, and the server keeps each once.
  void savedPagesStayQueuedWhenTheStoreCannotTakeThemOut() {
    Intake intake(paced(2));
    intake.seed(ext::kSafariSavesKey,
                {entry("https://a.example/1"), entry("https://a.example/2"), entry("https://a.example/3")});
    const auto moved = intake.folder.parent_path() / "moved";
    intake.duringSave = [&](const QString& url) {
      if (!url.endsWith(QLatin1String("/2"))) return;
      std::filesystem::rename(intake.folder, moved);
      std::ofstream(intake.folder) << "not a folder";
    };
    await(intake.service->processPendingSaves());
    QCOMPARE(intake.sent, (QStringList{"https://a.example/1", "https://a.example/2"}));
    intake.duringSave = nullptr;
    std::filesystem::remove(intake.folder);
    std::filesystem::rename(moved, intake.folder);
    await(intake.service->processPendingSaves());
    QCOMPARE(intake.sent, (QStringList{"https://a.example/1", "https://a.example/2", "https://a.example/1",
                                       "https://a.example/2", "https://a.example/3"}));
    QCOMPARE(intake.sentKeys.mid(2, 2), intake.sentKeys.mid(0, 2));
    QCOMPARE(intake.saved,
             (QStringList{"https://a.example/1", "https://a.example/2", "https://a.example/3"}));
    QVERIFY(intake.stored(ext::kSafariSavesKey)->empty());
  }

  // The application ends while a batch is under way (the server took it, the answer came too late):
  // every page not yet taken out is still queued, and the next start saves each once.
  void aServiceGoneMidDrainLeavesTheRestQueued() {
    constexpr int kPages = 300;
    Intake intake(paced(50));
    ext::SaveQueue pages;
    for (int i = 0; i < kPages; ++i) pages.push_back(entry("https://q.example/" + std::to_string(i)));
    intake.seed(ext::kSafariSavesKey, pages);
    bool ended = false;
    intake.duringSave = [&](const QString& url) {
      if (url != QStringLiteral("https://q.example/120") || ended) return;
      ended = true;
      QTimer::singleShot(0, [&intake] { intake.service.reset(); });
    };
    // The stand-in answers on a later turn of the event loop, after the service is gone.
    intake.answerDelay = milliseconds(20);
    intake.service->drainIfNeeded();
    QTRY_VERIFY_WITH_TIMEOUT(ended && !intake.service, 10000);
    intake.pool.waitForDone();
    intake.answerDelay = milliseconds(0);
    // The batch under way (100 to 149) was kept by the server but is still queued.
    QCOMPARE(intake.saved.size(), 150);
    QCOMPARE(intake.storedURLs(ext::kSafariSavesKey).size(), kPages - 100);
    intake.duringSave = nullptr;
    intake.start();
    await(intake.service->processPendingSaves());
    QCOMPARE(intake.saved.size(), kPages);
    for (int i = 0; i < kPages; ++i) QCOMPARE(intake.saved[i], QStringLiteral("https://q.example/%1").arg(i));
    QCOMPARE(int(intake.kept.size()), kPages);
    QVERIFY(intake.stored(ext::kSafariSavesKey)->empty());
  }

  // A drain resting between batches ends with the service at once: the quit turns the event loop
  // no more, so a rest left for its timer would keep the drain's frame to the process's end.
  void aDrainRestingBetweenBatchesEndsWithTheService() {
    Intake intake(paced(2, std::chrono::minutes(10)));
    intake.seed(ext::kSafariSavesKey, {entry("https://r.example/1"), entry("https://r.example/2"),
                                       entry("https://r.example/3"), entry("https://r.example/4")});
    QCoro::Task<void> drain = intake.service->processPendingSaves();
    QTRY_COMPARE(intake.saved.size(), 2);
    QVERIFY(!drain.isReady());
    intake.service.reset();
    QVERIFY(drain.isReady());
    QCOMPARE(intake.saved.size(), 2);
  }

  // A server that cannot be reached ends the drain at the first page it did not take.
  void theDrainStopsWhereTheServerCannotBeReached() {
    Intake intake(paced(1));
    intake.seed(ext::kSafariSavesKey,
                {entry("https://a.example/1"), entry("https://a.example/2"), entry("https://a.example/3")});
    intake.unreachable << QStringLiteral("https://a.example/2");
    QSignalSpy finished(&intake.service.value(), &ExtensionSyncService::drainFinished);
    await(intake.service->processPendingSaves());
    QCOMPARE(intake.sent, (QStringList{"https://a.example/1", "https://a.example/2"}));
    QCOMPARE(finished[0][0].toInt(), 2);
    QCOMPARE(finished[0][1].toInt(), 1);
    QCOMPARE(intake.storedURLs(ext::kSafariSavesKey),
             (QStringList{"https://a.example/2", "https://a.example/3"}));
  }

  void onlyOneDrainRunsAtATime() {
    Intake intake(paced(1, milliseconds(50)));
    intake.seed(ext::kSafariSavesKey, {entry("https://a.example/1"), entry("https://a.example/2")});
    QSignalSpy finished(&intake.service.value(), &ExtensionSyncService::drainFinished);
    intake.service->drainIfNeeded();
    QVERIFY(intake.service->isProcessing());
    intake.service->drainIfNeeded();
    QVERIFY(finished.wait(5000));
    QTest::qWait(100);  // a span in which a second drain would have ended
    QCOMPARE(finished.count(), 1);
    QCOMPARE(intake.saved.size(), 2);
    QVERIFY(!intake.service->isProcessing());
  }

  void thePeriodicDrainBacksOffWhileSavesFail() {
    Intake intake(paced(100, milliseconds(0), milliseconds(40), milliseconds(160)));
    intake.failing << QStringLiteral("https://down.example/");
    QVERIFY(ext::append_to_app_group(intake.folder, entry("https://down.example/")) ==
            ext::AppendOutcome::appended);
    // Each failing drain doubles the wait, up to the cap; a drain that saves everything ends it.
    const milliseconds expected[] = {milliseconds(80), milliseconds(160), milliseconds(160)};
    for (const milliseconds wait : expected) {
      await(intake.service->processPendingSaves());
      QCOMPARE(intake.service->backoff(), wait);
      QVERIFY(!intake.service->watchPass());
    }
    QVERIFY(QTest::qWaitFor([&] { return intake.service->watchPass(); }, 5000));
    QTRY_VERIFY_WITH_TIMEOUT(!intake.service->isProcessing(), 5000);
    intake.failing.clear();
    QVERIFY(QTest::qWaitFor([&] { return intake.service->watchPass(); }, 5000));
    QTRY_VERIFY_WITH_TIMEOUT(!intake.service->isProcessing(), 5000);
    QCOMPARE(intake.saved, QStringList{"https://down.example/"});
    QCOMPARE(intake.service->backoff(), milliseconds(40));
    QVERIFY(intake.service->watchPass());
  }

  // While the server is not ready no drain starts, however it is asked for; once it is, the drain
  // asked for starts at once, and the back-off earned while the server was away is over.
  void theDrainWaitsForTheServerToBeReady() {
    Intake intake(paced(100, milliseconds(0), milliseconds(40), milliseconds(160)));
    intake.unreachable << QStringLiteral("https://later.example/");
    QVERIFY(ext::append_to_app_group(intake.folder, entry("https://later.example/")) ==
            ext::AppendOutcome::appended);
    await(intake.service->processPendingSaves());
    QCOMPARE(intake.service->backoff(), milliseconds(80));
    intake.unreachable.clear();
    intake.service->setServerReady(false);
    intake.service->drainIfNeeded();
    QVERIFY(!intake.service->isProcessing());
    QVERIFY(!intake.service->watchPass());
    QSignalSpy finished(&intake.service.value(), &ExtensionSyncService::drainFinished);
    intake.service->setServerReady(true);
    QVERIFY(intake.service->isProcessing());
    QCOMPARE(intake.service->backoff(), milliseconds(40));
    QVERIFY(finished.wait(5000));
    QCOMPARE(intake.saved, QStringList{"https://later.example/"});
    QVERIFY(intake.service->watchPass());
  }

  void eightHostsWhileTheIntakeDrains() {
    Intake intake(paced(7, milliseconds(0), milliseconds(5)));
    intake.service->drainIfNeeded();
    intake.service->startWatching();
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
    QCOMPARE(intake.sent.size(), qsizetype{kHosts} * kPages);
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
