#include "mivo_embed/tokenizer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_data.hpp"

namespace mivo_embed {
namespace {

using mivo_embed_test::reference;
using mivo_embed_test::tiny_model_dir;

Tokenizer tiny(std::size_t max_length = 512) {
  return Tokenizer::from_file(tiny_model_dir() / "tokenizer.json", max_length);
}

// Accents, full-width forms, CJK, emoji, unknown characters, repeated spaces and a text longer than
// the limit, against the ids of an independent implementation.
TEST(TokenizerTest, MatchesReferenceIds) {
  const Tokenizer tok = tiny();
  for (const auto& item : reference()["texts"]) {
    const auto text = item["text"].get<std::string>();
    EXPECT_EQ(tok.encode(text), item["ids"].get<std::vector<std::int64_t>>()) << text;
  }
}

TEST(TokenizerTest, TruncatesWithSpecialsKept) {
  const Tokenizer tok = tiny(8);
  const auto ids = tok.encode("The quick brown fox jumps over the lazy dog.");
  ASSERT_EQ(ids.size(), 8u);
  EXPECT_EQ(ids.front(), 0);
  EXPECT_EQ(ids.back(), 2);
  EXPECT_EQ(tok.encode(""), (std::vector<std::int64_t>{0, 2}));
}

TEST(TokenizerTest, SpecialTokenTextIsNotAControlToken) {
  const Tokenizer tok = tiny();
  for (const auto id : tok.encode("<s> </s> <pad> <mask>")) {
    EXPECT_NE(id, 1);
    EXPECT_NE(id, static_cast<std::int64_t>(tok.vocab_size() - 1));
  }
  const auto ids = tok.encode("<s>");
  EXPECT_GT(ids.size(), 3u);  // spelled out, not one special id between the template's own
}

TEST(TokenizerTest, InvalidUtf8IsReadAsReplacementCharacters) {
  const Tokenizer tok = tiny();
  const auto ids = tok.encode(std::string("ab\xC3\x28\xFF", 5));
  EXPECT_EQ(ids.front(), 0);
  EXPECT_EQ(ids.back(), 2);
}

TEST(TokenizerTest, RefusesMalformedFiles) {
  const std::vector<std::string> bad = {
      "not json",
      R"({"model": {"type": "BPE", "vocab": {}}})",
      R"({"model": {"type": "Unigram", "unk_id": 0, "vocab": []}})",
      R"({"model": {"type": "Unigram", "unk_id": 7, "vocab": [["a", -1.0]]}})",
      R"({"model": {"type": "Unigram", "unk_id": 0, "vocab": [["a"]]}})",
      R"({"model": {"type": "Unigram", "unk_id": 0, "vocab": [["a", -1.0]]},
          "normalizer": {"type": "Precompiled", "precompiled_charsmap": "!!"}})",
      R"({"model": {"type": "Unigram", "unk_id": 0, "vocab": [["a", -1.0]]},
          "normalizer": {"type": "Precompiled", "precompiled_charsmap": "/////w=="}})",
      R"({"model": {"type": "Unigram", "unk_id": 0, "vocab": [["a", -1.0]]},
          "normalizer": {"type": "Replace", "pattern": {"Regex": "(unclosed"}, "content": ""}})",
      R"({"model": {"type": "Unigram", "unk_id": 0, "vocab": [["a", -1.0]]},
          "pre_tokenizer": {"type": "ByteLevel"}})",
  };
  for (const auto& text : bad) EXPECT_THROW(Tokenizer::from_json(text, 512), TokenizerError) << text;
}

TEST(TokenizerTest, CharsMapWithOutOfRangeTrieDoesNotReadOutside) {
  // A trie whose single unit points far outside itself: lookups must simply find nothing.
  const std::string file =
      R"({"model": {"type": "Unigram", "unk_id": 0, "vocab": [["<unk>", 0.0], ["▁a", -1.0]]},
    "normalizer": {"type": "Precompiled", "precompiled_charsmap": "BAAAAP////8="},
    "pre_tokenizer": {"type": "Metaspace", "replacement": "▁", "prepend_scheme": "always"}})";
  const Tokenizer tok = Tokenizer::from_json(file, 16);
  EXPECT_EQ(tok.encode("a"), (std::vector<std::int64_t>{1}));
}

}  // namespace
}  // namespace mivo_embed
