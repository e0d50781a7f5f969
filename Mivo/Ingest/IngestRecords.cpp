/*
 * Gives each failure case of the pipeline its user-facing sentence; the constructor hands that
 * sentence to ServiceError and keeps the case for callers that branch on it.
 */
#include "Ingest/IngestRecords.hpp"

namespace mivo::ingest {

SelfHostIngestError::SelfHostIngestError(Case c) : ServiceError(description(c)), case_(c) {}

QString SelfHostIngestError::description(Case c) {
  switch (c) {
    case Case::unreadableMetadata:
      return QStringLiteral("yt-dlp did not answer with readable metadata.");
    case Case::noMedia:
      return QStringLiteral("Nothing was downloaded from this link.");
    case Case::mediaTooLarge:
      return QStringLiteral("The media is larger than the 500 MB limit.");
    case Case::unreadableMedia:
      return QStringLiteral(
          "The video downloaded in a format this computer cannot decode, so there is no transcript and no "
          "frames "
          "to read.");
  }
  // Reached only by a value outside the enumeration, since the switch covers its cases.
  return {};
}

}  // namespace mivo::ingest
