/*
 * Translates the stored engine choice to its enum value and back, and supplies the picker's labels
 * and detail text.
 */
#include "LocalAI/VoiceTranscription.hpp"

#include "Platform/UserDefaults.hpp"

namespace mivo {

// The comparison is exact, so "Whisper" with a capital reads as automatic.
VoiceTranscriptionProvider storedVoiceTranscriptionProvider(UserDefaults& defaults) {
  const QString stored =
      defaults.string(QString::fromLatin1(kVoiceTranscriptionProviderKey)).value_or(QString());
  if (stored == QLatin1String("whisper")) return VoiceTranscriptionProvider::whisper;
  if (stored == QLatin1String("appleSpeech")) return VoiceTranscriptionProvider::appleSpeech;
  return VoiceTranscriptionProvider::automatic;
}

// Must use the spellings the reader above accepts, or a stored choice would come back as
// automatic.
QString rawValue(VoiceTranscriptionProvider provider) {
  switch (provider) {
    case VoiceTranscriptionProvider::appleSpeech:
      return QStringLiteral("appleSpeech");
    case VoiceTranscriptionProvider::whisper:
      return QStringLiteral("whisper");
    case VoiceTranscriptionProvider::automatic:
      break;
  }
  return QStringLiteral("automatic");
}

// The position is the link to the enum: index 1 stands for appleSpeech, which is shown as
// PocketSphinx. Reordering either side mislabels the choices.
QStringList voiceTranscriptionLabels() {
  return {QStringLiteral("Automatic"), QStringLiteral("PocketSphinx"), QStringLiteral("Whisper (local)")};
}

// Automatic and appleSpeech share the first text, whatever whisperModelFound says.
QString voiceTranscriptionDetail(VoiceTranscriptionProvider provider, bool whisperModelFound) {
  if (provider != VoiceTranscriptionProvider::whisper)
    return QStringLiteral("PocketSphinx, on this computer \u2014 streams while you talk, no download.");
  if (!whisperModelFound)
    return QStringLiteral(
        "Whisper model not found \u2014 PocketSphinx will answer until one is installed (see Self-Hosting "
        "\u2192 toolchain).");
  return QStringLiteral(
      "Streams with PocketSphinx while you talk, then whisper re-transcribes the capture for accuracy. Adds "
      "a "
      "moment after release.");
}

}  // namespace mivo
