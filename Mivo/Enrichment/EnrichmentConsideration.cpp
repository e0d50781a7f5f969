/*
 * Sorts one bookmark document by a chain of tests in which the first match decides. The stale
 * failure is tested before the stored version, which could otherwise have the document ignored and
 * leave its status at failed. Only a document that passes every test is queued, and ignoring
 * stored versions drops just the last test.
 */
#include "Enrichment/EnrichmentConsideration.hpp"

#include "Data/V2SaveFields.hpp"

namespace mivo {

namespace {

// A member of the save's enrichment record, by its path.
QString enrichmentMember(const char* key) {
  return QLatin1String(saveKey::enrichment) + QLatin1Char('.') + QLatin1String(key);
}

bool isTrimmedString(const QJsonValue& document, const QString& path, const QString& expected) {
  return jsonTrimmedString(jsonMember(document, path)) == expected;
}

// Takes a boolean, a number or text: true, 1 and "Yes" count as busy, while a missing member or
// another type does not.
bool isActivelyProcessing(const QJsonValue& document) {
  const auto value = jsonMember(document, QLatin1String(saveKey::isActivelyProcessing));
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
  const auto id = jsonTrimmedString(jsonMember(document, QLatin1String(saveKey::id)));
  if (!id) return {};
  // A deletedAt of JSON null means the save is not deleted.
  if (const auto deleted = jsonMember(document, QLatin1String(saveKey::deletedAt));
      deleted && !deleted->isNull())
    return {};
  if (isTrimmedString(document, enrichmentMember(saveKey::status), QStringLiteral("done")) &&
      isTrimmedString(document, QLatin1String(saveKey::status), QStringLiteral("failed")))
    return {Outcome::settleStaleFailure, *id};
  // With neither a link nor primary media there is nothing to enrich; such a save is settled only
  // if it is marked busy, else ignored.
  if (!SelfHostEnrichmentJob::saveURL(document) &&
      !jsonTrimmedString(jsonMember(document, QLatin1String(saveKey::primaryMediaId)))) {
    if (isActivelyProcessing(document) ||
        isTrimmedString(document, QLatin1String(saveKey::status), QStringLiteral("processing")))
      return {Outcome::settleNothingToProcess, *id};
    return {Outcome::ignore, *id};
  }
  if (!ignoreStoredVersions) {
    // A missing version counts as 0. With a target of 4, a stored 3 is queued, and a stored 4 or 5
    // is ignored.
    const qint64 stored = jsonIntValue(jsonMember(document, enrichmentMember(saveKey::version))).value_or(0);
    if (stored >= SelfHostEnrichmentJob::targetVersionOf(document, handlesHost))
      return {Outcome::ignore, *id};
  }
  return {Outcome::enqueue, *id};
}

}  // namespace mivo
