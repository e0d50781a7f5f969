// The wrapping layout of the filter panel's chips: chips keep their ideal size and fill rows
// left to right; a chip that would pass the right edge starts a new row, unless it is the first
// of its row (a chip wider than the bounds stands alone and runs past the edge). The rule is
// the pure functions below; the item lays out its visible children with it. Main thread for the
// item; the functions anywhere.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <optional>
#include <vector>

namespace mivo {

inline constexpr double kFlowDefaultWidth = 300;

// The size needed for chips of these ideal sizes: the width on offer (300 when none) and the
// row heights with rowSpacing between rows (0 without chips).
QSizeF flowLayoutSize(const std::vector<QSizeF>& chips, std::optional<double> width, double spacing,
                      double rowSpacing);
// The top-left corner of every chip inside bounds starting at the origin with this width.
std::vector<QPointF> flowLayoutPositions(const std::vector<QSizeF>& chips, double width, double spacing,
                                         double rowSpacing);

class BookmarkFilterFlowLayout : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY layoutParametersChanged)
  Q_PROPERTY(double rowSpacing READ rowSpacing WRITE setRowSpacing NOTIFY layoutParametersChanged)

 public:
  explicit BookmarkFilterFlowLayout(QQuickItem* parent = nullptr);

  double spacing() const { return spacing_; }
  void setSpacing(double spacing);
  double rowSpacing() const { return rowSpacing_; }
  void setRowSpacing(double rowSpacing);

 Q_SIGNALS:
  void layoutParametersChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void updatePolish() override;

 private:
  std::vector<QQuickItem*> chips() const;
  void watch(QQuickItem* child);

  double spacing_ = 5;
  double rowSpacing_ = 6;
};

}  // namespace mivo
