// Reading an engine's answer into a VoiceToolCall: the first balanced top-level JSON object in
// free text (prose around it and braces inside strings are skipped; an object that does not
// decode gives way to a later one), the call in it, and the flattening of its arguments into
// strings. Pure; any thread.
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "Voice/VoiceTools.hpp"

namespace mivo {

std::optional<QJsonObject> firstJSONObject(const QString& text);
// Throws VoiceCommandRouterError(undecodable) without a JSON object carrying a known "tool".
VoiceToolCall parseToolCall(const QString& text);
// The call of an object with a "tool" string; throws as parseToolCall.
VoiceToolCall toolCallFromObject(const QJsonObject& object);
// Strings stay, booleans become "true"/"false", numbers their decimal text; other values are left out.
VoiceArguments stringArguments(const QJsonObject& object);

}  // namespace mivo
