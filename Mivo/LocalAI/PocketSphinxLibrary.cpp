/*
 * Opens the shared library at run time and fills a table of function pointers from it. `get` runs
 * `load` on its first call and keeps the result, success or failure, in a function-local static,
 * so a failed load is not tried again in the same process.
 */
#include "LocalAI/PocketSphinxLibrary.hpp"

#include <QLoggingCategory>
#include <optional>

#include "Data/AppLog.hpp"
#include "Data/LoadedLibrary.hpp"

namespace mivo {

namespace {

std::optional<PocketSphinxLibrary> load() {
  // Kept open for the process: decoders may be made and dropped at any time.
  void* handle = loaded::open(MIVO_POCKETSPHINX_SONAME, AppLog::localAI(), "PocketSphinx");
  if (!handle) return std::nullopt;
  PocketSphinxLibrary calls;
  // The chain stops at the first name that does not resolve; a partly filled table is never handed
  // out, so callers need not check single pointers.
  const bool complete = loaded::resolve(handle, "cmd_ln_init", calls.cmdLnInit) &&
                        loaded::resolve(handle, "cmd_ln_free_r", calls.cmdLnFree) &&
                        loaded::resolve(handle, "ps_args", calls.args) &&
                        loaded::resolve(handle, "ps_init", calls.init) &&
                        loaded::resolve(handle, "ps_free", calls.freeDecoder) &&
                        loaded::resolve(handle, "ps_start_utt", calls.startUtterance) &&
                        loaded::resolve(handle, "ps_end_utt", calls.endUtterance) &&
                        loaded::resolve(handle, "ps_process_raw", calls.processRaw) &&
                        loaded::resolve(handle, "ps_get_in_speech", calls.inSpeech) &&
                        loaded::resolve(handle, "ps_get_hyp", calls.hypothesis);
  if (!complete) {
    loaded::warnIncomplete(AppLog::localAI(), "PocketSphinx lacks a call the decoder makes");
    return std::nullopt;
  }
  return calls;
}

}  // namespace

QString PocketSphinxLibrary::fileName() { return QStringLiteral(MIVO_POCKETSPHINX_SONAME); }

const PocketSphinxLibrary* PocketSphinxLibrary::get() {
  // C++ initializes this static once even when several threads arrive together. The returned
  // pointer refers into it, so callers must not free it.
  static const std::optional<PocketSphinxLibrary> loaded = load();
  return loaded ? &*loaded : nullptr;
}

}  // namespace mivo
