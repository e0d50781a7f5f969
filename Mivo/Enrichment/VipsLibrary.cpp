// GLib's headers name struct members "signals", which Qt defines as a keyword.
#undef signals
#include <vips/vips.h>

#include "Enrichment/VipsLibrary.hpp"

#include <QLoggingCategory>
#include <optional>

#include "Data/AppLog.hpp"
#include "Data/LoadedLibrary.hpp"

namespace mivo {

namespace {

// Gives out either a full table or none: a library that cannot be opened, a name that does not
// resolve and a failed start each end in `nullopt`. The handle is not closed on those paths
// either.
std::optional<VipsLibrary> load() {
  // Kept open for the process: its types and modules stay registered with GLib.
  void* handle = loaded::open(MIVO_VIPS_SONAME, AppLog::data(), "libvips");
  if (!handle) return std::nullopt;
  VipsLibrary calls;
  // These three are needed just for starting the library, so they stay local and do not enter the
  // table handed to callers.
  decltype(&::vips_init) init = nullptr;
  decltype(&::vips_cache_set_max) cacheSetMax = nullptr;
  decltype(&::vips_block_untrusted_set) blockUntrusted = nullptr;
  // The chain stops at the first name that fails to resolve, which leaves the later pointers null.
  // That is why an incomplete table is dropped whole instead of being returned with gaps.
  const bool complete = loaded::resolve(handle, "vips_init", init) &&
                        loaded::resolve(handle, "vips_cache_set_max", cacheSetMax) &&
                        loaded::resolve(handle, "vips_block_untrusted_set", blockUntrusted) &&
                        loaded::resolve(handle, "vips_error_clear", calls.errorClear) &&
                        loaded::resolve(handle, "vips_foreign_find_load_buffer", calls.findLoadBuffer) &&
                        loaded::resolve(handle, "vips_image_new_from_buffer", calls.imageFromBuffer) &&
                        loaded::resolve(handle, "vips_image_get_width", calls.width) &&
                        loaded::resolve(handle, "vips_image_get_height", calls.height) &&
                        loaded::resolve(handle, "vips_image_get_bands", calls.bands) &&
                        loaded::resolve(handle, "vips_image_hasalpha", calls.hasAlpha) &&
                        loaded::resolve(handle, "vips_image_write_to_memory", calls.writeToMemory) &&
                        loaded::resolve(handle, "vips_array_double_newv", calls.doubles) &&
                        loaded::resolve(handle, "vips_area_unref", calls.areaUnref) &&
                        loaded::resolve(handle, "vips_flatten", calls.flatten) &&
                        loaded::resolve(handle, "vips_thumbnail_buffer", calls.thumbnailBuffer) &&
                        loaded::resolve(handle, "vips_jpegsave_buffer", calls.jpegSaveBuffer) &&
                        loaded::resolve(handle, "vips_colourspace", calls.colourspace) &&
                        loaded::resolve(handle, "vips_cast_uchar", calls.castUchar) &&
                        loaded::resolve(handle, "vips_extract_band", calls.extractBand);
  if (!complete) {
    loaded::warnIncomplete(AppLog::data(), "libvips lacks a call the images make");
    return std::nullopt;
  }
  // `vips_init` returns 0 on success. It has to run before the two settings below, because it
  // registers the operation classes that the blocking goes through.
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

// A failed load is remembered as well: the static then holds `nullopt`, and later calls return
// null without trying again. Otherwise the pointer leads into the static and stays valid between
// calls, so callers check it for null and need not free it.
const VipsLibrary* VipsLibrary::get() {
  // Made once, however many threads ask at first: two starts racing would let one use it half made.
  static const std::optional<VipsLibrary> loaded = load();
  return loaded ? &*loaded : nullptr;
}

}  // namespace mivo
