// The voice commands' transcription engine as the settings choose it: stored as text under
// "voiceCommand.transcription.provider" ("automatic", "appleSpeech", "whisper"; anything else
// and a missing key read as automatic), its labels in picker order, and the detail line the Local
// AI pane shows for a choice. Pure functions over their arguments; any thread.
#pragma once

#include <QString>
#include <QStringList>

namespace mivo {

class UserDefaults;

enum class VoiceTranscriptionProvider { automatic, appleSpeech, whisper };

inline constexpr const char* kVoiceTranscriptionProviderKey = "voiceCommand.transcription.provider";

VoiceTranscriptionProvider storedVoiceTranscriptionProvider(UserDefaults& defaults);
QString rawValue(VoiceTranscriptionProvider provider);
// "Automatic", "Apple Speech", "Whisper (local)", in case order.
QStringList voiceTranscriptionLabels();
// The "Engine" row's detail; `whisperModelFound` matters for whisper only.
QString voiceTranscriptionDetail(VoiceTranscriptionProvider provider, bool whisperModelFound);

}  // namespace mivo
