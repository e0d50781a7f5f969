/*
 * Builds what the phone scans to pair: companionPairingLink packs an enrolment into one link, and
 * makePairingQRImage draws a link's text as a QR image. The two share no state; the caller hands
 * the first one's result to the second. When no image can be made, the host error defined here is
 * thrown, with a message chosen by its case.
 */
#include "LocalAI/Companion/CompanionPairingLink.hpp"

#include <qrencode.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

namespace mivo {

namespace {

struct QRcodeDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

MivoCompanionHostError::MivoCompanionHostError(Case c)
    : ServiceError([c] {
        switch (c) {
          case Case::peerDisconnected:
            return "The paired iPhone disconnected.";
          case Case::notAuthenticated:
            return "Sign in to Mivo before pairing your iPhone.";
          case Case::enrollmentRejected:
            break;
        }
        return "The private device enrollment could not be completed. Check your connection and try again.";
      }()),
      case_(c) {}

// The link carries the secret and the pairing key themselves, merely encoded, so it is to be
// handled like a credential.
QString companionPairingLink(const MivoCompanionPairingPayload& payload) {
  const QJsonObject json{
      {QStringLiteral("v"), payload.v},
      {QStringLiteral("enrollmentID"), payload.enrollmentID},
      {QStringLiteral("secret"), payload.secret},
      {QStringLiteral("pairingKey"), payload.pairingKey},
      {QStringLiteral("pairID"), payload.pairID},
      {QStringLiteral("expiresAtMillis"), payload.expiresAtMillis},
      {QStringLiteral("mac"), QJsonObject{{QStringLiteral("deviceID"), payload.mac.deviceID},
                                          {QStringLiteral("publicKey"), payload.mac.publicKey},
                                          {QStringLiteral("displayName"), payload.mac.displayName}}}};
  const QByteArray encoded = QJsonDocument(json)
                                 .toJson(QJsonDocument::Compact)
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  return QStringLiteral("mivo://companion-pair/") + QString::fromLatin1(encoded);
}

QImage makePairingQRImage(const QString& link) {
  const QByteArray bytes = link.toUtf8();
  // Version 0 lets the library pick the smallest symbol that fits; it returns null when the text
  // is too long for one.
  const std::unique_ptr<QRcode, QRcodeDeleter> code(
      QRcode_encodeData(static_cast<int>(bytes.size()),
                        reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M));
  if (!code || code->width <= 0)
    throw MivoCompanionHostError(MivoCompanionHostError::Case::enrollmentRejected);
  // The quiet zone counts on both sides: a code 21 modules wide gives 29 modules, an image of 232
  // by 232 pixels.
  const int modules = code->width + 2 * kPairingQRQuietZone;
  QImage image(modules * kPairingQRScale, modules * kPairingQRScale, QImage::Format_Grayscale8);
  if (image.isNull()) throw MivoCompanionHostError(MivoCompanionHostError::Case::enrollmentRejected);
  image.fill(255);
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x) {
      // The lowest bit of a module's byte says dark or light; the other bits describe the symbol's
      // structure and are masked off.
      if ((code->data[y * code->width + x] & 1) == 0) continue;
      const int left = (x + kPairingQRQuietZone) * kPairingQRScale;
      const int top = (y + kPairingQRQuietZone) * kPairingQRScale;
      for (int row = top; row < top + kPairingQRScale; ++row)
        std::fill_n(image.scanLine(row) + left, kPairingQRScale, uchar{0});
    }
  }
  return image;
}

}  // namespace mivo
