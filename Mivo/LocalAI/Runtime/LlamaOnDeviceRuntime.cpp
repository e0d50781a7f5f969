/*
 * Runs a GGUF model on the CPU with llama.cpp and returns the answer as text, piece by piece if
 * asked. Loading parses the model's own chat template once; each generation renders the chat
 * through it, tokenizes the parts, feeds them to the context in chunks and then samples one token
 * at a time. The context and its worker threads are kept between generations and rebuilt when
 * their settings change. One mutex guards them, so generations on the same model run one after
 * another. Failures surface as OnDeviceRuntimeError, a cancelled run as OnDeviceCancelled.
 */
#include "LocalAI/Runtime/LlamaOnDeviceRuntime.hpp"

#include <ggml-cpu.h>
#include <llama.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "jinja/lexer.h"
#include "jinja/parser.h"
#include "jinja/runtime.h"
#include "jinja/value.h"
#include "json.h"
#include "mivo_base/mutex.hpp"

namespace mivo {
namespace {

// llama.cpp logs through one process-wide hook; only its errors are worth a line on stderr.
void logErrorsOnly(ggml_log_level level, const char* text, void*) {
  if (level == GGML_LOG_LEVEL_ERROR) std::fputs(text, stderr);
}

// The log hook goes in before the backend starts, so that start-up messages are filtered too.
void initBackendOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    llama_log_set(logErrorsOnly, nullptr);
    llama_backend_init();
  });
}

struct ModelDeleter {
  void operator()(llama_model* model) const { llama_model_free(model); }
};
struct ContextDeleter {
  void operator()(llama_context* context) const { llama_free(context); }
};
struct SamplerDeleter {
  void operator()(llama_sampler* sampler) const { llama_sampler_free(sampler); }
};
struct ThreadpoolDeleter {
  void operator()(ggml_threadpool* threadpool) const { ggml_threadpool_free(threadpool); }
};
using ModelPtr = std::unique_ptr<llama_model, ModelDeleter>;
using ContextPtr = std::unique_ptr<llama_context, ContextDeleter>;
using SamplerPtr = std::unique_ptr<llama_sampler, SamplerDeleter>;
using ThreadpoolPtr = std::unique_ptr<ggml_threadpool, ThreadpoolDeleter>;

// About one thread per physical core (logical CPUs halved for SMT) of those this process may run
// on, at most 8: more threads than cores make every token wait on descheduled workers, and a
// process confined to a few cores (affinity, a container) has only those.
int defaultThreads() {
  // hardware_concurrency may return 0 when the count is unknown. With 16 logical CPUs and an
  // affinity of 4 the result is min(4, 8) = 4; with 32 and no limit, 16 is clamped to 8; with a
  // single one, 1 / 2 = 0 is raised to 1.
  const unsigned logical = std::max(1u, std::thread::hardware_concurrency());
  unsigned usable = logical;
  cpu_set_t set;
  CPU_ZERO(&set);
  // If the affinity cannot be read, the logical count stands in for it.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    usable = static_cast<unsigned>(CPU_COUNT(&set));
  return static_cast<int>(std::clamp(std::min(usable, logical / 2), 1u, 8u));
}

// A vocabulary may lack a beginning or end token; the result is then an empty string.
std::string tokenText(const llama_vocab* vocab, llama_token token) {
  if (token == LLAMA_TOKEN_NULL) return {};
  const char* text = llama_vocab_get_text(vocab, token);
  return text ? std::string(text) : std::string();
}

// The rendered template as parts: template text may hold special tokens, the caller's text is
// tokenized as plain text, so a marker typed into a question stays text.
struct RenderedPart {
  // True for text that came from the caller; `tokenize` then leaves special-token markers in it
  // unparsed.
  bool isInput = false;
  std::string text;
};

