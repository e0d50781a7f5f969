// Subtitle files to plain transcript text, and the argument lists of the two whisper command
// lines (whisper-cli with single-dash options, the other with double-dash options). Pure; any
// thread.
#pragma once

#include <QString>
#include <QStringList>

namespace mivo {

QString cleanSubtitleText(const QString& text);
// "en" for a model whose name ends in ".en", else "auto".
QString whisperLanguage(const QString& modelName);
// Active processors minus 2, held between 4 and 8.
int whisperThreadCount(int activeProcessors);
// The arguments for `executable` (whisper-cli when its file name says so), writing
// "<directory>/audio.txt".
QStringList whisperArguments(const QString& executable, const QString& modelPath, const QString& modelName,
                             const QString& audioPath, const QString& directory, int activeProcessors);

}  // namespace mivo
