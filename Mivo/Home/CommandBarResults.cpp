/*
 * Turns a typed query into the ordered list the command palette shows, and puts that list into
 * words and sections. searchResults() scores notes and saves against the lower-cased query, keeps
 * the best of each and sets them between the matching screen commands and the create commands. A
 * result's kind is worked out from what it holds, and resultSections() cuts the flat list wherever
 * that kind changes, so the order of the list decides the sections. The functions keep no state:
 * the time, the notes and the saves are passed in by the caller.
 */
#include "Home/CommandBarResults.hpp"
#include "Data/CountText.hpp"

#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace mivo {

QString resultKindRaw(ResultKind kind) {
  switch (kind) {
    case ResultKind::command:
      return QStringLiteral("command");
    case ResultKind::create:
      return QStringLiteral("create");
    case ResultKind::note:
      return QStringLiteral("note");
    case ResultKind::bookmark:
      break;
  }
  return QStringLiteral("bookmark");
}

// Compares against resultKindRaw(), so the two directions cannot disagree. A new kind has to be
// added to this list as well, or its text gives nullopt.
std::optional<ResultKind> resultKindFromRaw(const QString& raw) {
  for (ResultKind kind : {ResultKind::command, ResultKind::create, ResultKind::note, ResultKind::bookmark})
    if (resultKindRaw(kind) == raw) return kind;
  return std::nullopt;
}

QString resultKindTitle(ResultKind kind) {
  switch (kind) {
    case ResultKind::command:
      return QStringLiteral("Commands");
    case ResultKind::create:
      return QStringLiteral("Create");
    case ResultKind::note:
      return QStringLiteral("Notes");
    case ResultKind::bookmark:
      break;
  }
  return QStringLiteral("Saves");
}

// The prefixes keep a save and a note with equal ids apart, while commands use their bare id. The
// variant holds one of three types, so action() is not null once the other two are ruled out.
QString CommandResult::id() const {
  if (const Bookmark* save = bookmark()) return QStringLiteral("bm:") + save->id();
  if (const Note* n = note()) return QStringLiteral("nt:") + n->id();
  return action()->id;
}

ResultKind CommandResult::kind() const {
  if (bookmark()) return ResultKind::bookmark;
  if (note()) return ResultKind::note;
  const QString& id = action()->id;
  // These two commands make something new, so they get a section of their own instead of joining
  // the commands that open a screen.
  if (id == QLatin1String("create-note") || id == QLatin1String("moc-action")) return ResultKind::create;
  return ResultKind::command;
}

// Gives nullopt instead of an empty text, so that the label gets no trailing comma. A note names
// its first three tags at most.
std::optional<QString> CommandResult::accessibilityDetail() const {
  if (const Bookmark* save = bookmark()) {
    QStringList parts;
    if (save->category && !save->category->isEmpty()) parts << *save->category;
    const QString source = save->sourceName();
    if (!source.isEmpty()) parts << source;
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(", "));
  }
  if (const Note* n = note()) {
    if (n->tags.isEmpty()) return std::nullopt;
    return n->tags.mid(0, 3).join(QStringLiteral(" \u00B7 "));
  }
  return std::nullopt;
}

// A note titled "Plan" with the tags work and home reads "Note, Plan, work · home".
QString CommandResult::accessibilityLabel() const {
  QString label;
  if (const Bookmark* save = bookmark())
    label = QStringLiteral("Saved item, ") + save->displayTitle();
  else if (const Note* n = note())
    label = QStringLiteral("Note, ") + n->displayTitle();
  else
    label = QStringLiteral("Command, ") + action()->label;
  if (const auto detail = accessibilityDetail(); detail && !detail->isEmpty())
    label += QStringLiteral(", ") + *detail;
  return label;
}

// Kinds command, note, note, command give the sections "command-0" {0}, "note-1" {1, 2} and
// "command-2" {3}. The number keeps ids distinct when a kind comes back later in the list.
std::vector<ResultSection> resultSections(const std::vector<CommandResult>& results) {
  std::vector<ResultSection> sections;
  for (size_t i = 0; i < results.size(); ++i) {
    const ResultKind kind = results[i].kind();
    if (sections.empty() || sections.back().kind != kind)
      sections.push_back(
          {resultKindRaw(kind) + QLatin1Char('-') + QString::number(sections.size()), kind, {}});
    sections.back().items.push_back(static_cast<int>(i));
  }
  return sections;
}