// Members are destroyed in reverse order of declaration: the context first, then the thread pool
// it is attached to, then the model both the context and vocab_ depend on. Keep that order when
// adding or moving fields.
class LlamaLoadedModel final : public OnDeviceLoadedModel {
 public:
  LlamaLoadedModel(ModelPtr model, const std::string& chatTemplate)
      : model_(std::move(model)), vocab_(llama_model_get_vocab(model_.get())) {
    jinja::lexer lexer;
    const jinja::lexer_result lexed = lexer.tokenize(chatTemplate);
    program_ = jinja::parse_from_tokens(lexed);
    templateSource_ = lexed.source;
  }

  // Joins the parts into one string, which loses the border between template and caller text.
  // `generate` therefore tokenizes the parts themselves and not this string. It takes no lock, as
  // it touches none of the guarded fields.
  std::string renderPrompt(const OnDeviceChat& chat) const override {
    std::string text;
    for (const RenderedPart& part : render(chat)) text += part.text;
    return text;
  }

  // Holds the mutex for the whole run, so a second caller waits here until the first is done, and
  // onPiece is called with the mutex held: calling `generate` on the same model from it would
  // deadlock. A cancelled or failed run throws, and pieces already passed to onPiece are not taken
  // back.
  std::string generate(const OnDeviceChat& chat, const OnDeviceGenerationSettings& settings,
                       const std::function<void(std::string_view)>& onPiece, const std::atomic<bool>* cancel,
                       std::stop_token stop) override {
    const mivo_base::MutexLock exclusive(generating_);
    if (settings.contextTokens < 2) throw OnDeviceRuntimeError("The context size must be at least 2 tokens.");
    if (settings.prefillChunk < 1) throw OnDeviceRuntimeError("The prefill chunk must be at least 1 token.");
    std::vector<llama_token> prompt = tokenize(render(chat));
    const int contextTokens = settings.contextTokens;
    // At least one place must stay free for the answer: with a context of 4096, a prompt of 4095
    // tokens fits and one of 4096 does not.
    if (static_cast<int>(prompt.size()) >= contextTokens) {
      throw OnDeviceRuntimeError(
          "The prompt is too long for the on-device model: " + std::to_string(prompt.size()) +
          " tokens; at most " + std::to_string(contextTokens - 1) + " fit.");
    }
    // Must come before the guard below, since it may replace the thread pool the guard points to.
    llama_context* context = contextFor(settings);
    // Between generations the workers sleep rather than poll for the next token.
    const std::unique_ptr<ggml_threadpool, void (*)(ggml_threadpool*)> pauseAfter(threadpool_.get(),
                                                                                  ggml_threadpool_pause);
    // The context is reused, so the tokens of the previous chat, or of a run that threw halfway,
    // have to be forgotten first.
    llama_memory_clear(llama_get_memory(context), true);
    SamplerPtr sampler = makeSampler(settings);

    auto cancelled = [cancel, &stop] {
      // Relaxed order is enough: the flag is only a signal and no other data is read on the
      // strength of it.
      return (cancel && cancel->load(std::memory_order_relaxed)) || stop.stop_requested();
    };
    // Prefill in chunks of the batch size.
    for (std::size_t at = 0; at < prompt.size(); at += static_cast<std::size_t>(settings.prefillChunk)) {
      if (cancelled()) throw OnDeviceCancelled();
      const auto count = static_cast<std::int32_t>(
          std::min(prompt.size() - at, static_cast<std::size_t>(settings.prefillChunk)));
      decode(context, prompt.data() + at, count);
    }

    std::string text;
    std::string pending;  // bytes of a character not yet complete
    int used = static_cast<int>(prompt.size());
    llama_token last = LLAMA_TOKEN_NULL;
    char buffer[256];
    for (int produced = 0; produced < settings.maxNewTokens; ++produced) {
      if (cancelled()) throw OnDeviceCancelled();
      // The previous token is read only when another is wanted: the last one never is.
      if (produced > 0) {
        decode(context, &last, 1);
        // With a context of 8 and a prompt of 6, the first token is sampled at once; reading it
        // makes 7 and a second is sampled; reading that makes 8, the context is full and the loop
        // ends with two tokens.
        if (++used >= contextTokens) break;
      }
      // Index -1 selects the output of the last token decoded, either the end of the prompt or the
      // token read just above.
      llama_token token = llama_sampler_sample(sampler.get(), context, -1);
      if (llama_vocab_is_eog(vocab_, token)) break;
      // The final false leaves special tokens unwritten. A negative length means that the piece
      // does not fit the buffer.
      const int length = llama_token_to_piece(vocab_, token, buffer, sizeof buffer, 0, false);
      if (length < 0) throw OnDeviceRuntimeError("The on-device model produced a token it cannot write.");
      pending.append(buffer, static_cast<std::size_t>(length));
      // A token can end inside a character. If "é" arrives as C3 and then A9, the first round
      // yields nothing and the second hands on both bytes together.
      const std::size_t complete = completeUTF8Prefix(pending);
      if (complete > 0) {
        const std::string piece = pending.substr(0, complete);
        pending.erase(0, complete);
        text += piece;
        if (onPiece) onPiece(piece);
      }
      last = token;
    }
    // The run stopped in the middle of a character. The bytes are still passed on, so the pieces
    // joined together always equal the returned text.
    if (!pending.empty()) {
      text += pending;
      if (onPiece) onPiece(pending);
    }
    return text;
  }

