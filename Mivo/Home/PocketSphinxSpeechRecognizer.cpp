/*
 * Runs dictation across two threads. The recogniser opens the input on its own thread and sends
 * each buffer by queued signals to a worker, which decodes it and signals the text back. Each
 * dictation has a session number that travels with every message, so both sides can drop what
 * belongs to a dictation already over. The shared atomic number lets the worker skip queued audio
 * at once, without waiting for the finish message behind it.
 */
#include "Home/PocketSphinxSpeechRecognizer.hpp"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QMediaDevices>
#include <optional>
#include <vector>

#include "LocalAI/PocketSphinxDecoder.hpp"

namespace mivo {

// Lives on the recogniser's thread; owns the decoder.
class PocketSphinxWorker : public QObject {
  Q_OBJECT
 public:
  PocketSphinxWorker(QString folder, std::shared_ptr<const std::atomic<quint64>> live)
      : folder_(std::move(folder)), live_(std::move(live)) {}

  void begin(quint64 session) {
    if (session != live_->load()) return;  // stopped before it began: no model to load
    session_ = session;
    try {
      // The decoder is built once and kept for later dictations. If building it throws, the
      // optional stays empty, so `feed` ignores the audio and the next `begin` tries again.
      if (!decoder_) decoder_.emplace(folder_);
      decoder_->begin();
    } catch (const std::exception& error) {
      Q_EMIT failed(session, QString::fromUtf8(error.what()));
    }
  }
  void feed(quint64 session, const QByteArray& bytes) {
    if (session != session_ || !decoder_) return;
    if (session != live_->load()) return;  // stopped meanwhile: the rest goes undecoded
    const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.constData());
    const auto hypothesis =
        decoder_->feed(samples, static_cast<std::size_t>(bytes.size()) / sizeof(std::int16_t));
    if (hypothesis.ended) {
      const QString final = decoder_->finish();
      // No session is numbered 0, so buffers still queued for this one fail the check at the top
      // of `feed`.
      session_ = 0;
      Q_EMIT heard(session, final, true);
    } else {
      Q_EMIT heard(session, hypothesis.text, false);
    }
  }
  void finish(quint64 session) {
    if (session != session_ || !decoder_) return;
    // The text is dropped: this only closes the utterance, so that the kept decoder can begin
    // another.
    decoder_->finish();
    session_ = 0;
  }

 Q_SIGNALS:
  void heard(quint64 session, const QString& text, bool ended);
  void failed(quint64 session, const QString& reason);

 private:
  QString folder_;
  std::shared_ptr<const std::atomic<quint64>> live_;
  quint64 session_ = 0;
  std::optional<PocketSphinxDecoder> decoder_;
};

PocketSphinxSpeechRecognizer::PocketSphinxSpeechRecognizer(QString modelFolder, QObject* parent)
    : PocketSphinxSpeechRecognizer(std::move(modelFolder), InputOpener(), parent) {}

PocketSphinxSpeechRecognizer::PocketSphinxSpeechRecognizer(QString modelFolder, InputOpener openInput,
                                                           QObject* parent)
    : SpeechRecognizer(parent),
      modelFolder_(std::move(modelFolder)),
      openInput_(std::move(openInput)),
      worker_(std::make_unique<PocketSphinxWorker>(modelFolder_, live_)) {
  // The worker must have no parent to be moved. From here its slots run on `thread_`, and the
  // automatic connections below queue their calls in both directions.
  worker_->moveToThread(&thread_);
  connect(worker_.get(), &PocketSphinxWorker::heard, this, &PocketSphinxSpeechRecognizer::heard);
  connect(worker_.get(), &PocketSphinxWorker::failed, this, &PocketSphinxSpeechRecognizer::failedToDecode);
  connect(this, &PocketSphinxSpeechRecognizer::beginRequested, worker_.get(), &PocketSphinxWorker::begin);
  connect(this, &PocketSphinxSpeechRecognizer::feedRequested, worker_.get(), &PocketSphinxWorker::feed);
  connect(this, &PocketSphinxSpeechRecognizer::finishRequested, worker_.get(), &PocketSphinxWorker::finish);
  thread_.setObjectName(QStringLiteral("mivo-dictation"));
  thread_.start();
}

