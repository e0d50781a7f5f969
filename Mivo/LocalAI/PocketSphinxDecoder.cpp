/*
 * Turns raw samples into text through the C calls held in a PocketSphinxLibrary table. The
 * constructor builds a configuration and then a decoder from it; `feed` opens an utterance when
 * none is open, and `finish` closes it. Two flags carry the state between calls: whether an
 * utterance is open, and whether speech has been heard in it. `feed` only reports the end of
 * speech, so the caller decides when to call `finish` or `begin`.
 */
#include "LocalAI/PocketSphinxDecoder.hpp"

#include <QFileInfo>
#include <stdexcept>

#include "LocalAI/PocketSphinxLibrary.hpp"

namespace mivo {

QString PocketSphinxDecoder::defaultModelFolder() {
  return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

bool PocketSphinxDecoder::hasModel(const QString& folder) {
  return QFileInfo(folder + QStringLiteral("/en-us")).isDir() &&
         QFileInfo(folder + QStringLiteral("/en-us.lm.bin")).isFile() &&
         QFileInfo(folder + QStringLiteral("/cmudict-en-us.dict")).isFile();
}

PocketSphinxDecoder::PocketSphinxDecoder(const QString& folder) : calls_(PocketSphinxLibrary::get()) {
  if (!calls_) throw std::runtime_error("Speech recognition is not available right now.");
  const QByteArray hmm = (folder + QStringLiteral("/en-us")).toLocal8Bit();
  const QByteArray lm = (folder + QStringLiteral("/en-us.lm.bin")).toLocal8Bit();
  const QByteArray dict = (folder + QStringLiteral("/cmudict-en-us.dict")).toLocal8Bit();
  // A variadic C call: the null pointer ends the list, and the byte arrays must stay alive while
  // it runs. The log goes to /dev/null.
  config_ = calls_->cmdLnInit(nullptr, calls_->args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                              "-dict", dict.constData(), "-logfn", "/dev/null", nullptr);
  if (!config_) throw std::runtime_error("Speech recognition is not available right now.");
  decoder_ = calls_->init(config_);
  if (!decoder_) {
    // The destructor does not run when a constructor throws, so the configuration is released
    // here.
    calls_->cmdLnFree(config_);
    throw std::runtime_error("Speech recognition is not available right now.");
  }
}

PocketSphinxDecoder::~PocketSphinxDecoder() {
  if (inUtterance_) calls_->endUtterance(decoder_);
  calls_->freeDecoder(decoder_);
  calls_->cmdLnFree(config_);
}

void PocketSphinxDecoder::begin() {
  if (inUtterance_) calls_->endUtterance(decoder_);
  calls_->startUtterance(decoder_);
  inUtterance_ = true;
  heardSpeech_ = false;
}

QString PocketSphinxDecoder::hypothesis() {
  int32 score = 0;
  const char* text = calls_->hypothesis(decoder_, &score);
  return text ? QString::fromUtf8(text) : QString();
}

PocketSphinxDecoder::Hypothesis PocketSphinxDecoder::feed(const std::int16_t* samples, std::size_t count) {
  if (!inUtterance_) begin();
  // The two FALSE values mean: do search now, and this is not the whole utterance.
  calls_->processRaw(decoder_, samples, count, FALSE, FALSE);
  const bool inSpeech = calls_->inSpeech(decoder_) != 0;
  // Compared before heardSpeech_ is updated. Speech readings of 0, 1, 1, 0 give ended = false,
  // false, false, true; silence before the first word ends nothing.
  const bool ended = heardSpeech_ && !inSpeech;
  heardSpeech_ = heardSpeech_ || inSpeech;
  return {hypothesis(), ended};
}

QString PocketSphinxDecoder::finish() {
  if (!inUtterance_) return {};
  // Ending the utterance first lets the decoder complete its search, so the text read below is the
  // final one.
  calls_->endUtterance(decoder_);
  inUtterance_ = false;
  return hypothesis();
}

}  // namespace mivo
