// The media ingestion's services as the composition root builds them: the tools over the
// application's one tool search and the runner, the downloader runs, the media work, the pipeline on
// the serial ingest queue, the visual roads over the local AI providers, the queue the
// enrichment worker reaches, and the sign-in model over the ingest cookie file and the sign-in
// web profile (made on first use by the sign-in web engine plugin, so the web engine is loaded
// only once a sign-in window or the profile's cookies are wanted), handed to QML as the
// Ingestion tab's port. Main thread.
#pragma once

#include <QNetworkAccessManager>
#include <QString>
#include <QThreadPool>
#include <memory>

#include "Data/OutsideWaits.hpp"

#include "Ingest/IngestPlaces.hpp"
#include "Ingest/SignInWebEngine.hpp"
#include "Ingest/Transcription.hpp"

class QQmlEngine;

namespace mivo {

class LocalAIComposition;
class MediaIngestionQueue;
class SelfHostIngestLoginModel;
class SelfHostToolSearch;
class UserDefaults;
class IngestTools;
class IngestMedia;

namespace ingest {
class IngestPipeline;
class IngestQueueService;
class SelfHostIngestQueue;
class VisualRoads;
}  // namespace ingest
class YtdlpRuns;

class IngestComposition {
 public:
  struct Context {
    UserDefaults& defaults;
    QThreadPool& pool;
    SelfHostToolSearch& tools;
    LocalAIComposition& localAI;
    ingest::SpeechRecognition speech;  // the system's speech recognition; empty: none
    IngestPlaces places;
  };
  explicit IngestComposition(Context context);
  ~IngestComposition();

  SelfHostIngestLoginModel& logins() { return *logins_; }
  MediaIngestionQueue& queue();
  const IngestTools& tools() const { return *tools_; }
  // The quit: every running tool (its process group) ends now, and no new one starts.
  void stopTools();
  void exposeTo(QQmlEngine& engine);

 private:
  SignInWebStore& signInStore();  // throws SignInWebUnavailable
  IngestPlaces places_;
  SignInWebEngineLoader webEngine_;
  std::unique_ptr<IngestTools> tools_;
  QThreadPool toolPool_;
  QNetworkAccessManager network_;
  OutsideWaits fetches_;  // the media reads' lookups and replies
  std::unique_ptr<YtdlpRuns> ytdlp_;
  std::unique_ptr<IngestMedia> media_;
  std::unique_ptr<ingest::IngestPipeline> pipeline_;
  std::unique_ptr<ingest::SelfHostIngestQueue> ingestQueue_;
  std::unique_ptr<ingest::VisualRoads> visual_;
  std::unique_ptr<ingest::IngestQueueService> queue_;
  std::unique_ptr<SignInWebStore> signInStore_;
  std::unique_ptr<SelfHostIngestLoginModel> logins_;
};

}  // namespace mivo
