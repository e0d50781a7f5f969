/*
 * Finds the whisper model file to use: the user's own path first, then the largest model in the
 * updated folder, then the largest in the bundled one.
 */
#include "LocalAI/WhisperModelSearch.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

#include "Platform/UserDefaults.hpp"

namespace mivo {

namespace {

// Only the last suffix is cut, then the five characters of the prefix: "ggml-base.en.bin" becomes
// "base.en".
WhisperModelLocation locationOf(const QFileInfo& file, WhisperModelLocation::Source source) {
  QString name = file.completeBaseName();
  if (name.startsWith(QLatin1String("ggml-"))) name = name.mid(5);
  return {file.absoluteFilePath(), source, name, file.size()};
}

std::optional<WhisperModelLocation> largestModelIn(const QString& folder,
                                                   WhisperModelLocation::Source source) {
  // An empty name would make QDir look in the current directory.
  if (folder.isEmpty()) return std::nullopt;
  QFileInfoList candidates;
  // The suffix matches in either case but the prefix does not: "ggml-a.BIN" counts, "GGML-a.bin"
  // does not.
  for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files))
    if (entry.suffix().toLower() == QLatin1String("bin") &&
        entry.fileName().startsWith(QLatin1String("ggml-")))
      candidates << entry;
  if (candidates.isEmpty()) return std::nullopt;
  // Stable, so files of equal size keep the directory listing's order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const QFileInfo& a, const QFileInfo& b) { return a.size() > b.size(); });
  return locationOf(candidates.front(), source);
}

QString customModelPath(UserDefaults& defaults) {
  QString custom = defaults.string(QString::fromLatin1(kWhisperModelPathKey)).value_or(QString()).trimmed();
  // "~/m.bin" becomes the home path plus "/m.bin", while "~name/m.bin" stays as written.
  if (custom == QLatin1String("~") || custom.startsWith(QLatin1String("~/")))
    custom = QDir::homePath() + custom.mid(1);
  return custom;
}

}  // namespace

QString updatedWhisperModelsFolder() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return data.isEmpty() ? QString() : data + QStringLiteral("/models");
}

QString bundledWhisperModelsFolder() {
  // applicationDirPath() needs an application object; the empty result counts as no folder in
  // largestModelIn().
  if (!QCoreApplication::instance()) return {};
  return QDir(QCoreApplication::applicationDirPath())
      .absoluteFilePath(QStringLiteral("../share/mivo/models"));
}

// Gives the configured path back only when it is set but names no file, the case
// resolveWhisperModel() passes over silently.
std::optional<QString> unusableWhisperModelPath(UserDefaults& defaults) {
  QString custom = customModelPath(defaults);
  if (custom.isEmpty() || QFileInfo(custom).isFile()) return std::nullopt;
  return custom;
}

std::optional<WhisperModelLocation> resolveWhisperModel(UserDefaults& defaults, const QString& updatedFolder,
                                                        const QString& bundledFolder) {
  const QString custom = customModelPath(defaults);
  // A custom file needs neither the prefix nor the suffix asked of files in the folders.
  if (!custom.isEmpty() && QFileInfo(custom).isFile())
    return locationOf(QFileInfo(custom), WhisperModelLocation::Source::override);
  if (auto updated = largestModelIn(updatedFolder, WhisperModelLocation::Source::updated)) return updated;
  return largestModelIn(bundledFolder, WhisperModelLocation::Source::bundled);
}

}  // namespace mivo
