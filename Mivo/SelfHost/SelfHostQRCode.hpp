// QR images of pairing payloads (libqrencode, error correction "M"), scaled by a whole factor to
// fit the side, and the image provider that serves them to QML as
// "image://selfhostqr/<percent-encoded text>". Any thread.
#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QString>
#include <optional>

namespace mivo {

// The code's modules as a black-on-white image, each module scale×scale pixels where scale is
// max(1, floor(side / modules)), padded to side×side; none when no code can be made.
std::optional<QImage> pairingQRImage(const QString& text, int side);
// The whole-number scale factor for a code `modules` wide drawn at `side`.
int pairingQRScale(int modules, int side);

class SelfHostQRImageProvider : public QQuickImageProvider {
 public:
  SelfHostQRImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace mivo
