// VipsLibrary: the libvips calls the images of the enrichment and the ingestion make, taken from
// the library loaded when an image is first decoded instead of with the application: libvips and
// the libraries it brings were about a sixth of every start's dynamic linking. `get` loads it and
// starts it (operation cache off, untrusted loaders blocked) once per process; it is kept until the
// process ends. Any thread may call `get`. Include it after <vips/vips.h>, whose GLib headers need
// Qt's `signals` keyword undefined.
#pragma once

#include <QString>

namespace mivo {

struct VipsLibrary {
  decltype(&::vips_error_clear) errorClear = nullptr;
  decltype(&::vips_foreign_find_load_buffer) findLoadBuffer = nullptr;
  decltype(&::vips_image_new_from_buffer) imageFromBuffer = nullptr;
  decltype(&::vips_image_get_width) width = nullptr;
  decltype(&::vips_image_get_height) height = nullptr;
  decltype(&::vips_image_get_bands) bands = nullptr;
  decltype(&::vips_image_hasalpha) hasAlpha = nullptr;
  decltype(&::vips_image_write_to_memory) writeToMemory = nullptr;
  decltype(&::vips_array_double_newv) doubles = nullptr;
  decltype(&::vips_area_unref) areaUnref = nullptr;
  decltype(&::vips_flatten) flatten = nullptr;
  decltype(&::vips_thumbnail_buffer) thumbnailBuffer = nullptr;
  decltype(&::vips_jpegsave_buffer) jpegSaveBuffer = nullptr;
  decltype(&::vips_colourspace) colourspace = nullptr;
  decltype(&::vips_cast_uchar) castUchar = nullptr;
  decltype(&::vips_extract_band) extractBand = nullptr;

  // The library's file name, as the dynamic linker finds it.
  static QString fileName();
  // The loaded and started library, or none when it is missing, lacks one of the calls or does
  // not start (said once in the log). The first call loads it; later ones answer the same.
  static const VipsLibrary* get();
};

}  // namespace mivo
