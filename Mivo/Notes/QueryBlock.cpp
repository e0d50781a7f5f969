/*
 * Finds query blocks with one lazy, case-insensitive expression and flattens a block's text to one
 * line.
 */
#include "Notes/QueryBlock.hpp"

#include <QRegularExpression>

#include "Data/Note.hpp"
#include "Data/TrimBlanks.hpp"

namespace mivo::QueryBlock {

std::vector<Match> matches(const QString& body) {
  // The word boundary rejects "{{queryable}}", and a block without closing braces gives no match.
  static const QRegularExpression pattern(
      QStringLiteral("\\{\\{\\s*query\\b([\\s\\S]*?)\\}\\}"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  std::vector<Match> found;
  // Most bodies hold no block: skip the expression for them.
  if (!body.contains(QLatin1String("{{"))) return found;
  for (auto it = pattern.globalMatch(body); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    // For "a {{query x}}" this stores raw " x", start 2 and length 11.
    found.push_back({match.captured(1), match.capturedStart(0), match.capturedLength(0)});
  }
  return found;
}

QString summary(const QString& raw) {
  QStringList parts;
  for (const QString& line : nonEmptyLines(raw)) {
    // A line of blanks trims to nothing and is dropped, so the join gets no double space.
    const QString trimmed = trimBlanksAndTabs(line);
    if (!trimmed.isEmpty()) parts << trimmed;
  }
  return parts.join(QLatin1Char(' '));
}

}  // namespace mivo::QueryBlock
