// SplitResizeRules: the divider between two pane columns keeps the left column's share of the
// pair between a quarter and three quarters; drags count from the share at the drag's start,
// keys and the accessibility adjust step by 0.02, and a reset returns to 0.5. Pure.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace mivo {

class SplitResizeRules : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SplitResize)
  QML_SINGLETON
 public:
  static constexpr double kMinimum = 0.25, kMaximum = 0.75, kStep = 0.02, kReset = 0.5;
  using QObject::QObject;

  Q_INVOKABLE static double clamped(double fraction);
  // The share after a horizontal drag; unchanged when the width is not positive.
  Q_INVOKABLE static double dragged(double startFraction, double translation, double totalWidth);
  Q_INVOKABLE static double stepped(double fraction, int direction);
  Q_INVOKABLE static double reset() { return kReset; }
  // "<n> percent left pane", n rounded half away from zero.
  Q_INVOKABLE static QString accessibilityValue(double fraction);
};

}  // namespace mivo
