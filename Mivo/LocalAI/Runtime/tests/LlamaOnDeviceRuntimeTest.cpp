#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "LocalAI/Runtime/LlamaOnDeviceRuntime.hpp"
#include "TinyGGUF.hpp"

namespace mivo {
namespace {

namespace fs = std::filesystem;

class LlamaRuntimeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = new fs::path(fs::temp_directory_path() / ("mivo-llama-test-" + std::to_string(::getpid())));
    fs::create_directories(*directory_);
    testing::TinyGGUFShape shape;
    testing::writeTinyGGUF(*directory_ / "model.gguf", shape);
    shape.neverEnd = true;
    testing::writeTinyGGUF(*directory_ / "endless.gguf", shape);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*directory_);
    delete directory_;
  }
  static fs::path file(const char* name) { return *directory_ / name; }
  static OnDeviceGenerationSettings settings(int maxNewTokens) {
    OnDeviceGenerationSettings s;
    s.maxNewTokens = maxNewTokens;
    s.contextTokens = 512;
    s.temperature = 0.2f;
    s.seed = 7;
    s.threads = 1;
    return s;
  }

  static fs::path* directory_;
  LlamaOnDeviceRuntime runtime_;
};

fs::path* LlamaRuntimeTest::directory_ = nullptr;

TEST_F(LlamaRuntimeTest, RendersTheFilesTemplateWithThinkingOff) {
  auto model = runtime_.load(file("model.gguf"));
  EXPECT_EQ(model->renderPrompt({"Be brief.", "Hi"}),
            "<|system|>Be brief.</s><|user|>Hi</s><|assistant|><think></think>");
  EXPECT_EQ(model->renderPrompt({"", "Hi"}), "<|user|>Hi</s><|assistant|><think></think>");
}

TEST_F(LlamaRuntimeTest, StreamsWholeCharactersAndStopsAtTheTokenLimit) {
  auto model = runtime_.load(file("endless.gguf"));
  std::vector<std::string> pieces;
  const std::string text = model->generate({"Be brief.", "Hello there"}, settings(40),
                                           [&](std::string_view piece) { pieces.emplace_back(piece); });
  std::string joined;
  for (const std::string& piece : pieces) {
    EXPECT_EQ(completeUTF8Prefix(piece), piece.size()) << "a piece ends inside a character";
    joined += piece;
  }
  EXPECT_EQ(joined, text);
  // Byte tokens: 40 tokens give at most 40 bytes, and an endless model gives some.
  EXPECT_LE(text.size(), 40u);
  EXPECT_FALSE(text.empty());
}

TEST_F(LlamaRuntimeTest, TheSameSeedGivesTheSameAnswerAcrossChunkSizesAndThreads) {
  auto model = runtime_.load(file("endless.gguf"));
  // A prompt of several chunks of 8 tokens, and the same prompt in one chunk.
  std::string prompt(50, 'a');
  prompt += " and more";  // appended, not concatenated: GCC 12 misreads the temporary's bounds
  const OnDeviceChat chat{"", prompt};
  OnDeviceGenerationSettings chunked = settings(16);
  chunked.prefillChunk = 8;
  chunked.temperature = 0.0f;
  OnDeviceGenerationSettings whole = chunked;
  whole.prefillChunk = 128;
  const std::string first = model->generate(chat, chunked, {});
  const std::string second = model->generate(chat, whole, {});
  EXPECT_EQ(first, second);
  EXPECT_EQ(model->generate(chat, chunked, {}), first) << "a second run starts from an empty cache";
  // Another thread count sets the context up again with workers of its own, and back. Two: the
  // workers wait for each other by polling, and more of them than a two-core machine's cores spin
  // through each other's time slices.
  OnDeviceGenerationSettings threaded = chunked;
  threaded.threads = 2;
  EXPECT_EQ(model->generate(chat, threaded, {}), first);
  EXPECT_EQ(model->generate(chat, chunked, {}), first);
}

TEST_F(LlamaRuntimeTest, APromptLongerThanTheContextIsRefused) {
  auto model = runtime_.load(file("model.gguf"));
  OnDeviceGenerationSettings small = settings(8);
  small.contextTokens = 32;
  try {
    model->generate({"", std::string(100, 'x')}, small, {});
    FAIL() << "no error";
  } catch (const OnDeviceRuntimeError& error) {
    EXPECT_NE(std::string(error.what()).find("too long"), std::string::npos) << error.what();
  }
  // The answer ends when the context is full.
  small.contextTokens = 64;
  small.maxNewTokens = 1000;
  auto endless = runtime_.load(file("endless.gguf"));
  const std::string text = endless->generate({"", "x"}, small, {});
  EXPECT_GT(text.size(), 0u);
  EXPECT_LT(text.size(), 64u);
}

// Either road ends the generation at the next token: the cancel flag and the stop token.
TEST_F(LlamaRuntimeTest, CancelStopsAGeneration) {
  auto model = runtime_.load(file("endless.gguf"));
  for (const bool byToken : {false, true}) {
    std::atomic<bool> cancel{false};
    std::stop_source stop;
    int pieces = 0;
    EXPECT_THROW(model->generate(
                     {"", "go"}, settings(200),
                     [&](std::string_view) {
                       if (++pieces != 3) return;
                       if (byToken)
                         stop.request_stop();
                       else
                         cancel = true;
                     },
                     &cancel, stop.get_token()),
                 OnDeviceCancelled)
        << "by token: " << byToken;
    EXPECT_LE(pieces, 4) << "by token: " << byToken;
  }
}

TEST_F(LlamaRuntimeTest, TwoThreadsShareOneModelOneGenerationAtATime) {
  auto model = runtime_.load(file("endless.gguf"));
  std::atomic<int> running{0};
  std::atomic<int> overlap{0};
  auto work = [&] {
    model->generate({"", "go"}, settings(20), [&](std::string_view) {
      if (running.fetch_add(1) != 0) ++overlap;
      running.fetch_sub(1);
    });
  };
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  EXPECT_EQ(overlap.load(), 0);
}

TEST_F(LlamaRuntimeTest, FilesThatAreNoModelFailWithAText) {
  EXPECT_THROW(runtime_.load(file("missing.gguf")), OnDeviceRuntimeError);
  const fs::path junk = file("junk.gguf");
  {
    FILE* out = std::fopen(junk.c_str(), "wb");
    std::fputs("not a gguf file", out);
    std::fclose(out);
  }
  EXPECT_THROW(runtime_.load(junk), OnDeviceRuntimeError);
  testing::TinyGGUFShape shape;
  shape.chatTemplate = "{% for m in messages %}{{ m.content ";  // unterminated
  testing::writeTinyGGUF(file("badtemplate.gguf"), shape);
  EXPECT_THROW(runtime_.load(file("badtemplate.gguf")), OnDeviceRuntimeError);
}

TEST(CompleteUTF8Prefix, HoldsBackOnlyAnUnfinishedCharacter) {
  struct Case {
    std::string bytes;
    std::size_t expected;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\xC3", 1},              // first byte of a two-byte character
      {"a\xC3\xA9", 3},          // é
      {"\xE2\x82", 0},           // two of three bytes of €
      {"\xE2\x82\xAC", 3},       // €
      {"x\xF0\x9F\x98", 1},      // three of four bytes of an emoji
      {"x\xF0\x9F\x98\x80", 5},  // the emoji
      {"\x80\x80", 2},           // stray continuation bytes pass through
  };
  for (const Case& c : cases) EXPECT_EQ(completeUTF8Prefix(c.bytes), c.expected) << c.bytes.size();
}

}  // namespace
}  // namespace mivo
