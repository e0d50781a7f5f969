// MediaIngestionQueue: what enrichment needs of the media ingestion queue. The queue turns a
// link to a social or video post into downloaded media, metadata, transcript and on-screen text
// (yt-dlp, ffmpeg, whisper), one ingestion at a time and at least 5 s after the previous
// ingestion of the same host; it also judges whether a video's pictures are worth looking at and
// reads them with a visual provider. Failures come back as values with their one-line user text
// and whether one retry is worth it. The implementation lives above this area and is handed in
// by the composition root. Main thread only; the work itself runs off it.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <variant>
#include <vector>

namespace mivo {

// The records of one ingested link, the same from the ingestion's pipeline to the enrichment.
// One item of a playlist or of a post with several items.
struct SelfHostIngestEntry {
  std::optional<QString> id;
  bool isVideo = false;
  std::optional<QUrl> thumbnailURL;
  bool operator==(const SelfHostIngestEntry&) const = default;
};

// A link's metadata as yt-dlp reads it.
struct SelfHostIngestMetadata {
  std::optional<QString> title;
  std::optional<QString> caption;
  std::optional<QString> author;
  std::optional<QString> authorHandle;
  std::optional<QString> publishedAt;  // ISO-8601, UTC
  std::optional<qint64> durationSeconds;
  std::optional<QUrl> thumbnailURL;  // http or https only once handed to the enrichment
  std::optional<QString> permalink;
  std::optional<qint64> likeCount;
  std::optional<qint64> viewCount;
  std::optional<qint64> commentCount;
  std::optional<QString> extractorKey;
  bool isVideo = false;
  std::vector<SelfHostIngestEntry> entries;
  bool hasEnglishCaptions = false;
  bool operator==(const SelfHostIngestMetadata&) const = default;
};

// One downloaded file, inside the payload's folder.
struct SelfHostIngestDownload {
  QString path;
  bool isVideo = false;
  QString mimeType;
  qint64 sizeBytes = 0;
  bool operator==(const SelfHostIngestDownload&) const = default;
};

// What one ingestion produced. `directory` is a private temporary folder, the caller's to remove
// once the payload is handed over.
struct SelfHostIngestPayload {
  SelfHostIngestMetadata metadata;
  std::vector<SelfHostIngestDownload> downloads;
  QString directory;
  std::optional<QString> transcript;
  std::optional<QString> transcriptEngine;  // "subtitles", "whisper <model>" or "pocketsphinx"
  std::optional<QString> frameText;
  std::optional<QByteArray> posterJPEG;
};

struct SelfHostIngestFailure {
  QString userMessage;     // one line for the user
  bool retryable = false;  // one more attempt may succeed
};

using SelfHostIngestOutcome = std::variant<SelfHostIngestPayload, SelfHostIngestFailure>;
using SelfHostMetadataOutcome = std::variant<SelfHostIngestMetadata, SelfHostIngestFailure>;

// A platform of the queue's table: key ("twitter") and the name shown ("X").
struct SelfHostIngestPlatform {
  QString key;
  QString displayName;
};

enum class SelfHostTranscriptQuality { good, weak, missing };

struct SelfHostTranscriptSignals {
  SelfHostTranscriptQuality quality = SelfHostTranscriptQuality::missing;
  int wordCount = 0;
  std::optional<int> wordsPerMinute;
  bool audioPresent = false;
  std::optional<QString> language;
  int warningCount = 0;
  bool hasWordTimestamps = false;
};

struct SelfHostVisualContext {
  std::optional<QString> title, caption, platform, host, userNote, mediaKind, type, mimeType;
  std::optional<qint64> durationMs, width, height;
};

enum class SelfHostGateDecision { skip, probe, full };
enum class SelfHostGateConfidence { high, medium, low };
enum class SelfHostGateSource { model, deterministic, fallback };

struct SelfHostVisualGate {
  SelfHostGateDecision decision = SelfHostGateDecision::probe;
  double visualEvidenceRisk = 0.5;
  SelfHostGateConfidence confidence = SelfHostGateConfidence::medium;
  SelfHostTranscriptQuality transcriptQuality = SelfHostTranscriptQuality::missing;
  QStringList reasonCodes;
  QStringList missingEvidenceTypes;
  int suggestedFrameCount = 1;
  SelfHostGateSource source = SelfHostGateSource::fallback;
  bool schemaValid = false;
};

struct SelfHostVisualFrame {
  int position = 0;
  qint64 timestampMs = 0;
  QString path;  // the frame image inside the frames folder
};

// The visual evidence of one post, in the forms enrichment uses.
struct SelfHostVisualBundle {
  QJsonObject json;                     // its object form ("schemaVersion" "visual-bundle-v1", ...)
  std::optional<QString> evidenceText;  // "## Visual evidence" section, none when it has no line
  std::optional<QString> ocrText;       // the distinct on-screen text lines joined, none when empty
};

struct SelfHostVisualAnswer {
  SelfHostVisualBundle bundle;
  QString provider;  // "claude", "gemini", "lmstudio" or "vision-ocr"
};

class MediaIngestionQueue {
 public:
  virtual ~MediaIngestionQueue() = default;

  // True when the URL's lower-cased host is, or is below, a host the queue handles.
  virtual bool handlesHost(const QUrl& url) const = 0;
  // Downloads the post behind `url`, queued behind every earlier ingestion.
  virtual QCoro::Task<SelfHostIngestOutcome> ingest(QUrl url) = 0;
  // The link's metadata alone (30 s), downloading nothing.
  virtual QCoro::Task<SelfHostMetadataOutcome> readMetadata(QUrl url) = 0;
  // The platform of a yt-dlp extractor key, none when the table has no match.
  virtual std::optional<SelfHostIngestPlatform> platform(
      const std::optional<QString>& extractorKey) const = 0;

  // Always a decision (the queue's own fallback when its model cannot answer).
  virtual QCoro::Task<SelfHostVisualGate> evaluateVisualGate(SelfHostVisualContext context,
                                                             std::optional<QString> transcript,
                                                             SelfHostTranscriptSignals measures) = 0;
  // Up to `count` key frames of a video written into `folder`; none when count is below 1.
  virtual QCoro::Task<std::vector<SelfHostVisualFrame>> extractKeyFrames(QString videoPath, int count,
                                                                         QString folder) = 0;
  // Resized copies of the images written into `folder`.
  virtual QCoro::Task<std::vector<SelfHostVisualFrame>> framesFromImages(QStringList imagePaths,
                                                                         QString folder) = 0;
  // One frame ("frame-1.jpg", at most 1280 px) from image bytes; none when it cannot be made.
  virtual QCoro::Task<std::optional<SelfHostVisualFrame>> frameFromImageData(QByteArray image,
                                                                             QString folder) = 0;
  // The visual evidence of the frames, none when no provider gave any.
  virtual QCoro::Task<std::optional<SelfHostVisualAnswer>> extractVisualBundle(
      std::vector<SelfHostVisualFrame> frames, std::optional<QString> transcript) = 0;
};

}  // namespace mivo
