#include "Enrichment/EnrichmentConsideration.hpp"

namespace mivo {

namespace {

bool isTrimmedString(const QJsonValue& document, const QString& path, const QString& expected) {
  return jsonTrimmedString(jsonMember(document, path)) == expected;
}

bool isActivelyProcessing(const QJsonValue& document) {
  const auto value = jsonMember(document, QStringLiteral("isActivelyProcessing"));
  if (!value) return false;
  if (value->isBool()) return value->toBool();
  if (value->isDouble()) return value->toDouble() != 0;
  if (value->isString()) {
    const QString text = value->toString().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes");
  }
  return false;
}

}  // namespace

EnrichmentConsideration considerBookmarkDocument(const QJsonValue& document, bool ignoreStoredVersions,
                                                 const SelfHostEnrichmentJob::HandlesHost& handlesHost) {
  using Outcome = EnrichmentConsideration::Outcome;
  const auto id = jsonTrimmedString(jsonMember(document, QStringLiteral("id")));
  if (!id) return {};
  if (const auto deleted = jsonMember(document, QStringLiteral("deletedAt")); deleted && !deleted->isNull())
    return {};
  if (isTrimmedString(document, QStringLiteral("enrichment.status"), QStringLiteral("done")) &&
      isTrimmedString(document, QStringLiteral("status"), QStringLiteral("failed")))
    return {Outcome::settleStaleFailure, *id};
  if (!SelfHostEnrichmentJob::saveURL(document) &&
      !jsonTrimmedString(jsonMember(document, QStringLiteral("primaryMediaId")))) {
    if (isActivelyProcessing(document) ||
        isTrimmedString(document, QStringLiteral("status"), QStringLiteral("processing")))
      return {Outcome::settleNothingToProcess, *id};
    return {Outcome::ignore, *id};
  }
  if (!ignoreStoredVersions) {
    const qint64 stored =
        jsonIntValue(jsonMember(document, QStringLiteral("enrichment.version"))).value_or(0);
    if (stored >= SelfHostEnrichmentJob::targetVersionOf(document, handlesHost))
      return {Outcome::ignore, *id};
  }
  return {Outcome::enqueue, *id};
}

}  // namespace mivo
