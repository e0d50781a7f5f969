// The ingest step of the pipeline: a social or video link goes through the media ingestion
// queue, and the post it gives (text fields, media, thumbnail, visual evidence) lands in the
// result.
#include <QDir>
#include <QFile>

#include "Data/AppLog.hpp"
#include "Enrichment/EnrichmentPipeline.hpp"
#include "Enrichment/TranscriptMeasures.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

namespace {

// Builds one entry of the result's step list. A skipped step may still be ok, with its reason
// carried in `error`.
SelfHostEnrichmentStep step(const QString& name, bool ok, std::optional<QString> error = std::nullopt,
                            bool skipped = false, std::optional<QString> detail = std::nullopt) {
  return {name, ok, std::move(error), skipped, std::move(detail)};
}

// Gives nothing when the file cannot be opened, which callers treat as a download to pass over; an
// empty file still gives empty bytes.
std::optional<QByteArray> readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

}  // namespace

// Runs the queue's ingest, copies the post into the result, then gathers visual evidence. Ordinary
// failures end up as steps of the result rather than as exceptions, except those thrown while
// awaiting the tool check or the ingest itself, which pass to the caller.
QCoro::Task<void> EnrichmentPipeline::ingestStep(const SelfHostEnrichmentJob& job,
                                                 SelfHostEnrichmentResult& result) {
  MediaIngestionQueue* queue = deps_.queue ? deps_.queue() : nullptr;
  // A save that already has media, or whose link the queue does not handle, leaves no step behind,
  // so the result shows no trace of an ingest.
  if (job.primaryMediaID || !job.url || !queue || !queue->handlesHost(*job.url)) co_return;
  // Without yt-dlp the step is recorded as ok but skipped, so it does not read as a failed ingest.
  if (deps_.ytdlpInstalled && !co_await untilStopped(alive_, deps_.ytdlpInstalled())) {
    result.addStep(step(QStringLiteral("ingest"), true, QStringLiteral("yt-dlp is not installed"), true));
    co_return;
  }
  SelfHostIngestOutcome outcome = co_await untilStopped(alive_, queue->ingest(*job.url));
  // A retryable failure gets exactly one more try; whatever the second try gives is final.
  if (const auto* failure = std::get_if<SelfHostIngestFailure>(&outcome); failure && failure->retryable)
    outcome = co_await untilStopped(alive_, queue->ingest(*job.url));
  if (const auto* failure = std::get_if<SelfHostIngestFailure>(&outcome)) {
    qCInfo(AppLog::data, "Ingest failed for %s: %s", qUtf8Printable(job.id),
           qUtf8Printable(failure->userMessage));
    result.addStep(step(QStringLiteral("ingest"), false, failure->userMessage));
    co_return;
  }
  // Kept in this coroutine's frame, so the references handed to the awaited steps below stay valid
  // while they are suspended.
  const SelfHostIngestPayload payload = std::get<SelfHostIngestPayload>(std::move(outcome));
  try {
    // Must come before the visual phase, which reads the title, preview, platform, duration and
    // media kind set here. If it throws, `ingested` is not set, but fields already written to the
    // result stay.
    co_await applyIngestPayload(payload, job, result);
    result.ingested = true;
    result.addStep(step(QStringLiteral("ingest"), true));
    // Only a video reports on its transcript; a missing one is a skipped step that still names the
    // engine, if there was one.
    if (payload.metadata.isVideo) {
      if (payload.transcript)
        result.addStep(
            step(QStringLiteral("transcript"), true, std::nullopt, false, payload.transcriptEngine));
      else
        result.addStep(step(QStringLiteral("transcript"), false,
                            QStringLiteral("no captions and no speech recognized"), true,
                            payload.transcriptEngine));
    }
    co_await videoVisualPhase(job, payload, result, *queue);
  } catch (const std::exception& error) {
    result.addStep(step(QStringLiteral("ingest"), false, failureText(error)));
  }
  // Removed last, since the visual phase still reads the downloaded files. Both the normal path
  // and a caught error reach this line.
  if (!payload.directory.isEmpty()) QDir(payload.directory).removeRecursively();
}

