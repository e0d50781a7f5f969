/*
 * Turns the bytes of a JPEG, PNG or WebP image into a small JPEG held in a string, or into nullopt
 * when any step refuses them. jpeg_thumbnail sets libvips up once, checks which loader the bytes
 * would get, reads the header for the pixel count, and only then decodes, shrinks, flattens
 * transparency and encodes. Each failing libvips call is followed by clearing the library's error
 * buffer, so messages do not pile up from one call to the next.
 */
#include "mivo_server/thumbnails.hpp"

#include <vips/vips.h>

#include <array>
#include <memory>
#include <mutex>

namespace mivo_server::thumbnails {
namespace {

void init_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (vips_init("mivo-zuvaduv") != 0) return;
    // With an empty operation cache, libvips keeps no finished operations and their images in
    // memory between calls.
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    // Only the loaders vetted for untrusted input.
    vips_block_untrusted_set(TRUE);
  });
}

struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

bool is_allowed_loader(const char* name) {
  if (!name) return false;
  const std::string_view n(name);
  for (std::string_view ok :
       {"VipsForeignLoadJpegBuffer", "VipsForeignLoadPngBuffer", "VipsForeignLoadWebpBuffer"})
    if (n == ok) return true;
  return false;
}

}  // namespace

std::optional<std::string> jpeg_thumbnail(std::string_view bytes, int box) {
  init_once();
  const void* data = bytes.data();
  const auto size = bytes.size();
  if (!is_allowed_loader(vips_foreign_find_load_buffer(data, size))) {
    vips_error_clear();
    return std::nullopt;
  }
  // The header alone tells the size before anything is decoded.
  Image header(vips_image_new_from_buffer(data, size, "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (!header) {
    vips_error_clear();
    return std::nullopt;
  }
  // Both sides are widened before they are multiplied: 100000 x 100000 is 10^10, which a 32-bit
  // int cannot hold.
  const auto pixels = static_cast<std::uint64_t>(vips_image_get_width(header.get())) *
                      static_cast<std::uint64_t>(vips_image_get_height(header.get()));
  if (pixels == 0 || pixels > kMaxPixels) return std::nullopt;
  header.reset();

  VipsImage* raw = nullptr;
  // `box` bounds both width and height, and VIPS_SIZE_DOWN only shrinks: with a box of 400,
  // 4000x2000 becomes 400x200, while 200x100 keeps its size.
  if (vips_thumbnail_buffer(const_cast<void*>(data), size, &raw, box, "height", box, "size", VIPS_SIZE_DOWN,
                            nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  Image image(raw);
  // JPEG has no alpha channel, so transparent parts are blended onto white first.
  if (vips_image_hasalpha(image.get())) {
    VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
    VipsImage* flat = nullptr;
    const int rc = vips_flatten(image.get(), &flat, "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
    if (rc != 0) {
      vips_error_clear();
      return std::nullopt;
    }
    image.reset(flat);
  }
  void* out = nullptr;
  std::size_t out_size = 0;
  if (vips_jpegsave_buffer(image.get(), &out, &out_size, "Q", 82, "strip", TRUE, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  // libvips allocated the buffer with GLib, so the bytes are copied out and the buffer goes back
  // through g_free.
  std::string jpeg(static_cast<const char*>(out), out_size);
  g_free(out);
  return jpeg;
}

}  // namespace mivo_server::thumbnails
