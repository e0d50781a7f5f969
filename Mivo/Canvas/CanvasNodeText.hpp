// CanvasNodeText: what the editor says about a node: its card summary (title, subtitle, symbol,
// tint role, thumbnail) from the notes and saves held in memory, its layer title and symbol, its
// spoken label and value, a note body's one-line excerpt and the names of the line widths. Pure
// functions over plain values; any thread.
#pragma once

#include <QSet>
#include <QString>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Canvas/MivoCanvas.hpp"
#include "Data/Note.hpp"

namespace mivo::canvastext {

// The colour role of a card's symbol; the views map it onto the theme.
enum class Tint { accent, blue, secondary, tertiary };

struct Resolved {
  QString title;
  std::optional<QString> subtitle;
  QString icon;
  Tint tint = Tint::secondary;
  std::optional<QString> thumbnailUrl;
  std::optional<QString> thumbnailMediaObjectId;
  friend bool operator==(const Resolved&, const Resolved&) = default;
};

// `note` and `bookmark` are what the node's refId names, when found.
Resolved resolve(const CanvasNode& node, const Note* note, const Bookmark* bookmark);
Resolved resolve(const CanvasNode& node, const std::vector<Note>& notes, const BookmarkRows& bookmarks);
// The first non-blank line, trimmed of spaces and tabs, cut to 120 characters; none when blank.
std::optional<QString> firstLineExcerpt(const QString& text);
// Note text as a reader sees it: each wiki link `[[target|title]]` or `[[target]]` by its title,
// or by its target without a "note:" or "bookmark:" prefix when it has none.
QString withLinkTitles(const QString& text);
QString layerTitle(const CanvasNode& node, const Resolved& resolved);
QString layerSymbol(const CanvasNode& node);
// "ellipse" -> "Ellipse", "rounded box" -> "Rounded Box".
QString capitalizedWords(const QString& text);
QString accessibilityLabel(const CanvasNode& node, const Resolved& resolved);
QString accessibilityValue(const CanvasNode& node, const Resolved& resolved, bool isSelected,
                           const std::vector<CanvasConnection>& connections);
// "Thin" below 2, "Medium" below 4, else "Thick".
QString widthName(double width);

}  // namespace mivo::canvastext