// Copies the post's text, uploads its media and picks a thumbnail. Text fields are set before the
// first upload, so they survive a later failure. Throws mediaUnavailable when there is no
// download, or when the primary one is an image that could not be read.
QCoro::Task<void> EnrichmentPipeline::applyIngestPayload(const SelfHostIngestPayload& payload,
                                                         const SelfHostEnrichmentJob& job,
                                                         SelfHostEnrichmentResult& result) {
  const SelfHostIngestMetadata& metadata = payload.metadata;
  if (const auto better = job.betterTitle(metadata.title))
    result.displayTitle = firstCharacters(*better, 200);
  if (metadata.caption && !metadata.caption->isEmpty()) {
    result.caption = firstCharacters(*metadata.caption, 8000);
    // Preview text the save already has is kept; the caption fills in only where there is none,
    // cut to 500 characters against 8000 for the caption itself.
    if (!job.hasPreviewText) {
      result.previewText = firstCharacters(*metadata.caption, 500);
      result.previewFromSource = true;
    }
  }
  result.author = metadata.author;
  result.authorHandle = metadata.authorHandle;
  result.publishedAt = metadata.publishedAt;
  result.durationSeconds = metadata.durationSeconds;
  result.transcript = payload.transcript;
  result.frameText = payload.frameText;
  if (metadata.permalink) result.sourcePermalinkURL = metadata.permalink;
  if (MediaIngestionQueue* queue = deps_.queue ? deps_.queue() : nullptr)
    if (const auto platform = queue->platform(metadata.extractorKey)) {
      result.sourcePlatform = platform->key;
      // The platform's key is set in either case, but a display name the save already has wins.
      if (!job.hasPlatformName) result.platformDisplayName = platform->displayName;
    }
  QMap<QString, qint64> stats;
  if (metadata.likeCount) stats.insert(QStringLiteral("likeCount"), *metadata.likeCount);
  if (metadata.viewCount) stats.insert(QStringLiteral("viewCount"), *metadata.viewCount);
  if (metadata.commentCount) stats.insert(QStringLiteral("commentCount"), *metadata.commentCount);
  // A count of 0 is still a known count and is stored; the map stays unset only when no count was
  // given.
  if (!stats.isEmpty()) result.stats = stats;

  // At most the first 12 downloads are looked at: of 15, the last three are neither uploaded nor
  // counted.
  const std::vector<SelfHostIngestDownload> considered(
      payload.downloads.begin(),
      payload.downloads.begin() + std::min<std::ptrdiff_t>(std::ssize(payload.downloads), 12));
  // The first video wins over images that come before it; without a video, the first download is
  // primary. It points into `considered`, which is const and so keeps its elements in place.
  const SelfHostIngestDownload* primary = nullptr;
  for (const SelfHostIngestDownload& download : considered)
    if (download.isVideo) {
      primary = &download;
      break;
    }
  if (!primary && !considered.empty()) primary = &considered.front();
  const bool keepVideos =
      deps_.defaults.string(QStringLiteral("selfHost.ingest.keepVideos")) == QLatin1String("true");

  // Maps a download's path to its media id, so the primary's upload can be found again after the
  // loop.
  QHash<QString, QString> uploaded;
  QStringList slideTexts;
  std::vector<SelfHostIngestMediaRef> refs;
  for (size_t position = 0; position < considered.size(); ++position) {
    const SelfHostIngestDownload& download = considered[position];
    // Videos are uploaded only when the setting is exactly "true"; otherwise they still count in
    // `considered` and can still be primary.
    if (download.isVideo && !keepVideos) continue;
    const auto bytes = readFile(download.path);
    if (!bytes) continue;
    // Text is read from images only when the post has at least two downloads. An image without
    // text, or one that could not be analyzed, adds nothing and is uploaded all the same.
    if (!download.isVideo && considered.size() >= 2)
      if (const auto analysis = co_await untilStopped(alive_, deps_.images.analyze(*bytes));
          analysis && !analysis->text.isEmpty())
        slideTexts << analysis->text;
    std::optional<qint64> durationMs;
    if (download.isVideo && metadata.durationSeconds) durationMs = *metadata.durationSeconds * 1000;
    const QString id = co_await untilStopped(
        alive_, deps_.server.uploadMedia(
                    *bytes, download.mimeType,
                    download.isVideo ? QStringLiteral("video") : QStringLiteral("primary"), durationMs));
    uploaded.insert(download.path, id);
    // The position is the one in the post, not in `refs`: with a video left out at 0 and images at
    // 1 and 2, the references carry 1 and 2.
    refs.push_back({static_cast<int>(position), id,
                    download.isVideo ? QStringLiteral("video") : QStringLiteral("image")});
  }
  if (!slideTexts.isEmpty()) {
    const QString joined = slideTexts.join(QStringLiteral("\n\n"));
    result.extractedText = firstCharacters(joined, 20000);
    // Slide text becomes the preview only if neither the save nor the caption gave one. The flag
    // tells it from a caption preview.
    if (!job.hasPreviewText && !result.previewText) {
      result.previewText = firstCharacters(joined, 500);
      result.previewFromOCR = true;
    }
    // The total counts all considered downloads, videos included: text on 3 images of a post of 5
    // reads "read 3 of 5".
    result.addStep(step(QStringLiteral("slides"), true, std::nullopt, false,
                        QStringLiteral("read %1 of %2").arg(slideTexts.size()).arg(considered.size())));
  }
  if (!primary) throw SelfHostEnrichmentError(SelfHostEnrichmentError::Kind::mediaUnavailable);
  QString kind;
  // Three cases: an uploaded primary gives its id and kind; a video that was not uploaded gives
  // only the kind, leaving primaryMediaID unset; an image that was not uploaded ends the step with
  // an error.
  if (const auto it = uploaded.constFind(primary->path); it != uploaded.cend()) {
    result.primaryMediaID = *it;
    kind = primary->isVideo ? QStringLiteral("video") : QStringLiteral("image");
  } else if (primary->isVideo) {
    kind = QStringLiteral("video");
  } else {
    throw SelfHostEnrichmentError(SelfHostEnrichmentError::Kind::mediaUnavailable);
  }
  result.mediaKind = kind;
  result.contentTypeIcon = kind;
  // Counts what was considered, not what was uploaded: one video left out beside one image is
  // still a carousel, with a single reference.
  if (considered.size() >= 2) {
    result.contentType = QStringLiteral("carousel");
    result.carousel = refs;
  } else {
    result.contentType = kind;
  }
  // Thumbnail sources are tried in turn: the post's thumbnail address, the poster image, then the
  // primary image. A failed one is passed over without a step, as a post without a thumbnail is
  // still a good ingest.
  if (metadata.thumbnailURL) {
    try {
      const SelfHostPreparedThumbnail thumbnail =
          co_await untilStopped(alive_, deps_.images.thumbnailFromURL(*metadata.thumbnailURL));
      (void)co_await uploadThumbnail(thumbnail, result);
      co_return;
    } catch (const std::exception&) {
    }
  }
  if (payload.posterJPEG) {
    try {
      const SelfHostPreparedThumbnail thumbnail =
          co_await untilStopped(alive_, deps_.images.thumbnailFromData(*payload.posterJPEG));
      (void)co_await uploadThumbnail(thumbnail, result);
      co_return;
    } catch (const std::exception&) {
    }
  }
  // The uploaded image serves as its own thumbnail, so nothing is uploaded twice; the file is read
  // again only for its size and color.
  if (!primary->isVideo && result.primaryMediaID)
    if (const auto bytes = readFile(primary->path))
      if (const auto analysis = co_await untilStopped(alive_, deps_.images.analyze(*bytes))) {
        result.thumbnailMediaID = result.primaryMediaID;
        result.thumbnailWidth = analysis->width;
        result.thumbnailHeight = analysis->height;
        result.dominantColor = analysis->dominantColor;
      }
}

