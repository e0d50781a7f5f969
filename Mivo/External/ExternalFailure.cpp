/*
 * Gives each kind of failure its user-facing sentence and turns an arbitrary exception into one.
 * The named factories are the way to make an ExternalMetadataFailure, as its constructor is
 * private; the sentence is stored in the base class and description() reads it back from there.
 */
#include "External/ExternalFailure.hpp"

#include "Data/FailureSentence.hpp"
#include "Data/V2Errors.hpp"

namespace mivo {

ExternalMetadataFailure::ExternalMetadataFailure(Case kind, QString subject, int status, QString body,
                                                 const QString& text)
    : ServiceError(text.toStdString()),
      kind_(kind),
      subject_(std::move(subject)),
      status_(status),
      body_(std::move(body)) {}

ExternalMetadataFailure ExternalMetadataFailure::unconfigured(const QString& subject) {
  return {Case::unconfigured,
          subject,
          0,
          {},
          subject + QStringLiteral(" has no API key yet. Add one in Connected services.")};
}

ExternalMetadataFailure ExternalMetadataFailure::upstream(int status, const QString& body) {
  // The body is inserted by the last arg() call, so a "%1" inside the provider's text stays as it
  // is and is not taken for a placeholder.
  return {Case::upstream,
          {},
          status,
          body,
          QStringLiteral("The provider returned %1: %2").arg(status).arg(body.left(200))};
}

ExternalMetadataFailure ExternalMetadataFailure::malformed() {
  return {Case::malformed, {}, 0, {}, QStringLiteral("The provider's answer could not be read.")};
}

ExternalMetadataFailure ExternalMetadataFailure::tooLarge() {
  return {Case::tooLarge,
          {},
          0,
          {},
          QStringLiteral("The provider sent a larger answer than Mivo accepts for this lookup; Mivo stopped "
                         "reading it.")};
}

QString ExternalMetadataFailure::redactedDescription() const {
  // Upstream is the one kind whose sentence quotes the body; a 404 becomes "The provider returned
  // 404" here.
  if (kind_ == Case::upstream) return QStringLiteral("The provider returned %1").arg(status_);
  return description();
}

ExternalTransportError::ExternalTransportError(int code)
    : ServiceError(
          QStringLiteral("The provider could not be reached (network error %1).").arg(code).toStdString()),
      code_(code) {}

QString externalFailureDescription(const std::exception& error) {
  // Both failure classes above derive from ServiceError and are answered by this first cast; the
  // last line is for exceptions of neither family.
  if (const auto* service = dynamic_cast<const ServiceError*>(&error)) return service->userMessage();
  if (const auto* api = dynamic_cast<const V2ProductionAPIError*>(&error)) return api->userMessage();
  return failureSentence(error);
}

}  // namespace mivo
