// SidebarModel: the rows of the main window's sidebar as a list model, rebuilt by the window
// controller from its stores. Each row names its section, its kind (an ordinary row, the today
// row, or a state row of the collections section), icon, title, count and the sidebar item it
// selects. Main thread.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <vector>

namespace mivo {

struct SidebarRow {
  enum class Kind { item, today, loading, retry, empty };
  QString section;  // "" for the sections without a header
  Kind kind = Kind::item;
  QString icon, title;
  int count = 0;
  QString itemKey;  // SidebarItem::key(); empty when the row selects nothing
  double indent = 0;
  bool selected = false;
  QString detail;  // the today row's short date
  bool operator==(const SidebarRow&) const = default;
};

// "Selected", then "<count> items" for a count of 1 or more, joined by ", ".
QString sidebarRowAccessibilityValue(int count, bool selected);

class SidebarModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    SectionRole = Qt::UserRole + 1,
    KindRole,
    IconRole,
    TitleRole,
    CountRole,
    CountTextRole,
    ItemKeyRole,
    IndentRole,
    SelectedRole,
    DetailRole,
    AccessibilityValueRole
  };
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const std::vector<SidebarRow>& rows() const { return rows_; }
  // Replaces the rows, telling views only about what changed.
  void setRows(std::vector<SidebarRow> rows);

 private:
  std::vector<SidebarRow> rows_;
};

}  // namespace mivo
