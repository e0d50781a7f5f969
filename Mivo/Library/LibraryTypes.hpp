// The small value types that carry the main window's library state: the sidebar selection,
// the layout, the sort order and the extra side panes. Plain values; any thread.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace mivo {

// The sidebar selection. Seven cases carry one text (an id, a tag, a category or a platform key).
class SidebarItem {
 public:
  enum class Case {
    home,
    nowPlaying,
    askMivo,
    constellation,
    map,
    explore,
    collection,
    collections,
    notes,
    note,
    canvases,
    canvas,
    archivedNotes,
    tag,
    allBookmarks,
    category,
    platform,
    picks,
    smartCollection,
    customCollection,
  };

  // A case without a payload; a payload case gets the empty text.
  explicit SidebarItem(Case c = Case::home) : case_(c) {}
  SidebarItem(Case c, QString payload) : case_(c), payload_(std::move(payload)) {}

  static bool carriesPayload(Case c);
  Case kind() const { return case_; }
  // The text of a payload case; empty for the others.
  const QString& payload() const { return payload_; }

  // Raw names for the QML edge ("category", "allBookmarks", ...).
  static std::optional<Case> caseFromName(std::string_view name);
  static std::string_view caseName(Case c);

  // Same case and, for payload cases, canonically equal texts.
  friend bool operator==(const SidebarItem& a, const SidebarItem& b);

 private:
  Case case_;
  QString payload_;
};

size_t qHash(const SidebarItem& item, size_t seed = 0);

enum class ViewMode { list, grid };
QString rawValue(ViewMode mode);
std::optional<ViewMode> viewModeFromRaw(const QString& raw);
// The tab title: "Table" for list, "Gallery" for grid.
QString tabTitle(ViewMode mode);

enum class BookmarkSort { newest, oldest, title, category };
inline constexpr std::array<BookmarkSort, 4> kAllBookmarkSorts{BookmarkSort::newest, BookmarkSort::oldest,
                                                               BookmarkSort::title, BookmarkSort::category};
// The raw value is the display name: "Newest", "Oldest", "Name", "Category".
QString rawValue(BookmarkSort sort);
QString displayName(BookmarkSort sort);
QString symbolName(BookmarkSort sort);
std::optional<BookmarkSort> bookmarkSortFromRaw(const QString& raw);

// One extra side pane beside a note.
struct Pane {
  enum class Kind { note, bookmark, canvas, askMivo };
  static constexpr std::array<Kind, 4> allKinds{Kind::note, Kind::bookmark, Kind::canvas, Kind::askMivo};

  QUuid id = QUuid::createUuid();
  Kind kind = Kind::note;
  std::optional<QString> targetId;

  QJsonObject toJSON() const;
  // None when "id" or "kind" is missing or not valid; "targetId" may be missing or null.
  static std::optional<Pane> fromJSON(const QJsonObject& object);

  friend bool operator==(const Pane& a, const Pane& b);
};

QString rawValue(Pane::Kind kind);
std::optional<Pane::Kind> paneKindFromRaw(const QString& raw);
size_t qHash(const Pane& pane, size_t seed = 0);

// A pane's header: its icon and title by kind.
QString paneIconName(Pane::Kind kind);
QString paneTitle(Pane::Kind kind);

}  // namespace mivo