// The prefix must stand alone or be followed by a space, so ">asking" is an ordinary query. ">ask
// why" gives "why"; for a bare ">ask" the cut lies past the end and the rest is empty.
std::optional<ModePrefix> modePrefix(const QString& query) {
  if (query == QLatin1String(">ask") || query.startsWith(QLatin1String(">ask ")))
    return ModePrefix{CommandMode::ask, query.mid(5)};
  if (query == QLatin1String(">save") || query.startsWith(QLatin1String(">save ")))
    return ModePrefix{CommandMode::save, query.mid(6)};
  return std::nullopt;
}

namespace {

// One point for each whole day short of thirty: 2.5 days ago gives 30 - 2 = 28, and thirty days or
// more give 0.
qint64 recency(double date, double now) {
  const auto days = static_cast<qint64>(std::trunc((now - date) / 86400.0));
  return std::max<qint64>(0, 30 - days);
}

// Only the better match counts: a title that begins with the query gets 1000, not 1600.
qint64 titleScore(const QString& title, const QString& lowered) {
  const QString t = title.toLower();
  if (t.startsWith(lowered)) return 1000;
  if (t.contains(lowered)) return 600;
  return 0;
}

// A tag that begins with the query ends the search, while one that merely contains it is
// remembered until all are seen. For "work", the tags "homework" and "work" give 400, not 250.
qint64 tagScore(const QStringList& tags, const QString& lowered) {
  bool contains = false;
  for (const QString& tag : tags) {
    const QString t = tag.toLower();
    if (t.startsWith(lowered)) return 400;
    contains = contains || t.contains(lowered);
  }
  return contains ? 250 : 0;
}

bool containsIgnoringCase(const std::optional<QString>& field, const QString& query) {
  return field && field->contains(query, Qt::CaseInsensitive);
}

// Items without a score, or with one of zero or less, are left out. Positions are sorted instead
// of the items, so only the winners are copied, and the stable sort keeps equal scores in their
// given order.
template <typename Items, typename Score>
std::vector<CommandResult> best(const Items& items, size_t limit, Score score) {
  std::vector<std::pair<qint64, size_t>> kept;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::optional<qint64> s = score(items[i]);
    if (s && *s > 0) kept.emplace_back(*s, i);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<CommandResult> results;
  for (size_t i = 0; i < std::min(limit, kept.size()); ++i) results.push_back({items[kept[i].second]});
  return results;
}

}  // namespace

// The parts add up: title begins with the query 1000, a tag contains it 250, body 50, pinned 200,
// updated two days ago 28, in all 1528. The pin and recency count even without a text match.
qint64 noteScore(const Note& note, const QString& lowered, double now) {
  qint64 score = titleScore(note.title, lowered) + tagScore(note.tags, lowered);
  if (note.body.contains(lowered, Qt::CaseInsensitive)) score += 50;
  if (note.pinned) score += 200;
  return score + recency(note.updatedAt, now);
}

// A title containing the query (600), a tag beginning with it (400) and a matching category (80),
// saved ten days ago (20), make 1100. Unset fields add nothing.
qint64 saveScore(const Bookmark& save, const QString& lowered, double now) {
  qint64 score = titleScore(save.title.value_or(QString()), lowered);
  if (save.tags) score += tagScore(*save.tags, lowered);
  if (containsIgnoringCase(save.summary, lowered)) score += 60;
  if (containsIgnoringCase(save.category, lowered)) score += 80;
  if (containsIgnoringCase(save.originalUrl, lowered)) score += 40;
  return score + recency(save.createdAt, now);
}

namespace {

struct ScreenCommand {
  // Must be lower case, as it is compared with the lower-cased query.
  const char* name;
  const char* label;
  const char* icon;
  const char* id;
  const char* screen;
};
constexpr ScreenCommand kScreenCommands[] = {
    {"reflect", "Open Reflect", "sparkle", "open-reflect", "constellation"},
    {"explore", "Open Explore", "square.grid.2x2", "open-explore", "explore"},
};

}  // namespace

