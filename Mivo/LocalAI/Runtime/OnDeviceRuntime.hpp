// The language-model runtime the on-device answers run on: loads one model file and runs
// generations on it. A loaded model grants one generation at a time: a second call waits for the
// first to end. Both operations block, so callers run them off the GUI thread; any thread may
// call them, and a loaded model may be released on any thread once no generation holds it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace mivo {

// A failure of the runtime (a file that does not load, a prompt that does not fit, a decode
// error); what() is the text shown to the user.
class OnDeviceRuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by generate when its cancel flag was raised.
class OnDeviceCancelled : public std::runtime_error {
 public:
  OnDeviceCancelled() : std::runtime_error("The on-device generation was cancelled.") {}
};

struct OnDeviceGenerationSettings {
  int maxNewTokens = 640;
  int contextTokens = 3072;           // key-value cache bound: prompt and answer together
  float temperature = 0.2f;           // 0 or below: always the most likely token
  float topP = 1.0f;                  // 1: no nucleus cut
  int topK = 0;                       // 0: off
  float minP = 0.0f;                  // 0: off
  int prefillChunk = 128;             // prompt tokens decoded per batch
  std::optional<std::uint32_t> seed;  // none: a fresh random seed
  int threads = 0;                    // 0: the runtime's choice
};

// One conversation turn as the chat template receives it.
struct OnDeviceChat {
  std::string instructions;  // the system turn; empty: none
  std::string prompt;        // the user turn
};

class OnDeviceLoadedModel {
 public:
  virtual ~OnDeviceLoadedModel() = default;
  // The model's chat template rendered for `chat` with the generation prompt appended and
  // "enable_thinking" false.
  virtual std::string renderPrompt(const OnDeviceChat& chat) const = 0;
  // Generates the answer to `chat`; `onPiece` receives each new piece of text (whole UTF-8
  // characters) in order on the calling thread. Returns the whole generated text. Throws
  // OnDeviceRuntimeError, OnDeviceCancelled when `cancel` was raised or `stop` requested (both
  // are looked at between tokens), or what onPiece throws.
  virtual std::string generate(const OnDeviceChat& chat, const OnDeviceGenerationSettings& settings,
                               const std::function<void(std::string_view)>& onPiece,
                               const std::atomic<bool>* cancel = nullptr, std::stop_token stop = {}) = 0;
};

class OnDeviceRuntime {
 public:
  virtual ~OnDeviceRuntime() = default;
  // Loads the model in `modelFile` (the first file of a split model); throws OnDeviceRuntimeError.
  virtual std::shared_ptr<OnDeviceLoadedModel> load(const std::filesystem::path& modelFile) = 0;
};

}  // namespace mivo
