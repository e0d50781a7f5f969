#include "Data/FailureSentence.hpp"

#include "Data/V2Errors.hpp"
#include "MivoCore/HostAdapters.hpp"
#include "MivoCore/Records.hpp"
#include "MivoCore/Runtime.hpp"

namespace mivo {

namespace {

// The core's detail after a sentence, when it has one: shortened, and ending the sentence.
QString withDetail(const QString& sentence, const std::string& detail) {
  QString text = QString::fromStdString(detail).simplified();
  if (text.isEmpty()) return sentence + QLatin1Char('.');
  if (text.size() > 160) text = text.left(160) + QStringLiteral("\u2026");
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return sentence + QStringLiteral(": ") + text;
}

QString coreErrorText(const MivoCore::MivoError& error) {
  using Case = MivoCore::MivoError::Case;
  switch (error.errorCase()) {
    case Case::Transport:
      // The core's host session leads a spent time limit with this; what follows is how the
      // transfer library measured it, not words for the user.
      if (QString::fromStdString(error.message()).startsWith(QLatin1String("The request timed out.")))
        return QStringLiteral(
            "The server could not be reached: it did not answer in time. Try again in a moment.");
      // The server was reached: its answer passed what the request accepts.
      if (error.message() == MivoCore::kResponseTooLarge)
        return QStringLiteral(
            "The server sent a larger answer than Mivo accepts for this request; Mivo stopped reading it.");
      return withDetail(QStringLiteral("The server could not be reached"), error.message());
    case Case::Auth:
      return withDetail(QStringLiteral("The server did not accept this computer's sign-in"), error.message());
    case Case::Http:
      return QStringLiteral("The server answered with an error (HTTP %1).").arg(error.status());
    case Case::Decode:
      return QStringLiteral("The server's answer could not be read.");
    case Case::Store:
      return withDetail(QStringLiteral("The local cache could not be read or written"), error.message());
    case Case::Query:
      return withDetail(QStringLiteral("The search could not run"), error.message());
  }
  return QStringLiteral("The server request failed.");
}

QString companionErrorText(const MivoCore::CompanionCryptoError& error) {
  using Case = MivoCore::CompanionCryptoError::Case;
  switch (error.errorCase()) {
    case Case::InvalidPairingKey:
      return QStringLiteral("The pairing key is not valid. Pair the phone again.");
    case Case::InvalidPairingCode:
      return QStringLiteral("The pairing code is not valid.");
    case Case::PayloadTooLarge:
      return QStringLiteral("The message is too large to send to the phone.");
    case Case::InvalidEnvelope:
      return QStringLiteral("A message from the phone could not be opened.");
    case Case::ExpiredEnvelope:
      return QStringLiteral("A message from the phone came too late and was ignored.");
    case Case::ReplayedEnvelope:
      return QStringLiteral("A message from the phone arrived twice and was ignored.");
    case Case::EncryptionFailed:
      return QStringLiteral("The message to the phone could not be encrypted.");
    case Case::InvalidDeviceProof:
      return QStringLiteral("The phone's identity could not be verified.");
  }
  return QStringLiteral("A message from the phone could not be opened.");
}

// A failed request told as what happened and what the user can do; never the server's code or
// request id (they stay in the error for logs and callers).
QString requestFailureText(const V2ProductionAPIError& error) {
  using Case = V2ProductionAPIError::Case;
  const bool own = error.server() == V2Server::selfHost;
  const QString server = own ? QStringLiteral("The Mivo server") : QStringLiteral("Mivo's server");
  switch (error.errorCase()) {
    case Case::transport:
      return own ? error.localizedDescription() + QStringLiteral(" Check that it is running, then try again.")
                 : QStringLiteral(
                       "Mivo's server could not be reached. Check the internet connection, then "
                       "try again.");
    case Case::decoding:
      return server + QStringLiteral(
                          "'s answer could not be read. Try again; if it keeps happening, update "
                          "Mivo.");
    case Case::http:
      break;
    default:
      return error.localizedDescription();
  }
  const QString code = error.code().value_or(QString());
  const int status = error.statusCode();
  if (code == QLatin1String("storage_failure") || status == 507)
    return own ? QStringLiteral(
                     "The Mivo server could not store the change: its disk may be full. Free "
                     "some space on the server's disk, then try again.")
               : QStringLiteral("Mivo's server could not store the change. Try again later.");
  if (code.endsWith(QLatin1String("ai_unconfigured")))
    return QStringLiteral(
        "This needs an AI model, and none is set up yet. Choose one in Settings \u2192 "
        "AI & CLI, then try again.");
  if (status == 401 || status == 403)
    return own ? QStringLiteral(
                     "The Mivo server did not accept this computer. Pair it again in Settings "
                     "\u2192 Self-Hosting.")
               : QStringLiteral("Mivo's server did not accept the sign-in. Sign in again in Settings.");
  if (status == 429 || status == 503) return server + QStringLiteral(" is busy. Try again in a moment.");
  if (status >= 500) return server + QStringLiteral(" could not finish the request. Try again in a moment.");
  if (status == 404) return QStringLiteral("It is no longer on the server. Refresh, then try again.");
  if (status == 409) return QStringLiteral("It was changed elsewhere meanwhile. Refresh, then try again.");
  // A refusal keeps the server's own reason, which says what to change.
  return withDetail(server + QStringLiteral(" did not accept the request"),
                    error.message().value_or(QString()).toStdString()) +
         QStringLiteral(" Check what you entered, then try again.");
}

}  // namespace

QString failureSentence(const std::exception& error) {
  if (const auto* core = dynamic_cast<const MivoCore::MivoError*>(&error)) return coreErrorText(*core);
  if (const auto* host = dynamic_cast<const MivoCore::HostError*>(&error))
    return withDetail(QStringLiteral("Mivo could not finish the request"), host->message());
  if (const auto* companion = dynamic_cast<const MivoCore::CompanionCryptoError*>(&error))
    return companionErrorText(*companion);
  if (dynamic_cast<const MivoCore::FfiInternalError*>(&error))
    return QStringLiteral(
        "Something went wrong inside Mivo. Try again, or restart Mivo if it keeps happening.");
  if (const auto* api = dynamic_cast<const V2ProductionAPIError*>(&error)) return requestFailureText(*api);
  return QString::fromUtf8(error.what());
}

QString failureSentence(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return failureSentence(failure);
  } catch (...) {
  }
  return QStringLiteral("Unknown error");
}

}  // namespace mivo
