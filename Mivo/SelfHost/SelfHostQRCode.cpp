/*
 * Encodes the UTF-8 bytes of a text with libqrencode and paints the modules centred on a white
 * square, which the provider hands to QML.
 */
#include "SelfHost/SelfHostQRCode.hpp"

#include <qrencode.h>

#include <QPainter>
#include <QUrl>
#include <memory>

namespace mivo {

// A side of 260 with 33 modules gives 7, so the code covers 231 pixels. Both lower bounds are 1:
// no division by zero, and a side smaller than the code still draws.
int pairingQRScale(int modules, int side) { return std::max(1, side / std::max(1, modules)); }

std::optional<QImage> pairingQRImage(const QString& text, int side) {
  const QByteArray bytes = text.toUtf8();
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(bytes.size()),
                        reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!code) return std::nullopt;
  const int modules = code->width;
  const int scale = pairingQRScale(modules, side);
  // Grows past the side when even scale 1 does not fit: 33 modules at side 20 give a 33 pixel
  // image.
  QImage image(std::max(side, modules * scale), std::max(side, modules * scale), QImage::Format_RGB32);
  image.fill(Qt::white);
  const int offset = (image.width() - modules * scale) / 2;
  QPainter painter(&image);
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      // Only the lowest bit says black or white; libqrencode uses the others for the module's
      // role.
      if (code->data[y * modules + x] & 1)
        painter.fillRect(offset + x * scale, offset + y * scale, scale, scale, Qt::black);
    }
  }
  return image;
}

QImage SelfHostQRImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  // QML passes no width unless sourceSize is set. A text that cannot be encoded gives a null
  // image.
  const int side = requestedSize.width() > 0 ? requestedSize.width() : 260;
  const auto image = pairingQRImage(QUrl::fromPercentEncoding(id.toUtf8()), side);
  const QImage result = image ? *image : QImage();
  if (size) *size = result.size();
  return result;
}

}  // namespace mivo
