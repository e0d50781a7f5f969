#include "LocalAI/PocketSphinxDecoder.hpp"

#include <pocketsphinx.h>

#include <QFileInfo>
#include <stdexcept>

namespace mivo {

QString PocketSphinxDecoder::defaultModelFolder() {
  return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

bool PocketSphinxDecoder::hasModel(const QString& folder) {
  return QFileInfo(folder + QStringLiteral("/en-us")).isDir() &&
         QFileInfo(folder + QStringLiteral("/en-us.lm.bin")).isFile() &&
         QFileInfo(folder + QStringLiteral("/cmudict-en-us.dict")).isFile();
}

PocketSphinxDecoder::PocketSphinxDecoder(const QString& folder) {
  const QByteArray hmm = (folder + QStringLiteral("/en-us")).toLocal8Bit();
  const QByteArray lm = (folder + QStringLiteral("/en-us.lm.bin")).toLocal8Bit();
  const QByteArray dict = (folder + QStringLiteral("/cmudict-en-us.dict")).toLocal8Bit();
  config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                        dict.constData(), "-logfn", "/dev/null", nullptr);
  if (!config_) throw std::runtime_error("Speech recognition is not available right now.");
  decoder_ = ps_init(config_);
  if (!decoder_) {
    cmd_ln_free_r(config_);
    throw std::runtime_error("Speech recognition is not available right now.");
  }
}

PocketSphinxDecoder::~PocketSphinxDecoder() {
  if (inUtterance_) ps_end_utt(decoder_);
  ps_free(decoder_);
  cmd_ln_free_r(config_);
}

void PocketSphinxDecoder::begin() {
  if (inUtterance_) ps_end_utt(decoder_);
  ps_start_utt(decoder_);
  inUtterance_ = true;
  heardSpeech_ = false;
}

QString PocketSphinxDecoder::hypothesis() {
  int32 score = 0;
  const char* text = ps_get_hyp(decoder_, &score);
  return text ? QString::fromUtf8(text) : QString();
}

PocketSphinxDecoder::Hypothesis PocketSphinxDecoder::feed(const std::int16_t* samples, std::size_t count) {
  if (!inUtterance_) begin();
  ps_process_raw(decoder_, samples, count, FALSE, FALSE);
  const bool inSpeech = ps_get_in_speech(decoder_) != 0;
  const bool ended = heardSpeech_ && !inSpeech;
  heardSpeech_ = heardSpeech_ || inSpeech;
  return {hypothesis(), ended};
}

QString PocketSphinxDecoder::finish() {
  if (!inUtterance_) return {};
  ps_end_utt(decoder_);
  inUtterance_ = false;
  return hypothesis();
}

}  // namespace mivo
