/*
 * Turns an audio or video file into text by running ffmpeg and then either the whisper tool or the
 * in-process PocketSphinx decoder. LocalSpeechTranscriber only packs the inputs into a callable;
 * the blocking work happens when that callable runs, which PooledVoiceNoteTranscriber does on a
 * thread pool. The callables share one stop flag with the transcriber that made them, and they
 * test it between steps so that a stop surfaces as ToolRunStopped rather than as a tool's failure.
 */
#include "Enrichment/LocalSpeechTranscriber.hpp"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <vector>

#include "Data/OffMain.hpp"
#include "LocalAI/PocketSphinxDecoder.hpp"
#include "LocalAI/WhisperModelSearch.hpp"
#include "Platform/PrivateTemporaryFolder.hpp"
#include "Platform/ToolProcessRunner.hpp"

namespace mivo {

namespace {

std::runtime_error unavailable() {
  return std::runtime_error(
      SelfHostEnrichmentError::text(SelfHostEnrichmentError::Kind::speechUnavailable).toStdString());
}

// 16 kHz mono audio from any audio or video file: a WAV file, or raw samples on standard output.
void convert(const QString& ffmpeg, const QString& input, const QStringList& output,
             const std::shared_ptr<const ToolRunStop>& stop) {
  // ffmpeg applies options to the file named after them, so the output's own options and path must
  // come last.
  QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                        QStringLiteral("-y"),           QStringLiteral("-i"),        input,
                        QStringLiteral("-vn"),          QStringLiteral("-ac"),       QStringLiteral("1"),
                        QStringLiteral("-ar"),          QStringLiteral("16000")};
  arguments << output;
  const ToolRunResult run =
      runTool({ffmpeg, arguments, std::nullopt, QString(), std::chrono::seconds(300), 64 << 20, stop});
  // Tested before the exit code: a run cut short by the stop would otherwise be reported as
  // unreadable audio.
  if (stop && stop->requested()) throw ToolRunStopped();
  if (run.timedOut || run.exitCode != 0)
    throw std::runtime_error(QStringLiteral("ffmpeg could not read the audio.").toStdString());
}

// What one transcription reads: the tools' resolvers, the settings and the quit's stop.
struct TranscriptionInputs {
  // Resolvers instead of paths, so the tools are looked up when the transcription runs and not
  // when it is handed out.
  std::function<std::optional<SelfHostToolLocation>()> ffmpeg;
  std::function<std::optional<SelfHostToolLocation>()> whisper;
  UserDefaults& defaults;
  std::shared_ptr<const ToolRunStop> stop;
};

// ffmpeg is required on both routes. The engine is chosen once: when whisper has been picked, its
// failure is thrown and PocketSphinx is not tried.
QString transcribeWith(const TranscriptionInputs& in, const QString& audioPath) {
  const std::shared_ptr<const ToolRunStop>& stop = in.stop;
  if (stop->requested()) throw ToolRunStopped();
  const auto ffmpeg = in.ffmpeg();
  if (!ffmpeg) throw std::runtime_error(SelfHostToolError::notFound(SelfHostTool::ffmpeg).what());
  // Holds the converted audio and the transcript, so it must stay in scope until both have been
  // read.
  const PrivateTemporaryFolder work(QString::fromLatin1(kSpeechFolderPrefix));
  const auto whisper = in.whisper();
  const auto model = resolveWhisperModel(in.defaults);
  // The tool without a model, or a model without the tool, leads to PocketSphinx.
  if (whisper && model) {
    const QString wav = work.filePath(QStringLiteral("audio.wav"));
    convert(ffmpeg->path, audioPath, {wav}, stop);
    // Models whose name ends in ".en" know only English: "base.en" gives "en", while "base" leaves
    // the language to be detected.
    const QString language =
        model->name.endsWith(QLatin1String(".en")) ? QStringLiteral("en") : QStringLiteral("auto");
    // Leaves two threads to the rest of the machine within the bounds 4 and 8: 16 threads give 8,
    // 8 give 6, and 4 give 4.
    const int threads = std::clamp(QThread::idealThreadCount() - 2, 4, 8);
    QStringList arguments;
    // The two programs take different options. whisper-cli wants the model's file and an output
    // path without extension; the other wants the model's name and an output folder, and names its
    // result after the input. Both end in "audio.txt", which is read below, so the base name
    // "audio" must stay the same in all these places.
    if (QFileInfo(whisper->path).fileName().contains(QLatin1String("whisper-cli")))
      arguments = {QStringLiteral("-m"),
                   model->path,
                   QStringLiteral("-l"),
                   language,
                   QStringLiteral("-t"),
                   QString::number(threads),
                   QStringLiteral("-otxt"),
                   QStringLiteral("-of"),
                   work.filePath(QStringLiteral("audio")),
                   QStringLiteral("-f"),
                   wav};
    else
      arguments = {wav,
                   QStringLiteral("--model"),
                   model->name,
                   QStringLiteral("--language"),
                   language,
                   QStringLiteral("--output_format"),
                   QStringLiteral("txt"),
                   QStringLiteral("--output_dir"),
                   work.path(),
                   QStringLiteral("--fp16"),
                   QStringLiteral("False")};
    const ToolRunResult run = runTool(
        {whisper->path, arguments, std::nullopt, work.path(), std::chrono::seconds(900), 4 << 20, stop});
    if (stop->requested()) throw ToolRunStopped();
    if (run.timedOut) throw std::runtime_error(SelfHostToolError::timedOut(SelfHostTool::whisper).what());
    // The start of the tool's own error output becomes the message, cut to 160 characters.
    if (run.exitCode != 0) throw std::runtime_error(run.stderrText.trimmed().left(160).toStdString());
    QFile text(work.filePath(QStringLiteral("audio.txt")));
    if (!text.open(QIODevice::ReadOnly)) throw std::runtime_error("whisper wrote no transcript.");
    return QString::fromUtf8(text.readAll()).trimmed().left(20000);
  }
  const QString folder = PocketSphinxDecoder::defaultModelFolder();
  if (!PocketSphinxDecoder::hasModel(folder)) throw unavailable();
  const QString raw = work.filePath(QStringLiteral("audio.raw"));
  // "s16le" is bare 16-bit samples without a header, so the file can be read as an array from its
  // first byte.
  convert(ffmpeg->path, audioPath, {QStringLiteral("-f"), QStringLiteral("s16le"), raw}, stop);
  QFile samples(raw);
  if (!samples.open(QIODevice::ReadOnly)) throw unavailable();
  const QByteArray bytes = samples.readAll();
  PocketSphinxDecoder decoder(folder);
  decoder.begin();
  QStringList utterances;
  // Points into "bytes", which must therefore live, unchanged, until the last feed.
  const auto* data = reinterpret_cast<const std::int16_t*>(bytes.constData());
  // The division drops an odd last byte: 9 bytes are 4 samples.
  const std::size_t count = static_cast<std::size_t>(bytes.size()) / sizeof(std::int16_t);
  constexpr std::size_t kChunk = 4096;
  // At 16 kHz a piece of 4096 samples is 256 ms of audio, and the stop is tested before each. The
  // last piece may be shorter: 10000 samples go in as 4096, 4096 and 1808.
  for (std::size_t at = 0; at < count; at += kChunk) {
    if (stop->requested()) throw ToolRunStopped();
    const PocketSphinxDecoder::Hypothesis hypothesis = decoder.feed(data + at, std::min(kChunk, count - at));
    if (hypothesis.ended) {
      // The end of an utterance closes it and collects its words; begin must follow before the
      // next piece is fed.
      if (const QString text = decoder.finish().trimmed(); !text.isEmpty()) utterances << text;
      decoder.begin();
    }
  }
  // The audio may end in the middle of an utterance, so the one still open is closed here.
  if (const QString text = decoder.finish().trimmed(); !text.isEmpty()) utterances << text;
  return utterances.join(QLatin1Char(' ')).left(20000);
}

}  // namespace

