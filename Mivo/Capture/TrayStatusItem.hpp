// TrayStatusItem: the application's icon in the system tray. A click opens the popover (the
// `MenuBarPopover` window of Mivo.Capture, made once from the given engine) under or over the
// icon, and closes it when it is shown, unless the click handler takes the click (a latched
// voice command ends with it); the context menu opens the main window or quits. The popover
// closes when it loses focus, on Escape and when it asks to. Main thread.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace mivo {

// Where a popover of `size` opens for a tray icon at `icon` (empty when the tray does not say):
// centred on the icon, below it when the icon is in the upper half of `available`, above it
// otherwise, kept inside `available`; at its top right corner without an icon.
QPoint popoverOrigin(const QRect& icon, const QSize& size, const QRect& available);

class TrayStatusItem : public QObject {
  Q_OBJECT
 public:
  TrayStatusItem(QQmlEngine& engine, const QIcon& icon, std::function<void()> openWindow,
                 std::function<void()> quit, QObject* parent = nullptr);
  ~TrayStatusItem() override;

  // Shows the icon when the desktop has a tray.
  void install();
  // Answers true when it took the click; the popover is left alone then.
  void setClickHandler(std::function<bool()> handler) { clickHandler_ = std::move(handler); }
  // The icon was clicked.
  void click();
  void togglePopover();
  // The popover window, made on first use; null when it could not be made.
  QQuickWindow* popover();

 private:
  QQmlEngine& engine_;
  QSystemTrayIcon tray_;
  QMenu menu_;
  std::unique_ptr<QQuickWindow> popover_;
  std::function<bool()> clickHandler_;
};

}  // namespace mivo
