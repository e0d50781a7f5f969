// EnrichmentPipeline: the steps of one enrichment job, in their fixed order: media ingestion of
// a social or video link, then the image step (a save that is its own image) or the link step
// (page metadata), the thumbnail of the link's preview image, the voice note's transcript, and
// last the AI summary. Each step records its own outcome and never stops the later ones. The
// page fetch, image work, speech and the local model sit behind the interfaces below. Main
// thread; the heavy work runs off it.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "Enrichment/EnrichmentPorts.hpp"
#include "Enrichment/EnrichmentPrompt.hpp"
#include "Enrichment/MediaIngestionQueue.hpp"

namespace mivo {

class SelfHostToolSearch;
class UserDefaults;

// A link's page metadata; never throws (failures land in `error`).
class LinkMetadataSource {
 public:
  virtual ~LinkMetadataSource() = default;
  virtual QCoro::Task<SelfHostLinkMetadata> fetch(QUrl url) = 0;
};

// Thumbnails and image analysis.
class EnrichmentImages {
 public:
  virtual ~EnrichmentImages() = default;
  // A web image (checked addresses only) or a local file; throws SelfHostEnrichmentError.
  virtual QCoro::Task<SelfHostPreparedThumbnail> thumbnailFromURL(QUrl url) = 0;
  virtual QCoro::Task<SelfHostPreparedThumbnail> thumbnailFromFile(QString path) = 0;
  virtual QCoro::Task<SelfHostPreparedThumbnail> thumbnailFromData(QByteArray bytes) = 0;
  // None when the bytes are no image.
  virtual QCoro::Task<std::optional<SelfHostImageAnalysis>> analyze(QByteArray bytes) = 0;
};

// A voice note's words; throws with the user text when it cannot.
class VoiceNoteTranscriber {
 public:
  virtual ~VoiceNoteTranscriber() = default;
  virtual QCoro::Task<QString> transcribe(QString audioPath) = 0;
  // The name recorded with the step ("whisper", "pocketsphinx").
  virtual QString engineName() const = 0;
};

// The local AI the user chose.
class EnrichmentAI {
 public:
  virtual ~EnrichmentAI() = default;
  virtual bool isAvailable() const = 0;
  virtual EvidenceBudget budget() const = 0;
  // Throws with the provider's user text.
  virtual QCoro::Task<QString> generate(QString system, QString prompt, double temperature) = 0;
};

// Ends a job whose pipeline went away while one of its steps waited.
struct EnrichmentStopped {};

class EnrichmentPipeline : public EnrichmentProcessor {
 public:
  struct Dependencies {
    EnrichmentServer& server;
    LinkMetadataSource& links;
    EnrichmentImages& images;
    VoiceNoteTranscriber& speech;
    EnrichmentAI& ai;
    UserDefaults& defaults;
    // The tool search finds yt-dlp (it may start candidates, so never on this thread).
    std::function<QCoro::Task<bool>()> ytdlpInstalled;
    std::function<MediaIngestionQueue*()> queue;  // none until the ingestion queue exists
  };
  explicit EnrichmentPipeline(Dependencies dependencies);

  QCoro::Task<SelfHostEnrichmentResult> process(SelfHostEnrichmentJob job, EnrichmentCancel cancel) override;

  // The steps, each recording its outcome in `result`.
  QCoro::Task<void> ingestStep(const SelfHostEnrichmentJob& job, SelfHostEnrichmentResult& result);
  QCoro::Task<std::optional<std::pair<QUrl, std::optional<QString>>>> linkStep(
      const SelfHostEnrichmentJob& job, SelfHostEnrichmentResult& result);
  QCoro::Task<void> imageStep(const SelfHostEnrichmentJob& job, SelfHostEnrichmentResult& result);
  QCoro::Task<void> thumbnailStep(std::optional<QUrl> imageURL, std::optional<QString> imageFile,
                                  SelfHostEnrichmentResult& result);
  QCoro::Task<void> voiceNoteStep(const SelfHostEnrichmentJob& job, SelfHostEnrichmentResult& result);
  QCoro::Task<void> aiStep(const SelfHostEnrichmentJob& job, SelfHostEnrichmentResult& result);

  // Carries an ingested post into the result: its text fields, uploaded media and thumbnail.
  QCoro::Task<void> applyIngestPayload(const SelfHostIngestPayload& payload, const SelfHostEnrichmentJob& job,
                                       SelfHostEnrichmentResult& result);
  // Uploads a prepared thumbnail as the save's card image; false when any request failed.
  QCoro::Task<bool> uploadThumbnail(const SelfHostPreparedThumbnail& thumbnail,
                                    SelfHostEnrichmentResult& result);

 private:
  QCoro::Task<void> videoVisualPhase(const SelfHostEnrichmentJob& job, const SelfHostIngestPayload& payload,
                                     SelfHostEnrichmentResult& result, MediaIngestionQueue& queue);
  QCoro::Task<void> carouselVisualPhase(const SelfHostEnrichmentJob& job,
                                        const SelfHostIngestPayload& payload,
                                        SelfHostEnrichmentResult& result, MediaIngestionQueue& queue);
  // Frames from `source` into a private frames folder, then the visual provider's evidence.
  using FrameSource = std::function<QCoro::Task<std::vector<SelfHostVisualFrame>>(QString folder)>;
  QCoro::Task<void> collectVisualEvidence(FrameSource source, std::optional<QString> transcript,
                                          SelfHostEnrichmentResult& result, MediaIngestionQueue& queue);

  // What a dependency's task gives, unless the pipeline was destroyed while it ran: then the job
  // stops there (EnrichmentStopped, which no step's error handling catches) instead of resuming
  // into freed dependencies.
  template <typename T>
  static QCoro::Task<T> untilStopped(std::weak_ptr<const bool> alive, QCoro::Task<T> task) {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      if (alive.expired()) throw EnrichmentStopped{};
    } else {
      T value = co_await std::move(task);
      if (alive.expired()) throw EnrichmentStopped{};
      co_return value;
    }
  }

  Dependencies deps_;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

// "probe (deterministic): missing_transcript, probe_required".
QString gateSummary(const SelfHostVisualGate& gate);
// Adds the new lines of `text` to the frame text, at most 5000 characters.
QString mergedFrameText(const std::optional<QString>& current, const QString& text);

}  // namespace mivo
