#include "Data/LoadedLibrary.hpp"

#include <QLoggingCategory>

namespace mivo::loaded {

void* open(const char* soname, const QLoggingCategory& category, const char* what) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps dlerror's text per thread
  if (!handle) qCWarning(category, "%s could not be loaded: %s", what, dlerror());
  return handle;
}

void warnIncomplete(const QLoggingCategory& category, const char* lacking) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps dlerror's text per thread
  qCWarning(category, "%s: %s", lacking, dlerror());
}

}  // namespace mivo::loaded
