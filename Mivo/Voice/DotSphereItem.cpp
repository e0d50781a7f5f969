/*
 * Paints the projected sphere and decides when it needs repainting. A timer asks for frames only
 * while the picture can move; the setters ask for one whenever a value changes. No angle is
 * stored: each paint works it out from the clock, so hiding the item and showing it again needs no
 * catching up.
 */
#include "Voice/DotSphereItem.hpp"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

#include "Voice/DotSphereGeometry.hpp"

namespace mivo {

namespace {
// 1 January 2001, 00:00:00 UTC, in milliseconds since 1970.
constexpr qint64 kReferenceDateMs = 978307200000;
}  // namespace

DotSphereItem::DotSphereItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  setAcceptedMouseButtons(Qt::NoButton);
  tick_.setInterval(16);
  connect(&tick_, &QTimer::timeout, this, [this] { update(); });
  connect(this, &QQuickItem::visibleChanged, this, &DotSphereItem::updateTicking);
  updateTicking();
}

// Must run after each change to visibility, speed or reduced motion, the three things that decide
// whether the sphere turns. At speed 0 the angle is constant, so the timer would only repeat one
// picture.
void DotSphereItem::updateTicking() {
  if (isVisible() && !reduceMotion_ && speed_ != 0)
    tick_.start();
  else
    tick_.stop();
  // Needed when the timer has just stopped, since no tick will come to show the new state.
  update();
}

void DotSphereItem::setStyle(int style) {
  if (style == style_) return;
  style_ = style;
  Q_EMIT changed();
  update();
}
void DotSphereItem::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  Q_EMIT changed();
  update();
}
void DotSphereItem::setSpeed(double speed) {
  if (speed == speed_) return;
  // The angle is elapsed time multiplied by speed, so a new speed also moves the sphere to another
  // angle at once.
  speed_ = speed;
  Q_EMIT changed();
  updateTicking();
}
void DotSphereItem::setLevel(double level) {
  if (level == level_) return;
  level_ = level;
  Q_EMIT changed();
  update();
}
void DotSphereItem::setReduceMotion(bool on) {
  if (on == reduceMotion_) return;
  reduceMotion_ = on;
  Q_EMIT changed();
  updateTicking();
}

void DotSphereItem::paint(QPainter* painter) {
  const double seconds = static_cast<double>(QDateTime::currentMSecsSinceEpoch() - kReferenceDateMs) / 1000.0;
  // The property keeps whatever number it was given; only painting limits it, so 7 is drawn as 3,
  // the ring.
  const auto style = static_cast<SphereStyle>(std::clamp(style_, 0, 3));
  const SphereFrame frame =
      projectSphere(style, sphereAngle(seconds, speed_, reduceMotion_), width(), height(), level_);
  painter->setRenderHint(QPainter::Antialiasing);
  // Lines go first so that the dots lie on top of them.
  if (!frame.lines.empty()) {
    QPainterPath path;
    for (const auto& [i, j] : frame.lines) {
      path.moveTo(frame.dots[static_cast<std::size_t>(i)].x, frame.dots[static_cast<std::size_t>(i)].y);
      path.lineTo(frame.dots[static_cast<std::size_t>(j)].x, frame.dots[static_cast<std::size_t>(j)].y);
    }
    QColor line = color_;
    line.setAlphaF(0.22f);
    painter->setPen(QPen(line, 0.5));
    painter->drawPath(path);
  }
  painter->setPen(Qt::NoPen);
  for (const SphereDot& dot : frame.dots) {
    QColor fill = color_;
    // The depth opacity replaces the alpha of the set colour instead of multiplying it.
    fill.setAlphaF(static_cast<float>(dot.opacity));
    painter->setBrush(fill);
    painter->drawEllipse(QPointF(dot.x, dot.y), dot.radius, dot.radius);
  }
}

}  // namespace mivo
