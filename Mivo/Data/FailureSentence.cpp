/*
 * Turns an exception into one sentence for the user by testing its type, most specific source
 * first. Core and companion errors go on to a switch over their case, and other types get a fixed
 * sentence, their own user message or their what(). The exception_ptr form rethrows to reach the
 * same tests.
 */
#include "Data/FailureSentence.hpp"

#include "Data/SentenceDetail.hpp"
#include "Data/V2Errors.hpp"
#include "MivoCore/HostAdapters.hpp"
#include "MivoCore/Records.hpp"
#include "MivoCore/Runtime.hpp"

namespace mivo {

namespace {

// Picks the sentence by error case; within Transport, the two recognised messages are tested
// before the general sentence, which would otherwise show their raw text as its detail.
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
      // Any other transport failure keeps the core's message as the detail.
      return sentenceWithDetail(QStringLiteral("The server could not be reached"), error.message());
    case Case::Auth:
      return sentenceWithDetail(QStringLiteral("The server did not accept this computer's sign-in"),
                                error.message());
    // Only the status is told, so a 503 reads "(HTTP 503)"; the error's message is left out.
    case Case::Http:
      return QStringLiteral("The server answered with an error (HTTP %1).").arg(error.status());
    case Case::Decode:
      return QStringLiteral("The server's answer could not be read.");
    case Case::Store:
      return sentenceWithDetail(QStringLiteral("The local cache could not be read or written"),
                                error.message());
    case Case::Query:
      return sentenceWithDetail(QStringLiteral("The search could not run"), error.message());
  }
  // Reached only by a value outside the cases above. With no default label, a compiler can warn
  // when a new case has no sentence.
  return QStringLiteral("The server request failed.");
}

// Every case has a fixed sentence, and the error's own message is never added. A new case needs
// its own entry here, or it falls to the last line, which reads the same as InvalidEnvelope.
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

}  // namespace

// The first matching type wins. The final what() is the fallback, so a type whose what() is not
// fit for users needs a test above it.
QString failureSentence(const std::exception& error) {
  if (const auto* core = dynamic_cast<const MivoCore::MivoError*>(&error)) return coreErrorText(*core);
  if (const auto* host = dynamic_cast<const MivoCore::HostError*>(&error))
    return sentenceWithDetail(QStringLiteral("Mivo could not finish the request"), host->message());
  if (const auto* companion = dynamic_cast<const MivoCore::CompanionCryptoError*>(&error))
    return companionErrorText(*companion);
  // The internal error's own text is dropped in favour of advice the user can act on.
  if (dynamic_cast<const MivoCore::FfiInternalError*>(&error))
    return QStringLiteral(
        "Something went wrong inside Mivo. Try again, or restart Mivo if it keeps happening.");
  if (const auto* api = dynamic_cast<const V2ProductionAPIError*>(&error)) return api->userMessage();
  return QString::fromUtf8(error.what());
}

// An exception_ptr can only be examined by rethrowing it. A null pointer skips the throw, and
// something thrown that is no std::exception lands in the empty handler; both end at "Unknown
// error".
QString failureSentence(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return failureSentence(failure);
  } catch (...) {
  }
  return QStringLiteral("Unknown error");
}

QString describeRequestFailure(const std::exception& error) { return failureSentence(error); }

}  // namespace mivo
