// GLib's headers name struct members "signals", which Qt defines as a keyword.
#undef signals
#include <vips/vips.h>

#include "Enrichment/VipsLibrary.hpp"

#include <dlfcn.h>

#include <QLoggingCategory>
#include <optional>

#include "Data/AppLog.hpp"

namespace mivo {

namespace {

template <class Function>
bool resolve(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));  // NOLINT(*-reinterpret-cast): dlsym's answer
  return function != nullptr;
}

std::optional<VipsLibrary> load() {
  // Kept open for the process: its types and modules stay registered with GLib.
  void* handle = dlopen(MIVO_VIPS_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps dlerror's text per thread
    qCWarning(AppLog::data, "libvips could not be loaded: %s", dlerror());
    return std::nullopt;
  }
  VipsLibrary calls;
  decltype(&::vips_init) init = nullptr;
  decltype(&::vips_cache_set_max) cacheSetMax = nullptr;
  decltype(&::vips_block_untrusted_set) blockUntrusted = nullptr;
  const bool complete =
      resolve(handle, "vips_init", init) && resolve(handle, "vips_cache_set_max", cacheSetMax) &&
      resolve(handle, "vips_block_untrusted_set", blockUntrusted) &&
      resolve(handle, "vips_error_clear", calls.errorClear) &&
      resolve(handle, "vips_foreign_find_load_buffer", calls.findLoadBuffer) &&
      resolve(handle, "vips_image_new_from_buffer", calls.imageFromBuffer) &&
      resolve(handle, "vips_image_get_width", calls.width) &&
      resolve(handle, "vips_image_get_height", calls.height) &&
      resolve(handle, "vips_image_get_bands", calls.bands) &&
      resolve(handle, "vips_image_hasalpha", calls.hasAlpha) &&
      resolve(handle, "vips_image_write_to_memory", calls.writeToMemory) &&
      resolve(handle, "vips_array_double_newv", calls.doubles) &&
      resolve(handle, "vips_area_unref", calls.areaUnref) && resolve(handle, "vips_flatten", calls.flatten) &&
      resolve(handle, "vips_thumbnail_buffer", calls.thumbnailBuffer) &&
      resolve(handle, "vips_jpegsave_buffer", calls.jpegSaveBuffer) &&
      resolve(handle, "vips_colourspace", calls.colourspace) &&
      resolve(handle, "vips_cast_uchar", calls.castUchar) &&
      resolve(handle, "vips_extract_band", calls.extractBand);
  if (!complete) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps dlerror's text per thread
    qCWarning(AppLog::data, "libvips lacks a call the images make: %s", dlerror());
    return std::nullopt;
  }
  if (init("mivo") != 0) {
    qCWarning(AppLog::data, "libvips did not start");
    return std::nullopt;
  }
  cacheSetMax(0);
  blockUntrusted(TRUE);
  return calls;
}

}  // namespace

QString VipsLibrary::fileName() { return QStringLiteral(MIVO_VIPS_SONAME); }

const VipsLibrary* VipsLibrary::get() {
  // Made once, however many threads ask at first: two starts racing would let one use it half made.
  static const std::optional<VipsLibrary> loaded = load();
  return loaded ? &*loaded : nullptr;
}

}  // namespace mivo
