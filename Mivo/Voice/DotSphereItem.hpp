// DotSphereItem: the voice command panel's turning sphere of dots (DotSphereGeometry), painted
// afresh about sixty times a second from the wall clock, so spheres of one speed turn in step.
// With reduced motion it shows one still frame. It takes no clicks. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QTimer>

namespace mivo {

class DotSphereItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(DotSphere)
  Q_PROPERTY(int style READ style WRITE setStyle NOTIFY changed)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
  Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY changed)
  Q_PROPERTY(double level READ level WRITE setLevel NOTIFY changed)
  Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)

 public:
  explicit DotSphereItem(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

  int style() const { return style_; }
  void setStyle(int style);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  double speed() const { return speed_; }
  void setSpeed(double speed);
  double level() const { return level_; }
  void setLevel(double level);
  bool reduceMotion() const { return reduceMotion_; }
  void setReduceMotion(bool on);

 Q_SIGNALS:
  void changed();

 private:
  void updateTicking();

  int style_ = 0;
  QColor color_ = Qt::white;
  double speed_ = 0.2;
  double level_ = 0;
  bool reduceMotion_ = false;
  QTimer tick_;
};

}  // namespace mivo
