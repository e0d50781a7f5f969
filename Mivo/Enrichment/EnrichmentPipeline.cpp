/*
 * Runs the steps of one job one after another, all writing into a single result that later steps
 * read. process() chooses between stored media and link, hands a link's preview image on to the
 * thumbnail step and leaves the AI for last, when the evidence has been gathered. The flags
 * previewFromOCR and previewFromSource tell aiStep which preview texts its summary may replace.
 * Expected failures become step records, while EnrichmentStopped passes through the handlers here,
 * which catch only std::exception types.
 */
#include "Enrichment/EnrichmentPipeline.hpp"

#include <QDir>
#include <QFile>

#include "Enrichment/AIAnswerParser.hpp"
#include "Platform/PrivateTemporaryFolder.hpp"

namespace mivo {

namespace {

SelfHostEnrichmentStep okStep(const QString& name) { return {name, true, std::nullopt, false, std::nullopt}; }
// The error text is cut to 160 UTF-16 units before it is recorded.
SelfHostEnrichmentStep failedStep(const QString& name, const QString& error) {
  return {name, false, error.left(160), false, std::nullopt};
}
// A skipped step carries true like a successful one, so having nothing to do is not recorded as a
// failure. The reason takes the place that a failed step uses for its error.
SelfHostEnrichmentStep skippedStep(const QString& name, const QString& reason) {
  return {name, true, reason, true, std::nullopt};
}

}  // namespace

EnrichmentPipeline::EnrichmentPipeline(Dependencies dependencies) : deps_(std::move(dependencies)) {}

// job and cancel are taken by value, so they live in the coroutine and the references handed to
// the steps stay valid while a step waits. Cancellation is looked at between steps; a step that is
// already running is not interrupted from here.
QCoro::Task<SelfHostEnrichmentResult> EnrichmentPipeline::process(SelfHostEnrichmentJob job,
                                                                  EnrichmentCancel cancel) {
  SelfHostEnrichmentResult result;
  // A null cancel means that the job is never cancelled.
  const auto cancelled = [&cancel] { return cancel && cancel->load(); };
  co_await ingestStep(job, result);
  std::optional<std::pair<QUrl, std::optional<QString>>> preview;
  if (!cancelled()) {
    // Stored media takes precedence over the link: a save with a media id that is not image-like
    // runs neither step. The link step also stays out when ingestion has already delivered the
    // post.
    if (job.primaryMediaID) {
      if (job.isImageLike) co_await imageStep(job, result);
    } else if (!result.ingested && job.url) {
      preview = co_await linkStep(job, result);
    }
  }
  // Stands outside the check above because cancellation may come while linkStep waits. A preview
  // file it left behind must then still be deleted, as thumbnailStep, which otherwise removes it,
  // does not run.
  if (preview) {
    if (cancelled()) {
      if (preview->second) QFile::remove(*preview->second);
    } else {
      std::optional<QUrl> url;
      // The address is passed on only when there is no file, since for a file linkStep returns its
      // path along with a local address.
      if (!preview->second) url = preview->first;
      co_await thumbnailStep(url, preview->second, result);
    }
  }
  if (!cancelled() && job.primaryMediaID && job.isVoiceNote) co_await voiceNoteStep(job, result);
  if (!cancelled()) co_await aiStep(job, result);
  co_return result;
}

// Returns the image for the thumbnail step: a local address with its path when the fetch left a
// file, a web address without a path, or nothing. Failing to find metadata does not end the step,
// so the host name and a preview image are still taken over.
QCoro::Task<std::optional<std::pair<QUrl, std::optional<QString>>>> EnrichmentPipeline::linkStep(
    const SelfHostEnrichmentJob& job, SelfHostEnrichmentResult& result) {
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): run only for a job with a link
  const SelfHostLinkMetadata metadata = co_await untilStopped(alive_, deps_.links.fetch(*job.url));
  const std::optional<QString> title = metadata.lpTitle ? metadata.lpTitle : metadata.htmlTitle;
  if (!title && !metadata.description && !metadata.siteName) {
    result.addStep(
        failedStep(QStringLiteral("link"), metadata.error.value_or(QStringLiteral("no metadata"))));
    // Counted apart from the failed step, so that a page which could not be reached differs from
    // one that answered without metadata.
    if (metadata.unreachable) ++result.unansweredSteps;
  } else {
    result.addStep(okStep(QStringLiteral("link")));
    if (const auto better = job.betterTitle(title)) result.displayTitle = *better;
  }
  // The flag marks the text as the page's own description, which lets aiStep put its summary in
  // its place.
  if (!job.hasPreviewText && metadata.description) {
    result.previewText = firstCharacters(*metadata.description, 500);
    result.previewFromSource = true;
  }
  if (!job.hasPlatformName && metadata.siteName) result.platformDisplayName = *metadata.siteName;
  if (!job.hasSourceHost) {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): run only for a job with a link
    QString host = job.url->host();
    if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
    if (!host.isEmpty()) result.sourceHost = host;
  }
  // Returning the path also hands over the duty to delete the file, which process() or
  // thumbnailStep then does.
  if (metadata.imageFile) co_return std::pair{QUrl::fromLocalFile(*metadata.imageFile), metadata.imageFile};
  if (metadata.imageURL) co_return std::pair{*metadata.imageURL, std::optional<QString>()};
  co_return std::nullopt;
}

