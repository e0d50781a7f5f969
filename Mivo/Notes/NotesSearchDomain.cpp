/*
 * Mirrors the active notes into the desktop search index. A change of the published list starts a
 * single-shot timer, whose end collects every note that is not archived and replaces the whole
 * domain.
 */
#include "Notes/NotesSearchDomain.hpp"

#include "Data/AppLog.hpp"
#include "Data/UserCharacters.hpp"
#include "Notes/PublishedNotes.hpp"
#include "Platform/SearchIndex.hpp"

namespace mivo {

NotesSearchDomain::NotesSearchDomain(const PublishedNotes& list, SearchIndex& index, int delayMs)
    : list_(list), index_(index) {
  timer_.setSingleShot(true);
  timer_.setInterval(delayMs);
  connect(&timer_, &QTimer::timeout, this, &NotesSearchDomain::rebuild);
  // Starting a running timer restarts it, so a burst of changes ends in one rebuild, `delayMs`
  // after the last.
  connect(&list_, &PublishedNotes::changed, &timer_, qOverload<>(&QTimer::start));
}

void NotesSearchDomain::rebuild() {
  // For a direct call while the timer waits: the work is done here, and the timer would only
  // repeat it.
  timer_.stop();
  std::vector<SearchableItem> items;
  for (const Note& note : list_.notes()) {
    if (note.archivedAt) continue;
    QStringList keywords = note.tags;
    keywords << QStringLiteral("note") << QStringLiteral("Mivo");
    items.push_back(SearchableItem{QStringLiteral("note:") + note.id(),
                                   QString::fromLatin1(kNotesSearchDomain),
                                   QStringLiteral("text"),
                                   note.displayTitle(),
                                   firstUserCharacters(note.body.trimmed(), 400),
                                   keywords,
                                   QStringLiteral("Mivo"),
                                   note.createdAt,
                                   note.updatedAt,
                                   {},
                                   {}});
  }
  // Taken now, as the items are moved away on the next line.
  const auto count = items.size();
  index_.replaceDomain(QString::fromLatin1(kNotesSearchDomain), std::move(items));
  qCInfo(AppLog::desktopSearch, "\u2705 Indexed %zu notes for desktop search", count);
}

}  // namespace mivo
