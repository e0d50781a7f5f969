// Still images for the ingestion, with libvips: a JPEG whose longest side fits a pixel limit (the
// file's orientation applied; the image at full size when it cannot be scaled), and the greyscale
// pixels of an image for text recognition. Only the loaders vetted for untrusted input (JPEG,
// PNG, WebP, HEIF) are used; without libvips (see VipsLibrary) every image is undecodable.
// Blocking; any thread.
#pragma once

#include <QByteArray>
#include <optional>

namespace mivo::imagecodec {

// `quality` from 1 to 100.
std::optional<QByteArray> jpegFitting(const QByteArray& imageBytes, int maxPixelSize, int quality);

struct GreyImage {
  int width = 0;
  int height = 0;
  QByteArray pixels;  // one byte per pixel, rows without padding
};
std::optional<GreyImage> greyPixels(const QByteArray& imageBytes);

}  // namespace mivo::imagecodec
