// The small value types of the main window's state: one extra side pane. Plain values.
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

#include "Data/SidebarItem.hpp"

namespace mivo {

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
