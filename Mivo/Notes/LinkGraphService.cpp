/*
 * Looks up link targets by walking the current lists from front to back. resolve turns one LinkRef
 * into a ResolvedLink that holds its own copy of the note or save found, so the answer outlives
 * the list it came from. outgoingLinks runs resolve over a note's stored links, while the two
 * backlink searches go the other way and compare stored targets directly, without resolve. A
 * target that can't be found is no error: it comes back as an unresolved link carrying a title to
 * show.
 */
#include "Notes/LinkGraphService.hpp"

#include <algorithm>

namespace mivo {

namespace {
// Starts a targetId that names a note by display title instead of by id, as in "title:Plan".
const QLatin1String kTitlePrefix("title:");
}

// NOLINTBEGIN(bugprone-unchecked-optional-access): `kind` names the one of note and bookmark that is set
QString ResolvedLink::id() const {
  switch (kind) {
    case Case::note:
      return QStringLiteral("note:") + note->id();
    case Case::bookmark:
      return QStringLiteral("bookmark:") + bookmark->id();
    case Case::entity:
      return QStringLiteral("entity:") + value;
    case Case::tag:
      return QStringLiteral("tag:") + value;
    case Case::unresolved:
      // Built from the title, since there is no target to take an id from; two unresolved links
      // with the same title therefore share one id.
      return QStringLiteral("stub:") + value;
  }
  return {};
}

QString ResolvedLink::title() const {
  switch (kind) {
    case Case::note:
      return note->displayTitle();
    case Case::bookmark:
      return bookmark->displayTitle();
    case Case::entity:
      return value;
    case Case::tag:
      return QStringLiteral("#") + value;
    case Case::unresolved:
      return value;
  }
  return {};
}
// NOLINTEND(bugprone-unchecked-optional-access)

StatusTone::Tone ResolvedLink::tone() const {
  switch (kind) {
    case Case::note:
      return StatusTone::Accent;
    case Case::bookmark:
      return StatusTone::Info;
    case Case::entity:
    case Case::tag:
      return StatusTone::Neutral;
    case Case::unresolved:
      return StatusTone::Muted;
  }
  return StatusTone::Muted;
}

LinkGraphService::LinkGraphService(NotesSource notes, BookmarksSource bookmarks, QObject* parent)
    : QObject(parent), notes_(std::move(notes)), bookmarks_(std::move(bookmarks)) {}

ResolvedLink LinkGraphService::resolve(const LinkRef& ref) const {
  ResolvedLink out;
  out.ref = ref;
  // out.ref is set before this can run, so an unresolved answer still carries the link it was made
  // from.
  const auto unresolved = [&out](const QString& title) {
    out.kind = ResolvedLink::Case::unresolved;
    out.value = title;
    return out;
  };
  switch (ref.kind) {
    case LinkTargetKind::bookmark: {
      // The source returns its rows by value; binding them to a const reference keeps them alive
      // to the end of this case, so the iterator is still valid when the save is copied out.
      const auto& saves = bookmarks_();
      const auto it = std::find_if(saves.begin(), saves.end(),
                                   [&ref](const Bookmark& save) { return save.id() == ref.targetId; });
      if (it == saves.end()) return unresolved(ref.displayTitle);
      out.kind = ResolvedLink::Case::bookmark;
      out.bookmark = *it;
      return out;
    }
    // Entities and tags are not looked up, so they never end as unresolved. An entity shows its
    // displayTitle, a tag its targetId.
    case LinkTargetKind::entity:
      out.kind = ResolvedLink::Case::entity;
      out.value = ref.displayTitle;
      return out;
    case LinkTargetKind::tag:
      out.kind = ResolvedLink::Case::tag;
      out.value = ref.targetId;
      return out;
    case LinkTargetKind::note:
      break;
  }
  const auto& notes = notes_();
  auto it = std::find_if(notes.begin(), notes.end(),
                         [&ref](const Note& note) { return note.id() == ref.targetId; });
  // The id is tried first and the title only when no note has that id. "title:Plan" finds the
  // first note in list order whose display title is exactly Plan, case included; without one the
  // link is unresolved with the value "Plan", not the prefixed target.
  if (it == notes.end() && ref.targetId.startsWith(kTitlePrefix)) {
    const QString title = ref.targetId.mid(kTitlePrefix.size());
    it = std::find_if(notes.begin(), notes.end(),
                      [&title](const Note& note) { return note.displayTitle() == title; });
    if (it == notes.end()) return unresolved(title);
  }
  if (it == notes.end()) return unresolved(ref.displayTitle);
  out.kind = ResolvedLink::Case::note;
  out.note = *it;
  return out;
}

std::vector<ResolvedLink> LinkGraphService::outgoingLinks(const Note& note) const {
  std::vector<ResolvedLink> links;
  links.reserve(note.outgoingLinks.size());
  for (const LinkRef& ref : note.outgoingLinks) links.push_back(resolve(ref));
  return links;
}

std::vector<Note> LinkGraphService::backlinksToNote(const QString& noteId) const {
  const auto& notes = notes_();
  const auto target =
      std::find_if(notes.begin(), notes.end(), [&noteId](const Note& note) { return note.id() == noteId; });
  // Built once before the loop, so that each link costs two string comparisons and no lookup.
  const QString titleTarget = kTitlePrefix + (target != notes.end() ? target->displayTitle() : QString());
  std::vector<Note> out;
  for (const Note& note : notes) {
    if (note.id() == noteId) continue;
    const bool links =
        std::any_of(note.outgoingLinks.begin(), note.outgoingLinks.end(), [&](const LinkRef& ref) {
          return ref.kind == LinkTargetKind::note && (ref.targetId == noteId || ref.targetId == titleTarget);
        });
    if (links) out.push_back(note);
  }
  return out;
}

std::vector<Note> LinkGraphService::backlinksToBookmark(const QString& bookmarkId) const {
  std::vector<Note> out;
  for (const Note& note : notes_()) {
    const bool links =
        std::any_of(note.outgoingLinks.begin(), note.outgoingLinks.end(), [&](const LinkRef& ref) {
          return ref.kind == LinkTargetKind::bookmark && ref.targetId == bookmarkId;
        });
    if (links) out.push_back(note);
  }
  return out;
}

}  // namespace mivo
