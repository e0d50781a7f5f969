/*
 * Paints the rounded outline with an angular gradient, as a line or a fill depending on
 * `lineWidth_`. Each setter ignores an unchanged value, and otherwise emits the shared `changed`
 * signal and schedules a repaint.
 */
#include "Voice/VoiceGradientShape.hpp"

#include <QColor>
#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace mivo {

VoiceGradientShape::VoiceGradientShape(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  setAcceptedMouseButtons(Qt::NoButton);
}

void VoiceGradientShape::setColors(const QVariantList& colors) {
  if (colors == colors_) return;
  colors_ = colors;
  Q_EMIT changed();
  update();
}

void VoiceGradientShape::setCornerRadius(double radius) {
  if (radius == cornerRadius_) return;
  cornerRadius_ = radius;
  Q_EMIT changed();
  update();
}

void VoiceGradientShape::setLineWidth(double width) {
  if (width == lineWidth_) return;
  lineWidth_ = width;
  Q_EMIT changed();
  update();
}

void VoiceGradientShape::paint(QPainter* painter) {
  if (colors_.isEmpty() || width() <= 0 || height() <= 0) return;
  // A stroke is centred on its path, so the path moves in by half the line to keep the outer half
  // inside the item: a 4 px line on 100 x 40 leaves 96 x 36.
  const double inset = lineWidth_ > 0 ? lineWidth_ / 2 : 0;
  const QRectF area = boundingRect().adjusted(inset, inset, -inset, -inset);
  // Qt's conical gradient turns anticlockwise on screen: the stops are laid out from the end.
  QConicalGradient gradient(area.center(), 0);
  const qsizetype last = colors_.size() - 1;
  for (qsizetype i = 0; i <= last; ++i)
    gradient.setColorAt(last == 0 ? 0 : 1 - double(i) / double(last), colors_[i].value<QColor>());
  // Capped at half the shorter side: on a 96 x 36 area a radius of 30 becomes 18, giving round
  // ends.
  const double radius = std::min(cornerRadius_, std::min(area.width(), area.height()) / 2);
  QPainterPath outline;
  outline.addRoundedRect(area, radius, radius);
  painter->setRenderHint(QPainter::Antialiasing);
  if (lineWidth_ > 0) {
    painter->strokePath(outline, QPen(QBrush(gradient), lineWidth_));
  } else {
    painter->fillPath(outline, QBrush(gradient));
  }
}

}  // namespace mivo
