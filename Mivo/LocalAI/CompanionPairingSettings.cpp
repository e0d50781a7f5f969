/*
 * Turns the pairing host's state into the text, symbol and tone of the settings pane, and runs its
 * two actions: making a QR code and revoking the paired phone. An action raises its flag, sets a
 * progress message, emits changed() and hands over to a static coroutine, which awaits the host,
 * writes the outcome and lowers the flag. Both actions write the same message and image. The
 * host's own changed signal is passed on as this object's, so both sources of change reach the
 * property notifier by one path.
 */
#include "LocalAI/CompanionPairingSettings.hpp"

#include <QBuffer>

#include "Data/FailureSentence.hpp"
#include "Design/StatusTone.hpp"
#include "LocalAI/Companion/CompanionPairingLink.hpp"

namespace mivo {

namespace {

using State = CompanionPairingHost::RemoteState;

QString describePairingFailure(const std::exception& error) {
  if (const auto* service = dynamic_cast<const ServiceError*>(&error)) return service->userMessage();
  return failureSentence(error);
}

}  // namespace

CompanionPairingSettings::CompanionPairingSettings(CompanionPairingHost& host, QObject* parent)
    : QObject(parent), host_(host) {
  connect(&host_, &CompanionPairingHost::changed, this, &CompanionPairingSettings::changed);
  // No code here emits the per-property signals; the notifier gets this list for that. A new
  // property has to be named here as well for its bindings to update.
  notifier_.follow(
      &CompanionPairingSettings::changed,
      {"connectionText", "connectionSymbol", "connectionTone", "hasPairingKey", "hasVerifiedDevicePairing",
       "pairingStatus", "pairingMessage", "pairingMessageSymbol", "isGenerating", "isRevoking", "qrSource"});
}

QString CompanionPairingSettings::connectionText() const {
  switch (host_.remoteState()) {
    case State::failed:
      return host_.remoteFailure();
    case State::stopped:
      return QStringLiteral("Off");
    case State::needsPairing:
      return QStringLiteral("Pairing key required");
    case State::connecting:
      return QStringLiteral("Connecting securely\u2026");
    case State::waitingForPeer:
      return QStringLiteral("Encrypted relay ready \u2014 waiting for the other device");
    case State::connected:
      return QStringLiteral("Connected through encrypted relay");
  }
  return {};
}

QString CompanionPairingSettings::connectionSymbol() const {
  switch (host_.remoteState()) {
    case State::failed:
      return QStringLiteral("exclamationmark.triangle.fill");
    case State::stopped:
      return QStringLiteral("pause.circle");
    case State::needsPairing:
      return QStringLiteral("qrcode");
    case State::connecting:
      return QStringLiteral("arrow.triangle.2.circlepath");
    case State::waitingForPeer:
      return QStringLiteral("iphone.badge.play");
    case State::connected:
      return QStringLiteral("iphone.and.arrow.forward");
  }
  return {};
}

// stopped and needsPairing leave the switch for the neutral tone, as would a state without a case.
int CompanionPairingSettings::connectionTone() const {
  switch (host_.remoteState()) {
    case State::failed:
      return StatusTone::Error;
    case State::connecting:
    case State::waitingForPeer:
      return StatusTone::Warning;
    case State::connected:
      return StatusTone::Success;
    case State::stopped:
    case State::needsPairing:
      break;
  }
  return StatusTone::Neutral;
}

// Running work comes first. After that the symbol follows the image, not the message: a failed
// revocation with a code still on display shows the QR symbol beside the failure text.
QString CompanionPairingSettings::pairingMessageSymbol() const {
  if (generating_ || revoking_) return QStringLiteral("clock.arrow.circlepath");
  return qrImage_.isNull() ? QStringLiteral("info.circle") : QStringLiteral("qrcode");
}

void CompanionPairingSettings::setImage(QImage image) {
  qrImage_ = std::move(image);
  // Cleared before the null test, so a null image leaves no stale source behind. Nothing is
  // emitted here; callers emit changed() once message and flag are set too.
  qrSource_.clear();
  if (qrImage_.isNull()) return;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  qrImage_.save(&buffer, "PNG");
  qrSource_ = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

void CompanionPairingSettings::generatePairingQR() {
  if (generating_) return;
  generating_ = true;
  // The old code goes before the new enrolment starts, so a failed one leaves no image.
  setImage({});
  message_ = QStringLiteral("Registering this computer's private device identity\u2026");
  // Emitted before the coroutine starts, because a QCoro task runs at once up to its first
  // suspension. A host that refuses immediately finishes inside the next call, and its changed()
  // must come last.
  Q_EMIT changed();
  auto running = generate(this);
}

QCoro::Task<void> CompanionPairingSettings::generate(QPointer<CompanionPairingSettings> self) {
  // Taken while self is known to exist; after the wait below, self has to be tested again.
  CompanionPairingHost& host = self->host_;
  QString failure;
  QImage image;
  try {
    const MivoCompanionPairingPayload payload = co_await host.createPairingPayload();
    // Inside the try, so a failure to build the link or the image also ends as a message.
    image = makePairingQRImage(companionPairingLink(payload));
  } catch (const std::exception& error) {
    failure = describePairingFailure(error);
  }
  if (!self) co_return;
  // An empty failure text is what marks success.
  if (failure.isEmpty()) {
    self->setImage(std::move(image));
    self->message_ = QStringLiteral("Scan this code from Mivo on your iPhone. It expires in 5 minutes.");
  } else {
    self->message_ = failure;
  }
  self->generating_ = false;
  Q_EMIT self->changed();
}

void CompanionPairingSettings::revokePairing() {
  if (revoking_) return;
  revoking_ = true;
  message_ = QStringLiteral("Revoking the paired iPhone\u2026");
  Q_EMIT changed();
  auto running = revoke(this);
}

QCoro::Task<void> CompanionPairingSettings::revoke(QPointer<CompanionPairingSettings> self) {
  CompanionPairingHost& host = self->host_;
  QString failure;
  try {
    co_await host.revokePairing();
  } catch (const std::exception& error) {
    failure = describePairingFailure(error);
  }
  if (!self) co_return;
  if (failure.isEmpty()) {
    // Only a successful revocation removes the image; a failed one leaves it on display.
    self->setImage({});
    self->message_ = QStringLiteral("The paired iPhone was revoked and disconnected.");
  } else {
    self->message_ = failure;
  }
  // Lowered after the message is set and before the signal, so listeners see the final state in
  // one step.
  self->revoking_ = false;
  Q_EMIT self->changed();
}

// Also returns when image and message are both empty already, so showing an idle pane emits
// nothing.
void CompanionPairingSettings::paneShown() {
  // Work still running finishes into the new pane's state, as its flags say.
  if (generating_ || revoking_ || (qrImage_.isNull() && message_.isEmpty())) return;
  setImage({});
  message_.clear();
  Q_EMIT changed();
}

}  // namespace mivo
