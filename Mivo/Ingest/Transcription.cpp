/*
 * Turns the speech of a media file, or the English subtitles of a link, into transcript text.
 * transcribeMedia has ffmpeg write audio.wav, tries whisper when a model is given, and goes to the
 * recogniser when that yields no text; fetchEnglishCaptions is a separate route that starts from a
 * link. Both routes hand data on through files in the caller's directory, so runs that overlap
 * need different directories. A missing ffmpeg or whisper, a timeout, a non-zero exit or a
 * std::exception from a run all end as an empty optional.
 */
#include "Ingest/Transcription.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "Ingest/CaptionText.hpp"
#include "Ingest/EvidenceText.hpp"
#include "Ingest/IngestRecords.hpp"
#include "Ingest/YtdlpRuns.hpp"

namespace mivo::ingest {

std::optional<QString> transcriptText(const QString& text) {
  // Trimming comes before the cut, so leading blanks do not use up the limit and text made of
  // whitespace alone counts as none.
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return evidence::firstCharacters(trimmed, kTranscriptMaxCharacters);
}

bool isDownloadableLink(const QUrl& link) {
  const QString scheme = link.scheme().toLower();
  // The host test refuses addresses such as "https:/clip", which have an allowed scheme but name
  // no host.
  return link.isValid() && (scheme == u"http" || scheme == u"https") && !link.host().isEmpty();
}

QStringList audioArguments(const QString& mediaPath, const QString& outputPath) {
  // -y lets ffmpeg replace an existing output instead of asking, and -vn leaves the picture out.
  return {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
          QStringLiteral("-y"),           QStringLiteral("-i"),        mediaPath,
          QStringLiteral("-vn"),          QStringLiteral("-ac"),       QStringLiteral("1"),
          QStringLiteral("-ar"),          QStringLiteral("16000"),     outputPath};
}

QCoro::Task<std::optional<QString>> extractAudio(const IngestTools& tools, QString mediaPath,
                                                 QString directory) {
  const auto ffmpeg = co_await tools.locate(SelfHostTool::ffmpeg);
  if (!ffmpeg) co_return std::nullopt;
  const QString output = QDir(directory).filePath(QStringLiteral("audio.wav"));
  try {
    auto awaited1 =
        tools.run(*ffmpeg, audioArguments(mediaPath, output), std::nullopt, QString(), 300, 65536);
    const auto run = co_await std::move(awaited1);
    // A clean exit is not enough: the path is handed on to later steps, so the file must exist
    // too.
    if (run.timedOut || run.exitCode != 0 || !QFileInfo::exists(output)) co_return std::nullopt;
    co_return output;
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<QString>> runWhisper(const IngestTools& tools, QString audioPath,
                                               WhisperModelLocation model, QString directory) {
  const auto whisper = co_await tools.locate(SelfHostTool::whisper);
  if (!whisper) co_return std::nullopt;
  const QStringList arguments =
      whisperArguments(*whisper, model.path, model.name, audioPath, directory, QThread::idealThreadCount());
  try {
    auto awaited2 = tools.run(*whisper, arguments, std::nullopt, QString(), 900, qint64{4} * 1024 * 1024);
    const auto run = co_await std::move(awaited2);
    if (run.timedOut || run.exitCode != 0) co_return std::nullopt;
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  // The text comes from this file, not from the run's output, so whisperArguments must make
  // whisper write audio.txt into the same directory.
  QFile file(QDir(directory).filePath(QStringLiteral("audio.txt")));
  if (!file.open(QIODevice::ReadOnly)) co_return std::nullopt;
  co_return transcriptText(QString::fromUtf8(file.readAll()));
}

QCoro::Task<std::optional<QString>> speechTranscript(SpeechRecognition recognize, QString audioPath) {
  // An empty function stands for a system with no recogniser.
  if (!recognize) co_return std::nullopt;
  try {
    auto awaited3 = recognize(audioPath);
    const QString heard = co_await std::move(awaited3);
    co_return transcriptText(heard);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<QString>> fetchEnglishCaptions(const YtdlpRuns& ytdlp, QUrl link,
                                                         QString directory) {
  if (!isDownloadableLink(link)) co_return std::nullopt;
  QStringList arguments = co_await ytdlp.baseArguments();
  // --skip-download fetches the subtitles without the video, and "--" ends the options so that the
  // link is read as an address.
  arguments << QStringLiteral("--write-auto-subs") << QStringLiteral("--write-subs")
            << QStringLiteral("--sub-langs") << QStringLiteral("en.*") << QStringLiteral("--sub-format")
            << QStringLiteral("vtt/srt/best") << QStringLiteral("--skip-download") << QStringLiteral("-o")
            << QDir(directory).filePath(QStringLiteral("%(id)s.%(ext)s")) << QStringLiteral("--")
            << link.toString(QUrl::FullyEncoded);
  try {
    auto awaited4 = ytdlp.run(arguments, 120);
    const auto run = co_await std::move(awaited4);
    if (run.timedOut || run.exitCode != 0) co_return std::nullopt;
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  // The whole directory is scanned, so it should hold the subtitles of this link alone. Names are
  // tried in sorted order and the first file with text left after cleaning wins: "a.en-US.vtt"
  // comes before "a.en.vtt", as '-' sorts before '.'.
  QStringList files = QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  files.sort();
  for (const QString& name : files) {
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix != u"vtt" && suffix != u"srt") continue;
    QFile file(QDir(directory).filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QString cleaned = cleanSubtitleText(QString::fromUtf8(file.readAll()));
    if (!cleaned.isEmpty()) co_return evidence::firstCharacters(cleaned, kTranscriptMaxCharacters);
  }
  co_return std::nullopt;
}

QCoro::Task<TranscriptResult> transcribeMedia(const IngestTools& tools,
                                              std::optional<WhisperModelLocation> model,
                                              SpeechRecognition recognize, QString mediaPath,
                                              QString directory) {
  auto awaited5 = extractAudio(tools, mediaPath, directory);
  const auto audio = co_await std::move(awaited5);
  TranscriptResult result;
  if (!audio) co_return result;
  if (model) {
    auto awaited6 = runWhisper(tools, *audio, *model, directory);
    auto text = co_await std::move(awaited6);
    // No text from whisper is not final: the same audio file then goes to the recogniser. The
    // engine label is set together with the text.
    if (text) {
      result.text = text;
      result.engine = QStringLiteral("whisper ") + model->name;
      co_return result;
    }
  }
  auto awaited7 = speechTranscript(recognize, *audio);
  auto heard = co_await std::move(awaited7);
  if (heard) {
    result.text = heard;
    result.engine = QStringLiteral("pocketsphinx");
  }
  co_return result;
}

}  // namespace mivo::ingest
