// The small value types of the main window's state: what the library inspector shows, and one
// extra side pane. Plain values.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "Window/SidebarItem.hpp"

namespace mivo {

// What the library's inspector shows: a category, or a resource picked inside it. The category
// and resource records belong to the library views; here they travel as opaque values.
struct LibraryInspectorSelection {
  QString category;
  std::optional<QVariant> resource;  // none: the `folder` case
  bool isFolder() const { return !resource.has_value(); }
};

struct Pane {
  enum class Kind { note, bookmark, canvas, askMivo };
  QUuid id;
  Kind kind = Kind::note;
  std::optional<QString> targetId;

  static Pane make(Kind kind, std::optional<QString> targetId) {
    return {QUuid::createUuid(), kind, std::move(targetId)};
  }
  bool operator==(const Pane&) const = default;
  QJsonObject toJson() const;
  // None when "id" or "kind" is missing or invalid.
  static std::optional<Pane> fromJson(const QJsonObject& object);
};
QString rawValue(Pane::Kind kind);
std::optional<Pane::Kind> paneKindFromRawValue(const QString& raw);
const std::vector<Pane::Kind>& allPaneKinds();
size_t qHash(const Pane& pane, size_t seed = 0);
// A pane's header: its icon and title by kind.
QString paneIconName(Pane::Kind kind);
QString paneTitle(Pane::Kind kind);

}  // namespace mivo