// The saved image serves as its own thumbnail: its existing media id is reused, so nothing is
// uploaded.
QCoro::Task<void> EnrichmentPipeline::imageStep(const SelfHostEnrichmentJob& job,
                                                SelfHostEnrichmentResult& result) {
  QByteArray bytes;
  try {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): run only for a job with its media
    bytes = co_await untilStopped(alive_, deps_.server.mediaBytes(*job.primaryMediaID));
  } catch (const std::exception& error) {
    result.addStep(failedStep(QStringLiteral("image"), failureText(error)));
    co_return;
  }
  const std::optional<SelfHostImageAnalysis> analysis =
      co_await untilStopped(alive_, deps_.images.analyze(bytes));
  if (!analysis) {
    result.addStep(failedStep(QStringLiteral("image"), SelfHostEnrichmentError::text(
                                                           SelfHostEnrichmentError::Kind::undecodableImage)));
    co_return;
  }
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): run only for a job with its media
  result.thumbnailMediaID = *job.primaryMediaID;
  result.thumbnailWidth = analysis->width;
  result.thumbnailHeight = analysis->height;
  result.dominantColor = analysis->dominantColor;
  // Recognized text fills the preview only if neither the save nor an earlier step has one, and is
  // flagged so that aiStep may replace it. The longer cut in extractedText is kept in either case,
  // as evidence for the AI.
  if (!analysis->text.isEmpty()) {
    if (!job.hasPreviewText && !result.previewText) {
      result.previewText = firstCharacters(analysis->text, 500);
      result.previewFromOCR = true;
    }
    result.extractedText = firstCharacters(analysis->text, 20000);
  }
  result.addStep(okStep(QStringLiteral("image")));
  // Looked up at the time of use because the queue may not exist yet; an unset function and a null
  // pointer both mean that there is none.
  MediaIngestionQueue* queue = deps_.queue ? deps_.queue() : nullptr;
  // Only an image without recognized text, on a save that still has no preview, goes on to the
  // visual provider. The gate holds fixed values and is here only recorded as a step; the probe
  // then uses the image itself as its single frame.
  if (analysis->text.isEmpty() && !job.hasPreviewText && !result.previewText && queue) {
    SelfHostVisualGate gate;
    gate.decision = SelfHostGateDecision::probe;
    gate.visualEvidenceRisk = 0.5;
    gate.confidence = SelfHostGateConfidence::medium;
    gate.transcriptQuality = SelfHostTranscriptQuality::missing;
    gate.reasonCodes = {QStringLiteral("missing_transcript"), QStringLiteral("probe_required")};
    gate.suggestedFrameCount = 1;
    gate.source = SelfHostGateSource::deterministic;
    gate.schemaValid = true;
    SelfHostEnrichmentStep step = okStep(QStringLiteral("gate"));
    step.detail = gateSummary(gate);
    result.addStep(step);
    // The captures of a coroutine lambda live in the function object, not in the coroutine's own
    // frame. This is sound because collectVisualEvidence holds the object by value until the
    // frames are back. If no frame can be made, the empty list is recorded there as a failure.
    co_await collectVisualEvidence(
        [queue, bytes](QString folder) -> QCoro::Task<std::vector<SelfHostVisualFrame>> {
          std::vector<SelfHostVisualFrame> frames;
          if (auto frame = co_await queue->frameFromImageData(bytes, folder)) frames.push_back(*frame);
          co_return frames;
        },
        std::nullopt, result, *queue);
  }
}

