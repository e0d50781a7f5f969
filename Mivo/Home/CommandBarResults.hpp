// The command palette's values and rules, free of state: its modes, one result (a save, a note or
// a command) with its identity and accessibility texts, the kind and sections results are listed
// under, the mode prefixes, the scored search over notes and saves, the empty-query list, the
// mode hint and the selection clamp. Any thread.
#pragma once

#include <QString>
#include <optional>
#include <variant>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/Note.hpp"

namespace mivo {

enum class CommandMode { search, ask, save };

struct CommandAction {
  QString label;
  QString icon;
  QString id;  // "open-today", "create-note"
};

enum class ResultKind { command, create, note, bookmark };
QString resultKindRaw(ResultKind kind);
std::optional<ResultKind> resultKindFromRaw(const QString& raw);
QString resultKindTitle(ResultKind kind);

struct CommandResult {
  std::variant<Bookmark, Note, CommandAction> item;

  QString id() const;
  ResultKind kind() const;
  std::optional<QString> accessibilityDetail() const;
  QString accessibilityLabel() const;
  const Bookmark* bookmark() const { return std::get_if<Bookmark>(&item); }
  const Note* note() const { return std::get_if<Note>(&item); }
  const CommandAction* action() const { return std::get_if<CommandAction>(&item); }
};

struct ResultSection {
  QString id;  // "<kind>-<sections before it>"
  ResultKind kind;
  std::vector<int> items;  // flat indexes into the results
};
// Runs of results of one kind, in order.
std::vector<ResultSection> resultSections(const std::vector<CommandResult>& results);

inline constexpr int kCommandNoteLimit = 6;
inline constexpr int kCommandSaveLimit = 10;
inline constexpr int kCommandRecentLimit = 5;
inline constexpr int kCommandDebounceMs = 120;

// ">ask" or ">ask <text>" (and the same for ">save"): the mode and the text after the prefix.
struct ModePrefix {
  CommandMode mode;
  QString rest;
};
std::optional<ModePrefix> modePrefix(const QString& query);

// Scores of one item for a query already lower-cased; `now` and the dates in seconds since 1970.
qint64 noteScore(const Note& note, const QString& lowered, double now);
qint64 saveScore(const Bookmark& save, const QString& lowered, double now);

// The results of a non-empty query in search mode: "open-today" when offered, "open-reflect" and
// "open-explore" when the query (three letters or more) begins the screen's name or starts with
// it, up to six notes, up to ten saves, then "create-note" and, with `offersMap`, "moc-action".
std::vector<CommandResult> searchResults(const QString& query, const std::vector<Note>& notes,
                                         const BookmarkRows& saves, double now, bool offersMap = false);
// The sidebar item key a screen command opens ("constellation", "explore"); empty for other ids.
QString screenOfCommand(const QString& id);
// The empty query: the first five saves in the service's order.
std::vector<CommandResult> recentResults(const BookmarkRows& saves);

// The prompt of ask or save mode over the typed text, taken without the spaces around it.
QString modeHint(CommandMode mode, const QString& typed);
// The query field's accessibility value.
QString accessibilitySummary(const std::vector<CommandResult>& results, int selectedIndex, CommandMode mode,
                             const QString& query);
// The selection after a step (0 for a step of 0 keeps it valid), clamped to the results.
int clampSelection(int selectedIndex, int step, int count);

// A save mode's link: http or https with a host.
bool isSavableLink(const QString& text);

}  // namespace mivo
