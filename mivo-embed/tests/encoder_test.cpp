/*
 * Checks the encoder on the tiny model, feeding it token ids directly so that no tokenizer or
 * download is involved. The reference data supplies the ids of each text and the expected
 * first-token vector. The tests compare those values, then vary batch companions, kept buffers and
 * thread count, which must not change the result beyond rounding, and finally pass ids the model
 * cannot take.
 */
#include "mivo_embed/encoder.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "test_data.hpp"

namespace mivo_embed {
namespace {

using mivo_embed_test::reference;
using mivo_embed_test::tiny_model_dir;

TEST(EncoderTest, FirstTokenMatchesReferenceInOneBatch) {
  const auto encoder = XlmRobertaEncoder::load(tiny_model_dir());
  std::vector<std::vector<std::int64_t>> batch;
  for (const auto& item : reference()["texts"]) batch.push_back(item["ids"].get<std::vector<std::int64_t>>());
  const auto out = encoder.first_token(batch);
  ASSERT_EQ(out.size(), batch.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto expected = reference()["texts"][i]["first_token"].get<std::vector<float>>();
    ASSERT_EQ(out[i].size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
      EXPECT_NEAR(out[i][k], expected[k], 1e-4) << i << ":" << k;
  }
}

TEST(EncoderTest, ResultDoesNotDependOnBatchCompanions) {
  const auto encoder = XlmRobertaEncoder::load(tiny_model_dir());
  const auto& texts = reference()["texts"];
  const auto short_ids = texts[0]["ids"].get<std::vector<std::int64_t>>();
  const auto alone = encoder.first_token({short_ids});
  // The short text is now the second row, hence together[1] below.
  const auto together = encoder.first_token({texts[10]["ids"].get<std::vector<std::int64_t>>(), short_ids});
  const auto alone_again = encoder.first_token({short_ids});  // on the larger batch's kept buffers
  for (std::size_t k = 0; k < alone[0].size(); ++k) {
    EXPECT_NEAR(alone[0][k], together[1][k], 1e-5);
    // Other companions may shift the rounding, so the check above has a tolerance. The same input
    // run twice must match exactly, even after a larger batch has used the buffers in between.
    EXPECT_EQ(alone[0][k], alone_again[0][k]);
  }
}

TEST(EncoderTest, ThreadCountDoesNotChangeTheResult) {
  const auto& texts = reference()["texts"];
  std::vector<std::vector<std::int64_t>> batch;
  for (const auto& item : texts) batch.push_back(item["ids"].get<std::vector<std::int64_t>>());
  const auto one = XlmRobertaEncoder::load(tiny_model_dir(), {.threads = 1});
  const auto three = XlmRobertaEncoder::load(tiny_model_dir(), {.threads = 3});
  EXPECT_EQ(one.threads(), 1u);
  EXPECT_EQ(three.threads(), 3u);
  const auto a = one.first_token(batch);
  const auto b = three.first_token(batch);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t k = 0; k < a[i].size(); ++k) EXPECT_NEAR(a[i][k], b[i][k], 1e-6) << i << ":" << k;
}

TEST(EncoderTest, RefusesIdsOutsideTheModel) {
  const auto encoder = XlmRobertaEncoder::load(tiny_model_dir());
  // Valid ids run from 0 to vocab_size - 1, so vocab_size itself is the first one out of range.
  EXPECT_THROW(encoder.first_token({{0, encoder.config().vocab_size, 2}}), std::invalid_argument);
  EXPECT_THROW(encoder.first_token({{0, -1, 2}}), std::invalid_argument);
  EXPECT_THROW(encoder.first_token({{}}), std::invalid_argument);
  // In parentheses this is max_sequence() + 1 copies of the id 5, one more than the limit; in
  // braces it would be a list of two ids.
  EXPECT_THROW(encoder.first_token({std::vector<std::int64_t>(encoder.config().max_sequence() + 1, 5)}),
               std::invalid_argument);
}

}  // namespace
}  // namespace mivo_embed
