// PocketSphinxLibrary: the PocketSphinx and SphinxBase calls the decoder makes, taken from the
// libraries loaded when speech is first decoded instead of with the application: they bring the
// linear-algebra libraries whose many symbols were a large share of every start's dynamic
// linking. Loaded once per process and kept until it ends; any thread may call `get`.
#pragma once

#include <pocketsphinx.h>

#include <QString>

namespace mivo {

struct PocketSphinxLibrary {
  decltype(&::cmd_ln_init) cmdLnInit = nullptr;
  decltype(&::cmd_ln_free_r) cmdLnFree = nullptr;
  decltype(&::ps_args) args = nullptr;
  decltype(&::ps_init) init = nullptr;
  decltype(&::ps_free) freeDecoder = nullptr;
  decltype(&::ps_start_utt) startUtterance = nullptr;
  decltype(&::ps_end_utt) endUtterance = nullptr;
  decltype(&::ps_process_raw) processRaw = nullptr;
  decltype(&::ps_get_in_speech) inSpeech = nullptr;
  decltype(&::ps_get_hyp) hypothesis = nullptr;

  // The library's file name, as the dynamic linker finds it.
  static QString fileName();
  // The loaded calls, or none when the library is missing or lacks one of them (said once in the
  // log). The first call loads it; later ones answer the same.
  static const PocketSphinxLibrary* get();
};

}  // namespace mivo
