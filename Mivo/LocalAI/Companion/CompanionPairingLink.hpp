// The pairing link the phone scans ("mivo://companion-pair/" and the URL-safe Base64 of the
// enrolment's JSON, without padding) and its QR image: libqrencode at error correction M, each
// module 8×8 pixels, black on white inside a quiet zone of 4 modules. Any thread.
#pragma once

#include <QImage>
#include <QString>

#include "LocalAI/Companion/CompanionPairingHost.hpp"

namespace mivo {

inline constexpr int kPairingQRScale = 8;
inline constexpr int kPairingQRQuietZone = 4;

QString companionPairingLink(const MivoCompanionPairingPayload& payload);
// Throws MivoCompanionHostError enrollmentRejected when no code can be made.
QImage makePairingQRImage(const QString& link);

}  // namespace mivo
