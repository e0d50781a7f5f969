/*
 * Holds the sidebar's rows as last given and serves them to views by role. New rows arrive whole
 * through `setRows`, which works out the smallest notice it can send; the text roles are derived
 * from the stored count and selection at read time.
 */
#include "MainWindow/SidebarModel.hpp"

#include "Data/CountText.hpp"

#include <QLocale>

namespace mivo {

QString sidebarRowAccessibilityValue(int count, bool selected) {
  QStringList parts;
  if (selected) parts << QStringLiteral("Selected");
  if (count >= 1) parts << countText(count) + QStringLiteral(" items");
  return parts.join(QStringLiteral(", "));
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const SidebarRow& row = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case SectionRole:
      return row.section;
    case KindRole:
      // Views receive the kind as a number, `item` being 0 and `empty` 4, so reordering the enum
      // changes what they compare against.
      return static_cast<int>(row.kind);
    case IconRole:
      return row.icon;
    case TitleRole:
      return row.title;
    case CountRole:
      return row.count;
    case CountTextRole:
      // A count of 0 gives no text, while `CountRole` still reports the 0.
      return row.count >= 1 ? countText(row.count) : QString();
    case ItemKeyRole:
      return row.itemKey;
    case IndentRole:
      return row.indent;
    case SelectedRole:
      return row.selected;
    case DetailRole:
      return row.detail;
    case AccessibilityValueRole:
      return sidebarRowAccessibilityValue(row.count, row.selected);
    default:
      return {};
  }
}

QHash<int, QByteArray> SidebarModel::roleNames() const {
  return {{SectionRole, "section"},
          {KindRole, "rowKind"},
          {IconRole, "icon"},
          {TitleRole, "title"},
          {CountRole, "count"},
          {CountTextRole, "countText"},
          {ItemKeyRole, "itemKey"},
          {IndentRole, "indent"},
          {SelectedRole, "selected"},
          {DetailRole, "detail"},
          {AccessibilityValueRole, "accessibilityValue"}};
}

void SidebarModel::setRows(std::vector<SidebarRow> rows) {
  // A different number of rows resets the whole model, since rows are matched by position only.
  if (rows.size() != rows_.size()) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    // Equal rows stay silent: if one count changes among 12 rows, one `dataChanged` goes out and
    // the views keep their other rows.
    if (rows[i] == rows_[i]) continue;
    rows_[i] = std::move(rows[i]);
    const QModelIndex changed = index(static_cast<int>(i));
    Q_EMIT dataChanged(changed, changed);
  }
}

}  // namespace mivo
