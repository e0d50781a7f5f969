// FlowLayout: lines its children up left to right at their natural size and starts a new row,
// `spacing` below, when the next child would pass the width on offer (like words in a
// paragraph). `flowArrangement` is the pure computation; the item applies it to its visible
// children (implicit sizes) on every change of width, spacing or a child's size. Main thread
// for the item; the computation on any thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <optional>
#include <vector>

namespace mivo {

struct FlowArrangement {
  std::vector<QPointF> positions;
  QSizeF size;
};

// `proposedWidth` none means unbounded: one row, reported at its own width.
FlowArrangement flowArrangement(const std::vector<QSizeF>& childSizes, std::optional<double> proposedWidth,
                                double spacing);

class FlowLayout : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

 public:
  explicit FlowLayout(QQuickItem* parent = nullptr);

  qreal spacing() const { return spacing_; }
  void setSpacing(qreal spacing);

 Q_SIGNALS:
  void spacingChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void updatePolish() override;

 private:
  void watch(QQuickItem* child);

  qreal spacing_ = 5;
};

}  // namespace mivo
