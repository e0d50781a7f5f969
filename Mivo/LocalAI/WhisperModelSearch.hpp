// Where the whisper speech model is: the file named by "selfHost.whisperModelPath" (trimmed, a
// leading "~" expanded) when it exists, else the largest "ggml-*.bin" file of the application's
// updated models folder, else of the models folder installed with the application; none when no
// file is found. Reads the file system on every call; any thread that owns `defaults`.
#pragma once

#include <QString>
#include <optional>

namespace mivo {

class UserDefaults;

struct WhisperModelLocation {
  enum class Source { override, updated, bundled };
  QString path;
  Source source = Source::override;
  QString name;  // the file name without extension and without a leading "ggml-"
  qint64 sizeBytes = 0;
};

inline constexpr const char* kWhisperModelPathKey = "selfHost.whisperModelPath";

// The models folder under the application's data folder, and the one installed beside the
// executable (share/mivo/models).
QString updatedWhisperModelsFolder();
QString bundledWhisperModelsFolder();

// The path "selfHost.whisperModelPath" names (trimmed, "~" expanded) when it is set but names no
// file, so that the search passes over it; none otherwise.
std::optional<QString> unusableWhisperModelPath(UserDefaults& defaults);

std::optional<WhisperModelLocation> resolveWhisperModel(
    UserDefaults& defaults, const QString& updatedFolder = updatedWhisperModelsFolder(),
    const QString& bundledFolder = bundledWhisperModelsFolder());

}  // namespace mivo