// The result is written only after the upload has succeeded, so a failure leaves an earlier
// thumbnail as it was. No step is recorded here; the caller learns the outcome from the returned
// value.
QCoro::Task<bool> EnrichmentPipeline::uploadThumbnail(const SelfHostPreparedThumbnail& thumbnail,
                                                      SelfHostEnrichmentResult& result) {
  try {
    const QString id =
        co_await untilStopped(alive_, deps_.server.uploadMedia(thumbnail.jpeg, QStringLiteral("image/jpeg"),
                                                               QStringLiteral("thumbnail"), std::nullopt));
    result.thumbnailMediaID = id;
    result.thumbnailWidth = thumbnail.width;
    result.thumbnailHeight = thumbnail.height;
    result.dominantColor = thumbnail.dominantColor;
    co_return true;
  } catch (const std::exception&) {
    co_return false;
  }
}

// Works in two stages, preparing and uploading, that share one step name. If preparing fails,
// prepared stays empty and the upload is passed over, so a single outcome is recorded. Without a
// file, imageURL must be set, as it is read unchecked.
QCoro::Task<void> EnrichmentPipeline::thumbnailStep(std::optional<QUrl> imageURL,
                                                    std::optional<QString> imageFile,
                                                    SelfHostEnrichmentResult& result) {
  std::optional<SelfHostPreparedThumbnail> prepared;
  try {
    if (imageFile)
      prepared = co_await untilStopped(alive_, deps_.images.thumbnailFromFile(*imageFile));
    else
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access): an address comes with no file
      prepared = co_await untilStopped(alive_, deps_.images.thumbnailFromURL(*imageURL));
  } catch (const std::exception& error) {
    result.addStep(failedStep(QStringLiteral("thumbnail"), failureText(error)));
  }
  if (prepared) {
    try {
      const QString id =
          co_await untilStopped(alive_, deps_.server.uploadMedia(prepared->jpeg, QStringLiteral("image/jpeg"),
                                                                 QStringLiteral("thumbnail"), std::nullopt));
      result.thumbnailMediaID = id;
      result.thumbnailWidth = prepared->width;
      result.thumbnailHeight = prepared->height;
      result.dominantColor = prepared->dominantColor;
      result.addStep(okStep(QStringLiteral("thumbnail")));
    } catch (const std::exception& error) {
      result.addStep(failedStep(QStringLiteral("thumbnail"), failureText(error)));
    }
  }
  // Reached after a recorded failure as well as after success, because this step owns the file it
  // was given.
  if (imageFile) QFile::remove(*imageFile);
}

