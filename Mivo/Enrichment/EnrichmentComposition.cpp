/*
 * Builds the enrichment services bottom up and wires them to each other by reference, so each one
 * needs those made before it. The pipeline gets the web, image, voice and AI services, and the
 * worker drives the pipeline. The ingestion queue is read through callbacks at the moment of use,
 * because it may be set after construction. Once built, the worker follows the server's status and
 * the application's activation, and the destructor stops the worker before the web fetches.
 */
#include "Enrichment/EnrichmentComposition.hpp"

#include <QDir>
#include <QGuiApplication>
#include <QTimer>

#include "Data/BackendMode.hpp"
#include "Data/OffMain.hpp"
#include "Data/QmlInstance.hpp"
#include "Enrichment/CheckedWebFetch.hpp"
#include "Enrichment/CompanionEnrichmentAI.hpp"
#include "Enrichment/EnrichmentPipeline.hpp"
#include "Enrichment/EnrichmentServerClient.hpp"
#include "Enrichment/LinkMetadata.hpp"
#include "Enrichment/LocalSpeechTranscriber.hpp"
#include "Enrichment/SelfHostToolchain.hpp"
#include "Enrichment/TesseractTextRecognizer.hpp"
#include "Enrichment/VipsImages.hpp"
#include "Platform/OwnedTemporaryFolders.hpp"
#include "Platform/SelfHostTools.hpp"
#include "Platform/UserDefaults.hpp"
#include "SelfHost/SelfHostServerController.hpp"

namespace mivo {

TimerEnrichmentClock::TimerEnrichmentClock() { elapsed_.start(); }

// The caller owns the returned timer: destroying it before it fires cancels the callback, as the
// timer is also the connection's context.
std::unique_ptr<QObject> TimerEnrichmentClock::timeout(std::chrono::milliseconds duration,
                                                       std::function<void()> passed) {
  auto timer = std::make_unique<QTimer>();
  timer->setSingleShot(true);
  QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(passed));
  timer->start(duration);
  return timer;
}

QDateTime TimerEnrichmentClock::now() const { return QDateTime::currentDateTimeUtc(); }

// Counts from the clock's construction on a QElapsedTimer, so it suits measuring spans, while
// now() gives the date.
qint64 TimerEnrichmentClock::elapsedMs() const { return elapsed_.elapsed(); }

void EnrichmentComposition::stopSpeech() { speech_->stop(); }

EnrichmentComposition::EnrichmentComposition(Context context, QObject* parent) : QObject(parent) {
  web_ = std::make_unique<CheckedWebFetch>(network_, context.options.resolver, context.options.addresses);
  recognizer_ = std::make_shared<TesseractTextRecognizer>();
  // A reference to the application's search, not to `context`, which ends with the constructor
  // while the callback below lives on.
  SelfHostToolSearch& tools = context.tools;
  speech_ = std::make_unique<LocalSpeechTranscriber>(tools, context.defaults);
  server_ = std::make_unique<EnrichmentServerClient>(context.client);
  links_ = std::make_unique<LinkMetadataFetcher>(*web_);
  images_ = std::make_unique<VipsImages>(context.pool, *web_, recognizer_);
  voice_ = std::make_unique<PooledVoiceNoteTranscriber>(context.pool, *speech_);
  ai_ = std::make_unique<CompanionEnrichmentAI>(context.companion, context.defaults);
  // The resolver is fetched on the calling thread; only the search itself runs on the pool, and
  // the awaiting step gets back whether yt-dlp was found.
  pipeline_ = std::make_unique<EnrichmentPipeline>(EnrichmentPipeline::Dependencies{
      *server_, *links_, *images_, *voice_, *ai_, context.defaults,
      [&tools, &pool = context.pool]() -> QCoro::Task<bool> {
        co_return co_await offMain(
            pool, [find = tools.resolver(SelfHostTool::ytdlp)] { return find().has_value(); });
      },
      [this] { return queue_; }});
  // Named for the same reason as `tools`: the worker's callback keeps this reference after
  // `context` is gone.
  UserDefaults& defaults = context.defaults;
  // While no queue is set, the last callback reports each host as not handled.
  worker_ = std::make_unique<SelfHostEnrichmentWorker>(
      SelfHostEnrichmentWorker::Dependencies{
          *server_, *pipeline_, clock_, defaults, [&defaults] { return isSelfHostedBackend(defaults); },
          [this](const QUrl& url) { return queue_ && queue_->handlesHost(url); }},
      context.options.timing.value_or(SelfHostEnrichmentWorker::Timing{}));
  toolchain_ = std::make_unique<SelfHostToolchain>(SelfHostToolchain::Dependencies{
      tools, context.defaults, context.pool, [this] { return queue_; }, {}, {}, {}});
  // Speech and update folders of runs that ended before removing them go now.
  context.pool.start([] {
    // The task captures nothing of this object, so it may still run after the composition ends.
    removeLeftOverFolders(QDir::tempPath(),
                          {QString::fromLatin1(kSpeechFolderPrefix) + QLatin1Char('-'),
                           QString::fromLatin1(kYtdlpUpdateFolderPrefix) + QLatin1Char('-')});
  });
}

// The worker's end cancels its job; the job's lookups and reads end next, while the steps that
// await them are still here.
EnrichmentComposition::~EnrichmentComposition() {
  // Left to the members' own order, web_ would go after links_, images_ and pipeline_, since it is
  // declared before them, and its fetches would resume into destroyed steps.
  worker_.reset();
  web_->stop();
}

void EnrichmentComposition::followServer(SelfHostServerController& server) {
  SelfHostEnrichmentWorker& enrichment = *worker_;
  // The worker is the connection's context, so the captured references are not used once the
  // worker or the server is gone.
  connect(&server, &SelfHostServerController::statusChanged, &enrichment,
          [&server, &enrichment] { enrichment.followServerStatus(server.isRunning()); });
  // Under an application without a GUI the cast gives null, and activation is not followed.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(gui, &QGuiApplication::applicationStateChanged, &enrichment,
            [&enrichment](Qt::ApplicationState state) {
              if (state == Qt::ApplicationActive) enrichment.handleAppActivation();
            });
  // A server that was already running sends no change, so its present state is passed on once
  // here.
  enrichment.followServerStatus(server.isRunning());
}

void EnrichmentComposition::exposeTo(QQmlEngine& engine) {
  provideToQml<SelfHostProcessing>(engine, *worker_);
  provideToQml<SelfHostToolchainPort>(engine, *toolchain_);
}

}  // namespace mivo
