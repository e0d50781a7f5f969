/*
 * Presents the listed settings screens to QML as a flat list model, holding pointers to screen
 * entries rather than copies. The pointed-to screens must therefore outlive the model.
 */
#include "Settings/SettingsSectionList.hpp"

namespace mivo {

SettingsSectionList::SettingsSectionList(std::function<bool()> selfHosted, QObject* parent)
    : QAbstractListModel(parent), selfHosted_(std::move(selfHosted)) {
  // Calls the function at once, so it must not be empty.
  rows_ = listedSettingsScreens(selfHosted_());
}

void SettingsSectionList::refresh() {
  auto shown = listedSettingsScreens(selfHosted_());
  // Compares the pointers in order; an unchanged list skips the reset, which would make views
  // rebuild their rows.
  if (shown == rows_) return;
  beginResetModel();
  rows_ = std::move(shown);
  endResetModel();
}

int SettingsSectionList::rowCount(const QModelIndex& parent) const {
  // A valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SettingsSectionList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= rows_.size()) return {};
  const Screen& section = *rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case KeyRole:
      return section.settingsSection;
    case TitleRole:
      return section.title;
    case SubtitleRole:
      return section.subtitle;
    default:
      return {};
  }
}

QHash<int, QByteArray> SettingsSectionList::roleNames() const {
  return {{KeyRole, "sectionKey"}, {TitleRole, "sectionTitle"}, {SubtitleRole, "sectionSubtitle"}};
}

}  // namespace mivo
