/*
 * An answer is cleaned by trying ever wider readings of it: the brace spans found in the text,
 * then its lines, then the whole text as one JSON value, and at last the trimmed text itself.
 * Candidates are parsed without exceptions and handed to askReadableText, which walks the value
 * recursively and skips what isNonAnswerEvent rejects. A result of none from readableOfObjects
 * means that no JSON object was found and the next reading is tried, while a text, even the
 * fallback sentence, ends the search.
 */
#include "Bookmarks/AskResponseText.hpp"

#include <QRegularExpression>
#include <optional>

namespace mivo {

namespace {

std::optional<nlohmann::json> parsedJSON(const QString& text) {
  // With exceptions off a failed parse gives a discarded value, so plain prose costs no throw. The
  // text "null" does parse, and comes back as a JSON null rather than as none.
  nlohmann::json value = nlohmann::json::parse(text.toStdString(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

QString stringMember(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

bool hasStringMember(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string();
}

// Readable texts of the parsed candidates joined as paragraphs; none when no candidate parsed.
// Only candidates that parse to a JSON object count, so a plain-text line that happens to be
// JSON (a number, a list) never turns an answer into the fallback sentence.
std::optional<QString> readableOfObjects(const QStringList& candidates) {
  // Tells "no object at all" from "objects without text". A lone user event sets it and adds
  // nothing to the list, so the caller gets the fallback sentence instead of going on and showing
  // the raw JSON.
  bool parsedAny = false;
  QStringList kept;
  for (const QString& candidate : candidates) {
    const auto value = parsedJSON(candidate);
    if (!value || !value->is_object()) continue;
    parsedAny = true;
    const QString text = askReadableText(*value).trimmed();
    if (!text.isEmpty()) kept.push_back(text);
  }
  if (!parsedAny) return std::nullopt;
  const QString joined = kept.join(QStringLiteral("\n\n")).trimmed();
  return joined.isEmpty() ? QString::fromLatin1(kAskNoReadableTextFallback) : joined;
}

}  // namespace

QStringList jsonObjectSubstrings(const QString& text) {
  QStringList spans;
  bool inString = false, escape = false;
  int depth = 0;
  qsizetype start = 0;
  // Quotes are tracked outside objects too, so braces in quoted prose open no span. For {"a":"}"}
  // x {"b":1} the brace inside the string is skipped and two spans result.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (inString) {
      // The character after a backslash is passed over whatever it is, so an escaped quote does
      // not end the string.
      if (escape) {
        escape = false;
      } else if (c == QLatin1Char('\\')) {
        escape = true;
      } else if (c == QLatin1Char('"')) {
        inString = false;
      }
      continue;
    }
    if (c == QLatin1Char('"')) {
      inString = true;
    } else if (c == QLatin1Char('{')) {
      if (depth == 0) start = i;
      ++depth;
    } else if (c == QLatin1Char('}')) {
      // Only the brace that returns to the top level ends a span; a stray closing brace at depth 0
      // is ignored and cannot make the depth negative.
      if (depth == 1) {
        spans.push_back(text.mid(start, i - start + 1));
        depth = 0;
      } else if (depth > 1) {
        --depth;
      }
    }
  }
  return spans;
}

bool isNonAnswerEvent(const nlohmann::json& object) {
  if (!object.is_object()) return false;
  if (stringMember(object, "role").contains(QLatin1String("user"), Qt::CaseInsensitive)) return true;
  if (!hasStringMember(object, "type")) return false;
  const QString type = stringMember(object, "type").toLower();
  if (type == QLatin1String("text") || type == QLatin1String("message") || type == QLatin1String("assistant"))
    return false;
  // A marker may stand anywhere in the type, so "tool_result" and "step-start" are both dropped.
  // An object without a text "type" counts as an answer unless its role names the user.
  for (const char* marker : {"step", "tool", "user", "prompt"}) {
    if (type.contains(QLatin1String(marker))) return true;
  }
  return false;
}

QString askReadableText(const nlohmann::json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_array()) {
    QStringList texts;
    for (const auto& element : value) {
      const QString text = askReadableText(element);
      if (!text.isEmpty()) texts.push_back(text);
    }
    return texts.join(QLatin1Char('\n'));
  }
  // Tested at each level of nesting, so a user turn inside an array is dropped while its
  // neighbours keep their text.
  if (!value.is_object() || isNonAnswerEvent(value)) return {};
  if (const auto part = value.find("part"); part != value.end()) {
    QString text = askReadableText(*part);
    if (!text.isEmpty()) return text;
  }
  // The first key that yields text wins and the rest are not added, so an answer repeated under
  // two keys shows once. An empty "delta" falls through to "content".
  for (const char* key : {"text", "answer", "response", "delta", "content"}) {
    const auto member = value.find(key);
    if (member == value.end()) continue;
    QString text = askReadableText(*member);
    if (!text.isEmpty()) return text;
  }
  // Failure text is the last resort and needs a type containing "error"; "message" is looked at
  // only when there is no "error" member.
  auto failure = value.find("error");
  if (failure == value.end()) failure = value.find("message");
  if (failure != value.end() &&
      stringMember(value, "type").contains(QLatin1String("error"), Qt::CaseInsensitive))
    return askReadableText(*failure);
  return {};
}

QString cleanAskResponseText(const QString& text) {
  QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {};
  const QStringList spans = jsonObjectSubstrings(trimmed);
  // One span alone may be prose such as "Use {name} here", so it needs an event key beside it to
  // count as a stream. Spans that do not parse give none, and the lines are tried next.
  const bool spanMode =
      spans.size() >= 2 || (spans.size() == 1 && (trimmed.contains(QLatin1String("\"type\"")) ||
                                                  trimmed.contains(QLatin1String("\"sessionId\""))));
  if (spanMode) {
    if (auto result = readableOfObjects(spans)) return *result;
  }
  static const QRegularExpression lineBreaks(
      QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
  if (auto result = readableOfObjects(trimmed.split(lineBreaks, Qt::SkipEmptyParts))) return *result;
  // Reached by an object printed over several lines, none of which parses to an object alone, and
  // by a bare JSON string or array. A number such as 42 has no readable text and is returned as it
  // came.
  if (const auto whole = parsedJSON(trimmed)) {
    QString readable = askReadableText(*whole).trimmed();
    if (!readable.isEmpty()) return readable;
  }
  return trimmed;
}

}  // namespace mivo
