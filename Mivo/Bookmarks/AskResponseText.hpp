// The text to show for an Ask answer: the server may send plain text, one JSON object, or a
// stream of JSON event objects (one per line or run together); these functions turn all of
// them into readable text, dropping the user's own turn and tool or step events. Pure; any
// thread.
#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace mivo {

inline constexpr auto kAskNoReadableTextFallback =
    "I found related saves, but the assistant response did not include readable text.";

QString cleanAskResponseText(const QString& text);
// Balanced top-level "{...}" spans outside JSON strings, in order; an unclosed span is dropped.
QStringList jsonObjectSubstrings(const QString& text);
// The answer text a JSON value carries ("" when none).
QString askReadableText(const nlohmann::json& value);
// A user turn, or a step, tool or prompt event.
bool isNonAnswerEvent(const nlohmann::json& object);

}  // namespace mivo
