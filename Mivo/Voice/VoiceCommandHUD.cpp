/*
 * Puts the voice panel on screen, sizes it and keeps it in its corner as the controller asks. The
 * controller's show, hide and change signals drive it; it reads the click-through state and the
 * height back from the controller and holds neither itself. The window comes from QML on the first
 * show, and until then hiding, following and repositioning do nothing.
 */
#include "Voice/VoiceCommandHUD.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

#include "Data/QmlModuleType.hpp"
#include "Voice/VoiceCommandController.hpp"

namespace mivo {

namespace {
constexpr int kMargin = 24;
constexpr int kWidth = 400;
}  // namespace

QPoint voiceHUDOrigin(const QSize& size, const QRect& available) {
  // QRect::right() and bottom() name the last pixel inside, hence the + 1. For a 400 x 100 panel
  // on 1920 x 1080 at 0,0: x = 1919 + 1 - 400 - 24 = 1496 and y = 1079 + 1 - 100 - 24 = 956.
  return {available.right() + 1 - size.width() - kMargin, available.bottom() + 1 - size.height() - kMargin};
}

VoiceCommandHUD::VoiceCommandHUD(QQmlEngine& engine, VoiceCommandController& controller,
                                 std::function<QPoint()> pointer, QObject* parent)
    : QObject(parent),
      engine_(engine),
      controller_(controller),
      pointer_(pointer ? std::move(pointer) : [] { return QCursor::pos(); }) {
  connect(&controller_, &VoiceCommandController::panelShowRequested, this, &VoiceCommandHUD::show);
  connect(&controller_, &VoiceCommandController::panelHideRequested, this, &VoiceCommandHUD::hide);
  connect(&controller_, &VoiceCommandController::changed, this, &VoiceCommandHUD::follow);
}

VoiceCommandHUD::~VoiceCommandHUD() = default;

void VoiceCommandHUD::show() {
  if (!panel_) {
    QQmlComponent component(&engine_);
    loadModuleType(component, QStringLiteral("Mivo.Voice"), QStringLiteral("VoiceCommandHUDWindow"));
    std::unique_ptr<QObject> created(component.create());
    // The type is checked while `created` still owns the object, so a wrong root is deleted on
    // return. The panel then stays null and the next show tries again.
    auto* window = qobject_cast<QQuickWindow*>(created.get());
    if (!window) {
      qWarning("The voice command panel could not be made: %s", qPrintable(component.errorString()));
      return;
    }
    panel_.reset(static_cast<QQuickWindow*>(created.release()));
  }
  // Sized and placed before it becomes visible, so it does not appear elsewhere first and jump.
  follow();
  panel_->show();
  panel_->raise();
}

void VoiceCommandHUD::hide() {
  if (panel_) panel_->hide();
}

// The height and the click-through follow the phase; a new height keeps the bottom edge.
void VoiceCommandHUD::follow() {
  if (!panel_) return;
  panel_->setFlag(Qt::WindowTransparentForInput, controller_.clickThrough());
  const QSize size(kWidth, controller_.panelHeight());
  if (panel_->size() != size) {
    panel_->resize(size);
    // The window grows from its top-left corner, so it has to be moved after a resize: from height
    // 100 to 160 the top goes from 956 to 896 and the bottom stays at 1056.
    reposition();
  } else if (!panel_->isVisible()) {
    // While hidden, the pointer may have gone to another screen. A visible panel of unchanged size
    // stays where it is.
    reposition();
  }
}

void VoiceCommandHUD::reposition() {
  if (!panel_) return;
  QScreen* screen = QGuiApplication::screenAt(pointer_());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  panel_->setPosition(voiceHUDOrigin(panel_->size(), screen->availableGeometry()));
}

}  // namespace mivo
