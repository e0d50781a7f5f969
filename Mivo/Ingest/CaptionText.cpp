/*
 * Turns subtitle text into one line of transcript and builds the arguments for a speech-to-text
 * run. The clean-up works line by line: it drops headers, cue numbers and timings, strips markup,
 * and joins what is left with spaces. The argument builder picks one of two option styles from the
 * program's file name and gets the language from the model's name.
 */
#include "Ingest/CaptionText.hpp"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include "Data/TrimBlanks.hpp"

namespace mivo {

QString cleanSubtitleText(const QString& text) {
  static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
  static const QRegularExpression cueNumber(QStringLiteral("^[+-]?[0-9]+$"));
  static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
  QStringList kept;
  for (const QString& raw : text.split(breaks)) {
    const QString line = trimBlanksAndTabs(raw);
    if (line.isEmpty() || line == u"WEBVTT" || line.startsWith(QStringLiteral("NOTE ")) ||
        line.startsWith(QStringLiteral("Kind:")) || line.startsWith(QStringLiteral("Language:")) ||
        line.startsWith(QStringLiteral("STYLE")) || line.contains(QStringLiteral("-->")) ||
        cueNumber.match(line).hasMatch()) {
      continue;
    }
    QString cleaned = line;
    // Tags go before the entities are decoded, so escaped angle brackets end up as text and are
    // not taken for a tag.
    cleaned.remove(tag);
    cleaned.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    cleaned.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    cleaned.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    cleaned.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    cleaned.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    cleaned.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    // Removed tags and a decoded "&nbsp;" can leave blanks at the ends, or nothing at all, hence
    // the second trim.
    cleaned = trimBlanksAndTabs(cleaned);
    // Only neighbours in the kept list are compared, so a phrase repeated in the next cue is
    // dropped despite the number and timing between them: A, A, B, A gives A B A.
    if (cleaned.isEmpty() || (!kept.isEmpty() && kept.last() == cleaned)) continue;
    kept.append(cleaned);
  }
  return kept.join(u' ').trimmed();
}

QString whisperLanguage(const QString& modelName) {
  return modelName.endsWith(QStringLiteral(".en")) ? QStringLiteral("en") : QStringLiteral("auto");
}

// 4 processors give 4 threads, 8 give 6 and 16 give 8.
int whisperThreadCount(int activeProcessors) { return std::clamp(activeProcessors - 2, 4, 8); }

QStringList whisperArguments(const QString& executable, const QString& modelPath, const QString& modelName,
                             const QString& audioPath, const QString& directory, int activeProcessors) {
  const QString language = whisperLanguage(modelName);
  // Only the file name is tested, not the folder it lies in. whisper-cli gets the model's path and
  // an output name to which it adds ".txt"; the other program gets the model's name and just the
  // output folder.
  if (QFileInfo(executable).fileName().contains(QStringLiteral("whisper-cli"))) {
    return {QStringLiteral("-m"),
            modelPath,
            QStringLiteral("-l"),
            language,
            QStringLiteral("-t"),
            QString::number(whisperThreadCount(activeProcessors)),
            QStringLiteral("-otxt"),
            QStringLiteral("-of"),
            QDir(directory).filePath(QStringLiteral("audio")),
            QStringLiteral("-f"),
            audioPath};
  }
  return {audioPath,
          QStringLiteral("--model"),
          modelName,
          QStringLiteral("--language"),
          language,
          QStringLiteral("--output_format"),
          QStringLiteral("txt"),
          QStringLiteral("--output_dir"),
          directory,
          QStringLiteral("--fp16"),
          QStringLiteral("False")};
}

}  // namespace mivo
