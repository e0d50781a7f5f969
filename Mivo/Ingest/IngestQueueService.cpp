/*
 * Puts the ingest pipeline, the visual gate and the frame tools behind one service whose link
 * calls answer with values instead of errors. ingest and readMetadata turn standard exceptions
 * into failures through failureOf and pass metadata through forEnrichment. Only ingest goes
 * through the queue; the frame calls that work on still images run on the worker pool.
 */
#include "Ingest/IngestQueueService.hpp"

#include "Data/OffMain.hpp"
#include "Ingest/IngestCookieFile.hpp"
#include "Ingest/IngestFailures.hpp"
#include "Ingest/IngestHostList.hpp"

namespace mivo::ingest {

namespace {

// What the enrichment is handed: the pipeline's record, its thumbnail only when it is an http(s) one.
SelfHostIngestMetadata forEnrichment(SelfHostIngestMetadata m) {
  if (m.thumbnailURL) {
    const QString scheme = m.thumbnailURL->scheme().toLower();
    // A thumbnail with another scheme, such as a file: address, is cleared; the other fields stay
    // as they are.
    if (scheme != u"http" && scheme != u"https") m.thumbnailURL.reset();
  }
  return m;
}

}  // namespace

SelfHostIngestFailure IngestQueueService::failureOf(const std::exception& error) const {
  // Looked up at the time of the failure and used for both answers, so the message and the retry
  // verdict rest on the same login state.
  const bool saved = hasSavedLogin(deps_.cookieFilePath);
  return {userMessage(error, saved), isRetryableFailure(error, saved)};
}

bool IngestQueueService::handlesHost(const QUrl& url) const {
  return ingesthosts::handlesHost(ingesthosts::ingestHosts(deps_.defaults), url);
}

QCoro::Task<SelfHostIngestOutcome> IngestQueueService::ingest(QUrl url) {
  // The queue is given the host with each job; links without one share the name "unknown".
  const QString host = url.host().isEmpty() ? QStringLiteral("unknown") : url.host();
  std::optional<SelfHostIngestOutcome> outcome;
  try {
    // The lambda refers to `url` and `outcome` in this coroutine's frame, so the job may run only
    // while the await below is pending.
    auto awaited1 = deps_.queue.enqueueIngest(host, [&]() -> QCoro::Task<void> {
      try {
        auto payload = co_await deps_.pipeline.ingestLink(url);
        payload.metadata = forEnrichment(std::move(payload.metadata));
        outcome = std::move(payload);
      } catch (const std::exception& e) {
        // Caught inside the job, so a failed ingest looks like a finished job to the queue. The
        // outer catch is left with errors from the queue itself.
        outcome = failureOf(e);
      }
    });
    co_await std::move(awaited1);
  } catch (const std::exception& e) {
    outcome = failureOf(e);
  }
  // Still empty if the queue returned without an error but the job never ran. The false is the
  // retry verdict, in the same place as in failureOf.
  if (!outcome) outcome = SelfHostIngestFailure{QStringLiteral("The ingestion stopped."), false};
  co_return std::move(*outcome);
}

// Asks the pipeline directly, without waiting in the queue, and makes no working folder.
QCoro::Task<SelfHostMetadataOutcome> IngestQueueService::readMetadata(QUrl url) {
  try {
    auto awaited2 = deps_.pipeline.probeMetadata(url);
    const auto metadata = co_await std::move(awaited2);
    co_return forEnrichment(metadata);
  } catch (const std::exception& e) {
    co_return failureOf(e);
  }
}

std::optional<::mivo::SelfHostIngestPlatform> IngestQueueService::platform(
    const std::optional<QString>& extractorKey) const {
  const auto found = ingesthosts::platformForExtractorKey(extractorKey);
  if (!found) return std::nullopt;
  return ::mivo::SelfHostIngestPlatform{found->first, found->second};
}

QCoro::Task<SelfHostVisualGate> IngestQueueService::evaluateVisualGate(SelfHostVisualContext context,
                                                                       std::optional<QString> transcript,
                                                                       SelfHostTranscriptSignals measures) {
  // The namespace must be spelled out: inside this method the bare name finds the member itself,
  // which takes other arguments.
  auto awaited3 = ingest::evaluateVisualGate(deps_.gate, std::move(context), std::move(transcript), measures);
  co_return co_await std::move(awaited3);
}

QCoro::Task<std::vector<SelfHostVisualFrame>> IngestQueueService::extractKeyFrames(QString videoPath,
                                                                                   int count,
                                                                                   QString folder) {
  auto awaited4 = deps_.media.extractKeyframes(videoPath, count, folder);
  co_return co_await std::move(awaited4);
}

QCoro::Task<std::vector<SelfHostVisualFrame>> IngestQueueService::framesFromImages(QStringList imagePaths,
                                                                                   QString folder) {
  auto awaited5 =
      offMain(deps_.pool, [imagePaths, folder] { return ::mivo::framesFromImages(imagePaths, folder); });
  co_return co_await std::move(awaited5);
}

QCoro::Task<std::optional<SelfHostVisualFrame>> IngestQueueService::frameFromImageData(QByteArray image,
                                                                                       QString folder) {
  auto awaited6 = offMain(deps_.pool, [image, folder] { return makeStillFrame(image, folder); });
  co_return co_await std::move(awaited6);
}

QCoro::Task<std::optional<SelfHostVisualAnswer>> IngestQueueService::extractVisualBundle(
    std::vector<SelfHostVisualFrame> frames, std::optional<QString> transcript) {
  auto awaited7 = deps_.visual.extractVisualBundle(std::move(frames), std::move(transcript));
  const auto result = co_await std::move(awaited7);
  if (!result) co_return std::nullopt;
  // Both names refer into `result`, which lives until the coroutine returns.
  const auto& [bundle, label] = *result;
  SelfHostVisualAnswer answer;
  // The bundle is handed on in three forms, as JSON, as a markdown block and as the joined OCR
  // text, so the receiver needs no knowledge of its type.
  answer.bundle.json = bundle.jsonObject();
  answer.bundle.evidenceText = bundle.markdownBlock();
  answer.bundle.ocrText = bundle.ocr.joinedText();
  answer.provider = label;
  co_return answer;
}

}  // namespace mivo::ingest
