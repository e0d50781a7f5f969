// Small pure helpers for text that goes into a model's prompt as untrusted evidence and for the
// free-form answers that come back: white-space normalisation, transcript windows, short
// tokens, public host names, the JSON object inside an answer and number readers. Character
// counts are user-perceived characters. No state; any thread.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

namespace mivo::evidence {

struct TranscriptWindows {
  QString head;
  QString middle;
  QString tail;
};

std::optional<QString> normalizedEvidenceText(const std::optional<QString>& text, int limit);
TranscriptWindows transcriptWindows(const std::optional<QString>& transcript);
std::optional<QString> cleanOptionalText(const std::optional<QString>& text, int limit);
std::optional<QString> safeEvidenceToken(const std::optional<QString>& text);
// The host name when it can name a public machine: no address the one address rule refuses (in
// any form the resolver reads, "127.1" and "2130706433" included) and no local-only name. Only a
// name's face: a fetch checks the addresses it resolves to.
std::optional<QString> publicHost(const std::optional<QString>& host);
// The object from the first "{" to the last "}" of `answer`.
std::optional<QJsonObject> jsonObjectInAnswer(const QString& answer);
std::optional<double> jsonDoubleValue(const QJsonValue& value);
std::optional<qint64> integerValue(const QJsonValue& value);
QStringList firstDistinctEight(const QStringList& list);

// Compact JSON with sorted member names and "/" written as "\/"; "{}" when it cannot be written.
QString sortedCompactJSON(const QJsonObject& object);
// The first `count` user-perceived characters.
QString firstCharacters(const QString& text, int count);
int characterCount(const QString& text);

}  // namespace mivo::evidence
