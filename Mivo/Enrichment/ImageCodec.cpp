#include "Enrichment/ImageCodec.hpp"

// GLib's headers name struct members "signals", which Qt defines as a keyword.
#undef signals
#include <vips/vips.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

namespace mivo::imagecodec {

namespace {

// The largest image decoded whole (100 megapixels).
constexpr std::uint64_t kMaxPixels = 100'000'000;

struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

bool isAllowedLoader(const char* name) {
  if (!name) return false;
  const std::string_view n(name);
  for (std::string_view ok : {"VipsForeignLoadJpegBuffer", "VipsForeignLoadPngBuffer",
                              "VipsForeignLoadWebpBuffer", "VipsForeignLoadHeifBuffer"}) {
    if (n == ok) return true;
  }
  return false;
}

// The image's header when its loader is allowed and its size is sane.
bool acceptable(const QByteArray& bytes) {
  initialise();
  if (bytes.isEmpty() || !isAllowedLoader(vips_foreign_find_load_buffer(bytes.constData(), bytes.size()))) {
    vips_error_clear();
    return false;
  }
  Image header(vips_image_new_from_buffer(bytes.constData(), bytes.size(), "", "access",
                                          VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (!header) {
    vips_error_clear();
    return false;
  }
  const auto pixels = static_cast<std::uint64_t>(vips_image_get_width(header.get())) *
                      static_cast<std::uint64_t>(vips_image_get_height(header.get()));
  return pixels > 0 && pixels <= kMaxPixels;
}

Image flattened(Image image) {
  if (!image || !vips_image_hasalpha(image.get())) return image;
  VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
  VipsImage* flat = nullptr;
  const int rc = vips_flatten(image.get(), &flat, "background", white, nullptr);
  vips_area_unref(VIPS_AREA(white));
  if (rc != 0) {
    vips_error_clear();
    return nullptr;
  }
  return Image(flat);
}

}  // namespace

void initialise() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (vips_init("mivo") != 0) return;
    vips_cache_set_max(0);
    vips_block_untrusted_set(TRUE);
  });
}

std::optional<QByteArray> jpegFitting(const QByteArray& imageBytes, int maxPixelSize, int quality) {
  if (!acceptable(imageBytes)) return std::nullopt;
  VipsImage* raw = nullptr;
  Image image;
  if (vips_thumbnail_buffer(const_cast<char*>(imageBytes.constData()), imageBytes.size(), &raw, maxPixelSize,
                            "height", maxPixelSize, "size", VIPS_SIZE_DOWN, nullptr) == 0) {
    image.reset(raw);
  } else {
    vips_error_clear();
    image.reset(vips_image_new_from_buffer(imageBytes.constData(), imageBytes.size(), "", nullptr));
    if (!image) {
      vips_error_clear();
      return std::nullopt;
    }
  }
  image = flattened(std::move(image));
  if (!image) return std::nullopt;
  void* out = nullptr;
  std::size_t size = 0;
  if (vips_jpegsave_buffer(image.get(), &out, &size, "Q", quality, "strip", TRUE, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  QByteArray bytes(static_cast<const char*>(out), static_cast<qsizetype>(size));
  g_free(out);
  return bytes;
}

std::optional<GreyImage> greyPixels(const QByteArray& imageBytes) {
  if (!acceptable(imageBytes)) return std::nullopt;
  Image image(vips_image_new_from_buffer(imageBytes.constData(), imageBytes.size(), "", nullptr));
  if (!image) {
    vips_error_clear();
    return std::nullopt;
  }
  image = flattened(std::move(image));
  if (!image) return std::nullopt;
  VipsImage* grey = nullptr;
  if (vips_colourspace(image.get(), &grey, VIPS_INTERPRETATION_B_W, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  Image greyImage(grey);
  VipsImage* bytes8 = nullptr;
  if (vips_cast_uchar(greyImage.get(), &bytes8, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  Image eight(bytes8);
  std::size_t size = 0;
  void* memory = vips_image_write_to_memory(eight.get(), &size);
  if (!memory) {
    vips_error_clear();
    return std::nullopt;
  }
  GreyImage out;
  out.width = vips_image_get_width(eight.get());
  out.height = vips_image_get_height(eight.get());
  const int bands = vips_image_get_bands(eight.get());
  QByteArray all(static_cast<const char*>(memory), static_cast<qsizetype>(size));
  g_free(memory);
  if (bands == 1) {
    out.pixels = all;
  } else {
    out.pixels.resize(static_cast<qsizetype>(out.width) * out.height);
    for (qsizetype i = 0; i < out.pixels.size(); ++i) out.pixels[i] = all[i * bands];
  }
  return out;
}

}  // namespace mivo::imagecodec
