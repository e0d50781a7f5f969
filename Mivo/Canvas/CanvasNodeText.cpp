/*
 * Turns a canvas node into the words and symbol names the editor shows or speaks for it. resolve
 * finds the note or bookmark behind the node's refId and fills a Resolved, which the caller then
 * hands to layerTitle, accessibilityLabel and accessibilityValue, so that they read its title or
 * subtitle instead of searching again. A note's body passes through withLinkTitles first and
 * firstLineExcerpt second. The functions share no state beyond constant regular expressions, and
 * the strings returned don't point into the notes or bookmarks passed in.
 */
#include "Canvas/CanvasNodeText.hpp"

#include "Data/CountText.hpp"
#include "Data/UserCharacters.hpp"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace mivo::canvastext {

namespace {

using Kind = CanvasNode::Kind;

// Unlike QString::trimmed, strips only spaces and tabs, so other kinds of blank at the ends stay.
// An all-blank text leaves start equal to end and gives an empty string.
QString trimmedHorizontal(const QString& text) {
  qsizetype start = 0, end = text.size();
  while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
  while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
  return text.mid(start, end - start);
}

// An absent text and one of only whitespace both give the fallback. Trimming comes before the cut,
// so leading blanks don't use up the 52 characters.
QString trimmedTitle(const std::optional<QString>& text, const QString& fallback) {
  const QString t = text.value_or(QString()).trimmed();
  return t.isEmpty() ? fallback : firstUserCharacters(t, 52);
}

}  // namespace

std::optional<QString> firstLineExcerpt(const QString& text) {
  static const QRegularExpression breaks(
      QStringLiteral("[\\n\\x{000B}\\x{000C}\\r\\x{0085}\\x{2028}\\x{2029}]"));
  for (const QString& piece : text.split(breaks, Qt::SkipEmptyParts)) {
    const QString line = trimmedHorizontal(piece);
    if (!line.isEmpty()) return firstUserCharacters(line, 120);
  }
  return std::nullopt;
}

QString withLinkTitles(const QString& text) {
  // Group 1, the target, stops at a bracket, a pipe or a newline, so a link can't nest or span
  // lines; group 2, the title, may be empty, as in [[x|]].
  static const QRegularExpression link(QStringLiteral("\\[\\[([^\\[\\]|\\n]+)(?:\\|([^\\[\\]\\n]*))?\\]\\]"));
  static const QRegularExpression prefix(QStringLiteral("^(?:note|bookmark):"));
  QString out;
  qsizetype at = 0;
  for (QRegularExpressionMatchIterator it = link.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    out += QStringView(text).mid(at, match.capturedStart() - at);
    const QString title = match.captured(2).trimmed();
    // The target is trimmed before the prefix goes, because that pattern is anchored to the start
    // and a leading space would defeat it. Only one prefix is removed, so "note:bookmark:x" gives
    // "bookmark:x".
    out += title.isEmpty() ? match.captured(1).trimmed().remove(prefix) : title;
    at = match.capturedEnd();
  }
  out += QStringView(text).mid(at);
  return out;
}

// Searches by id only in the list that fits the node's kind. The first match wins, and no match
// leaves the pointer null, which the other overload turns into a "Missing" result. The pointers
// are used only within this call.
Resolved resolve(const CanvasNode& node, const std::vector<Note>& notes, const BookmarkRows& bookmarks) {
  const Note* note = nullptr;
  const Bookmark* bookmark = nullptr;
  if (node.refId && node.kind == Kind::note)
    for (const Note& n : notes)
      if (n.id() == *node.refId) {
        note = &n;
        break;
      }
  if (node.refId && node.kind == Kind::bookmark)
    for (const Bookmark& b : bookmarks)
      if (b.id() == *node.refId) {
        bookmark = &b;
        break;
      }
  return resolve(node, note, bookmark);
}

