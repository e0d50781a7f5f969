// A video's transcript from its English subtitles (downloaded by the downloader and cleaned),
// from a whisper run over its 16 kHz mono audio, or from the system's speech recogniser; each
// gives at most 20,000 characters or nothing and never throws. `extractAudio` and `runWhisper`
// also serve the voice commands. Main thread (the tools run on workers).
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

#include "Ingest/IngestTools.hpp"
#include "LocalAI/WhisperModelSearch.hpp"

namespace mivo {

class YtdlpRuns;

namespace ingest {

// The system's speech recognition of a 16 kHz mono WAV file; throws when it cannot be done.
using SpeechRecognition = std::function<QCoro::Task<QString>(QString wavPath)>;

// ffmpeg's arguments that write `mediaPath`'s audio to `outputPath` as a mono, 16 kHz WAV file.
QStringList audioArguments(const QString& mediaPath, const QString& outputPath);
// "<directory>/audio.wav" made from `mediaPath` by ffmpeg; none when ffmpeg is missing or fails.
QCoro::Task<std::optional<QString>> extractAudio(const IngestTools& tools, QString mediaPath,
                                                 QString directory);
// whisper (whichever program the tool search finds) over `audioPath`, writing
// "<directory>/audio.txt".
QCoro::Task<std::optional<QString>> runWhisper(const IngestTools& tools, QString audioPath,
                                               WhisperModelLocation model, QString directory);
QCoro::Task<std::optional<QString>> speechTranscript(SpeechRecognition recognize, QString audioPath);
// The English subtitles of `link`, fetched into `directory`.
QCoro::Task<std::optional<QString>> fetchEnglishCaptions(const YtdlpRuns& ytdlp, QUrl link,
                                                         QString directory);

// The transcript and its engine label ("whisper <model>" or "pocketsphinx"), both or neither.
struct TranscriptResult {
  std::optional<QString> text;
  std::optional<QString> engine;
};
QCoro::Task<TranscriptResult> transcribeMedia(const IngestTools& tools,
                                              std::optional<WhisperModelLocation> model,
                                              SpeechRecognition recognize, QString mediaPath,
                                              QString directory);

// The trimmed text cut to 20,000 characters; none when empty.
std::optional<QString> transcriptText(const QString& text);
// Links the downloader may be given: http and https only.
bool isDownloadableLink(const QUrl& link);

}  // namespace ingest
}  // namespace mivo
