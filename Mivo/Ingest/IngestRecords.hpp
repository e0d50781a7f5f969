// The records of one ingested link: what is known about the post, the files fetched into its
// working directory, its transcript and frame text, and the pipeline's own failures. Plain
// values; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

#include "Data/ServiceError.hpp"
#include "mivo_base/answer_budget.hpp"

namespace mivo::ingest {

struct SelfHostIngestEntry {
  std::optional<QString> id;
  bool isVideo = false;
  std::optional<QUrl> thumbnailURL;
  bool operator==(const SelfHostIngestEntry&) const = default;
};

struct SelfHostIngestMetadata {
  std::optional<QString> title;
  std::optional<QString> caption;
  std::optional<QString> author;
  std::optional<QString> authorHandle;
  std::optional<QString> publishedAt;  // ISO-8601, UTC
  std::optional<qint64> durationSeconds;
  std::optional<QUrl> thumbnailURL;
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

struct SelfHostIngestDownload {
  QString path;  // inside the working directory
  bool isVideo = false;
  QString mimeType;
  qint64 sizeBytes = 0;
  bool operator==(const SelfHostIngestDownload&) const = default;
};

struct SelfHostIngestPayload {
  SelfHostIngestMetadata metadata;
  std::vector<SelfHostIngestDownload> downloads;
  QString directory;  // owned by the caller once the payload is handed over
  std::optional<QString> transcript;
  std::optional<QString> transcriptEngine;  // "subtitles", "whisper <model>" or "pocketsphinx"
  std::optional<QString> frameText;
  std::optional<QByteArray> posterJPEG;
};

class SelfHostIngestError : public ServiceError {
 public:
  enum class Case { unreadableMetadata, noMedia, mediaTooLarge, unreadableMedia };
  explicit SelfHostIngestError(Case c);
  Case errorCase() const { return case_; }
  static QString description(Case c);

 private:
  Case case_;
};

// Files larger than this (the "500 MB" of the user texts) are never ingested.
inline constexpr qint64 kIngestMaxFileBytes = static_cast<qint64>(mivo_base::answer_budget::kIngestMedia);
// Transcripts and caption texts are cut to this many characters.
inline constexpr int kTranscriptMaxCharacters = 20'000;

}  // namespace mivo::ingest