Resolved resolve(const CanvasNode& node, const Note* note, const Bookmark* bookmark) {
  switch (node.kind) {
    case Kind::note: {
      // Links are replaced before the excerpt is cut, so its 120 characters count what the reader
      // sees, not link markup.
      if (note && node.refId)
        return {note->displayTitle(),
                firstLineExcerpt(withLinkTitles(note->body)),
                note->icon && !note->icon->isEmpty() ? *note->icon : QStringLiteral("doc.text"),
                Tint::accent,
                std::nullopt,
                std::nullopt};
      return {
          QStringLiteral("Missing note"), std::nullopt, QStringLiteral("doc.text"), Tint::tertiary, {}, {}};
    }
    case Kind::bookmark: {
      if (bookmark && node.refId) {
        const std::optional<QUrl> thumb = bookmark->thumbnailURL();
        return {bookmark->displayTitle(),
                bookmark->summary    ? bookmark->summary.optional()
                : bookmark->category ? bookmark->category.optional()
                                     : std::optional(bookmark->sourceName()),
                bookmark->typeIconName(),
                Tint::blue,
                thumb ? std::optional(thumb->toString()) : std::nullopt,
                bookmark->thumbnailMediaObjectId};
      }
      return {QStringLiteral("Missing bookmark"),
              std::nullopt,
              QStringLiteral("bookmark"),
              Tint::tertiary,
              {},
              {}};
    }
    case Kind::text:
      return {QStringLiteral("Note"), node.text, QStringLiteral("text.alignleft"), Tint::secondary, {}, {}};
    case Kind::stroke:
      return {QStringLiteral("Stroke"), std::nullopt, QStringLiteral("scribble.variable"),
              Tint::secondary,          {},           {}};
    case Kind::shape:
      return {QStringLiteral("Shape"), std::nullopt, QStringLiteral("rectangle"), Tint::secondary, {}, {}};
    case Kind::label:
      return {node.text.value_or(QStringLiteral("Label")),
              std::nullopt,
              QStringLiteral("text.cursor"),
              Tint::secondary,
              {},
              {}};
  }
  return {};
}

// Lowercases everything first, then raises a letter only at the start or right after whitespace.
// "3D box" becomes "3d Box": the digit uses up the word's start, so the d stays small.
QString capitalizedWords(const QString& text) {
  QString out = text.toLower();
  bool start = true;
  for (QChar& c : out) {
    if (start && c.isLetter()) c = c.toUpper();
    start = c.isSpace();
  }
  return out;
}

QString layerTitle(const CanvasNode& node, const Resolved& resolved) {
  switch (node.kind) {
    case Kind::note:
    case Kind::bookmark:
      return resolved.title;
    case Kind::text:
      return trimmedTitle(node.text, QStringLiteral("Text card"));
    case Kind::label:
      return trimmedTitle(node.text, QStringLiteral("Label"));
    case Kind::stroke:
      return QStringLiteral("Drawing");
    case Kind::shape:
      return node.shapeKind ? capitalizedWords(*node.shapeKind) : QStringLiteral("Shape");
  }
  return {};
}

QString layerSymbol(const CanvasNode& node) {
  switch (node.kind) {
    case Kind::note:
      return QStringLiteral("doc.text");
    case Kind::bookmark:
      return QStringLiteral("bookmark");
    case Kind::text:
      return QStringLiteral("text.alignleft");
    case Kind::stroke:
      return QStringLiteral("scribble.variable");
    case Kind::shape:
      // An absent shapeKind compares unequal, so it gets the rectangle, as does a line.
      return node.shapeKind == QStringLiteral("ellipse") ? QStringLiteral("circle")
                                                         : QStringLiteral("rectangle");
    case Kind::label:
      return QStringLiteral("text.cursor");
  }
  return {};
}

QString accessibilityLabel(const CanvasNode& node, const Resolved& resolved) {
  switch (node.kind) {
    case Kind::note:
      return QStringLiteral("Note, ") + resolved.title;
    case Kind::bookmark:
      return QStringLiteral("Bookmark, ") + resolved.title;
    case Kind::text:
      return QStringLiteral("Text card, ") + node.text.value_or(QStringLiteral("Empty"));
    case Kind::stroke:
      return QStringLiteral("Drawing stroke");
    case Kind::shape:
      return (node.shapeKind ? capitalizedWords(*node.shapeKind) : QStringLiteral("Drawing")) +
             QStringLiteral(" shape");
    case Kind::label:
      return QStringLiteral("Label, ") + node.text.value_or(QStringLiteral("Empty"));
  }
  return {};
}

// Joins the parts that apply in a fixed order: selection, subtitle, connection count. An absent or
// empty subtitle and a count of zero add no part, so the result is empty when nothing applies.
QString accessibilityValue(const CanvasNode& node, const Resolved& resolved, bool isSelected,
                           const std::vector<CanvasConnection>& connections) {
  QStringList parts;
  if (isSelected) parts << QStringLiteral("Selected");
  if (resolved.subtitle && !resolved.subtitle->isEmpty()) parts << *resolved.subtitle;
  // Either end counts, but a connection with both ends on this node is counted once.
  const auto n = std::count_if(connections.begin(), connections.end(), [&node](const CanvasConnection& c) {
    return c.fromNodeId == node.id || c.toNodeId == node.id;
  });
  if (n >= 1) parts << countedText(n, QStringLiteral("connection"), QStringLiteral("connections"));
  return parts.join(QStringLiteral(", "));
}

QString widthName(double width) {
  if (width < 2) return QStringLiteral("Thin");
  if (width < 4) return QStringLiteral("Medium");
  return QStringLiteral("Thick");
}

}  // namespace mivo::canvastext
