// EnrichmentComposition: the enrichment area's services: the worker with everything under it, built once by
// the composition root over the application's request client, settings, thread pool, local AI and the
// application's one search for the media tools: the address-checked web fetch, page metadata, images and text
// recognition, speech, the model and the steps. The media ingestion queue is handed in when it exists. QML
// reaches the worker and the toolchain status as the self-host area's processing and toolchain singletons.
// Main thread.
#pragma once

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QThreadPool>
#include <memory>

#include "Enrichment/CheckedWebFetch.hpp"
#include "Enrichment/SelfHostEnrichmentWorker.hpp"

class QQmlEngine;

namespace mivo {

class V2ProductionAPIClient;
class LocalAICompanion;
class SelfHostToolSearch;
class TextRecognizer;
class LocalSpeechTranscriber;
class EnrichmentServerClient;
class LinkMetadataFetcher;
class VipsImages;
class PooledVoiceNoteTranscriber;
class CompanionEnrichmentAI;
class EnrichmentPipeline;
class SelfHostServerController;
class SelfHostToolchain;

// Times steps on the event loop's timers.
class TimerEnrichmentClock : public EnrichmentClock {
 public:
  TimerEnrichmentClock();
  std::unique_ptr<QObject> timeout(std::chrono::milliseconds duration, std::function<void()> passed) override;
  QDateTime now() const override;
  qint64 elapsedMs() const override;

 private:
  QElapsedTimer elapsed_;
};

// Where saved links' pages are looked up and which addresses they may be read from, and the
// worker's pace and rests; left empty: the system's resolver, public addresses only and the
// standard timing. Tests stand in local hosts for the web this way.
struct EnrichmentOptions {
  CheckedWebFetch::Resolver resolver;
  CheckedWebFetch::AddressPolicy addresses;
  std::optional<SelfHostEnrichmentWorker::Timing> timing;
};

class EnrichmentComposition : public QObject {
  Q_OBJECT
 public:
  struct Context {
    V2ProductionAPIClient& client;
    UserDefaults& defaults;
    QThreadPool& pool;
    LocalAICompanion& companion;
    SelfHostToolSearch& tools;
    EnrichmentOptions options = {};
  };
  explicit EnrichmentComposition(Context context, QObject* parent = nullptr);
  ~EnrichmentComposition() override;

  SelfHostEnrichmentWorker& worker() { return *worker_; }
  SelfHostToolchain& toolchain() { return *toolchain_; }
  // The ingestion queue saves of social and video links go through; none leaves them to the
  // link step.
  void setIngestionQueue(MediaIngestionQueue* queue) { queue_ = queue; }
  // The quit: the voice notes' speech recognition under way ends, and none starts again.
  void stopSpeech();
  // New saves are enriched while `server` runs; each activation of the application looks again.
  void followServer(SelfHostServerController& server);
  // Hands the engine the worker and the toolchain status as the singletons of Mivo.SelfHost.
  void exposeTo(QQmlEngine& engine);

 private:
  MediaIngestionQueue* queue_ = nullptr;
  QNetworkAccessManager network_;
  std::unique_ptr<CheckedWebFetch> web_;
  std::shared_ptr<TextRecognizer> recognizer_;  // shared with the recognitions the pool runs
  std::unique_ptr<LocalSpeechTranscriber> speech_;
  std::unique_ptr<EnrichmentServerClient> server_;
  std::unique_ptr<LinkMetadataFetcher> links_;
  std::unique_ptr<VipsImages> images_;
  std::unique_ptr<PooledVoiceNoteTranscriber> voice_;
  std::unique_ptr<CompanionEnrichmentAI> ai_;
  std::unique_ptr<EnrichmentPipeline> pipeline_;
  TimerEnrichmentClock clock_;
  std::unique_ptr<SelfHostEnrichmentWorker> worker_;
  std::unique_ptr<SelfHostToolchain> toolchain_;
};

}  // namespace mivo
