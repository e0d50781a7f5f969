#include "LocalAI/PocketSphinxLibrary.hpp"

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

std::optional<PocketSphinxLibrary> load() {
  // Kept open for the process: decoders may be made and dropped at any time.
  void* handle = dlopen(MIVO_POCKETSPHINX_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps dlerror's text per thread
    qCWarning(AppLog::localAI, "PocketSphinx could not be loaded: %s", dlerror());
    return std::nullopt;
  }
  PocketSphinxLibrary calls;
  const bool complete =
      resolve(handle, "cmd_ln_init", calls.cmdLnInit) && resolve(handle, "cmd_ln_free_r", calls.cmdLnFree) &&
      resolve(handle, "ps_args", calls.args) && resolve(handle, "ps_init", calls.init) &&
      resolve(handle, "ps_free", calls.freeDecoder) &&
      resolve(handle, "ps_start_utt", calls.startUtterance) &&
      resolve(handle, "ps_end_utt", calls.endUtterance) &&
      resolve(handle, "ps_process_raw", calls.processRaw) &&
      resolve(handle, "ps_get_in_speech", calls.inSpeech) && resolve(handle, "ps_get_hyp", calls.hypothesis);
  if (!complete) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps dlerror's text per thread
    qCWarning(AppLog::localAI, "PocketSphinx lacks a call the decoder makes: %s", dlerror());
    return std::nullopt;
  }
  return calls;
}

}  // namespace

QString PocketSphinxLibrary::fileName() { return QStringLiteral(MIVO_POCKETSPHINX_SONAME); }

const PocketSphinxLibrary* PocketSphinxLibrary::get() {
  static const std::optional<PocketSphinxLibrary> loaded = load();
  return loaded ? &*loaded : nullptr;
}

}  // namespace mivo
