// The one decision every bookmark document the worker sees passes through: ignore it (no id,
// deleted, already enriched), settle a stale status on the server (enrichment done but marked
// failed; marked busy with nothing to process), or queue it. Pure; any thread.
#pragma once

#include <QJsonValue>
#include <QString>

#include "Enrichment/EnrichmentRecords.hpp"

namespace mivo {

struct EnrichmentConsideration {
  enum class Outcome { ignore, settleStaleFailure, settleNothingToProcess, enqueue };
  Outcome outcome = Outcome::ignore;
  QString id;  // trimmed
  bool operator==(const EnrichmentConsideration&) const = default;
};

EnrichmentConsideration considerBookmarkDocument(const QJsonValue& document, bool ignoreStoredVersions,
                                                 const SelfHostEnrichmentJob::HandlesHost& handlesHost);

}  // namespace mivo