// Writes the note to a temporary file, since the transcriber takes a path and not bytes. Each
// failure up to the transcript ends the step with one record.
QCoro::Task<void> EnrichmentPipeline::voiceNoteStep(const SelfHostEnrichmentJob& job,
                                                    SelfHostEnrichmentResult& result) {
  const QString name = QStringLiteral("transcribe");
  QByteArray bytes;
  try {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): run only for a job with its media
    bytes = co_await untilStopped(alive_, deps_.server.mediaBytes(*job.primaryMediaID));
  } catch (const std::exception& error) {
    result.addStep(failedStep(name, failureText(error)));
    co_return;
  }
  // Optional so that it can be built inside the try block, where a failure is recorded, and still
  // live until the transcription is over.
  std::optional<PrivateTemporaryFolder> folder;
  try {
    folder.emplace(QStringLiteral("mivo-voice"));
  } catch (const std::exception& error) {
    result.addStep(failedStep(name, failureText(error)));
    co_return;
  }
  const QString path = folder->filePath(QStringLiteral("note.m4a"));
  QFile file(path);
  // A short write, as on a full disk, counts as a failure, so that a truncated note is never
  // transcribed.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    result.addStep(failedStep(name, file.errorString()));
    co_return;
  }
  // Closing flushes what QFile still buffers, so the transcriber finds the complete file. The copy
  // in memory is then dropped before the long wait.
  file.close();
  bytes.clear();
  QString text;
  try {
    text = (co_await untilStopped(alive_, deps_.speech.transcribe(path))).trimmed();
  } catch (const std::exception& error) {
    result.addStep(failedStep(name, failureText(error)));
    co_return;
  }
  // Silence is a skipped step, not a failure.
  if (text.isEmpty()) {
    result.addStep(skippedStep(name, QStringLiteral("no speech recognized")));
    co_return;
  }
  // Spoken words set the same flag as recognized image text: it marks a machine-read preview that
  // aiStep may replace.
  if (!job.hasPreviewText && !result.previewText) {
    result.previewText = firstCharacters(text, 500);
    result.previewFromOCR = true;
  }
  result.extractedText = firstCharacters(text, 20000);
  SelfHostEnrichmentStep step = okStep(name);
  step.detail = deps_.speech.engineName();
  result.addStep(step);
}

// Asks the model once and merges its answer into the result, holding back where the save already
// has a title, preview or category of its own. The evidence comes from the job and from what the
// earlier steps left in the result.
QCoro::Task<void> EnrichmentPipeline::aiStep(const SelfHostEnrichmentJob& job,
                                             SelfHostEnrichmentResult& result) {
  const QString name = QStringLiteral("ai");
  if (!deps_.ai.isAvailable()) {
    result.addStep(skippedStep(name, QStringLiteral("no local AI configured")));
    co_return;
  }
  const QString evidence = enrichmentEvidence(job, result, deps_.ai.budget());
  if (evidence.isEmpty()) {
    result.addStep(skippedStep(name, QStringLiteral("nothing to summarize")));
    co_return;
  }
  QString answerText;
  try {
    answerText = co_await untilStopped(alive_, deps_.ai.generate(enrichmentSystemPrompt(), evidence, 0.2));
  } catch (const SelfHostUnansweredError& error) {
    result.addStep(failedStep(name, failureText(error)));
    ++result.unansweredSteps;
    co_return;
  } catch (const std::exception& error) {
    result.addStep(failedStep(name, failureText(error)));
    co_return;
  }
  const std::optional<SelfHostAIAnswer> answer = parseAIAnswer(answerText, deps_.server.serverHost());
  if (!answer) {
    result.addStep(
        failedStep(name, SelfHostEnrichmentError::text(SelfHostEnrichmentError::Kind::unparsableAIResponse)));
    co_return;
  }
  // The model's title may replace a placeholder or a title found by an earlier step, but not a
  // real title that the save had before. A placeholder from the model is dropped.
  if (answer->title && (job.hasPlaceholderTitle() || result.displayTitle) &&
      !job.isPlaceholderTitle(*answer->title))
    result.displayTitle = firstCharacters(*answer->title, 80);
  // A preview that an earlier step wrote without either flag is kept; recognized, spoken or page
  // text gives way to the summary.
  if (answer->summary && !job.hasPreviewText &&
      (!result.previewText || result.previewFromOCR || result.previewFromSource))
    result.previewText = firstCharacters(*answer->summary, 280);
  // The save's tags come first and keep their spelling: "Travel" with an answer of "travel" and
  // "japan" gives "Travel", "japan". If nothing new is added, result.tags is left untouched.
  if (!answer->tags.isEmpty()) {
    QStringList merged = job.tags;
    for (const QString& tag : answer->tags)
      if (!merged.contains(tag, Qt::CaseInsensitive)) merged << tag;
    if (merged != job.tags) result.tags = merged;
  }
  if (answer->category && !job.hasCategory) result.category = answer->category;
  if (!answer->takeaways.isEmpty()) result.takeaways = answer->takeaways;
  result.entities = answer->entities;
  result.resources = answer->resources;
  if (answer->recipe) result.recipe = answer->recipe;
  if (answer->itinerary) result.itinerary = answer->itinerary;
  result.addStep(okStep(name));
}