PocketSphinxSpeechRecognizer::~PocketSphinxSpeechRecognizer() {
  shutDown();
  // The thread must have ended before the members go, as the worker is destroyed before the thread
  // object.
  thread_.wait();
}

void PocketSphinxSpeechRecognizer::shutDown() {
  stop();
  shutDown_ = true;
  // 0 matches no session, so the worker passes over the buffers still queued and the thread can
  // quit sooner.
  live_->store(0);
  thread_.quit();
}

QCoro::Task<bool> PocketSphinxSpeechRecognizer::requestSpeechPermission() { co_return true; }

QCoro::Task<bool> PocketSphinxSpeechRecognizer::requestMicrophonePermission() {
  // A given opener counts as a microphone, so recordings work on a machine without one.
  co_return openInput_ || !QMediaDevices::audioInputs().isEmpty();
}

bool PocketSphinxSpeechRecognizer::isAvailable() const { return PocketSphinxDecoder::hasModel(modelFolder_); }

void PocketSphinxSpeechRecognizer::start() {
  // A dictation already running is ended first; two never share the input.
  stop();
  if (shutDown_) throw SpeechRecognizerError("Mivo is quitting.");
  if (openInput_) {
    ownInput_ = openInput_();
    if (!ownInput_) throw SpeechRecognizerError("The microphone could not be opened.");
    listen(ownInput_.get());
    return;
  }
  const QAudioDevice device = QMediaDevices::defaultAudioInput();
  if (device.isNull()) throw SpeechRecognizerError("No microphone is connected.");
  QAudioFormat format;
  format.setSampleRate(PocketSphinxDecoder::kSampleRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format))
    throw SpeechRecognizerError("The microphone cannot record speech here.");
  // The source stays local until it has started, so a throw here leaves `running()` false and
  // nothing to stop.
  auto source = std::make_unique<QAudioSource>(device, format);
  QIODevice* input = source->start();
  if (!input || source->error() != QAudio::NoError)
    throw SpeechRecognizerError("The microphone could not be opened.");
  source_ = std::move(source);
  listen(input);
}

void PocketSphinxSpeechRecognizer::listen(QIODevice* input) {
  input_ = input;
  last_.clear();
  const quint64 session = ++session_;
  // Stored before `beginRequested` goes out; otherwise the worker could compare against the old
  // number and skip the session.
  live_->store(session);
  Q_EMIT beginRequested(session);
  connect(input, &QIODevice::readyRead, this, [this, session] {
    // The captured number ties this handler to its own dictation; a late signal from an earlier
    // input is ignored.
    if (!input_ || session != session_) return;
    const QByteArray bytes = input_->readAll();
    if (bytes.isEmpty()) return;
    Q_EMIT audio(bytes);
    Q_EMIT feedRequested(session, bytes);
  });
}

void PocketSphinxSpeechRecognizer::stop() {
  if (!running()) return;
  if (source_) source_->stop();
  source_.reset();
  ownInput_.reset();
  input_.clear();
  // The old number goes out with the finish and the member moves on, so late results no longer
  // match. Start, stop, start gives session 1, then 2 with nothing running, then 3.
  Q_EMIT finishRequested(session_++);
  live_->store(session_);
}

void PocketSphinxSpeechRecognizer::heard(quint64 session, const QString& text, bool ended) {
  if (session != session_ || !running()) return;
  // An unchanged hypothesis is not repeated, but the final one is passed on even with the same
  // text, since it ends the dictation.
  if (text == last_ && !ended) return;
  last_ = text;
  // Stopping before the signal lets a receiver call `start` from its handler without that new
  // dictation being stopped here.
  if (ended) stop();
  Q_EMIT result(text, ended);
}

void PocketSphinxSpeechRecognizer::failedToDecode(quint64 session, const QString& reason) {
  if (session != session_ || !running()) return;
  stop();
  Q_EMIT failed(reason);
}

}  // namespace mivo

#include "PocketSphinxSpeechRecognizer.moc"