 private:
  // Builds the variables the chat template expects and runs it. The system message is left out
  // when there are no instructions.
  std::vector<RenderedPart> render(const OnDeviceChat& chat) const {
    common_json messages = common_json::array();
    if (!chat.instructions.empty()) {
      common_json system = common_json::object();
      system["role"] = std::string("system");
      system["content"] = chat.instructions;
      messages.push_back(common_json_value(system));
    }
    common_json user = common_json::object();
    user["role"] = std::string("user");
    user["content"] = chat.prompt;
    messages.push_back(common_json_value(user));
    common_json input = common_json::object();
    input["messages"] = messages;
    input["bos_token"] = tokenText(vocab_, llama_vocab_bos(vocab_));
    input["eos_token"] = tokenText(vocab_, llama_vocab_eos(vocab_));
    input["add_generation_prompt"] = true;
    input["enable_thinking"] = false;

    std::vector<RenderedPart> parts;
    try {
      jinja::context context(templateSource_);
      // The last argument asks for strings from the input to be marked as such; the mark comes
      // back as is_input on each part below.
      jinja::global_from_json(context, input, true);
      jinja::runtime runtime(context);
      const jinja::value result = runtime.execute(program_);
      const jinja::value_string gathered = jinja::runtime::gather_string_parts(result);
      for (const jinja::string_part& part : gathered->as_string().parts)
        parts.push_back({part.is_input, part.val});
    } catch (const std::exception& error) {
      // Template errors of any standard kind become the one type that callers of this runtime
      // handle.
      throw OnDeviceRuntimeError(std::string("The model's chat template failed: ") + error.what());
    }
    return parts;
  }