// Lets the queue's gate judge, from the post's text and transcript, whether video frames are worth
// extracting, then collects evidence from them. Relies on the fields applyIngestPayload has
// written to the result.
QCoro::Task<void> EnrichmentPipeline::videoVisualPhase(const SelfHostEnrichmentJob& job,
                                                       const SelfHostIngestPayload& payload,
                                                       SelfHostEnrichmentResult& result,
                                                       MediaIngestionQueue& queue) {
  const SelfHostIngestDownload* video = nullptr;
  for (const SelfHostIngestDownload& download : payload.downloads)
    if (download.isVideo) {
      video = &download;
      break;
    }
  // Without a video among the downloads, the photos take the place of key frames.
  if (!video) {
    co_await carouselVisualPhase(job, payload, result, queue);
    co_return;
  }
  std::optional<qint64> durationMs;
  // Seconds to milliseconds: 95 becomes 95000. An unknown duration stays unset rather than 0.
  if (result.durationSeconds) durationMs = *result.durationSeconds * 1000;
  const SelfHostTranscriptSignals measures = transcriptSignals(result.transcript, durationMs);
  SelfHostVisualContext context;
  // The title found by the ingest comes before the save's own; one that is blank after trimming is
  // left out of the context.
  const QString title = result.displayTitle.value_or(job.currentTitle).trimmed();
  if (!title.isEmpty()) context.title = title;
  // The gate gets the short preview, not the full caption; it is unset when the save already had
  // preview text.
  context.caption = result.previewText;
  context.platform = result.sourcePlatform;
  if (job.url) context.host = job.url->host();
  context.mediaKind = result.mediaKind;
  context.type = result.contentType;
  context.mimeType = video->mimeType;
  context.durationMs = durationMs;
  const SelfHostVisualGate gate =
      co_await untilStopped(alive_, queue.evaluateVisualGate(context, result.transcript, measures));
  result.addStep(step(QStringLiteral("gate"), true, std::nullopt, false, gateSummary(gate)));
  // The gate's verdict is recorded first, so a skip still leaves both its summary and the skipped
  // visual step in the result.
  if (gate.decision == SelfHostGateDecision::skip) {
    result.addStep(step(QStringLiteral("visual"), true, QStringLiteral("gate skipped the frames"), true));
    co_return;
  }
  // A probe takes 2 frames whatever the gate suggests. Otherwise the suggestion is held to 3 to 6:
  // 1 becomes 3, and 10 becomes 6.
  const int count =
      gate.decision == SelfHostGateDecision::probe ? 2 : std::clamp(gate.suggestedFrameCount, 3, 6);
  const QString videoPath = video->path;
  // collectVisualEvidence supplies the folder, and the callback fills it with frames. The path and
  // count are captured by value; the queue is captured by reference and must outlive the wait.
  co_await collectVisualEvidence(
      [&queue, videoPath, count](QString folder) {
        return queue.extractKeyFrames(videoPath, count, std::move(folder));
      },
      result.transcript, result, queue);
}