// The enum values index the arrays directly, so the names must follow the order of the
// enumerators, and a new enumerator needs an entry here.
QString gateSummary(const SelfHostVisualGate& gate) {
  static const char* decisions[] = {"skip", "probe", "full"};
  static const char* sources[] = {"model", "deterministic", "fallback"};
  QString text = QString::fromLatin1(decisions[static_cast<int>(gate.decision)]) + QStringLiteral(" (") +
                 QString::fromLatin1(sources[static_cast<int>(gate.source)]) + QLatin1Char(')');
  if (!gate.reasonCodes.isEmpty()) text += QStringLiteral(": ") + gate.reasonCodes.join(QStringLiteral(", "));
  return text;
}

// Keeps the first occurrence of each line, in order: "A", "B" merged with "B", "C" gives "A", "B",
// "C". Repeats within the new text are dropped too. The cut counts UTF-16 units and may fall
// within a line.
QString mergedFrameText(const std::optional<QString>& current, const QString& text) {
  QStringList lines = current ? current->split(QLatin1Char('\n')) : QStringList();
  QSet<QString> seen(lines.begin(), lines.end());
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (seen.contains(line)) continue;
    seen.insert(line);
    lines << line;
  }
  return lines.join(QLatin1Char('\n')).left(5000);
}

// The folder object stays in this coroutine to the end, so it is not destroyed before
// extractVisualBundle has answered. The source gets only its path.
QCoro::Task<void> EnrichmentPipeline::collectVisualEvidence(FrameSource source,
                                                            std::optional<QString> transcript,
                                                            SelfHostEnrichmentResult& result,
                                                            MediaIngestionQueue& queue) {
  const QString name = QStringLiteral("visual");
  std::optional<PrivateTemporaryFolder> folder;
  try {
    folder.emplace(QStringLiteral("mivo-frames"));
  } catch (const std::exception&) {
    result.addStep(failedStep(name, QStringLiteral("no frame directory")));
    co_return;
  }
  const std::vector<SelfHostVisualFrame> frames = co_await source(folder->path());
  if (frames.empty()) {
    result.addStep(failedStep(name, QStringLiteral("no frames")));
    co_return;
  }
  const std::optional<SelfHostVisualAnswer> answer =
      co_await untilStopped(alive_, queue.extractVisualBundle(frames, transcript));
  if (!answer) {
    result.addStep(failedStep(name, QStringLiteral("no visual evidence")));
    co_return;
  }
  // A new bundle replaces the previous one, whereas its on-screen text is added to the frame text
  // already collected.
  result.visual = answer->bundle;
  if (answer->bundle.ocrText) result.frameText = mergedFrameText(result.frameText, *answer->bundle.ocrText);
  SelfHostEnrichmentStep step = okStep(name);
  step.detail = answer->provider + QStringLiteral(" \u00B7 ") + QString::number(frames.size()) +
                (frames.size() == 1 ? QStringLiteral(" frame") : QStringLiteral(" frames"));
  result.addStep(step);
}

}  // namespace mivo