LocalSpeechTranscriber::LocalSpeechTranscriber(const SelfHostToolSearch& tools, UserDefaults& defaults)
    : ffmpeg_(tools.resolver(SelfHostTool::ffmpeg)),
      whisper_(tools.resolver(SelfHostTool::whisper)),
      defaults_(defaults) {}

// Tests whisper and its model first and PocketSphinx second, the order transcribeWith follows, so
// the two must change together. An empty name means neither was found.
QString LocalSpeechTranscriber::engineName() const {
  if (whisper_() && resolveWhisperModel(defaults_)) return QStringLiteral("whisper");
  if (PocketSphinxDecoder::hasModel(PocketSphinxDecoder::defaultModelFolder()))
    return QStringLiteral("pocketsphinx");
  return {};
}

// The callable holds copies of the resolvers and a share of the stop flag, not "this", so it can
// outlive the transcriber and stop() still reaches it. Only the defaults are held by reference.
std::function<QString()> LocalSpeechTranscriber::transcription(QString audioPath) const {
  return [in = TranscriptionInputs{ffmpeg_, whisper_, defaults_, stop_}, audioPath = std::move(audioPath)] {
    return transcribeWith(in, audioPath);
  };
}

PooledVoiceNoteTranscriber::PooledVoiceNoteTranscriber(QThreadPool& pool, SpeechTranscriber& transcriber)
    : pool_(pool), transcriber_(transcriber) {}

// The callable is made on the calling thread and only its run moves to the pool; what it throws
// while decoding is meant for whoever awaits this task.
QCoro::Task<QString> PooledVoiceNoteTranscriber::transcribe(QString audioPath) {
  QString text = co_await offMain(pool_, transcriber_.transcription(std::move(audioPath)));
  co_return text;
}

}  // namespace mivo
