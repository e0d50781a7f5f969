/*
 * Turns image bytes into either a JPEG or 8-bit grey pixels through the functions of VipsLibrary.
 * Both entry points first pass the bytes through one gate, which checks the loader and the size
 * from the header before any full decode, then decode, lay transparency over white and copy the
 * result into a QByteArray. Each failed vips call is followed by errorClear, and the caller gets
 * nullopt, except that a failed thumbnail first falls back to a plain decode.
 */
#include "Enrichment/ImageCodec.hpp"

// GLib's headers name struct members "signals", which Qt defines as a keyword.
#undef signals
#include <vips/vips.h>

#include "Enrichment/VipsLibrary.hpp"

#include <cstdint>
#include <memory>
#include <string_view>

namespace mivo::imagecodec {

namespace {

// The largest image decoded whole (100 megapixels).
constexpr std::uint64_t kMaxPixels = 100'000'000;

// Gives back the one reference the pointer owns; unique_ptr skips the deleter when empty, so null
// never reaches g_object_unref.
struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

bool isAllowedLoader(const char* name) {
  if (!name) return false;
  const std::string_view n(name);
  // Whole names are compared, so a format that libvips could read through another loader is still
  // refused.
  for (std::string_view ok : {"VipsForeignLoadJpegBuffer", "VipsForeignLoadPngBuffer",
                              "VipsForeignLoadWebpBuffer", "VipsForeignLoadHeifBuffer"}) {
    if (n == ok) return true;
  }
  return false;
}

// The image's header when its loader is allowed and its size is sane.
bool acceptable(const VipsLibrary& vips, const QByteArray& bytes) {
  if (bytes.isEmpty() || !isAllowedLoader(vips.findLoadBuffer(bytes.constData(), bytes.size()))) {
    vips.errorClear();
    return false;
  }
  // Opening reads only the header, as libvips decodes pixels on demand; the size can be judged
  // without paying for the image.
  Image header(
      vips.imageFromBuffer(bytes.constData(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (!header) {
    vips.errorClear();
    return false;
  }
  // Widened before multiplying: 50000 x 50000 is 2.5 billion, too much for a 32-bit int. 10000 x
  // 10000 is exactly the limit and passes.
  const auto pixels = static_cast<std::uint64_t>(vips.width(header.get())) *
                      static_cast<std::uint64_t>(vips.height(header.get()));
  return pixels > 0 && pixels <= kMaxPixels;
}

// Takes the image over and returns it untouched when it has no alpha. A null result means failure,
// so callers test it again.
Image flattened(const VipsLibrary& vips, Image image) {
  if (!image || !vips.hasAlpha(image.get())) return image;
  VipsArrayDouble* white = vips.doubles(3, 255.0, 255.0, 255.0);
  VipsImage* flat = nullptr;
  const int rc = vips.flatten(image.get(), &flat, "background", white, nullptr);
  // Released before the result is looked at, so success and failure both free the array.
  vips.areaUnref(VIPS_AREA(white));
  if (rc != 0) {
    vips.errorClear();
    return nullptr;
  }
  return Image(flat);
}

}  // namespace

std::optional<QByteArray> jpegFitting(const QByteArray& imageBytes, int maxPixelSize, int quality) {
  const VipsLibrary* library = VipsLibrary::get();
  if (!library || !acceptable(*library, imageBytes)) return std::nullopt;
  const VipsLibrary& vips = *library;
  VipsImage* raw = nullptr;
  Image image;
  // VIPS_SIZE_DOWN never enlarges: with a limit of 1000, 4000 x 3000 becomes 1000 x 750 and 800 x
  // 600 keeps its size.
  if (vips.thumbnailBuffer(const_cast<char*>(imageBytes.constData()), imageBytes.size(), &raw, maxPixelSize,
                           "height", maxPixelSize, "size", VIPS_SIZE_DOWN, nullptr) == 0) {
    image.reset(raw);
  } else {
    vips.errorClear();
    image.reset(vips.imageFromBuffer(imageBytes.constData(), imageBytes.size(), "", nullptr));
    if (!image) {
      vips.errorClear();
      return std::nullopt;
    }
  }
  image = flattened(vips, std::move(image));
  if (!image) return std::nullopt;
  void* out = nullptr;
  std::size_t size = 0;
  // Pixels are computed on demand, so damaged image data may only show up as a failure here.
  if (vips.jpegSaveBuffer(image.get(), &out, &size, "Q", quality, "strip", TRUE, nullptr) != 0) {
    vips.errorClear();
    return std::nullopt;
  }
  // The encoded buffer belongs to GLib: it is copied first, then released with g_free.
  QByteArray bytes(static_cast<const char*>(out), static_cast<qsizetype>(size));
  g_free(out);
  return bytes;
}

std::optional<GreyImage> greyPixels(const QByteArray& imageBytes) {
  const VipsLibrary* library = VipsLibrary::get();
  if (!library || !acceptable(*library, imageBytes)) return std::nullopt;
  const VipsLibrary& vips = *library;
  Image image(vips.imageFromBuffer(imageBytes.constData(), imageBytes.size(), "", nullptr));
  if (!image) {
    vips.errorClear();
    return std::nullopt;
  }
  image = flattened(vips, std::move(image));
  if (!image) return std::nullopt;
  VipsImage* grey = nullptr;
  if (vips.colourspace(image.get(), &grey, VIPS_INTERPRETATION_B_W, nullptr) != 0) {
    vips.errorClear();
    return std::nullopt;
  }
  Image greyImage(grey);
  VipsImage* bytes8 = nullptr;
  // One byte per sample is what the indexing by band below relies on.
  if (vips.castUchar(greyImage.get(), &bytes8, nullptr) != 0) {
    vips.errorClear();
    return std::nullopt;
  }
  Image eight(bytes8);
  std::size_t size = 0;
  void* memory = vips.writeToMemory(eight.get(), &size);
  if (!memory) {
    vips.errorClear();
    return std::nullopt;
  }
  GreyImage out;
  out.width = vips.width(eight.get());
  out.height = vips.height(eight.get());
  const int bands = vips.bands(eight.get());
  QByteArray all(static_cast<const char*>(memory), static_cast<qsizetype>(size));
  g_free(memory);
  if (bands == 1) {
    out.pixels = all;
  } else {
    // Samples of one pixel lie side by side, so the first band is every bands-th byte: with 2
    // bands, pixel 3 is at all[6].
    out.pixels.resize(static_cast<qsizetype>(out.width) * out.height);
    for (qsizetype i = 0; i < out.pixels.size(); ++i) out.pixels[i] = all[i * bands];
  }
  return out;
}

}  // namespace mivo::imagecodec
