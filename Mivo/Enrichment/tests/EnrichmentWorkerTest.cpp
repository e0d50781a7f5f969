// The enrichment worker over a fake server, fake steps and a fake clock: following the change
// feed (cursor, notes, watch generation), the backfill's paging, the queue (one job at a time,
// counters, stop, the worker's end), status settling, the job's time limit, a job whose steps all
// failed, write-back retries, the debounced write notification, a large batch's pace and the
// documents it holds, and the rests of jobs that find no network.
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Data/V2Errors.hpp"
#include "Enrichment/SelfHostEnrichmentWorker.hpp"
#include "EnrichmentFakes.hpp"
#include "Platform/UserDefaults.hpp"

using namespace mivo;
using namespace mivo::testing;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::vector<mivo::SelfHostEnrichmentStep>)

namespace {

QJsonObject save(const QString& id, const QString& url = QStringLiteral("https://example.com/a")) {
  return {{QStringLiteral("id"), id}, {QStringLiteral("url"), url}};
}

QJsonObject changes(const QJsonArray& bookmarks, const QJsonValue& nextSince = QJsonValue::Undefined,
                    const QJsonArray& records = {}) {
  QJsonObject answer{{QStringLiteral("data"), QJsonObject{{QStringLiteral("bookmarks"), bookmarks},
                                                          {QStringLiteral("records"), records}}}};
  if (!nextSince.isUndefined()) answer.insert(QStringLiteral("nextSince"), nextSince);
  return answer;
}

struct Rig {
  QTemporaryDir dir;
  UserDefaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
  FakeServer server;
  FakeProcessor processor;
  FakeClock clock;
  QJsonArray changed;     // what the next change pass returns
  QJsonArray backfilled;  // what the backfill's one page holds
  QJsonValue nextSince = QJsonValue::Undefined;
  SelfHostEnrichmentWorker worker;

  explicit Rig(SelfHostEnrichmentWorker::Timing timing = {})
      : worker({server, processor, clock, defaults, [] { return true; }, {}}, timing) {
    server.answer = [this](const Request& request) -> QJsonValue {
      if (request.path == QLatin1String("sync/changes")) return changes(changed, nextSince);
      if (request.path == QLatin1String("bookmarks"))
        return QJsonObject{{QStringLiteral("data"), backfilled}};
      return QJsonObject{{QStringLiteral("data"), QJsonObject{}}};
    };
  }
  // The quit cuts open requests and the timers go with the process; the fakes end theirs so that
  // no coroutine is left waiting at the end of a test.
  ~Rig() {
    worker.stop();
    if (processor.hold) processor.hold->open();
    while (!server.watches.empty()) server.releaseWatch();
    clock.advance(24h);
  }
  std::vector<QJsonObject> writeBacks() const {
    std::vector<QJsonObject> bodies;
    for (const auto& [path, body] : server.patches)
      if (body.contains(QStringLiteral("enrichment"))) bodies.push_back(body);
    return bodies;
  }
};

}  // namespace

class EnrichmentWorkerTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void startsOnlyInSelfHostMode() {
    Rig rig;
    SelfHostEnrichmentWorker cloud{
        {rig.server, rig.processor, rig.clock, rig.defaults, [] { return false; }, {}}};
    cloud.followServerStatus(true);
    settle();
    QVERIFY(!cloud.isRunning());
    QVERIFY(rig.server.gets.empty());
    QCOMPARE(cloud.statusText(), QStringLiteral("Not running."));
  }

  void theCursorMovesOnlyForward_data() {
    QTest::addColumn<QJsonValue>("nextSince");
    QTest::addColumn<QString>("stored");
    QTest::newRow("number") << QJsonValue(1700) << QStringLiteral("1700");
    QTest::newRow("digits") << QJsonValue(QStringLiteral("1800")) << QStringLiteral("1800");
    QTest::newRow("zero") << QJsonValue(0) << QStringLiteral("5");
    QTest::newRow("negative") << QJsonValue(-4) << QStringLiteral("5");
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("5");
    QTest::newRow("text") << QJsonValue(QStringLiteral("soon")) << QStringLiteral("5");
  }
  void theCursorMovesOnlyForward() {
    QFETCH(QJsonValue, nextSince);
    QFETCH(QString, stored);
    Rig rig;
    rig.defaults.setString(QString::fromLatin1(kEnrichmentCursorKey), QStringLiteral("5"));
    rig.nextSince = nextSince;
    rig.worker.start();
    settle();
    QCOMPARE(rig.server.gets.at(1).path, QStringLiteral("sync/changes"));
    QCOMPARE(rig.server.gets.at(1).value(QStringLiteral("since")), QStringLiteral("5"));
    QCOMPARE(rig.defaults.string(QString::fromLatin1(kEnrichmentCursorKey)), stored);
  }

  // A kind may hold more entries than the poll asked for only where those past the limit share
  // the update millisecond of the last one within it; any other larger page is refused and the
  // cursor stays.
  void aPageLargerThanItsLimitIsTakenOnlyWhenItKeepsOneMillisecondWhole_data() {
    QTest::addColumn<int>("differs");
    QTest::addColumn<bool>("taken");
    QTest::newRow("one millisecond past the limit") << -1 << true;
    QTest::newRow("the last entry later") << 229 << false;
    QTest::newRow("the first past the limit later") << 200 << false;
    QTest::newRow("the boundary itself earlier") << 199 << false;
  }
  void aPageLargerThanItsLimitIsTakenOnlyWhenItKeepsOneMillisecondWhole() {
    QFETCH(int, differs);
    QFETCH(bool, taken);
    Rig rig;
    rig.defaults.setString(QString::fromLatin1(kEnrichmentCursorKey), QStringLiteral("5"));
    for (int i = 0; i < 230; ++i) {
      const int ms = i < 199 ? i : (i == differs ? 500 : 199);
      QJsonObject entry = save(QStringLiteral("b%1").arg(i));
      entry.insert(QStringLiteral("updatedAt"),
                   QStringLiteral("2026-12-30T10:00:00.%1Z").arg(ms, 3, 10, QLatin1Char('0')));
      rig.changed.append(entry);
    }
    rig.nextSince = 1800;
    rig.worker.start();
    settle();
    QCOMPARE(rig.defaults.string(QString::fromLatin1(kEnrichmentCursorKey)),
             taken ? QStringLiteral("1800") : QStringLiteral("5"));
  }

  void followsTheFeedWithWatches() {
    Rig rig;
    QSignalSpy notes(&rig.worker, &SelfHostEnrichmentWorker::selfHostNotesDidChange);
    int watchAnswers = 0;
    rig.server.answer = [&](const Request& request) -> QJsonValue {
      if (request.path == QLatin1String("sync/changes"))
        return changes({}, QJsonValue::Undefined,
                       {QJsonObject{{QStringLiteral("collection"), QStringLiteral("notes")}},
                        QJsonObject{{QStringLiteral("collection"), QStringLiteral("notes")}},
                        QJsonObject{{QStringLiteral("collection"), QStringLiteral("canvases")}}});
      if (request.path == QLatin1String("sync/watch"))
        return ++watchAnswers == 1
                   ? QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("generation"), 7}}}}
                   : QJsonObject{{QStringLiteral("data"), QJsonObject{}}};
      return QJsonObject{};
    };
    rig.worker.start();
    settle();
    QCOMPARE(notes.count(), 1);
    QCOMPARE(rig.server.count(QStringLiteral("sync/watch")), 1);
    QVERIFY(!rig.server.gets.back().has(QStringLiteral("generation")));
    QCOMPARE(rig.server.gets.back().value(QStringLiteral("timeoutMs")), QStringLiteral("15000"));
    rig.server.releaseWatch();
    QCOMPARE(rig.server.count(QStringLiteral("sync/changes")), 2);
    QCOMPARE(rig.server.gets.back().value(QStringLiteral("generation")), QStringLiteral("7"));
    rig.server.releaseWatch();  // no generation in the answer: the last one stays
    QCOMPARE(rig.server.gets.back().value(QStringLiteral("generation")), QStringLiteral("7"));
    QCOMPARE(notes.count(), 3);
    rig.worker.stop();
    rig.server.releaseWatch();
    QCOMPARE(rig.server.count(QStringLiteral("sync/changes")), 3);
  }

  void aFailedWatchPausesBeforeTheNextPass() {
    Rig rig;
    rig.server.answer = [](const Request& request) -> QJsonValue {
      if (request.path == QLatin1String("sync/watch")) throw std::runtime_error("offline");
      return QJsonObject{};
    };
    rig.worker.start();
    settle();
    rig.server.releaseWatch();
    QCOMPARE(rig.server.count(QStringLiteral("sync/changes")), 1);
    QVERIFY(!rig.worker.lastError());
    rig.clock.advance(10s);
    QCOMPARE(rig.server.count(QStringLiteral("sync/changes")), 2);
  }

  // A stop, or the worker's end, finishes the failed watch's pause at once (its timer goes with
  // it) instead of leaving it waiting on an event loop; a watch that fails after a stop (the quit
  // cuts open requests) ends without one.
  void aStopEndsTheFailedWatchsPause_data() {
    QTest::addColumn<bool>("destroyed");
    QTest::addColumn<bool>("failsAfterStop");
    QTest::newRow("stopped in the pause") << false << false;
    QTest::newRow("destroyed in the pause") << true << false;
    QTest::newRow("watch fails after the stop") << false << true;
  }
  void aStopEndsTheFailedWatchsPause() {
    QFETCH(bool, destroyed);
    QFETCH(bool, failsAfterStop);
    Rig rig;
    rig.server.answer = [](const Request& request) -> QJsonValue {
      if (request.path == QLatin1String("sync/watch")) throw std::runtime_error("offline");
      return QJsonObject{};
    };
    auto worker = std::make_unique<SelfHostEnrichmentWorker>(SelfHostEnrichmentWorker::Dependencies{
        rig.server, rig.processor, rig.clock, rig.defaults, [] { return true; }, {}});
    worker->start();
    settle();
    if (failsAfterStop) worker->stop();
    rig.server.releaseWatch();
    QCOMPARE(rig.clock.sleepers.size(), std::size_t(failsAfterStop ? 0 : 1));
    if (destroyed)
      worker.reset();
    else
      worker->stop();
    QVERIFY(rig.clock.sleepers.empty());
    rig.clock.advance(10s);
    QCOMPARE(rig.server.count(QStringLiteral("sync/changes")), 1);
    QCOMPARE(rig.server.count(QStringLiteral("sync/watch")), 1);
  }

  // The backfill follows the cursors (trimmed) to the page without one; a cursor handed out twice
  // stops it with a failure the Server tab shows, instead of walking the same pages again.
  void theBackfillPagesUntilTheEnd() {
    Rig rig;
    int page = 0;
    rig.server.answer = [&page](const Request& request) -> QJsonValue {
      if (request.path != QLatin1String("bookmarks")) return QJsonObject{};
      // Two more pages, each cursor padded with spaces.
      if (++page > 3) return QJsonObject{{QStringLiteral("data"), QJsonArray{}}};
      return QJsonObject{{QStringLiteral("data"), QJsonArray{}},
                         {QStringLiteral("paging"),
                          QJsonObject{{QStringLiteral("nextCursor"), QStringLiteral(" next%1 ").arg(page)}}}};
    };
    rig.worker.reprocessAll();
    QVERIFY(rig.worker.ignoresStoredVersions());
    rig.worker.start();
    settle();
    QCOMPARE(rig.server.count(QStringLiteral("bookmarks")), 4);
    QCOMPARE(rig.server.gets.at(1).value(QStringLiteral("cursor")), QStringLiteral("next1"));
    QCOMPARE(rig.server.gets.at(0).value(QStringLiteral("limit")), QStringLiteral("100"));
    QVERIFY(!rig.server.gets.at(0).has(QStringLiteral("cursor")));
    QVERIFY(!rig.worker.ignoresStoredVersions());
    QVERIFY(!rig.worker.lastError());

    Rig repeating;
    repeating.server.answer = [](const Request& request) -> QJsonValue {
      if (request.path != QLatin1String("bookmarks")) return QJsonObject{};
      return QJsonObject{
          {QStringLiteral("data"), QJsonArray{}},
          {QStringLiteral("paging"), QJsonObject{{QStringLiteral("nextCursor"), QStringLiteral("again")}}}};
    };
    repeating.worker.start();
    settle();
    QCOMPARE(repeating.server.count(QStringLiteral("bookmarks")), 2);
    QCOMPARE(repeating.worker.statusText(),
             QStringLiteral("backfill: The Mivo server returned a repeated bookmark cursor."));

    Rig blank;
    blank.server.answer = [](const Request& request) -> QJsonValue {
      return QJsonObject{
          {QStringLiteral("data"), QJsonArray{}},
          {QStringLiteral("paging"), QJsonObject{{QStringLiteral("nextCursor"), QStringLiteral("   ")}}}};
      Q_UNUSED(request);
    };
    blank.worker.start();
    settle();
    QCOMPARE(blank.server.count(QStringLiteral("bookmarks")), 1);
  }

  // Held (the library loads), the backfill asks for no page, while the change feed goes on;
  // held again after its first page, it asks for no other; released, it pages on from its cursor
  // and the saves it finds are worked.
  void aHeldBackfillWaitsUntilReleased() {
    Rig rig;
    int page = 0;
    rig.server.answer = [&](const Request& request) -> QJsonValue {
      if (request.path == QLatin1String("sync/changes")) return changes({});
      if (request.path != QLatin1String("bookmarks")) return QJsonObject{};
      if (++page == 1) rig.worker.holdBackfill(true);
      QJsonObject answer{{QStringLiteral("data"), QJsonArray{save(QStringLiteral("s%1").arg(page))}}};
      if (page < 3)
        answer.insert(QStringLiteral("paging"),
                      QJsonObject{{QStringLiteral("nextCursor"), QStringLiteral("next%1").arg(page)}});
      return answer;
    };
    rig.worker.holdBackfill(true);
    rig.worker.start();
    settle();
    QCOMPARE(rig.server.count(QStringLiteral("bookmarks")), 0);
    QVERIFY(rig.server.count(QStringLiteral("sync/changes")) > 0);
    rig.worker.holdBackfill(false);
    settle();
    QCOMPARE(rig.server.count(QStringLiteral("bookmarks")), 1);
    rig.worker.holdBackfill(false);
    settle();
    QCOMPARE(rig.server.count(QStringLiteral("bookmarks")), 3);
    QStringList cursors;
    for (const auto& get : rig.server.gets)
      if (get.has(QStringLiteral("cursor"))) cursors << get.value(QStringLiteral("cursor"));
    QCOMPARE(cursors, QStringList({"next1", "next2"}));
    QTRY_COMPARE(rig.processor.started, (std::vector<QString>{"s1", "s2", "s3"}));
  }

  void oneJobAtATimeInOrder() {
    Rig rig;
    rig.processor.hold = std::make_shared<Gate>();
    rig.changed = {save(QStringLiteral(" a ")), save(QStringLiteral("b")), save(QStringLiteral("c")),
                   save(QStringLiteral("d")), save(QStringLiteral("a"))};
    rig.worker.start();
    settle();
    QCOMPARE(rig.processor.started, std::vector<QString>{QStringLiteral("a")});
    QCOMPARE(rig.worker.pendingCount(), 4);
    QCOMPARE(rig.worker.activeCount(), 1);
    QCOMPARE(rig.worker.statusText(), QStringLiteral("Enriching 1 of 4\u2026"));
    rig.processor.hold->open();
    settle();
    QCOMPARE(rig.processor.started, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"),
                                                          QStringLiteral("c"), QStringLiteral("d")}));
    QCOMPARE(rig.worker.completedCount(), 4);
    QCOMPARE(rig.worker.pendingCount(), 0);
    QCOMPARE(rig.worker.statusText(), QStringLiteral("Up to date"));
    QCOMPARE(rig.writeBacks().size(), size_t(4));
    QCOMPARE(rig.server.patches.front().first, QStringLiteral("bookmarks/a"));
  }

  void stoppingForgetsQueuedSavesButFinishesTheRunningOne() {
    Rig rig;
    rig.processor.hold = std::make_shared<Gate>();
    rig.changed = {save(QStringLiteral("a")), save(QStringLiteral("b"))};
    rig.worker.start();
    settle();
    rig.worker.stop();
    QCOMPARE(rig.worker.pendingCount(), 1);
    rig.processor.hold->open();
    settle();
    QCOMPARE(rig.processor.started, std::vector<QString>{QStringLiteral("a")});
    QCOMPARE(rig.writeBacks().size(), size_t(1));
    QCOMPARE(rig.worker.pendingCount(), 0);
  }

  // No turn of the event loop may follow the worker's end (the quit): the running job's wait ends
  // with it at once, its time limit goes, and its steps, told to stop, write nothing when they end.
  void theWorkersEndEndsTheRunningJob() {
    Rig rig;
    rig.processor.hold = std::make_shared<Gate>();
    rig.changed = {save(QStringLiteral("a"))};
    auto worker = std::make_unique<SelfHostEnrichmentWorker>(SelfHostEnrichmentWorker::Dependencies{
        rig.server, rig.processor, rig.clock, rig.defaults, [] { return true; }, {}});
    worker->start();
    settle();
    QCOMPARE(rig.processor.started, std::vector<QString>{QStringLiteral("a")});
    const auto limits = [&rig] {
      return rig.clock.sleepers.count(SelfHostEnrichmentWorker::Timing{}.jobLimit.count());
    };
    QCOMPARE(limits(), size_t(1));
    worker.reset();
    QCOMPARE(limits(), size_t(0));
    rig.processor.hold->open();
    settle();
    QCOMPARE(rig.processor.cancelled, std::vector<bool>{true});
    QVERIFY(rig.writeBacks().empty());
  }

  // The write-back carries the save's details whole: a note the user wrote while the job ran is
  // in them, read again as the result goes back, and so are the details the job found.
  void aNoteWrittenDuringTheJobSurvivesItsWriteBack() {
    Rig rig;
    rig.processor.hold = std::make_shared<Gate>();
    rig.processor.caption = QStringLiteral("Found by the job");
    QJsonObject stored = save(QStringLiteral("n"));
    stored.insert(QStringLiteral("details"),
                  QJsonObject{{QStringLiteral("userNote"), QStringLiteral("before")},
                              {QStringLiteral("transcript"), QStringLiteral("kept")}});
    rig.changed = {save(QStringLiteral("n"))};
    const auto feed = rig.server.answer;
    rig.server.answer = [&stored, feed](const Request& request) -> QJsonValue {
      if (request.path == QLatin1String("bookmarks/n")) return QJsonObject{{QStringLiteral("data"), stored}};
      return feed(request);
    };
    rig.worker.start();
    settle();
    QCOMPARE(rig.processor.started, std::vector<QString>{QStringLiteral("n")});
    QJsonObject details = stored.value(QStringLiteral("details")).toObject();
    details.insert(QStringLiteral("userNote"), QStringLiteral("written meanwhile"));
    stored.insert(QStringLiteral("details"), details);
    rig.processor.hold->open();
    settle();
    QCOMPARE(rig.writeBacks().size(), size_t(1));
    const QJsonObject written = rig.writeBacks().front().value(QStringLiteral("details")).toObject();
    QCOMPARE(written.value(QStringLiteral("userNote")).toString(), QStringLiteral("written meanwhile"));
    QCOMPARE(written.value(QStringLiteral("transcript")).toString(), QStringLiteral("kept"));
    QCOMPARE(written.value(QStringLiteral("caption")).toString(), QStringLiteral("Found by the job"));
  }

  void staleStatusesAreSettledOnce() {
    Rig rig;
    const QJsonObject stale{
        {QStringLiteral("id"), QStringLiteral("s")},
        {QStringLiteral("url"), QStringLiteral("https://example.com")},
        {QStringLiteral("status"), QStringLiteral("failed")},
        {QStringLiteral("enrichment"), QJsonObject{{QStringLiteral("status"), QStringLiteral("done")}}}};
    rig.worker.considerBookmark(stale);
    rig.worker.considerBookmark(stale);
    settle();
    QCOMPARE(rig.server.patches.size(), size_t(1));
    QCOMPARE(rig.server.patches.front().first, QStringLiteral("bookmarks/s"));
    QCOMPARE(rig.server.patches.front().second,
             (QJsonObject{{QStringLiteral("status"), QStringLiteral("ready")},
                          {QStringLiteral("isActivelyProcessing"), false}}));
    QVERIFY(rig.processor.started.empty());
  }

  // The marks of unfinished jobs, as a start finds them: the job the application died in twice
  // is written as failed and the next one runs; with any other mark the job runs, marked
  // meanwhile, and only its own mark goes when it ends.
  void aJobTheApplicationDiedInTwiceIsNotRunAgain_data() {
    QTest::addColumn<QString>("found");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QString>("whileRunning");
    QTest::addColumn<QString>("after");
    QTest::newRow("none") << QString() << true << QStringLiteral("crashy 1") << QString();
    QTest::newRow("another save's") << QStringLiteral("other 2") << true
                                    << QStringLiteral("crashy 1\nother 2") << QStringLiteral("other 2");
    QTest::newRow("died in it once") << QStringLiteral("crashy 1") << true << QStringLiteral("crashy 2")
                                     << QString();
    QTest::newRow("died in it twice") << QStringLiteral("crashy 2\nother 1") << false
                                      << QStringLiteral("next 1\nother 1") << QStringLiteral("other 1");
  }
  void aJobTheApplicationDiedInTwiceIsNotRunAgain() {
    QFETCH(QString, found);
    QFETCH(bool, runs);
    QFETCH(QString, whileRunning);
    QFETCH(QString, after);
    const QString key = QString::fromLatin1(kEnrichmentJobInProgressKey);
    Rig rig;
    const auto marks = [&] { return rig.defaults.string(key).value_or(QString()); };
    if (!found.isEmpty()) rig.defaults.setString(key, found);
    rig.processor.hold = std::make_shared<Gate>();
    rig.changed = {save(QStringLiteral("crashy")), save(QStringLiteral("next"))};
    if (!runs) {
      QTest::ignoreMessage(QtCriticalMsg, "Enrichment of crashy was interrupted 2 times; giving up");
      QTest::ignoreMessage(
          QtCriticalMsg,
          "Self-host enrichment interrupted job: Mivo quit unexpectedly twice while enriching "
          "this save, so it is not tried again.");
    }
    rig.worker.start();
    settle();
    QCOMPARE(rig.processor.started.front(), runs ? QStringLiteral("crashy") : QStringLiteral("next"));
    QCOMPARE(marks(), whileRunning);
    rig.processor.hold->open();
    settle();
    QCOMPARE(rig.processor.started.size(), size_t(runs ? 2 : 1));
    QCOMPARE(marks(), after);
    const QJsonObject first = rig.writeBacks().front();
    QCOMPARE(rig.server.patches.front().first, QStringLiteral("bookmarks/crashy"));
    QCOMPARE(first.value(QStringLiteral("enrichment")).toObject().value(QStringLiteral("status")).toString(),
             runs ? QStringLiteral("done") : QStringLiteral("failed"));
    if (!runs)
      QCOMPARE(
          first.value(QStringLiteral("statusReason")).toString(),
          QStringLiteral("enrichment_failed: Mivo quit unexpectedly twice while enriching this save, so it "
                         "is not tried again"));
  }

  void aJobPastItsLimitIsWrittenAsFailed() {
    Rig rig;
    rig.processor.hold = std::make_shared<Gate>();
    rig.changed = {save(QStringLiteral("slow")), save(QStringLiteral("next"))};
    rig.worker.start();
    settle();
    rig.clock.advance(1199s);
    QVERIFY(rig.writeBacks().empty());
    QTest::ignoreMessage(QtCriticalMsg, "Enrichment timed out for slow");
    QTest::ignoreMessage(QtCriticalMsg,
                         "Self-host enrichment job timeout: Enrichment took too long and was abandoned.");
    rig.clock.advance(1s);
    // The steps stop at their next check; only then does the next save start.
    QVERIFY(rig.writeBacks().empty());
    QCOMPARE(rig.processor.started.size(), size_t(1));
    rig.processor.hold->open();
    settle();
    QCOMPARE(rig.processor.cancelled, (std::vector<bool>{true, false}));
    const QJsonObject body = rig.writeBacks().front();
    QCOMPARE(body.value(QStringLiteral("status")).toString(), QStringLiteral("ready"));
    QCOMPARE(body.value(QStringLiteral("statusReason")).toString(),
             QStringLiteral("enrichment_failed: Enrichment timed out after 20 minutes"));
    const QJsonObject enrichment = body.value(QStringLiteral("enrichment")).toObject();
    QCOMPARE(enrichment.value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    QCOMPARE(enrichment.value(QStringLiteral("steps")).toArray().size(), 1);
    QVERIFY(!body.contains(QStringLiteral("displayTitle")));
    QCOMPARE(rig.processor.started.size(), size_t(2));
    QCOMPARE(rig.worker.completedCount(), 1);  // only "next"
    // "next" ended well within its limit, and its limit ended with it.
    QVERIFY(!rig.clock.sleepers.contains((1200s + 1200s).count() * 1000));
  }

  // Whether the job is written as failed follows its steps: failed when every step that ran failed.
  void aJobWhoseStepsAllFailedIsWrittenAsFailed_data() {
    using Steps = std::vector<SelfHostEnrichmentStep>;
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QString>("reason");
    const SelfHostEnrichmentStep linkFailed{QStringLiteral("link"), false, QStringLiteral("unreachable"),
                                            false, std::nullopt};
    const SelfHostEnrichmentStep aiFailed{QStringLiteral("ai"), false, QStringLiteral("HTTP 500"), false,
                                          std::nullopt};
    const SelfHostEnrichmentStep aiSkipped{QStringLiteral("ai"), true, QStringLiteral("no local AI"), true,
                                           std::nullopt};
    const SelfHostEnrichmentStep linkOk{QStringLiteral("link"), true, std::nullopt, false, std::nullopt};
    QTest::newRow("every step failed")
        << Steps{linkFailed, aiFailed} << "enrichment_failed: link: unreachable; ai: HTTP 500";
    QTest::newRow("the one step that ran failed")
        << Steps{linkFailed, aiSkipped} << "enrichment_failed: link: unreachable";
    QTest::newRow("one step worked") << Steps{linkOk, aiFailed} << QString();
    QTest::newRow("only skipped steps") << Steps{aiSkipped} << QString();
  }
  void aJobWhoseStepsAllFailedIsWrittenAsFailed() {
    QFETCH(std::vector<SelfHostEnrichmentStep>, steps);
    QFETCH(QString, reason);
    Rig rig;
    rig.processor.steps = steps;
    rig.worker.start();
    settle();
    if (!reason.isEmpty())
      QTest::ignoreMessage(QtCriticalMsg, qUtf8Printable(QStringLiteral("Self-host enrichment enrichment: ") +
                                                         reason.mid(19)));
    rig.worker.considerBookmark(save(QStringLiteral("f")));
    settle();
    QCOMPARE(rig.writeBacks().size(), size_t(1));
    const QJsonObject body = rig.writeBacks().front();
    const QJsonObject enrichment = body.value(QStringLiteral("enrichment")).toObject();
    QCOMPARE(body.value(QStringLiteral("status")).toString(), QStringLiteral("ready"));
    QCOMPARE(body.value(QStringLiteral("statusReason")).toString(), reason);
    QCOMPARE(enrichment.value(QStringLiteral("status")).toString(),
             reason.isEmpty() ? QStringLiteral("done") : QStringLiteral("failed"));
    QCOMPARE(rig.worker.hasError(), !reason.isEmpty());
  }

  void writeBackRetriesThenGivesUp() {
    Rig rig;
    int failures = 3;
    rig.server.onPatch = [&](const QString&, const QJsonObject& body) {
      if (body.contains(QStringLiteral("enrichment")) && failures-- > 0)
        throw std::runtime_error("server busy");
    };
    rig.worker.start();
    settle();
    QTest::ignoreMessage(QtCriticalMsg, "Enrichment write-back failed for w; retry 1 in 300s");
    QTest::ignoreMessage(QtCriticalMsg, "Self-host enrichment write-back: server busy");
    rig.worker.considerBookmark(save(QStringLiteral("w")));
    settle();
    QCOMPARE(rig.worker.statusText(), QStringLiteral("write-back: server busy"));
    QVERIFY(rig.worker.hasError());
    QCOMPARE(rig.processor.started.size(), size_t(1));
    QTest::ignoreMessage(QtCriticalMsg, "Enrichment write-back failed for w; retry 2 in 1800s");
    QTest::ignoreMessage(QtCriticalMsg, "Self-host enrichment write-back: server busy");
    rig.clock.advance(300s);
    QCOMPARE(rig.processor.started.size(), size_t(2));
    rig.clock.advance(1s);  // nothing due yet
    QCOMPARE(rig.processor.started.size(), size_t(2));
    rig.clock.advance(1800s);
    QCOMPARE(rig.processor.started.size(), size_t(3));
    // The third failure: one more write-back marks the save failed and the job counts.
    const QJsonObject last = rig.writeBacks().back();
    QCOMPARE(last.value(QStringLiteral("statusReason")).toString(),
             QStringLiteral("enrichment_failed: server busy"));
    const QJsonArray steps =
        last.value(QStringLiteral("enrichment")).toObject().value(QStringLiteral("steps")).toArray();
    QCOMPARE(steps.last().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("finalize"));
    QCOMPARE(rig.worker.completedCount(), 1);
  }

  void writesAreAnnouncedOnceAfterABurst() {
    Rig rig;
    QSignalSpy wrote(&rig.worker, &SelfHostEnrichmentWorker::enrichmentDidWrite);
    rig.changed = {save(QStringLiteral("a"))};
    rig.worker.start();
    settle();
    rig.clock.advance(1500ms);
    rig.worker.considerBookmark(save(QStringLiteral("b")));
    settle();
    rig.clock.advance(1999ms);
    QCOMPARE(wrote.count(), 0);
    rig.clock.advance(1ms);
    QCOMPARE(wrote.count(), 1);
    rig.clock.advance(10s);
    QCOMPARE(wrote.count(), 1);
  }

  // An import's batch: while more than ten saves wait, one job a second.
  void aLargeBatchIsPaced() {
    Rig rig;
    rig.processor.hold = std::make_shared<Gate>();  // the first job runs while the batch arrives
    for (int i = 0; i < 15; ++i) rig.backfilled.append(save(QStringLiteral("s%1").arg(i)));
    rig.worker.start();
    settle();
    rig.processor.hold->open();
    settle();
    QCOMPARE(rig.processor.started.size(), size_t(1));
    QVERIFY(rig.worker.isResting());
    rig.clock.advance(999ms);
    QCOMPARE(rig.processor.started.size(), size_t(1));
    rig.clock.advance(1ms);
    QCOMPARE(rig.processor.started.size(), size_t(2));
    // The fifth job leaves ten waiting: those run one after the other.
    rig.clock.advance(3s);
    QCOMPARE(rig.processor.started.size(), size_t(15));
    QCOMPARE(rig.writeBacks().size(), size_t(15));
    QCOMPARE(rig.worker.statusText(), QStringLiteral("Up to date"));
    QVERIFY(!rig.worker.isResting());
  }

  // An import's batch holds few documents: the worker keeps those of the first saves it queues, and
  // each later save's job reads its document when it starts. The job works on the save as the
  // server has it then; a save deleted meanwhile is skipped, one enriched meanwhile is let be,
  // and a read that fails puts the save back in the queue after a rest.
  void aLargeBatchHoldsFewDocuments() {
    SelfHostEnrichmentWorker::Timing timing;
    timing.keptDocuments = 3;
    timing.batchPace = 0ms;
    Rig rig(timing);
    rig.processor.hold = std::make_shared<Gate>();  // the first job runs while the batch arrives
    for (int i = 0; i < 12; ++i) rig.changed.append(save(QStringLiteral("s%1").arg(i)));
    bool failedOnce = false;
    rig.server.answer = [&](const Request& request) -> QJsonValue {
      if (request.path == QLatin1String("sync/changes")) return changes(rig.changed);
      if (request.path == QLatin1String("bookmarks/s9"))
        throw V2ProductionAPIError::http(404, QStringLiteral("not_found"), std::nullopt, std::nullopt);
      if (request.path == QLatin1String("bookmarks/s10")) {
        QJsonObject enriched = save(QStringLiteral("s10"));
        enriched.insert(
            QStringLiteral("enrichment"),
            QJsonObject{{QStringLiteral("status"), QStringLiteral("done")},
                        {QStringLiteral("version"), SelfHostEnrichmentJob::targetVersionOf(enriched, {})}});
        return QJsonObject{{QStringLiteral("data"), enriched}};
      }
      if (request.path == QLatin1String("bookmarks/s11") && !std::exchange(failedOnce, true))
        throw V2ProductionAPIError::transport(QNetworkReply::ConnectionRefusedError);
      if (request.path.startsWith(QLatin1String("bookmarks/")))
        return QJsonObject{
            {QStringLiteral("data"), save(request.path.mid(10), QStringLiteral("https://example.com/now"))}};
      return QJsonObject{{QStringLiteral("data"), QJsonObject{}}};
    };
    int mostHeld = 0;
    const auto look = [&] { mostHeld = std::max(mostHeld, rig.worker.heldDocumentCount()); };
    rig.worker.start();
    settle();
    look();
    QCOMPARE(rig.worker.pendingCount(), 12);
    QCOMPARE(rig.worker.heldDocumentCount(), 4);  // the running job's and three waiting
    rig.processor.hold->open();
    rig.processor.hold.reset();
    for (int step = 0; step < 40 && rig.worker.pendingCount() > 0; ++step) {
      settle();
      look();
      rig.clock.advance(1s);
      look();
    }
    QCOMPARE(rig.worker.pendingCount(), 0);
    QVERIFY2(mostHeld <= timing.keptDocuments + 1, qPrintable(QString::number(mostHeld)));
    // Every save the server still had to enrich ran once, in order; s11 after its read failed once.
    std::vector<QString> expected;
    expected.reserve(10);
    for (int i = 0; i < 9; ++i) expected.push_back(QStringLiteral("s%1").arg(i));
    expected.push_back(QStringLiteral("s11"));
    QCOMPARE(rig.processor.started, expected);
    QCOMPARE(rig.writeBacks().size(), expected.size());
    // The kept documents were the feed's; the others were read when their jobs started. Each job
    // reads its save once more for its write-back.
    for (int i = 0; i < 12; ++i) {
      const bool ran = i < 9 || i == 11;
      QCOMPARE(rig.server.count(QStringLiteral("bookmarks/s%1").arg(i)), (i < 4     ? 0
                                                                          : i == 11 ? 2
                                                                                    : 1) +
                                                                             (ran ? 1 : 0));
    }
    QCOMPARE(rig.worker.heldDocumentCount(), 0);
  }

  // Without a network every job fails at once: the saves stay unwritten, shown as queued, and
  // their host rests before its next try, from 5 s doubling up to ten minutes; none is ever
  // written as failed, however long the network stays away. The first job that reaches it ends
  // the rests.
  void jobsWithoutANetworkBackOff() {
    Rig rig;
    rig.processor.offline = true;
    rig.processor.hold = std::make_shared<Gate>();
    rig.backfilled = {save(QStringLiteral("a")), save(QStringLiteral("b")), save(QStringLiteral("c"))};
    rig.worker.start();
    settle();
    rig.processor.hold->open();
    settle();
    // Whether the next jobs start at these seconds of the clock, one each, and not a moment before.
    const auto startAt = [&rig](const std::vector<qint64>& seconds) {
      for (const qint64 second : seconds) {
        const std::size_t jobs = rig.processor.started.size();
        rig.clock.advance(std::chrono::milliseconds(second * 1000 - rig.clock.nowMs - 1));
        if (rig.processor.started.size() != jobs) return false;
        rig.clock.advance(1ms);
        if (rig.processor.started.size() != jobs + 1) return false;
      }
      return true;
    };
    QCOMPARE(rig.processor.started, std::vector<QString>{QStringLiteral("a")});
    QCOMPARE(rig.worker.pendingCount(), 3);
    QVERIFY(startAt({5, 15, 35, 75, 155, 315, 635, 1235, 1835}));
    QCOMPARE(rig.processor.started.size(), size_t(10));
    QVERIFY(rig.writeBacks().empty());
    QCOMPARE(rig.worker.pendingCount(), 3);
    // Each waiting save is shown as queued once.
    QCOMPARE(rig.server.patches.size(), size_t(3));
    for (const auto& [path, body] : rig.server.patches)
      QCOMPARE(body, (QJsonObject{{"status", "queued"}, {"isActivelyProcessing", false}}));
    // The network is back during the ten minutes' rest: new saves of the host wait for its end,
    // then its job reaches the network and the saves after it run at once.
    rig.processor.offline = false;
    rig.worker.considerBookmark(save(QStringLiteral("d")));
    rig.worker.considerBookmark(save(QStringLiteral("e")));
    settle();
    QCOMPARE(rig.processor.started.size(), size_t(10));
    rig.clock.advance(std::chrono::milliseconds(qint64{2435} * 1000 - rig.clock.nowMs - 1));
    QCOMPARE(rig.processor.started.size(), size_t(10));
    rig.clock.advance(1ms);
    QCOMPARE(rig.processor.started.size(), size_t(15));
    QCOMPARE(rig.writeBacks().size(), size_t(5));
    for (const QJsonObject& body : rig.writeBacks()) QVERIFY(!body.contains(QStringLiteral("statusReason")));
    QCOMPARE(rig.worker.pendingCount(), 0);
    QVERIFY(!rig.worker.isResting());
  }

  // A host that gives no answer while other hosts do is gone, not the network: its save is written
  // as failed on the third run after which other saves were answered. Runs without an answer
  // anywhere in between do not count.
  void aSaveWhoseHostIsGoneWhileOthersAnswerIsWrittenAsFailed() {
    Rig rig;
    rig.processor.deadHosts = {QStringLiteral("dead.example")};
    rig.worker.start();
    settle();
    const QString dead = QStringLiteral("https://dead.example/gone");
    rig.worker.considerBookmark(save(QStringLiteral("d"), dead));
    settle();
    rig.clock.advance(5s);  // no other save answered meanwhile: this run does not count
    QCOMPARE(rig.processor.started.size(), size_t(2));
    for (int run = 1; run <= 3; ++run) {
      rig.worker.considerBookmark(
          save(QStringLiteral("live-%1").arg(run), QStringLiteral("https://live.example/")));
      settle();
      QCOMPARE(rig.writeBacks().size(), std::size_t(run));
      rig.clock.advance(std::chrono::minutes(10));
    }
    QCOMPARE(rig.writeBacks().size(), size_t(4));
    QCOMPARE(rig.server.patches.back().first, QStringLiteral("bookmarks/d"));
    QCOMPARE(rig.writeBacks().back().value(QStringLiteral("statusReason")).toString(),
             QStringLiteral("enrichment_failed: link: The host could not be found."));
    QCOMPARE(rig.worker.pendingCount(), 0);
  }

  // An import's backlog beside a save the user just made, with a host that answers, one that does
  // not and no local AI. The user's save runs next, whether the feed brought it before the worker
  // heard of it or after; a host that gives no answer rests while the others' saves go on; without
  // any network the worker tries a save now and then, and a save that found no answer waits,
  // shown as queued: none is written as failed in the hour after, long past the minute that used
  // to turn them red.
  void theQueueUnderABacklog_data() {
    QTest::addColumn<int>("backlog");
    QTest::addColumn<QStringList>("hosts");  // the backlog's hosts, one save after another
    QTest::addColumn<bool>("offline");       // no host answers
    QTest::addColumn<bool>("toldFirst");     // the worker hears of the user's save before the feed brings it
    const QStringList live{QStringLiteral("live.example")};
    QTest::newRow("an import, the save in the feed first") << 300 << live << false << false;
    QTest::newRow("an import, the save told first") << 300 << live << false << true;
    QTest::newRow("a dead host beside a live one")
        << 8 << QStringList{"dead.example", "dead.example", "dead.example", "dead.example",
                            "dead.example", "live.example", "live.example", "live.example"}
        << false << false;
    QTest::newRow("no network") << 6 << QStringList{"a.example", "b.example", "c.example"} << true << false;
  }
  void theQueueUnderABacklog() {
    QFETCH(int, backlog);
    QFETCH(QStringList, hosts);
    QFETCH(bool, offline);
    QFETCH(bool, toldFirst);
    SelfHostEnrichmentWorker::Timing timing;
    timing.largeBatch = 1 << 20;  // unpaced: what holds a save back is the queue's order and its rests
    Rig rig(timing);
    rig.processor.offline = offline;
    rig.processor.deadHosts = {QStringLiteral("dead.example")};
    QHash<QString, QJsonObject> documents;
    QStringList ids;
    for (int i = 0; i < backlog; ++i) {
      const QString id = QStringLiteral("import-%1").arg(i);
      documents.insert(id, save(id, QStringLiteral("https://%1/%2").arg(hosts.at(i % hosts.size())).arg(i)));
      ids << id;
    }
    const QString mine = QStringLiteral("mine");
    documents.insert(mine, save(mine, QStringLiteral("https://live.example/mine")));
    rig.server.answer = [&](const Request& request) -> QJsonValue {
      if (request.path.startsWith(QLatin1String("bookmarks/")))
        return QJsonObject{{QStringLiteral("data"), documents.value(request.path.mid(10))}};
      return QJsonObject{{QStringLiteral("data"), QJsonObject{}}};
    };
    rig.processor.hold = std::make_shared<Gate>();  // the backlog's first job runs while the user saves
    rig.worker.start();
    settle();
    for (const QString& id : std::as_const(ids)) rig.worker.considerBookmark(documents.value(id));
    if (toldFirst) rig.worker.userSaved(mine);
    rig.worker.considerBookmark(documents.value(mine));
    if (!toldFirst) rig.worker.userSaved(mine);
    settle();
    rig.processor.hold->open();
    rig.processor.hold.reset();
    settle();
    QVERIFY(rig.processor.started.size() >= 2);
    QCOMPARE(rig.processor.started.at(1), mine);

    ids << mine;
    const auto answers = [&](const QString& id) {
      return !offline &&
             !documents.value(id)[QStringLiteral("url")].toString().contains(QLatin1String("dead."));
    };
    // Within a minute every save whose host answers is written: a host that does not makes only
    // its own saves wait.
    rig.clock.advance(1min);
    const auto writeBacks = rig.writeBacks();
    QCOMPARE(writeBacks.size(), std::size_t(std::count_if(ids.cbegin(), ids.cend(), answers)));

    rig.clock.advance(1h);
    std::map<QString, int> written, failed, shownWaiting;
    for (const auto& [path, body] : rig.server.patches) {
      const QString id = path.mid(10);
      if (body.contains(QStringLiteral("enrichment")))
        ++(body.contains(QStringLiteral("statusReason")) ? failed : written)[id];
      else if (body.value(QStringLiteral("status")) == QLatin1String("queued"))
        ++shownWaiting[id];
    }
    int waiting = 0;
    for (const QString& id : std::as_const(ids)) {
      QVERIFY2(failed[id] == 0, qPrintable(id));
      QVERIFY2(written[id] == (answers(id) ? 1 : 0), qPrintable(id));
      QVERIFY2(shownWaiting[id] == (answers(id) ? 0 : 1), qPrintable(id));
      waiting += answers(id) ? 0 : 1;
    }
    QCOMPARE(rig.worker.pendingCount(), waiting);
    // The saves that find no answer are tried now and then, not over and over.
    QVERIFY2(rig.processor.started.size() <= std::size_t(ids.size() - waiting + 20),
             qPrintable(QString::number(rig.processor.started.size())));
  }

  // A stop ends the rest; the saves come again with the next start, whose jobs begin at once.
  void aStopEndsTheRest() {
    Rig rig;
    rig.processor.offline = true;
    rig.backfilled = {save(QStringLiteral("a")), save(QStringLiteral("b"))};
    rig.worker.start();
    settle();
    QVERIFY(rig.worker.isResting());
    rig.worker.stop();
    QVERIFY(!rig.worker.isResting());
    rig.clock.advance(1h);
    QCOMPARE(rig.processor.started.size(), size_t(1));
    rig.processor.offline = false;
    while (!rig.server.watches.empty()) rig.server.releaseWatch();
    rig.worker.start();
    settle();
    QCOMPARE(rig.processor.started,
             (std::vector<QString>{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(rig.writeBacks().size(), size_t(2));
  }

  void reprocessClearsTheCursorAndCounters() {
    Rig rig;
    rig.defaults.setString(QString::fromLatin1(kEnrichmentCursorKey), QStringLiteral("99"));
    const QJsonObject enriched{{QStringLiteral("id"), QStringLiteral("e")},
                               {QStringLiteral("url"), QStringLiteral("https://example.com")},
                               {QStringLiteral("enrichment"), QJsonObject{{QStringLiteral("version"), 3}}}};
    rig.backfilled = {enriched};
    rig.worker.start();
    settle();
    QVERIFY(rig.processor.started.empty());
    rig.worker.reprocessAll();
    settle();
    QVERIFY(!rig.defaults.string(QString::fromLatin1(kEnrichmentCursorKey)));
    QCOMPARE(rig.processor.started, std::vector<QString>{QStringLiteral("e")});
  }
};

QTEST_GUILESS_MAIN(EnrichmentWorkerTest)
#include "EnrichmentWorkerTest.moc"
