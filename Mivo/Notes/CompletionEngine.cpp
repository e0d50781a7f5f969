/*
 * Works in a chain: openQuery turns the text before the caret into an OpenQuery, suggestions turns
 * that into ranked rows, and insert or removeTrigger turns the choice into a new body and caret.
 * insertIndex is an offset into the body it was found in, so the later steps need that same text
 * up to the trigger. No state is kept between calls.
 */
#include "Notes/CompletionEngine.hpp"

#include <algorithm>

#include "Notes/LinkResolver.hpp"
#include "Notes/NoteCLIPrompt.hpp"

namespace mivo::CompletionEngine {

// Walks back from the caret to the start of the word and requires the trigger there. In "hi @bo"
// with the caret at 6, start stops at 3, the query is "bo" and insertIndex is 3. In "a@b" the word
// starts with "a", so nothing opens.
std::optional<OpenQuery> triggerQuery(const QString& body, qsizetype cursor, QChar trigger, Kind kind) {
  cursor = std::clamp<qsizetype>(cursor, 0, body.size());
  if (cursor == 0) return std::nullopt;
  qsizetype start = cursor;
  while (start > 0 && !body.at(start - 1).isSpace() && !body.at(start - 1).isSurrogate()) --start;
  // start == cursor means there is no word before the caret. It has to be tested first, since at
  // the end of the text at(start) would be out of range.
  if (start == cursor || body.at(start) != trigger) return std::nullopt;
  if (start > 0 && !body.at(start - 1).isSpace()) return std::nullopt;  // a surrogate before the word
  return OpenQuery{kind, body.mid(start + 1, cursor - start - 1), start};
}

std::optional<OpenQuery> openQuery(const QString& body, qsizetype cursor) {
  if (const auto link = LinkResolver::openLinkQuery(body, std::clamp<qsizetype>(cursor, 0, body.size())))
    return OpenQuery{Kind::link, link->query, link->location};
  // At most one of these two can match, as both need their trigger to be the first character of
  // the same word.
  if (auto mention = triggerQuery(body, cursor, QLatin1Char('@'), Kind::bookmark)) return mention;
  return triggerQuery(body, cursor, QLatin1Char('/'), Kind::command);
}

// A command has no link target: its id serves as targetId too, and the note kind only fills the
// field.
std::vector<Suggestion> commandSuggestions(const QString& query) {
  std::vector<Suggestion> out;
  for (const NoteCLIPrompt::Command& command : NoteCLIPrompt::filterCommands(query))
    out.push_back(Suggestion{command.id, command.title, command.subtitle, command.icon, LinkTargetKind::note,
                             command.id});
  return out;
}

// "see /su" with the caret at 7 and insertIndex 4 loses three characters and becomes "see ", with
// the caret at 4.
std::optional<Edit> removeTrigger(const QString& body, qsizetype cursor, const OpenQuery& open) {
  const qsizetype end = std::min<qsizetype>(body.size(), cursor);
  if (end < open.insertIndex) return std::nullopt;
  QString edited = body;
  edited.remove(open.insertIndex, end - open.insertIndex);
  return Edit{edited, open.insertIndex};
}

// Commands return early in the order filterCommands gives. A link query scores notes and saves, a
// mention only saves; a title without a score is left out.
std::vector<Suggestion> suggestions(const OpenQuery& open, const std::vector<Note>& notes,
                                    const BookmarkRows& saves, const QString& editingId) {
  if (open.kind == Kind::command) return commandSuggestions(open.query);
  std::vector<std::pair<qint64, Suggestion>> scored;
  if (open.kind == Kind::link) {
    for (const Note& note : notes) {
      if (note.id() == editingId) continue;
      const QString title = note.displayTitle();
      const std::optional<qint64> score = noteTitleMatchScore(title, open.query);
      if (!score) continue;
      scored.emplace_back(*score, Suggestion{QStringLiteral("note:") + note.id(), title, note.tagSummary(),
                                             note.icon.value_or(QStringLiteral("doc.text")),
                                             LinkTargetKind::note, note.id()});
    }
  }
  for (const Bookmark& save : saves) {
    const QString title = save.displayTitle();
    const std::optional<qint64> score = noteTitleMatchScore(title, open.query);
    if (!score) continue;
    // One point less puts a save behind a note that matches equally well: at 50 each, the save
    // counts 49. It also ties with a note at 49, and then the stable sort keeps the note first
    // because notes were added earlier.
    scored.emplace_back(*score - 1, Suggestion{QStringLiteral("bookmark:") + save.id(), title,
                                               save.category.value_or(save.sourceName()), save.typeIconName(),
                                               LinkTargetKind::bookmark, save.id()});
  }
  if (open.kind == Kind::link && !open.query.isEmpty()) {
    // Added last with score 0, so it lands behind each row that scores 0 or more; eight such rows
    // push it past the limit.
    scored.emplace_back(0, Suggestion{QStringLiteral("create:") + open.query,
                                      QStringLiteral("Create note \"") + open.query + QLatin1Char('"'),
                                      std::nullopt, QStringLiteral("doc.badge.plus"), LinkTargetKind::note,
                                      QStringLiteral("title:") + open.query});
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Suggestion> out;
  for (auto& [score, suggestion] : scored) {
    if (out.size() == kMaxSuggestions) break;
    out.push_back(std::move(suggestion));
  }
  return out;
}

// The link text written by insert uses "|" between target and title and "]]" as its end, so a
// title must not bring its own: "a|b]]" becomes "a·b".
QString cleanTitle(QString title) {
  return title.remove(QStringLiteral("[["))
      .remove(QStringLiteral("]]"))
      .replace(QLatin1Char('|'), QChar(0x00B7))
      .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// With "[[bo", the caret at 4 and insertIndex 2, the create row writes "bo]] ", giving "[[bo]] "
// and the caret at 2 + 5 = 7, after the space.
std::optional<Edit> insert(const QString& body, qsizetype cursor, const OpenQuery& open,
                           const Suggestion& chosen) {
  const qsizetype end = std::min<qsizetype>(body.size(), cursor);
  if (end < open.insertIndex) return std::nullopt;
  const QString title = cleanTitle(chosen.title);
  QString text;
  // A mention's range starts at the "@", so the opening brackets are written here; for a link they
  // already stand before insertIndex. The "title:" prefix marks the create row, and mid(6) cuts
  // off its six characters.
  if (open.kind == Kind::bookmark)
    text = QStringLiteral("[[bookmark:") + chosen.targetId + QLatin1Char('|') + title;
  else if (chosen.targetId.startsWith(QLatin1String("title:")))
    text = cleanTitle(chosen.targetId.mid(6));
  else
    text = rawValue(chosen.kind) + QLatin1Char(':') + chosen.targetId + QLatin1Char('|') + title;
  text += QStringLiteral("]] ");
  QString edited = body;
  edited.replace(open.insertIndex, end - open.insertIndex, text);
  return Edit{edited, open.insertIndex + text.size()};
}

}  // namespace mivo::CompletionEngine
