// VoiceGradientShape: a rounded rectangle painted with an angular gradient that starts at the
// right-hand edge and runs clockwise round the centre, its colours spread evenly over the turn:
// the voice panel's listening border (a line of `lineWidth`) and its success badge (filled when
// `lineWidth` is 0). It takes no clicks. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickPaintedItem>
#include <QVariantList>

namespace mivo {

class VoiceGradientShape : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList colors READ colors WRITE setColors NOTIFY changed)
  Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY changed)
  Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY changed)

 public:
  explicit VoiceGradientShape(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

  QVariantList colors() const { return colors_; }
  void setColors(const QVariantList& colors);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double width);

 Q_SIGNALS:
  void changed();

 private:
  QVariantList colors_;
  double cornerRadius_ = 0;
  double lineWidth_ = 0;
};

}  // namespace mivo
