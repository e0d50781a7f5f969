/*
 * Derives what the pairing sheet shows from the server controller and the device directory each
 * time a getter runs, and keeps only the clock value and the open flag itself. A change in either
 * source, or a step of the clock, goes out through changed(), which notifier_ follows for the
 * listed properties. Between shown() and closed() a one-second ticker moves the clock, and the
 * countdown and the device refresh hang on it.
 */
#include "SelfHost/SelfHostPairingSheetModel.hpp"

#include <QUrl>
#include <cmath>

namespace mivo {

SelfHostPairingSheetModel::SelfHostPairingSheetModel(SelfHostServerController& controller,
                                                     SelfHostDeviceDirectory& directory, QObject* parent)
    : QObject(parent), controller_(controller), directory_(directory) {
  ticker_.setInterval(1000);
  connect(&ticker_, &QTimer::timeout, this, [this] { tick(QDateTime::currentDateTimeUtc()); });
  connect(&directory_, &SelfHostDeviceDirectory::changed, this, &SelfHostPairingSheetModel::changed);
  connect(&controller_, &SelfHostServerController::statusChanged, this, &SelfHostPairingSheetModel::changed);
  connect(&controller_, &SelfHostServerController::pairingPayloadChanged, this,
          &SelfHostPairingSheetModel::changed);
  // The list matches the Q_PROPERTY declarations one for one, so a new property needs its name
  // here too.
  notifier_.follow(&SelfHostPairingSheetModel::changed,
                   {"panel", "message", "countdownText", "countdownUrgent", "macName", "hostLines",
                    "qrSource", "code", "showsRelayLine", "isRequestingCode"});
}

// The exact opposite of the first check in panel(). Keep the two in step, so that shown() asks for
// a code only when the sheet would get past the "message" panel.
bool SelfHostPairingSheetModel::readyToPair() const {
  const auto& payload = controller_.pairingPayload();
  return controller_.isRunning() && payload && !payload->hosts.isEmpty() && payload->fingerprint;
}

QString SelfHostPairingSheetModel::panel() const {
  const auto& payload = controller_.pairingPayload();
  if (!controller_.isRunning() || !payload || payload->hosts.isEmpty() || !payload->fingerprint)
    return QStringLiteral("message");
  // From here the order is the precedence: a code that still runs wins over a request in progress
  // or an error, so asking for a new one does not hide it. "expired" is the fallback and also
  // covers the case where no code is held.
  const auto& code = directory_.pairingCode();
  if (code && code->expiresAt > QDateTime::currentDateTimeUtc()) return QStringLiteral("code");
  if (directory_.isRequestingCode()) return QStringLiteral("request");
  if (directory_.codeError()) return QStringLiteral("error");
  return QStringLiteral("expired");
}

QString SelfHostPairingSheetModel::message() const {
  const auto& payload = controller_.pairingPayload();
  if (!controller_.isRunning() || !payload)
    return QStringLiteral(
        "The local server isn't running yet. Wait for it to start, or check Self-Hosting in Settings.");
  // An empty host list has two causes with different remedies: the server listens on this computer
  // only, or it listens on the network but no reachable address was found.
  if (payload->hosts.isEmpty() && !controller_.listensOnNetwork())
    return QString::fromUtf8(kPairingNeedsExposure);
  if (payload->hosts.isEmpty())
    return QStringLiteral(
        "This computer has no address a phone could reach. Connect it to the same Wi-Fi as your iPhone, or "
        "turn "
        "on Remote "
        "access in Settings.");
  if (!payload->fingerprint)
    return QStringLiteral("Server is running without TLS — rebuild mivo-zuvaduv for pairing.");
  // Past the obstacles above, the directory's error is the text of the "error" panel; without an
  // error it is empty.
  return directory_.codeError().value_or(QString());
}

// Counts from now_, not the system clock, so the getters agree with each other between two ticks.
// Part seconds round down: 19,900 ms left gives 19 and 900 ms gives 0, which countdownText() shows
// as "Expired". A missing or past code gives 0.
qint64 SelfHostPairingSheetModel::remainingSeconds() const {
  const auto& code = directory_.pairingCode();
  if (!code) return 0;
  const qint64 remaining =
      static_cast<qint64>(std::floor(static_cast<double>(now_.msecsTo(code->expiresAt)) / 1000.0));
  return std::max<qint64>(0, remaining);
}

QString SelfHostPairingSheetModel::countdownText() const {
  const qint64 remaining = remainingSeconds();
  if (remaining < 1) return QStringLiteral("Expired");
  return QStringLiteral("Expires in %1s").arg(remaining);
}

// True from 20 seconds down to 0, so also when no code is held.
bool SelfHostPairingSheetModel::countdownUrgent() const { return remainingSeconds() <= 20; }

QString SelfHostPairingSheetModel::macName() const {
  const auto& payload = controller_.pairingPayload();
  return payload ? payload->name : QString();
}

QVariantList SelfHostPairingSheetModel::hostLines() const {
  QVariantList lines;
  const auto& code = directory_.pairingCode();
  if (!code) return lines;
  // The same selection as in qrText(), so the listed hosts are those the QR code carries.
  for (const SelfHostRemoteHost& host : pairingQRHosts(controller_.pairingPayload(), *code)) {
    lines.append(QVariantMap{{QStringLiteral("label"), hostKindLabel(host.host)},
                             {QStringLiteral("host"), host.host}});
  }
  return lines;
}

std::optional<QString> SelfHostPairingSheetModel::qrText() const {
  const auto& code = directory_.pairingCode();
  if (!code) return std::nullopt;
  const auto& payload = controller_.pairingPayload();
  return code->pairingQRPayload(payload ? payload->name : QStringLiteral("Computer"),
                                pairingQRHosts(payload, *code));
}

// Percent-encoding keeps quotes, "?" and "#" of the JSON from being read as parts of the image
// address; the image provider decodes it again. The encoded bytes are plain ASCII, so Latin-1
// loses nothing.
QString SelfHostPairingSheetModel::qrSource() const {
  const auto text = qrText();
  if (!text) return {};
  return QStringLiteral("image://selfhostqr/") + QString::fromLatin1(QUrl::toPercentEncoding(*text));
}

QString SelfHostPairingSheetModel::code() const {
  const auto& code = directory_.pairingCode();
  return code ? code->code : QString();
}

bool SelfHostPairingSheetModel::showsRelayLine() const {
  const auto& code = directory_.pairingCode();
  return code && code->relay;
}

void SelfHostPairingSheetModel::shown() {
  // The open_ guard pairs each beginPairingDiscovery() with one endPairingDiscovery(), even if QML
  // reports the same opening twice.
  if (open_) return;
  open_ = true;
  controller_.beginPairingDiscovery();
  // The ticker first fires after a second; until then the countdown would use the time of the last
  // opening.
  setNow(QDateTime::currentDateTimeUtc());
  ticker_.start();
  if (readyToPair()) directory_.requestPairingCodeLater();
}

void SelfHostPairingSheetModel::closed() {
  if (!open_) return;
  open_ = false;
  ticker_.stop();
  controller_.endPairingDiscovery();
  directory_.clearPairingCode();
  directory_.loadDevicesLater();
}

void SelfHostPairingSheetModel::requestCode() { directory_.requestPairingCodeLater(); }

void SelfHostPairingSheetModel::setNow(const QDateTime& now) {
  now_ = now;
  Q_EMIT changed();
}

void SelfHostPairingSheetModel::tick(const QDateTime& now) {
  setNow(now);
  if (!directory_.pairingCode()) return;
  // Goes by the wall clock, not by a tick count: ticks at seconds 5, 10, 15 and so on reload the
  // devices.
  if (now.toSecsSinceEpoch() % 5 == 0) directory_.loadDevicesLater();
}

}  // namespace mivo
