// llama-simple's context settings with the thread count the benchmark gives both sides
// (MIVO_BENCH_THREADS) instead of the library's fixed four: compiled into the peer alone, whose own
// source calls this in place of llama_context_default_params.
#include <cstdlib>

#include "llama.h"

extern "C" llama_context_params mivo_bench_context_params(void) {
  llama_context_params params = llama_context_default_params();
  // Called before the context starts its threads; nothing in the peer writes its environment.
  if (const char* text = std::getenv("MIVO_BENCH_THREADS")) {  // NOLINT(concurrency-mt-unsafe)
    const int threads = std::atoi(text);
    if (threads > 0) {
      params.n_threads = threads;
      params.n_threads_batch = threads;
    }
  }
  return params;
}
