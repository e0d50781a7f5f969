// The media ingestion as the enrichment worker reaches it: each link queued on the serial ingest
// queue with its host as key ("unknown" without one) and run through the pipeline; failures
// handed back as the user's sentence and whether one retry is worthwhile; the host list and the
// platform table; and the visual evidence: the gate, keyframes, still frames and the bundle with
// the road that made it. Main thread.
#pragma once

#include <memory>

#include "Enrichment/MediaIngestionQueue.hpp"
#include "Ingest/IngestPipeline.hpp"
#include "Ingest/SelfHostIngestQueue.hpp"
#include "Ingest/VisualGate.hpp"
#include "Ingest/VisualRoads.hpp"

namespace mivo {

class UserDefaults;

namespace ingest {

struct IngestQueueServiceDependencies {
  const UserDefaults& defaults;
  QString cookieFilePath;
  IngestPipeline& pipeline;
  SelfHostIngestQueue& queue;
  IngestMedia& media;
  VisualRoads& visual;
  GateModel gate;
  QThreadPool& pool;  // still-image work
};

class IngestQueueService final : public MediaIngestionQueue {
 public:
  explicit IngestQueueService(IngestQueueServiceDependencies deps) : deps_(std::move(deps)) {}

  bool handlesHost(const QUrl& url) const override;
  QCoro::Task<SelfHostIngestOutcome> ingest(QUrl url) override;
  QCoro::Task<SelfHostMetadataOutcome> readMetadata(QUrl url) override;
  std::optional<::mivo::SelfHostIngestPlatform> platform(
      const std::optional<QString>& extractorKey) const override;
  QCoro::Task<SelfHostVisualGate> evaluateVisualGate(SelfHostVisualContext context,
                                                     std::optional<QString> transcript,
                                                     SelfHostTranscriptSignals measures) override;
  QCoro::Task<std::vector<SelfHostVisualFrame>> extractKeyFrames(QString videoPath, int count,
                                                                 QString folder) override;
  QCoro::Task<std::vector<SelfHostVisualFrame>> framesFromImages(QStringList imagePaths,
                                                                 QString folder) override;
  QCoro::Task<std::optional<SelfHostVisualFrame>> frameFromImageData(QByteArray image,
                                                                     QString folder) override;
  QCoro::Task<std::optional<SelfHostVisualAnswer>> extractVisualBundle(
      std::vector<SelfHostVisualFrame> frames, std::optional<QString> transcript) override;

 private:
  SelfHostIngestFailure failureOf(const std::exception& error) const;
  IngestQueueServiceDependencies deps_;
};

}  // namespace ingest
}  // namespace mivo
