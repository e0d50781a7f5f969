/*
 * Cuts, checks and reads text on its way into a model's prompt and out of its answers. Lengths are
 * counted in grapheme clusters found by QTextBoundaryFinder, so a cut does not split an accented
 * letter or a joined emoji. The transcript windows are taken from normalised text, and the token
 * and host checks share one character test, each with its own extra punctuation. Absent or
 * unusable input mostly comes back as nullopt, which callers must tell apart from an empty string.
 */
#include "Ingest/EvidenceText.hpp"

#include <QJsonDocument>
#include <QTextBoundaryFinder>
#include <cmath>
#include <limits>
#include "Data/TrimBlanks.hpp"
#include "mivo_base/address_rule.hpp"

namespace mivo::evidence {

namespace {

// Letters, numbers and combining marks of any script pass; other characters pass only when they
// are ASCII and listed in `extra`. The ASCII test must come before the cast to 16 bits, which
// would otherwise fold U+1002E onto ".".
bool isTokenScalar(char32_t c, const QString& extra) {
  if (c < 0x80 && extra.contains(QChar(static_cast<ushort>(c)))) return true;
  switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
      return true;
    default:
      return false;
  }
}

bool allScalarsAllowed(const QString& text, const QString& extra) {
  // Whole code points are tested, because a letter beyond the 16-bit range would otherwise appear
  // as two surrogates and be refused.
  const auto scalars = text.toUcs4();
  for (char32_t c : scalars) {
    if (!isTokenScalar(c, extra)) return false;
  }
  return true;
}

// Positions of the grapheme boundaries of `text` (0 and text.size() included).
QList<qsizetype> graphemeBoundaries(const QString& text) {
  // The finder reports only boundaries after its start, so 0 is put in by hand. A text of n
  // characters gives n + 1 entries; an empty one gives just 0, and so a count of 0.
  QList<qsizetype> bounds{0};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  while (finder.toNextBoundary() != -1) bounds.append(finder.position());
  if (bounds.last() != text.size()) bounds.append(text.size());
  return bounds;
}

}  // namespace

QString firstCharacters(const QString& text, int count) {
  if (count <= 0) return {};
  if (text.size() <= count) return text;  // never more graphemes than code units
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int seen = 0;
  // With a count of 1, "e", a combining accent and "x" make 3 code units; the first boundary is at
  // 2, so the letter keeps its accent.
  while (finder.toNextBoundary() != -1) {
    if (++seen == count) return text.left(finder.position());
  }
  return text;
}

int characterCount(const QString& text) { return static_cast<int>(graphemeBoundaries(text).size() - 1); }

// Each run of white space, line breaks included, becomes one space before the cut, so `limit`
// counts the shortened text. Text of nothing but white space gives nullopt, while a limit of 0
// gives an empty string.
std::optional<QString> normalizedEvidenceText(const std::optional<QString>& text, int limit) {
  if (!text) return std::nullopt;
  QStringList pieces;
  QString current;
  for (QChar c : *text) {
    if (c.isSpace()) {
      if (!current.isEmpty()) pieces.append(current);
      current.clear();
    } else {
      current.append(c);
    }
  }
  if (!current.isEmpty()) pieces.append(current);
  const QString joined = trimBlanksAndTabs(pieces.join(u' '));
  if (joined.isEmpty()) return std::nullopt;
  return firstCharacters(joined, limit);
}

TranscriptWindows transcriptWindows(const std::optional<QString>& transcript) {
  const QString text = normalizedEvidenceText(transcript, 100000).value_or(QString());
  const auto bounds = graphemeBoundaries(text);
  const qsizetype n = bounds.size() - 1;
  auto slice = [&](qsizetype from, qsizetype to) {
    if (from >= to) return QString();
    return text.mid(bounds[from], bounds[to] - bounds[from]);
  };
  constexpr qsizetype window = 1200;
  TranscriptWindows windows;
  windows.head = slice(0, std::min(n, window));
  // The windows may overlap. With 3000 characters the head is 0 to 1200, the middle starts at
  // (3000 - 1200) / 2 = 900 and ends at 2100, and the tail is 1800 to 3000. Up to 1200 characters,
  // all three hold the whole text.
  const qsizetype start = n < window ? 0 : (n - window) / 2;
  windows.middle = start < n ? slice(start, std::min(start + window, n)) : QString();
  windows.tail = slice(n >= window ? n - window : 0, n);
  return windows;
}

// White space inside the text stays as it is; only the ends are trimmed before the cut.
std::optional<QString> cleanOptionalText(const std::optional<QString>& text, int limit) {
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return firstCharacters(trimmed, limit);
}

// A token comes back unchanged or not at all: one of 129 characters is refused, not shortened.
std::optional<QString> safeEvidenceToken(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return std::nullopt;
  if (characterCount(*text) > 128) return std::nullopt;
  if (!allScalarsAllowed(*text, QStringLiteral("_.+/-"))) return std::nullopt;
  return text;
}

std::optional<QString> publicHost(const std::optional<QString>& host) {
  if (!host || host->isEmpty()) return std::nullopt;
  if (characterCount(*host) > 253) return std::nullopt;
  if (!allScalarsAllowed(*host, QStringLiteral(".-"))) return std::nullopt;
  QString name = host->toLower();
  // One final dot goes before the suffix tests, so "printer.local." is refused just like
  // "printer.local".
  if (name.endsWith(u'.')) name.chop(1);
  if (name.endsWith(u".local") || name.endsWith(u".internal")) return std::nullopt;
  // Addresses in every form the resolver reads, and "localhost" names, by the one address rule.
  if (mivo_base::address::judge_host(name.toStdString()) == mivo_base::address::HostVerdict::refused)
    return std::nullopt;
  return name;
}

std::optional<QJsonObject> jsonObjectInAnswer(const QString& answer) {
  // Prose around the object is ignored. Two separate objects are taken as one span, which does not
  // parse and gives nullopt.
  const qsizetype open = answer.indexOf(u'{');
  const qsizetype close = answer.lastIndexOf(u'}');
  if (open < 0 || close < 0 || close <= open) return std::nullopt;
  QJsonParseError error{};
  const auto document = QJsonDocument::fromJson(answer.mid(open, close - open + 1).toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

std::optional<double> jsonDoubleValue(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  return value.toDouble();
}

std::optional<qint64> integerValue(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double d = value.toDouble();
  if (!std::isfinite(d) || d != std::nearbyint(d)) return std::nullopt;
  // The bounds are -2^63 and 2^63 as doubles. The upper one is excluded because qint64 cannot hold
  // it and the cast below would be undefined.
  if (d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) return std::nullopt;
  // toInteger keeps integers above 2^53 exact where the double has rounded: 9007199254740993 would
  // leave the cast as 9007199254740992. The smallest qint64 also serves as the "no integer" mark,
  // so that value itself falls through to the cast, which is exact for it.
  const qint64 exact = value.toInteger(std::numeric_limits<qint64>::min());
  if (exact != std::numeric_limits<qint64>::min()) return exact;
  return static_cast<qint64>(d);
}

QStringList firstDistinctEight(const QStringList& list) {
  QStringList out;
  for (const QString& item : list) {
    if (out.size() >= 8) break;
    if (!out.contains(item)) out.append(item);
  }
  return out;
}

QString sortedCompactJSON(const QJsonObject& object) {
  // QJsonObject keeps its members sorted by name; "/" occurs only inside strings.
  QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
  if (text.isEmpty()) return QStringLiteral("{}");
  text.replace(u'/', QStringLiteral("\\/"));
  return text;
}

}  // namespace mivo::evidence
