/*
 * Builds the ingestion services in order of dependency and takes them down in a fixed order. The
 * tool runner comes first, then the downloader and media work on top of it, then the pipeline, and
 * last the queue service that ties these to the local AI. The services hold references to one
 * another and to the caller's context, so the defaults and the local AI must outlive this object.
 * Settings and AI providers are reached through callbacks, which look them up when called. The
 * sign-in store is opened on first demand.
 */
#include "Ingest/IngestComposition.hpp"

#include <QDir>
#include <QQmlEngine>

#include "Data/QmlInstance.hpp"
#include "Enrichment/TesseractTextRecognizer.hpp"
#include "Ingest/IngestCookieFile.hpp"
#include "Ingest/IngestPipeline.hpp"
#include "Ingest/IngestQueueService.hpp"
#include "Ingest/SelfHostIngestLoginModel.hpp"
#include "Ingest/SignInWindowPresenter.hpp"
#include "LocalAI/LMStudioService.hpp"
#include "LocalAI/LocalAICompanion.hpp"
#include "LocalAI/LocalAIComposition.hpp"
#include "LocalAI/WhisperModelSearch.hpp"
#include "Platform/OwnedTemporaryFolders.hpp"
#include "Platform/SelfHostTools.hpp"
#include "Platform/UserDefaults.hpp"
#include "SelfHost/CookieBrowsers.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"

namespace mivo {

IngestComposition::IngestComposition(Context context)
    : places_(std::move(context.places)),
      webEngine_(places_.webEngineFacts ? places_.webEngineFacts : &SignInWebEngineFacts::ofThisProcess) {
  UserDefaults& defaults = context.defaults;
  // One path goes to the downloader, the queue service and the sign-in model, so that all three
  // work on the same cookie file.
  const QString cookieFile = ingestCookieFilePath(places_.dataFolder);
  // Tool runs block a worker each for as long as the program runs: they get a pool of their own.
  toolPool_.setMaxThreadCount(4);
  tools_ = std::make_unique<IngestTools>(context.tools, toolPool_);
  ytdlp_ = std::make_unique<YtdlpRuns>(YtdlpRuns::Dependencies{
      *tools_, cookieFile,
      [&defaults] { return ytdlpBrowserArgument(selectedCookieBrowser(defaults, QDir::homePath())); },
      places_.reachable});
  media_ = std::make_unique<IngestMedia>(*tools_, [] { return std::make_unique<TesseractTextRecognizer>(); });
  MediaFetchPolicy fetches = defaultMediaFetchPolicy();
  // Ties the policy's waits to fetches_, which the destructor ends. This has to happen before the
  // policy is moved into the pipeline.
  fetches.waits = fetches_.ref();
  pipeline_ = std::make_unique<ingest::IngestPipeline>(
      ingest::IngestPipelineDependencies{*tools_,
                                         *ytdlp_,
                                         *media_,
                                         network_,
                                         defaults,
                                         [&defaults] { return resolveWhisperModel(defaults); },
                                         context.speech,
                                         std::move(fetches),
                                         {},
                                         {},
                                         places_.temporaryFolder});
  // Working folders of runs that ended before removing them (killed, crashed) go now; those of a
  // run still going hold their lock and stay.
  context.pool.start(
      [folder = places_.temporaryFolder.isEmpty() ? QDir::tempPath() : places_.temporaryFolder] {
        // The folder is captured by value because the job runs on the caller's pool and may still
        // be running when this object is gone.
        removeLeftOverFolders(folder, {QString::fromLatin1(ingest::kIngestFolderPrefix)});
      });
  ingestQueue_ = std::make_unique<ingest::SelfHostIngestQueue>();
  LocalAIComposition& ai = context.localAI;
  // The image callback holds a bare pointer to the media work, which is declared earlier in the
  // class and therefore destroyed after the visual roads.
  visual_ = std::make_unique<ingest::VisualRoads>(ingest::VisualRoadsDependencies{
      [&ai] { return ai.companion().provider(); }, ai.localCLI(),
      [&ai](QString system, QString prompt, QStringList images, double temperature,
            double timeout) -> QCoro::Task<QString> {
        // The parameters are taken by value, so the coroutine's frame keeps them alive until the
        // answer has arrived.
        auto awaited1 = ai.lmStudio().chatWithImages(system, prompt, images, temperature, timeout);
        co_return co_await std::move(awaited1);
      },
      [media = media_.get()](QByteArray image) { return media->recognizeImageText(std::move(image)); }});
  queue_ = std::make_unique<ingest::IngestQueueService>(ingest::IngestQueueServiceDependencies{
      defaults, cookieFile, *pipeline_, *ingestQueue_, *media_, *visual_,
      ingest::GateModel{[&ai] { return ai.companion().isProviderAvailable(); },
                        [&ai](QString system, QString prompt, double temperature) {
                          return ai.companion().generate(std::move(system), std::move(prompt), temperature);
                        }},
      context.pool});
  // The store is passed as a callback, so building the model does not open it. The callback goes
  // through `this`, which is why the destructor drops the model first.
  logins_ = std::make_unique<SelfHostIngestLoginModel>(
      SelfHostIngestLoginModel::Dependencies{defaults,
                                             [this]() -> SignInWebStore& { return signInStore(); },
                                             cookieFile,
                                             {},
                                             {},
                                             places_.loginPage});
}

// The order matters. The sign-in model goes before the store it can reach, and the tools are
// stopped before the pool is waited for, as the wait would otherwise last until each program ended
// by itself. Only then are the remaining waits ended, with the members still in place for the
// callers that resume.
IngestComposition::~IngestComposition() {
  logins_.reset();
  signInStore_.reset();
  stopTools();
  toolPool_.waitForDone();
  // The tools' and the text recognitions' callers resume with what the runs gave, and the media
  // reads under way end, while the pipeline that awaits them is still here.
  endWaitsOf(toolPool_);
  media_->endRecognitions();
  fetches_.end();
  endWaitsOf(network_);
}

void IngestComposition::stopTools() { tools_->stopAll(); }

MediaIngestionQueue& IngestComposition::queue() { return *queue_; }

SignInWebStore& IngestComposition::signInStore() {
  // If opening throws, signInStore_ stays empty and the next call tries again; once it is open,
  // each call returns the same store.
  if (!signInStore_) {
    signInStore_ = webEngine_.engine().openStore(QString::fromLatin1(kSignInDataStoreIdentifier),
                                                 QString::fromLatin1(kSignInUserAgent), places_.webFolder);
  }
  return *signInStore_;
}

void IngestComposition::exposeTo(QQmlEngine& engine) {
  provideToQml<SelfHostIngestionPort>(engine, *logins_);
  // The presenter keeps a reference to the engine, so the engine must still exist whenever the
  // model asks for a sign-in window.
  logins_->setPresentWindow([&engine](SignInWindowController& c) { presentSignInWindow(engine, c); });
}

}  // namespace mivo
