/*
 * Finds the answer in what a command-line agent prints, be it JSON events or plain text.
 * extractText walks one JSON value recursively and alone decides which fields count as answer;
 * eventTextAsSent cuts raw text into JSON values and joins what extractText gives for them.
 * parseEventText trims that result, agentLineText keeps it untrimmed for one streamed line, and
 * answerText uses the trimmed form for a finished run, falling back to the raw output when no
 * event is in it.
 */
#include "LocalAI/LocalCLIOutput.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace mivo::localcli {
namespace {

// Folds case and separator so one spelling matches the variants: "Agent_Message" becomes
// "agent-message", the form extractText looks for.
QString normalizedType(const QString& type) {
  return QString(type).replace(QLatin1Char('_'), QLatin1Char('-')).toLower();
}

std::optional<QJsonValue> parse(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) return std::nullopt;
  if (document.isObject()) return QJsonValue(document.object());
  if (document.isArray()) return QJsonValue(document.array());
  return std::nullopt;
}

QStringList lines(const QString& text) {
  static const QRegularExpression kBreak(QStringLiteral("\r\n|\r|\n"));
  return text.split(kBreak, Qt::SkipEmptyParts);
}

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

}  // namespace

bool isEventObject(const QString& line) {
  const auto value = parse(line);
  if (!value || !value->isObject()) return false;
  const QJsonObject object = value->toObject();
  for (const char* key : {"type", "part", "sessionID", "messageID"})
    if (object.contains(QLatin1String(key))) return true;
  return false;
}

bool containsEventLine(const QString& text) {
  for (const QString& line : lines(text))
    if (isEventObject(line)) return true;
  return false;
}

// Keeps a prompt echoed in the event stream out of the answer: extractText drops such an object
// with everything in it. The match is on substrings, so a type of "user_message" counts too.
bool isUserPromptRecord(const QJsonObject& object) {
  const QJsonValue role = object.value(QStringLiteral("role"));
  if (role.isString() && role.toString().contains(QLatin1String("user"), Qt::CaseInsensitive)) return true;
  const QJsonValue type = object.value(QStringLiteral("type"));
  if (type.isString()) {
    const QString t = normalizedType(type.toString());
    if (t.contains(QLatin1String("user")) || t.contains(QLatin1String("prompt"))) return true;
  }
  return false;
}

QString extractText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isArray()) {
    QStringList parts;
    for (const QJsonValue element : value.toArray()) {
      const QString text = extractText(element);
      // Elements without text are left out before the join, so they leave no blank line: ["a", {},
      // "b"] becomes "a" and "b" on two lines.
      if (!text.isEmpty()) parts << text;
    }
    return parts.join(QLatin1Char('\n'));
  }
  if (!value.isObject()) return {};
  const QJsonObject object = value.toObject();
  if (isUserPromptRecord(object)) return {};
  if (object.contains(QLatin1String("part"))) {
    const QString text = extractText(object.value(QStringLiteral("part")));
    if (!text.isEmpty()) return text;
  }
  const QJsonValue item = object.value(QStringLiteral("item"));
  if (item.isObject()) {
    const QJsonValue itemType = item.toObject().value(QStringLiteral("type"));
    if (itemType.isString() && normalizedType(itemType.toString()).contains(QLatin1String("agent-message"))) {
      const QString text = extractText(item);
      if (!text.isEmpty()) return text;
    }
  }
  const QJsonValue message = object.value(QStringLiteral("message"));
  if (message.isObject()) {
    const QString text = extractText(message);
    if (!text.isEmpty()) return text;
  }
  const QJsonValue type = object.value(QStringLiteral("type"));
  const QString typeText = type.isString() ? type.toString() : QString();
  if (type.isString()) {
    const QString t = normalizedType(typeText);
    // Cuts off only this object's own fields, since part, item and message were tried above:
    // {"type":"tool_use","part":{"text":"hi"}} still gives "hi".
    if (t.contains(QLatin1String("step")) || t.contains(QLatin1String("tool"))) return {};
  }
  for (const char* key : {"text", "content", "delta", "answer", "response"}) {
    if (!object.contains(QLatin1String(key))) continue;
    const QString text = extractText(object.value(QLatin1String(key)));
    if (!text.isEmpty()) return text;
  }
  if (type.isString() && typeText.contains(QLatin1String("error"), Qt::CaseInsensitive)) {
    // Presence of the key decides here, not its content: an "error" without text gives an empty
    // result even when "message" has some.
    if (object.contains(QLatin1String("error"))) return extractText(object.value(QStringLiteral("error")));
    if (object.contains(QLatin1String("message"))) return extractText(message);
    return {};
  }
  return {};
}

namespace {

// The text of the events in `text` as the agent sent it: a piece of spaces or line feeds is kept
// and nothing is trimmed, so streamed pieces join into the words they were.
QString eventTextAsSent(const QString& text) {
  const QStringList objects = jsonObjectSubstrings(text);
  if (objects.size() >= 2 || (objects.size() == 1 && (text.contains(QLatin1String("\"sessionID\"")) ||
                                                      text.contains(QLatin1String("\"messageID\""))))) {
    QStringList parts;
    for (const QString& object : objects) {
      const auto value = parse(object);
      if (!value) continue;
      const QString extracted = extractText(*value);
      // Blank pieces are dropped on this path. A single event whose text is one space leaves the
      // list empty, falls through to the line pass below and comes back from there as that space.
      if (!isBlank(extracted)) parts << extracted;
    }
    QString joined = parts.join(QLatin1Char('\n'));
    if (!joined.isEmpty()) return joined;
  }
  QString joined;
  for (const QString& line : lines(text)) {
    const auto value = parse(line);
    if (value) joined += extractText(*value);
  }
  return joined;
}

}  // namespace

QString parseEventText(const QString& text) { return eventTextAsSent(text).trimmed(); }

std::optional<QString> agentLineText(const QString& line) {
  QString text = eventTextAsSent(line);
  if (!text.isEmpty()) return text;
  if (line.isEmpty() || containsEventLine(line)) return std::nullopt;
  // The line feed keeps plain lines apart when the results are joined end to end; event text
  // brings its own spacing.
  return line + QLatin1Char('\n');
}

QString answerText(const QString& standardOutput, const QString& standardError) {
  const QString out = standardOutput.trimmed();
  const QString err = standardError.trimmed();
  QString parsed = parseEventText(out);
  if (!parsed.isEmpty()) return parsed;
  // Standard error stands in only when standard output is blank. Events without text give an empty
  // answer, not raw JSON.
  if (!containsEventLine(out)) return out.isEmpty() ? err : out;
  return {};
}

QString neutralizeSectionMarkers(const QString& untrusted) {
  // The multiline option makes ^ match at each line start. "  ## Rules" gets the zero-width space
  // between its indent and "##", while "--" and "#tag" stay as they are.
  static const QRegularExpression kMarker(QStringLiteral("^([ \\t]*)(-{3,}|#{1,6}[ \\t])"),
                                          QRegularExpression::MultilineOption);
  QString out = untrusted;
  // A zero-width space before the marker keeps the text readable and stops it reading as one.
  out.replace(kMarker, QStringLiteral("\\1\u200B\\2"));
  return out;
}

}  // namespace mivo::localcli
