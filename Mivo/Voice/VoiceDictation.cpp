/*
 * Turns one spoken command into text. `start` checks permissions, opens the optional capture file
 * and starts the recogniser, whose signals then feed `heard` and `audio` until `finish` or
 * `cancel`. `running_` gates those two, so text or samples arriving outside a command change
 * nothing. `start` and `cancel` raise `epoch_`, and a coroutine that resumes to find a newer
 * number gives up quietly. With no `capture_`, `finish` answers the recogniser's text.
 */
#include "Voice/VoiceDictation.hpp"

#include <QPointer>
#include <QtEndian>
#include <chrono>
#include <span>

#include "Data/NextSignal.hpp"
#include "Data/ServiceError.hpp"
#include "Home/SpeechRecognizer.hpp"
#include "Voice/VoiceAudioLevel.hpp"

namespace mivo {

namespace {

constexpr int kCaptureRate = 16000;

// The sizes depend on the data: one second is 16000 samples of 2 bytes, so `dataBytes` is 32000
// and the RIFF size, which leaves out its own first 8 bytes, is 32036.
QByteArray wavHeader(qint64 dataBytes) {
  QByteArray h(44, '\0');
  auto put32 = [&h](int at, quint32 v) { qToLittleEndian(v, h.data() + at); };
  auto put16 = [&h](int at, quint16 v) { qToLittleEndian(v, h.data() + at); };
  h.replace(0, 4, "RIFF");
  put32(4, static_cast<quint32>(36 + dataBytes));
  h.replace(8, 8, "WAVEfmt ");
  put32(16, 16);
  put16(20, 1);  // PCM
  put16(22, 1);  // mono
  put32(24, kCaptureRate);
  put32(28, kCaptureRate * 2);
  put16(32, 2);
  put16(34, 16);
  h.replace(36, 4, "data");
  put32(40, static_cast<quint32>(dataBytes));
  return h;
}

}  // namespace

// The recogniser is held by reference and the destructor may still stop it, so it has to outlive
// this object.
VoiceDictation::VoiceDictation(SpeechRecognizer& recognizer, WhisperPass whisper, qint64 longestCommandBytes,
                               QObject* parent)
    : VoiceDictationSource(parent),
      recognizer_(recognizer),
      whisper_(std::move(whisper)),
      longestCommandBytes_(longestCommandBytes) {
  connect(&recognizer_, &SpeechRecognizer::result, this, &VoiceDictation::heard);
  connect(&recognizer_, &SpeechRecognizer::audio, this, &VoiceDictation::audio);
  connect(&recognizer_, &SpeechRecognizer::failed, this, [this](const QString&) {
    // A recognition error only ends the wait for the final text.
    finalArrived_ = true;
    Q_EMIT finalResolved();
  });
}

VoiceDictation::~VoiceDictation() {
  stopAudio();
  deleteCapture();
}

std::optional<QString> VoiceDictation::capturePath() const {
  if (!capture_) return std::nullopt;
  return capture_->fileName();
}

QCoro::Task<void> VoiceDictation::start() {
  if (running_) co_return;
  transcript_.clear();
  Q_EMIT transcriptChanged(transcript_);
  QPointer<VoiceDictation> self(this);
  // Example: this call holds epoch 4 and `cancel` makes it 5 during a permission prompt; on
  // resuming, 4 != 5 and the call returns without throwing or listening. `self` is tested first
  // because the object may be gone.
  const quint64 epoch = ++epoch_;
  const bool speech = co_await recognizer_.requestSpeechPermission();
  if (!self || epoch != epoch_) co_return;
  if (!speech) throw ServiceError(kSpeechDenied);
  const bool microphone = co_await recognizer_.requestMicrophonePermission();
  if (!self || epoch != epoch_) co_return;
  if (!microphone) throw ServiceError(kMicrophoneDenied);
  if (!recognizer_.isAvailable()) throw ServiceError(kUnavailable);
  const bool whisper = whisper_.ready && whisper_.transcribe && co_await whisper_.ready();
  if (!self || epoch != epoch_) co_return;
  deleteCapture();
  if (whisper) openCapture();
  didReceiveAudio_ = false;
  heardBytes_ = 0;
  level_ = 0;
  finalArrived_ = false;
  try {
    recognizer_.start();
  } catch (const SpeechRecognizerError& error) {
    deleteCapture();
    throw ServiceError(QString::fromUtf8(error.what()).isEmpty() ? QString::fromLatin1(kNoInputDevice)
                                                                 : QString::fromUtf8(error.what()));
  }
  // Set only once the recogniser has started, so a throw above leaves the object idle and ready
  // for another `start`.
  running_ = true;
}

void VoiceDictation::openCapture() {
  // A private folder (0700) holding one owner-only file.
  captureFolder_ = std::make_unique<QTemporaryDir>();
  if (!captureFolder_->isValid()) {
    captureFolder_.reset();
    return;
  }
  auto file = std::make_unique<QFile>(captureFolder_->filePath(QStringLiteral("voice-command.wav")));
  // The empty header reserves the first 44 bytes, so samples can be appended before their total is
  // known. A failure here is not reported: `capture_` stays null and the command goes on without
  // the whisper pass.
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      !file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      file->write(wavHeader(0)) != 44) {
    captureFolder_.reset();
    return;
  }
  capture_ = std::move(file);
  captureBytes_ = 0;
}

