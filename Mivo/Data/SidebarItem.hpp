// SidebarItem: what the window's sidebar has chosen (a kind, and for some kinds a payload such as
// a note id or a category name). A plain value; any thread.
#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <optional>

namespace mivo {

struct SidebarItem {
  Q_GADGET

 public:
  // Declaration order; the index is the hashing discriminator. An enumerator's name is the
  // kind's name ("allBookmarks").
  enum class Kind {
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
    customCollection
  };
  Q_ENUM(Kind)
  Kind kind = Kind::home;
  QString payload;  // only for the cases that carry one

  static bool carriesPayload(Kind kind);
  static SidebarItem plain(Kind kind) { return {kind, {}}; }
  static SidebarItem with(Kind kind, QString payload) { return {kind, std::move(payload)}; }
  bool is(Kind k) const { return kind == k; }
  // Same kind and, for payload kinds, canonically equal texts (NFC).
  bool operator==(const SidebarItem& other) const;
  // Raw names for the QML edge ("category", "allBookmarks", ...): the enumerators' names.
  static QString kindName(Kind kind);
  static std::optional<Kind> kindFromName(const QString& name);
  // "home", "note:<id>", …: a stable text for QML and logs, not a stored form.
  QString key() const;
  static std::optional<SidebarItem> fromKey(const QString& key);
};
size_t qHash(const SidebarItem& item, size_t seed = 0);

}  // namespace mivo
