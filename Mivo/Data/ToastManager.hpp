// ToastManager: the window's one transient banner. `show` replaces the current toast at once
// (no queue) and restarts the dismissal timer from that call, so an older toast's timer never
// clears a newer toast; `dismiss` clears it now. Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

namespace mivo {

class ToastStyles {
  Q_GADGET
 public:
  enum class ToastStyle { error, warning, success, info };
  Q_ENUM(ToastStyle)
};
using ToastStyle = ToastStyles::ToastStyle;

QString accessibilityName(ToastStyle style);
QString symbolName(ToastStyle style);

struct Toast {
  ToastStyle style = ToastStyle::info;
  QString message;
  double duration = 0;
  bool operator==(const Toast&) const = default;
};

class ToastManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hasToast READ hasToast NOTIFY currentToastChanged)
  Q_PROPERTY(int style READ styleIndex NOTIFY currentToastChanged)
  Q_PROPERTY(QString message READ message NOTIFY currentToastChanged)
  Q_PROPERTY(QString symbolName READ currentSymbolName NOTIFY currentToastChanged)
  Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel NOTIFY currentToastChanged)

 public:
  explicit ToastManager(QObject* parent = nullptr);

  void show(ToastStyle style, const QString& message, double durationSeconds);
  Q_INVOKABLE void dismiss();

  const std::optional<Toast>& currentToast() const { return currentToast_; }
  bool hasToast() const { return currentToast_.has_value(); }
  int styleIndex() const { return currentToast_ ? static_cast<int>(currentToast_->style) : -1; }
  QString message() const { return currentToast_ ? currentToast_->message : QString(); }
  QString currentSymbolName() const;
  // "<style name>: <message>", as announced when the banner appears.
  QString accessibilityLabel() const;

 Q_SIGNALS:
  // Emitted on every assignment of the current toast, also an equal one.
  void currentToastChanged();

 private:
  void clear();

  std::optional<Toast> currentToast_;
  QTimer dismissTimer_;
};

}  // namespace mivo
