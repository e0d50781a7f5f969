/*
 * Turns an engine's free-text answer into a routed call in three steps. A single pass over the
 * text finds a JSON object, its "tool" string is matched against the known names, and its
 * arguments are flattened to strings. A failure in the first two steps leaves as a
 * VoiceCommandRouterError of the undecodable case, whose payload is the unknown name or a fixed
 * text.
 */
#include "Voice/VoiceToolCallParsing.hpp"

#include <QJsonDocument>
#include <cmath>

namespace mivo {

std::optional<QJsonObject> firstJSONObject(const QString& text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  qsizetype start = -1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // The character after a backslash is skipped unseen, so an escaped quote does not end the
    // string and expose its braces to the depth count.
    if (escaped) {
      escaped = false;
      continue;
    }
    if (inString && c == QLatin1Char('\\')) {
      escaped = true;
      continue;
    }
    if (c == QLatin1Char('"')) {
      inString = !inString;
      continue;
    }
    if (inString) continue;
    if (c == QLatin1Char('{')) {
      if (depth == 0) start = i;
      ++depth;
    } else if (c == QLatin1Char('}')) {
      // Only the brace that closes the outermost object triggers a parse. In {"a":{"b":1}} the
      // first closing brace lowers depth from 2 to 1 and the second parses the whole span. A
      // failed parse resets the state and the scan goes on behind it.
      if (depth == 1 && start >= 0) {
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(text.mid(start, i - start + 1).toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) return document.object();
        depth = 0;
        start = -1;
      } else if (depth > 1) {
        --depth;
      }
    }
  }
  return std::nullopt;
}

VoiceArguments stringArguments(const QJsonObject& object) {
  VoiceArguments arguments;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const QJsonValue value = it.value();
    if (value.isString()) {
      arguments[it.key()] = value.toString();
    } else if (value.isBool()) {
      arguments[it.key()] = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    } else if (value.isDouble()) {
      const double number = value.toDouble();
      // The bound keeps the cast inside qint64. 5.0 becomes "5", 2.5 becomes "2.5", and 1e15 takes
      // the other branch and becomes "1e+15".
      arguments[it.key()] = std::floor(number) == number && std::fabs(number) < 1e15
                                ? QString::number(static_cast<qint64>(number))
                                : QString::number(number, 'g', 15);
    }
  }
  return arguments;
}

VoiceToolCall toolCallFromObject(const QJsonObject& object) {
  const QJsonValue name = object.value(QStringLiteral("tool"));
  if (!name.isString())
    throw VoiceCommandRouterError(VoiceCommandRouterError::Case::undecodable,
                                  QString::fromLatin1(VoiceCommandRouterError::kUnreadableReply));
  const auto tool = voiceToolNamed(name.toString());
  // The name travels as the payload, so the error message can quote it.
  if (!tool) throw VoiceCommandRouterError(VoiceCommandRouterError::Case::undecodable, name.toString());
  const QJsonValue arguments = object.value(QStringLiteral("arguments"));
  return VoiceToolCall{*tool,
                       arguments.isObject() ? stringArguments(arguments.toObject()) : VoiceArguments{}};
}

VoiceToolCall parseToolCall(const QString& text) {
  const auto object = firstJSONObject(text);
  if (!object)
    throw VoiceCommandRouterError(VoiceCommandRouterError::Case::undecodable,
                                  QString::fromLatin1(VoiceCommandRouterError::kUnreadableReply));
  return toolCallFromObject(*object);
}

}  // namespace mivo
