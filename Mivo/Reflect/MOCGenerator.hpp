// MOCGenerator: writes a map-of-content note for a tag, a save category or a search text. A run
// collects the matching notes and saves (never a map of content), asks the backend's Ask to sort
// them into themed sections as JSON, renders that as Markdown of wiki links by title (the answer
// quoted above "## All items" when it holds no such JSON), creates the note "MOC: <label>", marks
// it (tags "moc" and the scope's slug, properties "type" and "topic", icon "map"; through the
// outbox when the server cannot be reached) and waits up to 1.5 s for it to reach the notes list.
// The model's text is written escaped: it never forms a wiki link, and a Markdown link of its own
// keeps its target only when that is http or https. A later run for the same scope rewrites the
// body of the map it made before instead of making another, over the version it read; a map
// changed meanwhile keeps its text and the new one becomes a note beside it. The rules are free
// functions; the generator holds only the services it runs over. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/Note.hpp"
#include "Data/NotePatch.hpp"

namespace mivo {

class NoteService;

struct MOCScope {
  enum class Kind { tag, category, searchQuery };
  Kind kind = Kind::searchQuery;
  QString text;
};

struct MOCItem {
  enum class Kind { note, bookmark };
  QString id;
  Kind kind = Kind::note;
  QString title;
  std::optional<QString> summary;
  QStringList tags;
  bool operator==(const MOCItem&) const = default;
};

struct MOCSchema {
  struct Section {
    QString title;
    std::optional<QString> description;
    QStringList items;
  };
  QString intro;
  std::vector<Section> sections;
  // None unless the text is an object with "intro" and "sections" of the right types.
  static std::optional<MOCSchema> decode(const QString& json);
};

struct MOCOutcome {
  // stopped: the notes went while the map was made (the quit); nothing is to be shown.
  enum class Kind { created, failed, nothingToMap, stopped };
  Kind kind = Kind::nothingToMap;
  QString noteId;   // created
  QString message;  // failed
};

namespace moc {

inline constexpr int kPromptItemLimit = 40;
inline constexpr int kSummaryLimit = 140;

// "#tag" for a tag (surrounding "#" removed, case kept); the text otherwise.
QString scopeLabel(const MOCScope& scope);
// The text lower-cased (a tag also without surrounding "#"); the slug has "-" for spaces.
QString scopeKey(const MOCScope& scope);
QString scopeSlug(const MOCScope& scope);

// A note made as a map of content (property "type" "moc").
bool isMOCNote(const Note& note);
// The scope's notes and saves; maps of content are never items.
std::vector<MOCItem> collect(const MOCScope& scope, const std::vector<Note>& notes,
                             const BookmarkRows& saves);
QString promptLine(int position, const MOCItem& item);
QString buildPrompt(const MOCScope& scope, const std::vector<MOCItem>& items);

// The model's text as Markdown that shows it and links nothing but http and https addresses.
QString escapeModelText(const QString& text);
QString renderMarkdown(const MOCSchema& schema, const std::vector<MOCItem>& items, const MOCScope& scope);
QString renderFallback(const QString& answer, const std::vector<MOCItem>& items, const MOCScope& scope);
QString renderNoteBody(const QString& answer, const std::vector<MOCItem>& items, const MOCScope& scope);

// "tag", "category" or "search".
QString scopeKindName(MOCScope::Kind kind);
// {"type": "moc", "topic": key, "scope": the kind's name}.
QMap<QString, QString> markProperties(const MOCScope& scope);
// The tags ["moc", slug], markProperties and the icon "map".
NotePatch marks(const MOCScope& scope);
// The live map this scope's runs write: marked with its topic and scope kind (a map marked before
// maps named their kind: titled "MOC: " and the scope's label). A map of one scope is never
// another's: "#travel" the tag and "travel" the search have maps of their own.
bool isMapOf(const Note& note, const MOCScope& scope);

}  // namespace moc

class MOCGenerator {
 public:
  struct Dependencies {
    NoteService& notes;
    std::function<BookmarkRows()> saves;
    // One question to the backend's Ask, no history: the answer as sent.
    std::function<QCoro::Task<QString>(QString)> ask;
    // How long a new map may take to reach the notes' list before it is answered anyway.
    std::chrono::milliseconds listWait = std::chrono::milliseconds(1500);
  };

  explicit MOCGenerator(Dependencies deps) : deps_(std::move(deps)) {}

  // Never throws; a failure becomes `failed` with its text and one line on standard output, the
  // notes' going meanwhile `stopped`.
  QCoro::Task<MOCOutcome> generate(MOCScope scope);

 private:
  Dependencies deps_;
};

}  // namespace mivo
