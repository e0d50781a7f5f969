// The write-back of one job: the JSON body of the PATCH that carries every result field that is
// set onto the save, written by the save encoder (V2SaveFields). The save stays "status" "ready"
// and not processing whatever happened (the server's contract); how the job went is in
// "enrichment" ("done" or "failed", the steps, the error) and, after a failure, in
// "statusReason". The details the result fills are laid over the save's own, which stay. Pure;
// any thread.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <optional>

#include "Enrichment/EnrichmentRecords.hpp"

namespace mivo {

// `lastDocument` is the save's latest document (null when none); `now` stamps "enrichment"."at".
QJsonObject enrichmentWriteBackBody(const SelfHostEnrichmentJob& job, const SelfHostEnrichmentResult& result,
                                    const std::optional<QString>& failure, const QJsonValue& lastDocument,
                                    const QDateTime& now);

// "status" "ready", "isActivelyProcessing" false: a save marked busy or failed by mistake.
QJsonObject settledStatusBody();
// "status" "queued", "isActivelyProcessing" false: a save that waits for the network (or the local
// AI) to be enriched.
QJsonObject waitingStatusBody();

}  // namespace mivo
