/*
 * Works out the left pane's share of the width for drags and steps, limiting each new share to the
 * allowed range.
 */
#include "MainWindow/SplitResizeRules.hpp"

#include <algorithm>
#include <cmath>

namespace mivo {

double SplitResizeRules::clamped(double fraction) { return std::clamp(fraction, kMinimum, kMaximum); }

double SplitResizeRules::dragged(double startFraction, double translation, double totalWidth) {
  // Written as a negation so that a NaN width is refused too.
  if (!(totalWidth > 0)) return startFraction;
  // From 0.5, a drag of 100 in a width of 1000 gives 0.6; one of 400 stops at 0.75.
  return clamped(startFraction + translation / totalWidth);
}

double SplitResizeRules::stepped(double fraction, int direction) {
  return direction == 0 ? fraction : clamped(fraction + (direction > 0 ? kStep : -kStep));
}

QString SplitResizeRules::accessibilityValue(double fraction) {
  return QStringLiteral("%1 percent left pane").arg(static_cast<long long>(std::round(fraction * 100)));
}

}  // namespace mivo
