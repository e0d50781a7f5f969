// Every outside request under way ends with its owner, as at the quit: a host lookup left without
// its answer and a read from a server that never replies, through the checked web fetch (the
// enrichment's), the media read and the Instagram lookup (the ingestion's), each owner torn down;
// a child that never exits, run on the application's pool, through the quit's own path (the
// tool runs' stop, then the services' bounded wait for the pool); and a text recognition the
// ingestion's media work runs on its own queue, read before its owner goes. No turn of the event loop
// follows: the waiting coroutine must have been resumed and its frame ended (a guard in the frame
// counts its destruction) before the teardown returns.
#include <QCoreApplication>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>

#include "Data/DataComposition.hpp"
#include "Data/OffMain.hpp"
#include "Data/OutsideWaits.hpp"
#include "Enrichment/CheckedWebFetch.hpp"
#include "Enrichment/TextRecognizer.hpp"
#include "Ingest/IngestMedia.hpp"
#include "Ingest/IngestTools.hpp"
#include "Ingest/InstagramWebGraph.hpp"
#include "Ingest/MediaFetch.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "Platform/SelfHostTools.hpp"
#include "Platform/ToolProcessRunner.hpp"
#include "Platform/UserDefaults.hpp"

using namespace mivo;

namespace {

enum class Owner { webFetch, mediaRead, instagramLookup, appPool, mediaWork };
enum class Request { unansweredLookup, unansweredServer, endlessChild, readText };

// Counts its frame's end.
struct FrameGuard {
  int& ended;
  ~FrameGuard() { ++ended; }
};

struct Outcome {
  int framesEnded = 0;
  QString text;  // "answered", or the error the wait ended with
};

QCoro::Task<void> awaitFetch(CheckedWebFetch& web, QUrl url, Outcome& outcome) {
  const FrameGuard guard{outcome.framesEnded};
  try {
    co_await web.get(std::move(url), "text/html", std::chrono::seconds(60), 65536);
    outcome.text = QStringLiteral("answered");
  } catch (const CheckedWebFetchError& error) {
    outcome.text = QString::fromUtf8(error.what());
  }
}

QCoro::Task<void> awaitMediaRead(QNetworkAccessManager& network, QUrl url, QString path,
                                 MediaFetchPolicy policy, Outcome& outcome) {
  const FrameGuard guard{outcome.framesEnded};
  const std::optional<qint64> written =
      co_await fetchMediaToFile(network, std::move(url), std::move(path), policy);
  outcome.text = written ? QStringLiteral("answered") : QStringLiteral("none");
}

QCoro::Task<void> awaitInstagram(const UserDefaults& defaults, QUrl base, OutsideWaits::Ref waits,
                                 Outcome& outcome) {
  const FrameGuard guard{outcome.framesEnded};
  const std::optional<instagram::Post> post =
      co_await instagram::fetchPost(defaults, QUrl(QStringLiteral("https://www.instagram.com/p/Cabc123/")),
                                    std::move(base), std::move(waits));
  outcome.text = post ? QStringLiteral("answered") : QStringLiteral("none");
}

QCoro::Task<void> awaitChild(QThreadPool& pool, std::shared_ptr<const ToolRunStop> stop, Outcome& outcome) {
  const FrameGuard guard{outcome.framesEnded};
  try {
    const ToolRunResult result = co_await offMain(pool, [stop] {
      return runTool({QStringLiteral("/bin/sleep"),
                      {QStringLiteral("600")},
                      {},
                      {},
                      std::chrono::minutes(10),
                      65536,
                      stop});
    });
    outcome.text = result.stopped ? QStringLiteral("stopped") : QStringLiteral("answered");
  } catch (const ToolRunStopped&) {
    outcome.text = QStringLiteral("stopped");  // the stop came before the child started
  }
}

// Reads one line from any image, and tells when it has.
class CountingRecognizer final : public TextRecognizer {
 public:
  explicit CountingRecognizer(std::shared_ptr<std::atomic<int>> reads) : reads_(std::move(reads)) {}
  QString recognize(const QByteArray&, int, int, int) override { return {}; }
  QStringList recognizeLines(const QByteArray&) override {
    ++*reads_;
    return {QStringLiteral("read")};
  }

 private:
  std::shared_ptr<std::atomic<int>> reads_;
};

QCoro::Task<void> awaitRecognition(IngestMedia& media, Outcome& outcome) {
  const FrameGuard guard{outcome.framesEnded};
  const QStringList lines = co_await media.recognizeImageText(QByteArrayLiteral("image"));
  outcome.text = lines.join(QLatin1Char(' '));
}

}  // namespace

class OutsideRequestsEndTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The waits the owner can end still take the resolver's answer when it comes (the machine's own
  // name, which its hosts file answers).
  void anAnsweredLookupResolves() {
    OutsideWaits waits;
    QCoro::Task<QList<QHostAddress>> lookup =
        CheckedWebFetch::systemResolve(QHostInfo::localHostName(), waits.ref());
    QTRY_VERIFY(lookup.isReady());
    QVERIFY(!QCoro::waitFor(std::move(lookup)).isEmpty());
  }

  void everyRequestUnderWayEndsWithItsOwner_data() {
    QTest::addColumn<Owner>("owner");
    QTest::addColumn<Request>("request");
    QTest::newRow("web fetch, lookup") << Owner::webFetch << Request::unansweredLookup;
    QTest::newRow("web fetch, silent server") << Owner::webFetch << Request::unansweredServer;
    QTest::newRow("media read, lookup") << Owner::mediaRead << Request::unansweredLookup;
    QTest::newRow("media read, silent server") << Owner::mediaRead << Request::unansweredServer;
    QTest::newRow("instagram lookup, lookup") << Owner::instagramLookup << Request::unansweredLookup;
    QTest::newRow("instagram lookup, silent server") << Owner::instagramLookup << Request::unansweredServer;
    QTest::newRow("application pool, endless child") << Owner::appPool << Request::endlessChild;
    QTest::newRow("media work, text read") << Owner::mediaWork << Request::readText;
  }

  void everyRequestUnderWayEndsWithItsOwner() {
    QFETCH(Owner, owner);
    QFETCH(Request, request);
    // Accepts and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    std::vector<std::unique_ptr<QTcpSocket>> held;
    connect(&silent, &QTcpServer::newConnection, &silent, [&] {
      while (QTcpSocket* socket = silent.nextPendingConnection()) held.emplace_back(socket);
    });
    // The system resolver's answer could only come through the event loop, which does not turn
    // before the owner goes.
    const QUrl url = request == Request::unansweredLookup
                         ? QUrl(QStringLiteral("http://unanswered.example/page"))
                         : QUrl(QStringLiteral("http://127.0.0.1:%1/page").arg(silent.serverPort()));
    const auto anyAddress = [](const QHostAddress&) { return true; };
    QTemporaryDir folder;
    QNetworkAccessManager network;
    Outcome outcome;
    std::optional<CheckedWebFetch> web;
    std::optional<OutsideWaits> reads;
    std::optional<UserDefaults> defaults;
    std::optional<DataComposition> services;
    const auto stop = std::make_shared<ToolRunStop>();
    std::optional<QCoro::Task<void>> waiting;
    std::optional<UserDefaults> toolSettings;
    std::optional<SelfHostToolSearch> toolSearch;
    QThreadPool toolPool;
    std::optional<IngestTools> tools;
    std::optional<IngestMedia> media;
    const auto recognitions = std::make_shared<std::atomic<int>>(0);
    if (owner == Owner::mediaWork) {
      toolSettings.emplace(folder.filePath(QStringLiteral("tools.ini")));
      toolSearch.emplace(*toolSettings, SelfHostToolFolders{folder.path(), folder.path(), {}, {}});
      tools.emplace(*toolSearch, toolPool);
      media.emplace(*tools, [recognitions] { return std::make_unique<CountingRecognizer>(recognitions); });
      waiting.emplace(awaitRecognition(*media, outcome));
      // Read on the recognition queue; what it read would reach the caller only through the event
      // loop, which does not turn here.
      for (int polls = 0; recognitions->load() == 0 && polls < 6000; ++polls) QThread::msleep(5);
      QCOMPARE(recognitions->load(), 1);
    } else if (owner == Owner::appPool) {
      services.emplace(DataComposition::Options{
          std::make_unique<InMemoryKeychain>(),
          std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.ini"))), folder.path()});
      waiting.emplace(awaitChild(services->pool(), stop, outcome));
    } else if (owner == Owner::webFetch) {
      web.emplace(network, CheckedWebFetch::Resolver{}, anyAddress);
      waiting.emplace(awaitFetch(*web, url, outcome));
    } else if (owner == Owner::instagramLookup) {
      reads.emplace();
      defaults.emplace(folder.filePath(QStringLiteral("lookup.ini")));
      waiting.emplace(awaitInstagram(*defaults, url.adjusted(QUrl::RemovePath), reads->ref(), outcome));
    } else {
      reads.emplace();
      MediaFetchPolicy policy;
      policy.allowed = [](const QUrl&) { return true; };
      policy.addressAllowed = anyAddress;
      policy.waits = reads->ref();
      waiting.emplace(
          awaitMediaRead(network, url, folder.filePath(QStringLiteral("media")), policy, outcome));
    }
    if (request == Request::unansweredServer) QTRY_COMPARE(held.size(), std::size_t(1));
    QVERIFY(!waiting->isReady());
    QCOMPARE(outcome.framesEnded, 0);

    const QString expected = owner == Owner::webFetch    ? QStringLiteral("The fetch was stopped.")
                             : owner == Owner::appPool   ? QStringLiteral("stopped")
                             : owner == Owner::mediaWork ? QStringLiteral("read")
                                                         : QStringLiteral("none");
    if (owner == Owner::webFetch) {
      web.reset();
    } else if (owner == Owner::mediaWork) {
      media.reset();
    } else if (owner == Owner::mediaRead || owner == Owner::instagramLookup) {
      reads.reset();
    } else {
      stop->request();  // the quit's step for the tool runs
      QVERIFY(services->finishOutstandingWork(5000));
    }
    QCOMPARE(outcome.framesEnded, 1);
    QVERIFY(waiting->isReady());
    QCOMPARE(outcome.text, expected);
    // What the ended requests left for the event loop reaches no frame.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(outcome.framesEnded, 1);
  }
};

QTEST_GUILESS_MAIN(OutsideRequestsEndTest)
#include "OutsideRequestsEndTest.moc"