QString screenOfCommand(const QString& id) {
  for (const ScreenCommand& c : kScreenCommands)
    if (id == QLatin1String(c.id)) return QString::fromLatin1(c.screen);
  return {};
}

std::vector<CommandResult> searchResults(const QString& query, const std::vector<Note>& notes,
                                         const BookmarkRows& saves, double now, bool offersMap) {
  const QString lowered = query.toLower();
  std::vector<CommandResult> results;
  const QString today = QStringLiteral("today");
  // Matches in both directions, so "to" and "today's plan" both offer the command. The screen
  // commands below need three characters: "ref" offers Reflect, "re" does not.
  if (today.startsWith(lowered) || lowered.startsWith(today))
    results.push_back({CommandAction{QStringLiteral("Open Today's note"), QStringLiteral("calendar"),
                                     QStringLiteral("open-today")}});
  if (lowered.size() >= 3) {
    for (const ScreenCommand& c : kScreenCommands) {
      const QString name = QString::fromLatin1(c.name);
      if (name.startsWith(lowered) || lowered.startsWith(name))
        results.push_back({CommandAction{QString::fromLatin1(c.label), QString::fromLatin1(c.icon),
                                         QString::fromLatin1(c.id)}});
    }
  }
  for (auto& r : best(notes, kCommandNoteLimit, [&](const Note& n) -> std::optional<qint64> {
         // Archived notes are refused before scoring, since a pin or a recent date alone could
         // give them a positive score.
         if (n.isArchived()) return std::nullopt;
         return noteScore(n, lowered, now);
       }))
    results.push_back(std::move(r));
  for (auto& r : best(saves, kCommandSaveLimit,
                      [&](const Bookmark& b) -> std::optional<qint64> { return saveScore(b, lowered, now); }))
    results.push_back(std::move(r));
  const QString quoted = QLatin1Char('"') + query + QLatin1Char('"');
  // Added for every query, so a finished search is never empty. The title keeps the query's own
  // case, unlike the text used for matching.
  results.push_back({CommandAction{QStringLiteral("Create note ") + quoted, QStringLiteral("doc.badge.plus"),
                                   QStringLiteral("create-note")}});
  if (offersMap)
    results.push_back({CommandAction{QStringLiteral("Generate MOC for ") + quoted, QStringLiteral("map"),
                                     QStringLiteral("moc-action")}});
  return results;
}

std::vector<CommandResult> recentResults(const BookmarkRows& saves) {
  std::vector<CommandResult> results;
  for (size_t i = 0; i < std::min<size_t>(kCommandRecentLimit, saves.size()); ++i)
    results.push_back({saves[i]});
  return results;
}

QString modeHint(CommandMode mode, const QString& typed) {
  const QString query = typed.trimmed();
  if (mode == CommandMode::ask)
    return query.isEmpty() ? QStringLiteral("Type a question, then press Return.")
                           : QStringLiteral("Press Return to ask: ") + query;
  return query.isEmpty() ? QStringLiteral("Paste a URL, then press Return.")
                         : QStringLiteral("Press Return to save this URL.");
}

// A valid selection comes first, then the mode's prompt, then the empty search. An index outside
// the results falls through to the later cases.
QString accessibilitySummary(const std::vector<CommandResult>& results, int selectedIndex, CommandMode mode,
                             const QString& query) {
  if (selectedIndex >= 0 && static_cast<size_t>(selectedIndex) < results.size())
    return countText(std::ssize(results)) + QStringLiteral(" results. Selected ") +
           results[static_cast<size_t>(selectedIndex)].accessibilityLabel();
  if (mode != CommandMode::search) return modeHint(mode, query);
  if (results.empty()) return QStringLiteral("No results");
  return {};
}

int clampSelection(int selectedIndex, int step, int count) {
  // With no results the upper bound would be -1, below the lower one, which std::clamp does not
  // allow.
  if (count <= 0) return 0;
  return std::clamp(selectedIndex + step, 0, count - 1);
}

bool isSavableLink(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && text == text.trimmed();
}

}  // namespace mivo