// Used for posts without a video: reads evidence from the photos themselves, and only when nothing
// else has given text about them.
QCoro::Task<void> EnrichmentPipeline::carouselVisualPhase(const SelfHostEnrichmentJob& job,
                                                          const SelfHostIngestPayload& payload,
                                                          SelfHostEnrichmentResult& result,
                                                          MediaIngestionQueue& queue) {
  QStringList photos;
  for (const SelfHostIngestDownload& download : payload.downloads)
    if (!download.isVideo) photos << download.path;
  // A single photo is left alone, and no step is recorded.
  if (photos.size() < 2) co_return;
  // Slide text, a preview the save had, or a preview set by the ingest each end the phase; text
  // that is blank after trimming does not count.
  if (!result.extractedText.value_or(QString()).trimmed().isEmpty() || job.hasPreviewText ||
      !result.previewText.value_or(QString()).trimmed().isEmpty())
    co_return;
  // The same limit of 12 as for uploads, here counted over photos.
  photos = photos.mid(0, 12);
  // The queue is not asked: reaching this point already means there is no text to go by, so the
  // verdict is a fixed probe, recorded as a gate step like the video's.
  SelfHostVisualGate gate;
  gate.decision = SelfHostGateDecision::probe;
  gate.source = SelfHostGateSource::deterministic;
  gate.reasonCodes = {QStringLiteral("missing_transcript"), QStringLiteral("no_slide_text"),
                      QStringLiteral("probe_required")};
  result.addStep(step(QStringLiteral("gate"), true, std::nullopt, false, gateSummary(gate)));
  co_await collectVisualEvidence(
      [&queue, photos](QString folder) { return queue.framesFromImages(photos, std::move(folder)); },
      std::nullopt, result, queue);
}

}  // namespace mivo
