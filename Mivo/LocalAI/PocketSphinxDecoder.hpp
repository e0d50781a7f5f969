// PocketSphinxDecoder: one PocketSphinx decoder over a model folder (an acoustic model "en-us",
// the language model "en-us.lm.bin" and the dictionary "cmudict-en-us.dict"), fed 16 kHz mono
// 16-bit samples. `feed` returns the hypothesis of the utterance so far and says when the speaker
// has stopped (speech heard, then silence). Plain C++ over the C library; blocking (loading the
// model takes a moment), so it runs on a thread of its own; one thread at a time.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

struct ps_decoder_s;
struct cmd_ln_s;

namespace mivo {

struct PocketSphinxLibrary;

class PocketSphinxDecoder {
 public:
  static constexpr int kSampleRate = 16000;
  static QString defaultModelFolder();
  // Whether the folder holds the three model parts.
  static bool hasModel(const QString& folder);

  // Throws std::runtime_error when the library (see PocketSphinxLibrary) or the model cannot be
  // loaded.
  explicit PocketSphinxDecoder(const QString& folder);
  ~PocketSphinxDecoder();
  PocketSphinxDecoder(const PocketSphinxDecoder&) = delete;
  PocketSphinxDecoder& operator=(const PocketSphinxDecoder&) = delete;

  void begin();
  struct Hypothesis {
    QString text;
    bool ended = false;  // the speaker stopped: the utterance is over
  };
  Hypothesis feed(const std::int16_t* samples, std::size_t count);
  // Ends the utterance; its final hypothesis.
  QString finish();

 private:
  QString hypothesis();
  const PocketSphinxLibrary* calls_;
  cmd_ln_s* config_ = nullptr;
  ps_decoder_s* decoder_ = nullptr;
  bool inUtterance_ = false;
  bool heardSpeech_ = false;
};

}  // namespace mivo
