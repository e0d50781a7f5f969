/*
 * Holds at most one toast and clears it by a single-shot timer or on request. Showing, dismissing
 * and timing out all end in the one change signal, from which the bound properties are read again.
 * The toast is set or reset before the signal goes out, so listeners read the new state.
 */
#include "Data/ToastManager.hpp"

#include <algorithm>
#include <cmath>

namespace mivo {

QString accessibilityName(ToastStyle style) {
  switch (style) {
    case ToastStyle::error:
      return QStringLiteral("Error");
    case ToastStyle::warning:
      return QStringLiteral("Warning");
    case ToastStyle::success:
      return QStringLiteral("Success");
    case ToastStyle::info:
      return QStringLiteral("Information");
  }
  // Reached only by a value outside the enumerators, such as one cast from an int.
  return {};
}

QString symbolName(ToastStyle style) {
  switch (style) {
    case ToastStyle::error:
      return QStringLiteral("xmark.circle.fill");
    case ToastStyle::warning:
      return QStringLiteral("exclamationmark.triangle.fill");
    case ToastStyle::success:
      return QStringLiteral("checkmark.circle.fill");
    case ToastStyle::info:
      return QStringLiteral("info.circle.fill");
  }
  return {};
}

ToastManager::ToastManager(QObject* parent) : QObject(parent) {
  dismissTimer_.setSingleShot(true);
  connect(&dismissTimer_, &QTimer::timeout, this, &ToastManager::clear);
}

void ToastManager::show(ToastStyle style, const QString& message, double durationSeconds) {
  dismissTimer_.stop();
  currentToast_ = Toast{style, message, durationSeconds};
  Q_EMIT currentToastChanged();
  // A duration of zero or less clears on the next turn of the event loop.
  const double ms = std::isnan(durationSeconds) ? 0.0 : std::clamp(durationSeconds * 1000.0, 0.0, 2.0e9);
  // 2.5 seconds gives 2500 ms. The upper bound of 2.0e9 keeps the value within a 32-bit int, and
  // NaN is sorted out beforehand because clamp would pass it through.
  dismissTimer_.start(static_cast<int>(std::lround(ms)));
}

void ToastManager::dismiss() {
  dismissTimer_.stop();
  clear();
}

// Emits even when no toast was there, so a dismiss without a banner still notifies.
void ToastManager::clear() {
  currentToast_.reset();
  Q_EMIT currentToastChanged();
}

QString ToastManager::currentSymbolName() const {
  return currentToast_ ? symbolName(currentToast_->style) : QString();
}

QString ToastManager::accessibilityLabel() const {
  return currentToast_
             ? accessibilityName(currentToast_->style) + QStringLiteral(": ") + currentToast_->message
             : QString();
}

}  // namespace mivo