void VoiceDictation::closeCapture() {
  if (!capture_ || !capture_->isOpen()) return;
  // Overwrites the placeholder with the real sizes; the header has a fixed length, so no sample is
  // touched.
  capture_->seek(0);
  capture_->write(wavHeader(captureBytes_));
  capture_->close();
}

void VoiceDictation::deleteCapture() {
  if (capture_) {
    capture_->close();
    capture_->remove();
    capture_.reset();
  }
  captureFolder_.reset();
  captureBytes_ = 0;
}

void VoiceDictation::heard(const QString& text, bool isFinal) {
  if (!running_) return;
  transcript_ = text;
  Q_EMIT transcriptChanged(transcript_);
  if (isFinal) {
    finalArrived_ = true;
    Q_EMIT finalResolved();
  }
}

void VoiceDictation::audio(const QByteArray& samples) {
  if (!running_) return;
  didReceiveAudio_ = true;
  heardBytes_ += samples.size();
  // A total equal to the limit is still accepted. The buffer that passes it is dropped whole,
  // before the level and the file see it.
  if (heardBytes_ > longestCommandBytes_) {
    // Nothing more is kept or recognised: the listening ends with what was heard until now.
    stopAudio();
    Q_EMIT limitReached(QString::fromLatin1(kTooLong));
    return;
  }
  // Bytes become 16-bit samples: 320 bytes give 160 samples, or 10 ms.
  const std::span<const std::int16_t> view(reinterpret_cast<const std::int16_t*>(samples.constData()),
                                           static_cast<std::size_t>(samples.size()) / sizeof(std::int16_t));
  level_ = nextAudioLevel(level_, view);
  Q_EMIT levelChanged();
  if (capture_ && capture_->isOpen() && capture_->write(samples) == samples.size())
    captureBytes_ += samples.size();
}

void VoiceDictation::stopAudio() {
  if (running_) recognizer_.stop();
  running_ = false;
  level_ = 0;
}

QCoro::Task<QString> VoiceDictation::finish() {
  if (!running_) co_return transcript_;
  QPointer<VoiceDictation> self(this);
  const quint64 epoch = epoch_;
  recognizer_.stop();
  // `running_` is still true during this wait, because `heard` would otherwise drop the final
  // text. The flag covers a final that came before the wait began, whose signal would be missed.
  if (!finalArrived_)
    co_await nextSignal(this, &VoiceDictation::finalResolved, std::chrono::milliseconds(700));
  if (!self || epoch != epoch_) co_return QString();
  stopAudio();
  const QString heardText = transcript_.trimmed();
  if (!capture_) co_return heardText;
  closeCapture();
  const QString path = capture_->fileName();
  std::optional<QString> whispered;
  try {
    whispered = co_await whisper_.transcribe(path);
  } catch (const std::exception&) {
    whispered.reset();
  }
  if (!self) co_return QString();
  deleteCapture();
  if (epoch != epoch_) co_return QString();
  if (whispered && !whispered->trimmed().isEmpty()) co_return whispered->trimmed();
  co_return heardText;
}

void VoiceDictation::cancel() {
  // The epoch must change before the signal: a `finish` woken by it then sees the new number and
  // answers an empty string, not the abandoned text.
  ++epoch_;
  Q_EMIT finalResolved();
  stopAudio();
  deleteCapture();
  transcript_.clear();
  Q_EMIT transcriptChanged(transcript_);
}

}  // namespace mivo
