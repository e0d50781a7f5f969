// Whether this process has a shared object loaded, for the tests of libraries opened at first use.
#pragma once

#include <link.h>

#include <QByteArray>
#include <QString>

namespace mivo::testing {

// Whether a loaded object of this process has `name` as its file name.
inline bool isLoaded(const QString& name) {
  struct Search {
    QByteArray name;
    bool found = false;
  } search{name.toLocal8Bit()};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const QByteArray path(info->dlpi_name);
        if (path == s->name || path.endsWith('/' + s->name)) s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

}  // namespace mivo::testing
