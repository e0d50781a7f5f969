// Still images for the ingestion, with libvips: a JPEG whose longest side fits a pixel limit (the
// file's orientation applied; the image at full size when it cannot be scaled), and the greyscale
// pixels of an image for text recognition. Only the loaders vetted for untrusted input (JPEG,
// PNG, WebP, HEIF) are used. Blocking; any thread.
#pragma once

#include <QByteArray>
#include <optional>

namespace mivo::imagecodec {

// Starts libvips once for the process (operation cache off, untrusted loaders blocked). Every
// user of libvips calls it first: two starts racing on two threads would let one use it half made.
void initialise();

// `quality` from 1 to 100.
std::optional<QByteArray> jpegFitting(const QByteArray& imageBytes, int maxPixelSize, int quality);

struct GreyImage {
  int width = 0;
  int height = 0;
  QByteArray pixels;  // one byte per pixel, rows without padding
};
std::optional<GreyImage> greyPixels(const QByteArray& imageBytes);

}  // namespace mivo::imagecodec
