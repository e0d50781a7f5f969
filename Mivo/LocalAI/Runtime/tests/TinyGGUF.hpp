// Writes a llama-architecture GGUF file with random weights and a byte vocabulary (the 256 byte
// tokens after "<unk>", "<s>" and "</s>"), through ggml's GGUF writer: a real model file for
// the runtime's tests and benchmark, made in a moment and never committed. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace mivo::testing {

struct TinyGGUFShape {
  int layers = 2;
  int embedding = 32;
  int feedForward = 64;
  int heads = 4;
  int kvHeads = 2;
  int contextLength = 4096;
  bool halfPrecision = false;  // F16 matrices instead of F32
  std::uint32_t seed = 42;
  // The answer never ends on its own: "</s>" gets the lowest score.
  bool neverEnd = false;
  std::string chatTemplate =
      "{% for message in messages %}<|{{ message.role }}|>{{ message.content }}</s>{% endfor %}"
      "{% if add_generation_prompt %}<|assistant|>{% if enable_thinking is defined and not enable_thinking %}"
      "<think></think>{% endif %}{% endif %}";
};

// The number of weights the shape holds.
std::int64_t tinyGGUFParameters(const TinyGGUFShape& shape);
// Writes the file; throws std::runtime_error when it cannot.
void writeTinyGGUF(const std::filesystem::path& file, const TinyGGUFShape& shape = {});

}  // namespace mivo::testing
