/*
 * Presents the screen table's settings entries as a flat, read-only list; it holds no rows of its
 * own and asks the table again on each call, so a row number is simply a position in that table.
 */
#include "MainWindow/SettingsSectionsModel.hpp"

#include "Window/ScreenTable.hpp"

namespace mivo {

int SettingsSectionsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(settingsScreens().size());
}

QVariant SettingsSectionsModel::data(const QModelIndex& index, int role) const {
  const auto screens = settingsScreens();
  // The bounds check must precede the subscript and the dereference below.
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= screens.size()) return {};
  const Screen& screen = *screens[static_cast<size_t>(index.row())];
  switch (role) {
    case SectionRole:
      return screen.settingsSection;
    case TitleRole:
      return screen.title;
    case SymbolRole:
      return screen.symbol;
    default:
      return {};
  }
}

QHash<int, QByteArray> SettingsSectionsModel::roleNames() const {
  return {{SectionRole, "section"}, {TitleRole, "sectionTitle"}, {SymbolRole, "sectionSymbol"}};
}

}  // namespace mivo