  // Tokenizes part by part, because the right to form special tokens differs between template text
  // and caller text.
  std::vector<llama_token> tokenize(const std::vector<RenderedPart>& parts) const {
    std::vector<llama_token> tokens;
    const bool addBOS = llama_vocab_get_add_bos(vocab_);
    const std::string bos = tokenText(vocab_, llama_vocab_bos(vocab_));
    bool first = true;
    // Added once by hand. The calls below pass false for adding special tokens, as otherwise each
    // part could get a beginning token of its own.
    if (addBOS) tokens.push_back(llama_vocab_bos(vocab_));
    for (const RenderedPart& part : parts) {
      std::string_view text = part.text;
      // A template that writes the beginning token itself: the token is already there.
      if (first && addBOS && !part.isInput && !bos.empty() && text.starts_with(bos))
        text.remove_prefix(bos.size());
      first = false;
      if (text.empty()) continue;
      const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
      // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): the length is passed beside it
      int count = llama_tokenize(vocab_, text.data(), length, nullptr, 0, false, !part.isInput);
      if (count == INT32_MIN) throw OnDeviceRuntimeError("The prompt is too long for the on-device model.");
      count = -count;
      const std::size_t at = tokens.size();
      tokens.resize(at + static_cast<std::size_t>(count));
      // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): the length is passed beside it
      if (llama_tokenize(vocab_, text.data(), length, tokens.data() + at, count, false, !part.isInput) !=
          count)
        throw OnDeviceRuntimeError("The on-device model could not read the prompt.");
    }
    // Sampling needs the output of at least one decoded token, so an empty prompt cannot go on.
    if (tokens.empty()) throw OnDeviceRuntimeError("The on-device model could not read the prompt.");
    return tokens;
  }

  // Returns the kept context if size, chunk and thread count are unchanged, and otherwise builds a
  // new one. The pointer stays owned by context_ and is valid until the next rebuild.
  llama_context* contextFor(const OnDeviceGenerationSettings& settings) REQUIRES(generating_) {
    const auto contextTokens = static_cast<std::uint32_t>(settings.contextTokens);
    const auto chunk = static_cast<std::uint32_t>(settings.prefillChunk);
    const int threads = settings.threads > 0 ? settings.threads : defaultThreads();
    if (!context_ || contextTokens_ != contextTokens || chunk_ != chunk || threads_ != threads) {
      // The context goes first because it is attached to the pool. If a step below throws,
      // context_ stays null, which makes the next call build again whatever the recorded sizes
      // say.
      context_.reset();
      threadpool_.reset();
      // One set of worker threads for the context's life: without it every decoded token starts
      // and joins threads of its own.
      ggml_threadpool_params poolParams = ggml_threadpool_params_default(threads);
      threadpool_.reset(ggml_threadpool_new(&poolParams));
      if (!threadpool_) throw OnDeviceRuntimeError("The on-device model could not start its threads.");
      llama_context_params params = llama_context_default_params();
      params.n_ctx = contextTokens;
      // llama_decode refuses more tokens than the batch size, so this must match the chunk that
      // `generate` feeds.
      params.n_batch = chunk;
      params.n_ubatch = chunk;
      params.n_seq_max = 1;
      params.n_threads = threads;
      params.n_threads_batch = threads;
      params.no_perf = true;
      context_.reset(llama_init_from_model(model_.get(), params));
      if (!context_) throw OnDeviceRuntimeError("The on-device model could not set up its context.");
      // The same pool serves both single tokens and prompt batches.
      llama_attach_threadpool(context_.get(), threadpool_.get(), threadpool_.get());
      contextTokens_ = contextTokens;
      chunk_ = chunk;
      threads_ = threads;
    }
    return context_.get();
  }

