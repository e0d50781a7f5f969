// The on-device runtime over llama.cpp, in process: GGUF model files, the CPU backend, the chat
// template stored in the file rendered by llama.cpp's Jinja engine. Threads as OnDeviceRuntime.
#pragma once

#include "LocalAI/Runtime/OnDeviceRuntime.hpp"

namespace mivo {

class LlamaOnDeviceRuntime final : public OnDeviceRuntime {
 public:
  LlamaOnDeviceRuntime();
  std::shared_ptr<OnDeviceLoadedModel> load(const std::filesystem::path& modelFile) override;
};

// The length of the longest prefix of `bytes` that does not end inside a UTF-8 sequence, so a
// piece never splits a character.
std::size_t completeUTF8Prefix(std::string_view bytes);

}  // namespace mivo
