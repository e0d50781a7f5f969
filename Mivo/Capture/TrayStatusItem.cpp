#include "Capture/TrayStatusItem.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <algorithm>

#include "Data/QmlModuleType.hpp"

namespace mivo {

namespace {
constexpr int kGap = 4;
}

QPoint popoverOrigin(const QRect& icon, const QSize& size, const QRect& available) {
  const auto clampX = [&](int x) {
    return std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
  };
  const auto clampY = [&](int y) {
    return std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
  };
  if (icon.isEmpty())
    return {clampX(available.right() + 1 - size.width() - kGap), clampY(available.top() + kGap)};
  const int x = icon.center().x() - size.width() / 2;
  const bool below = icon.center().y() < available.center().y();
  const int y = below ? icon.bottom() + 1 + kGap : icon.top() - kGap - size.height();
  return {clampX(x), clampY(y)};
}

TrayStatusItem::TrayStatusItem(QQmlEngine& engine, const QIcon& icon, std::function<void()> openWindow,
                               std::function<void()> quit, QObject* parent)
    : QObject(parent), engine_(engine), tray_(icon) {
  menu_.addAction(QStringLiteral("Open Mivo"), this, [openWindow = std::move(openWindow)] { openWindow(); });
  menu_.addSeparator();
  menu_.addAction(QStringLiteral("Quit Mivo"), this, [quit = std::move(quit)] { quit(); });
  tray_.setContextMenu(&menu_);
  tray_.setToolTip(QStringLiteral("Mivo: click for the Mivo menu"));
  connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) click();
  });
}

void TrayStatusItem::click() {
  if (clickHandler_ && clickHandler_()) return;
  togglePopover();
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::install() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) tray_.show();
}

QQuickWindow* TrayStatusItem::popover() {
  if (popover_) return popover_.get();
  QQmlComponent component(&engine_);
  loadModuleType(component, QStringLiteral("Mivo.Capture"), QStringLiteral("TrayPopoverWindow"));
  std::unique_ptr<QObject> created(component.create());
  auto* window = qobject_cast<QQuickWindow*>(created.get());
  if (!window) {
    qWarning("The tray popover could not be made: %s", qPrintable(component.errorString()));
    return nullptr;
  }
  popover_.reset(static_cast<QQuickWindow*>(created.release()));
  return window;
}

void TrayStatusItem::togglePopover() {
  QQuickWindow* window = popover();
  if (!window) return;
  if (window->isVisible()) {
    window->hide();
    return;
  }
  const QRect icon = tray_.geometry();
  QScreen* screen =
      icon.isEmpty() ? QGuiApplication::primaryScreen() : QGuiApplication::screenAt(icon.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) window->setPosition(popoverOrigin(icon, window->size(), screen->availableGeometry()));
  window->show();
  window->raise();
  window->requestActivate();
}

}  // namespace mivo
