// NoteCLIPrompt: the note commands that run a command-line agent, and the texts of a run: the
// saves a body mentions, the prompt that carries the note and those saves to the agent, and the
// insertion of an answer at the caret. Offsets are UTF-16 code units. Pure; any thread.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/Note.hpp"

namespace mivo::NoteCLIPrompt {

struct Command {
  QString id;
  QString title;
  QString subtitle;
  QString icon;
  QString prompt;  // empty for the custom instruction
};

inline constexpr int kMaxContextSaves = 12;
inline constexpr int kMaxBodyCharacters = 20000;

// The commands in menu order.
const std::vector<Command>& commands();
// The commands whose id, title or subtitle holds the trimmed query (any case); all for none.
std::vector<Command> filterCommands(const QString& query);

// The saves the body links to, each once, in the order of their first link; links to saves the
// list lacks are left out.
std::vector<Bookmark> mentionedBookmarks(const QString& body, const std::vector<Note>& notes,
                                         const BookmarkRows& saves);
// The lines describing one save, numbered from `position` + 1.
QString contextBlock(int position, const Bookmark& save);
// The whole prompt: the rules, the instruction, the note's title (the draft, else the stored
// note's display title) and the first 20,000 characters of its body, and the first 12 saves.
QString buildPrompt(const Note& stored, const QString& titleDraft, const QString& bodyDraft,
                    const QString& instruction, const BookmarkRows& mentioned);

struct Insertion {
  QString body;
  qsizetype cursor = 0;
  bool operator==(const Insertion&) const = default;
};
// The trimmed answer inserted at the caret (clamped to the body) on a line of its own, the caret
// after it; none for a blank answer.
std::optional<Insertion> insertAnswer(const QString& body, qsizetype cursor, const QString& answer);

}  // namespace mivo::NoteCLIPrompt
