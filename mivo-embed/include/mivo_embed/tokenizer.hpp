// Text to token ids for the embedding model, read from the model repository's "tokenizer.json".
//
// Understands the unigram model with its normalisers (precompiled character map, regex replace),
// pre-tokenisers (metaspace, regex split, whitespace split) and the special-token template. Any
// other component, or a malformed file, is refused at load with a TokenizerError.
//
// Threads: a loaded Tokenizer is immutable; `encode` may be called from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace mivo_embed {

class TokenizerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Tokenizer {
 public:
  // `max_length` bounds every encoding, special tokens included.
  static Tokenizer from_json(std::string_view json_text, std::size_t max_length);
  static Tokenizer from_file(const std::filesystem::path& path, std::size_t max_length);

  Tokenizer(Tokenizer&&) noexcept;
  Tokenizer& operator=(Tokenizer&&) noexcept;
  ~Tokenizer();

  // The ids of `text` with the template's special tokens, cut to max_length. Invalid UTF-8 is read
  // with U+FFFD in place of each bad byte.
  std::vector<std::int64_t> encode(std::string_view text) const;

  std::size_t vocab_size() const;
  std::size_t max_length() const;

 private:
  struct Impl;
  explicit Tokenizer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace mivo_embed
