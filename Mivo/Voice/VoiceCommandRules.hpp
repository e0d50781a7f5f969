// The executor's fixed rules: the note lifted from spoken words, the guard that refuses system
// control and destructive requests, web addresses made from spoken links, the platforms of a
// collection request, the host named in a success message, and the app names the desktop may
// be asked to open. Pure; any thread.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace mivo::voicerules {

// The words after a leading note trigger ("note that", "remind me to", ...), trimmed of spaces and
// ",.:;—-"; none without a trigger or when nothing is left.
std::optional<QString> noteText(const std::optional<QString>& transcript);
// The refusal for a task or menu path touching system controls or deleting things; none when it
// may go ahead.
std::optional<QString> refusalForTask(const QString& text);
// "https://" is put in front of a text without "://"; only http and https with a dotted host pass.
std::optional<QUrl> normalizedWebURL(const QString& text);
// "instagram"/"insta" → "instagram", "reddit", "x"/"twitter" → "x" (any case); else none.
std::optional<QString> collectionPlatform(const std::optional<QString>& spoken);
QString collectionPlatformDisplayName(const QString& key);
// The percent-encoded host without a leading "www.", or "the link".
QString hostForMessage(const QUrl& url);
// Whether a spoken app name may be handed to the desktop: a name, never a path or an option.
bool isPlainAppName(const QString& name);

}  // namespace mivo::voicerules
