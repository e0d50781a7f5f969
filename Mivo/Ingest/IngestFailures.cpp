/*
 * Turns a caught exception into the one sentence shown to the user, and decides from the
 * exception's kind, or failing that from that same sentence, whether to try again.
 */
#include "Ingest/IngestFailures.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/UserCharacters.hpp"

#include "Data/UserCharacters.hpp"
#include "Ingest/IngestHostList.hpp"
#include "Ingest/IngestRecords.hpp"
#include "Platform/SelfHostTools.hpp"

namespace mivo::ingest {

QString userMessage(const std::exception& error, bool savedLogin) {
  if (const auto* ingest = dynamic_cast<const SelfHostIngestError*>(&error)) {
    return SelfHostIngestError::description(ingest->errorCase());
  }
  if (const auto* tool = dynamic_cast<const SelfHostToolError*>(&error)) {
    switch (tool->kind()) {
      case SelfHostToolError::Kind::failed:
        return ingesthosts::classifyToolFailure(tool->message(), savedLogin);
      case SelfHostToolError::Kind::notFound:
        return QStringLiteral("yt-dlp is not installed on this computer.");
      case SelfHostToolError::Kind::timedOut:
        return QStringLiteral("The download timed out.");
    }
  }
  // Scrubbed before the cut: a path cut to a stub such as "/home" has one slash and would pass the
  // scrubber's pattern.
  return firstUserCharacters(ingesthosts::scrubToolText(failureSentence(error)), 160);
}

bool isRetryableFailure(const std::exception& error, bool savedLogin) {
  if (const auto* tool = dynamic_cast<const SelfHostToolError*>(&error)) {
    if (tool->kind() == SelfHostToolError::Kind::timedOut) return true;
    if (tool->kind() == SelfHostToolError::Kind::notFound) return false;
  }
  if (dynamic_cast<const SelfHostIngestError*>(&error)) return false;
  // A tool run that ended in "HTTP Error 429" reads "Rate limited …", holds no permanent phrase
  // and is retried.
  return !ingesthosts::isPermanentFailureMessage(userMessage(error, savedLogin));
}

}  // namespace mivo::ingest