  // A temperature of 0 or less picks the likeliest token each time, and the other sampling
  // settings and the seed are then ignored. The chain owns the samplers added to it, so freeing
  // the chain frees them.
  static SamplerPtr makeSampler(const OnDeviceGenerationSettings& settings) {
    llama_sampler_chain_params params = llama_sampler_chain_default_params();
    params.no_perf = true;
    SamplerPtr chain(llama_sampler_chain_init(params));
    if (settings.temperature <= 0.0f) {
      llama_sampler_chain_add(chain.get(), llama_sampler_init_greedy());
      return chain;
    }
    // The filters run in this order, before the temperature; one whose value would let everything
    // through is left out. The trailing 1 in the next two keeps at least one candidate.
    if (settings.topK > 0) llama_sampler_chain_add(chain.get(), llama_sampler_init_top_k(settings.topK));
    if (settings.topP < 1.0f)
      llama_sampler_chain_add(chain.get(), llama_sampler_init_top_p(settings.topP, 1));
    if (settings.minP > 0.0f)
      llama_sampler_chain_add(chain.get(), llama_sampler_init_min_p(settings.minP, 1));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_temp(settings.temperature));
    // A given seed makes the random draws repeatable; without one each generation gets a fresh
    // seed.
    const std::uint32_t seed = settings.seed ? *settings.seed : std::random_device{}();
    llama_sampler_chain_add(chain.get(), llama_sampler_init_dist(seed));
    return chain;
  }

  // The batch only points at the caller's tokens, so they must live through the call. Positions
  // are not given: each batch continues where the context's memory ends. Any status but 0 counts
  // as failure.
  static void decode(llama_context* context, llama_token* tokens, std::int32_t count) {
    const int status = llama_decode(context, llama_batch_get_one(tokens, count));
    if (status != 0)
      throw OnDeviceRuntimeError("The on-device model failed to read its input (code " +
                                 std::to_string(status) + ").");
  }

  ModelPtr model_;
  const llama_vocab* vocab_;
  jinja::program program_;
  std::string templateSource_;
  mivo_base::Mutex generating_;
  ThreadpoolPtr threadpool_ GUARDED_BY(generating_);  // outlives the context it is attached to
  ContextPtr context_ GUARDED_BY(generating_);
  std::uint32_t contextTokens_ GUARDED_BY(generating_) = 0;
  std::uint32_t chunk_ GUARDED_BY(generating_) = 0;
  int threads_ GUARDED_BY(generating_) = 0;
};

}  // namespace

// Returns how many leading bytes can be passed on without splitting a character. For 61 C3 the
// lead byte C3 needs two bytes and only one is there, so the result is 1; for E2 82 it is 0. A
// byte that is no valid lead counts as complete, so broken text is passed on and not held back
// forever.
std::size_t completeUTF8Prefix(std::string_view bytes) {
  // Look back at most three bytes for the lead byte of an unfinished sequence.
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    std::size_t needed = 1;
    if ((byte & 0xE0) == 0xC0)
      needed = 2;
    else if ((byte & 0xF0) == 0xE0)
      needed = 3;
    else if ((byte & 0xF8) == 0xF0)
      needed = 4;
    return back < needed ? size - back : size;
  }
  // Reached for empty input, or when the bytes looked at are all continuation bytes, as at the end
  // of the complete four-byte F0 9F 98 80.
  return size;
}

LlamaOnDeviceRuntime::LlamaOnDeviceRuntime() { initBackendOnce(); }

std::shared_ptr<OnDeviceLoadedModel> LlamaOnDeviceRuntime::load(const std::filesystem::path& modelFile) {
  std::error_code error;
  // The error_code overload does not throw, so an unreadable path is reported like a missing file.
  if (!std::filesystem::is_regular_file(modelFile, error))
    throw OnDeviceRuntimeError("The model file " + modelFile.string() + " does not exist.");
  llama_model_params params = llama_model_default_params();
  // No layer is offloaded to a GPU.
  params.n_gpu_layers = 0;
  ModelPtr model(llama_model_load_from_file(modelFile.c_str(), params));
  if (!model) throw OnDeviceRuntimeError("The model file " + modelFile.string() + " could not be loaded.");
  const char* chatTemplate = llama_model_chat_template(model.get(), nullptr);
  if (!chatTemplate || !*chatTemplate) throw OnDeviceRuntimeError("The model file has no chat template.");
  try {
    // Ownership moves into the new object; if parsing the template throws, the model is freed on
    // the way out.
    return std::make_shared<LlamaLoadedModel>(std::move(model), std::string(chatTemplate));
  } catch (const OnDeviceRuntimeError&) {
    // Passed through unchanged, so that the handler below does not put its template message in
    // front of it.
    throw;
  } catch (const std::exception& failure) {
    throw OnDeviceRuntimeError(std::string("The model's chat template could not be read: ") + failure.what());
  }
}

}  // namespace mivo
