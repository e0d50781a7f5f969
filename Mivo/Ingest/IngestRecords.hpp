// The records of one ingested link (what is known about the post, the files fetched into its
// working directory, its transcript and frame text: the enrichment port's own) and the pipeline's
// own failures. Plain values; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

#include "Data/ServiceError.hpp"
#include "Enrichment/MediaIngestionQueue.hpp"
#include "mivo_base/answer_budget.hpp"

namespace mivo::ingest {

// The port's records (what the enrichment receives), the one form of each.
using ::mivo::SelfHostIngestDownload;
using ::mivo::SelfHostIngestEntry;
using ::mivo::SelfHostIngestMetadata;
using ::mivo::SelfHostIngestPayload;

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
