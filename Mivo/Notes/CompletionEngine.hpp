// CompletionEngine: the completion of links, mentions and commands while a note body is typed.
// "[[" opens the link completion (notes, then saves, then a row that writes a link by the typed
// title); an "@" at the start of a word opens the saves, a "/" there the agent commands. Finds
// the open trigger at the caret, ranks the rows with the core's title score (at most 8), and
// rewrites the trigger and query into link text (or removes it for a command).
// Offsets are UTF-16 code units, as QString counts them. Pure; any thread.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/LinkRef.hpp"
#include "Data/Note.hpp"

namespace mivo {

namespace CompletionEngine {

enum class Kind { link, bookmark, command };

struct OpenQuery {
  Kind kind = Kind::link;
  QString query;              // what was typed after the trigger
  qsizetype insertIndex = 0;  // after "[[", or the "@" itself: where a choice's text goes
  bool operator==(const OpenQuery&) const = default;
};

struct Suggestion {
  QString id;  // "note:<id>", "bookmark:<id>" or "create:<query>"
  QString title;
  std::optional<QString> subtitle;
  QString icon;
  LinkTargetKind kind = LinkTargetKind::note;
  QString targetId;  // the note's or save's id, or "title:<query>" for the create row
  bool operator==(const Suggestion&) const = default;
};

struct Edit {
  QString body;
  qsizetype cursor = 0;
  bool operator==(const Edit&) const = default;
};

inline constexpr int kMaxSuggestions = 8;

// The trigger the caret stands after; an open "[[" wins over an "@" or "/" in its query.
std::optional<OpenQuery> openQuery(const QString& body, qsizetype cursor);
// The word of `trigger` ending at the caret: at the text's start or after white space.
std::optional<OpenQuery> triggerQuery(const QString& body, qsizetype cursor, QChar trigger, Kind kind);
// The rows for the query; the note being edited (`editingId`) is never offered.
std::vector<Suggestion> suggestions(const OpenQuery& open, const std::vector<Note>& notes,
                                    const BookmarkRows& saves, const QString& editingId);
// The body with the trigger's query replaced by the chosen row's link text and the caret after
// it; none when the caret stands before the insert index.
std::optional<Edit> insert(const QString& body, qsizetype cursor, const OpenQuery& open,
                           const Suggestion& chosen);
// The agent commands matching the query, as rows: id, title, subtitle and icon of the command.
std::vector<Suggestion> commandSuggestions(const QString& query);
// The body without the typed "/" and query, the caret where they began; none when the caret
// stands before the insert index.
std::optional<Edit> removeTrigger(const QString& body, qsizetype cursor, const OpenQuery& open);
// A title made safe inside link text: no "[[" or "]]", "|" as "·", line feeds as spaces.
QString cleanTitle(QString title);

}  // namespace CompletionEngine

}  // namespace mivo
