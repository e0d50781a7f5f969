/*
 * Reads a WAV file whole, checks its format and feeds its samples to a speech decoder in small
 * pieces, joining the text of each utterance with spaces. All of it runs in one job on the pool,
 * with the path and the stop captured by value; errors are thrown inside the job and reach whoever
 * awaits the transcription.
 */
#include "App/SpeechFileTranscriber.hpp"

#include <QFile>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Data/OffMain.hpp"
#include "LocalAI/PocketSphinxDecoder.hpp"

namespace mivo {

namespace {

// Copied bytewise because a chunk may start at an address not aligned for a quint32. The caller
// must have checked that four bytes are there.
quint32 le32(const char* p) {
  quint32 v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

// The samples of the "data" chunk of a RIFF WAVE file of 16-bit mono PCM at 16 kHz.
std::vector<std::int16_t> wavSamples(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("The audio file cannot be read.");
  const QByteArray bytes = file.readAll();
  if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
    throw std::runtime_error("The audio file is not a WAV file.");
  }
  qsizetype at = 12;
  bool formatOK = false;
  // Each chunk starts with a four-byte id and a four-byte size, so fewer than 8 bytes left means
  // there are no more chunks.
  while (at + 8 <= bytes.size()) {
    const QByteArray id = bytes.mid(at, 4);
    const qsizetype size = le32(bytes.constData() + at + 4);
    const qsizetype body = at + 8;
    if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
      const auto channels = static_cast<quint16>(static_cast<quint8>(bytes[body + 2]) |
                                                 (static_cast<quint8>(bytes[body + 3]) << 8));
      const quint32 rate = le32(bytes.constData() + body + 4);
      const auto bits = static_cast<quint16>(static_cast<quint8>(bytes[body + 14]) |
                                             (static_cast<quint8>(bytes[body + 15]) << 8));
      formatOK = channels == 1 && rate == PocketSphinxDecoder::kSampleRate && bits == 16;
    } else if (id == "data") {
      // The format must be known before the samples are taken: a data chunk that comes before a
      // fitting "fmt " chunk ends the search with the error below.
      if (!formatOK) break;
      // The declared size is capped at what the file holds, so a truncated file gives the samples
      // it has. Bytes are halved into samples: 32000 bytes are 16000 samples, one second, and an
      // odd last byte is dropped.
      const qsizetype available = std::min<qsizetype>(size, bytes.size() - body) / 2;
      std::vector<std::int16_t> samples(static_cast<std::size_t>(available));
      std::memcpy(samples.data(), bytes.constData() + body, static_cast<std::size_t>(available) * 2);
      return samples;
    }
    // Chunks are padded to an even length: after one of 5 bytes, the next starts 6 bytes past the
    // body.
    at = body + size + (size % 2);
  }
  throw std::runtime_error("The audio file is not 16 kHz mono 16-bit PCM.");
}

}  // namespace

QCoro::Task<QString> transcribeSpeechFile(QThreadPool& pool, QString wavPath,
                                          std::shared_ptr<const ToolRunStop> stop) {
  auto work = offMain(pool, [wavPath, stop] {
    const auto checkStop = [&stop] {
      if (stop && stop->requested()) throw ToolRunStopped();
    };
    checkStop();
    const QString folder = PocketSphinxDecoder::defaultModelFolder();
    if (!PocketSphinxDecoder::hasModel(folder))
      throw std::runtime_error("The speech model is not installed.");
    const auto samples = wavSamples(wavPath);
    PocketSphinxDecoder decoder(folder);
    decoder.begin();
    QStringList parts;
    // In samples: 4096 at 16 kHz is about a quarter of a second of audio, which is also how much
    // is decoded between two looks at the stop.
    constexpr std::size_t kChunk = 4096;
    for (std::size_t at = 0; at < samples.size(); at += kChunk) {
      checkStop();
      const auto hypothesis = decoder.feed(samples.data() + at, std::min(kChunk, samples.size() - at));
      // The end of an utterance closes it and opens the next at once, since the decoder must have
      // one begun before the next feed.
      if (hypothesis.ended) {
        const QString text = decoder.finish().trimmed();
        if (!text.isEmpty()) parts.append(text);
        decoder.begin();
      }
    }
    // Speech that runs up to the end of the file has had no ended hypothesis, so its text is
    // collected here.
    const QString last = decoder.finish().trimmed();
    if (!last.isEmpty()) parts.append(last);
    return parts.join(u' ');
  });
  co_return co_await std::move(work);
}

}  // namespace mivo
