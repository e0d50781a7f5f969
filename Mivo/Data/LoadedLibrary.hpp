// LoadedLibrary: a shared library opened at its first use instead of with the program, and kept
// open for the process, and the calls read from it. Each caller makes its table of calls once,
// under a function-local static; the functions themselves may be called on any thread.
#pragma once

#include <dlfcn.h>

class QLoggingCategory;

namespace mivo::loaded {

// Opens `soname` for the process (bound at once, its symbols kept to itself); null when it cannot,
// with "<what> could not be loaded: <reason>" logged to `category`.
void* open(const char* soname, const QLoggingCategory& category, const char* what);

// Reads the call `name` of `handle` into `function`; false when the library lacks it.
template <class Function>
bool resolve(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));  // NOLINT(*-reinterpret-cast): dlsym's answer
  return function != nullptr;
}

// Logs `lacking` (which says what lacks a call) to `category`, with the loader's reason.
void warnIncomplete(const QLoggingCategory& category, const char* lacking);

}  // namespace mivo::loaded
