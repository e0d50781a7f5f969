// VoiceCommandHUD: the floating panel of voice commands: a frameless, always-on-top tool window
// made on first show and kept, never focused, placed 24 points from the right and bottom edges of
// the available area of the screen under the pointer, and growing upward when the controller
// changes its height. It lets clicks through except while a task waits for confirmation or a
// result shows cards. Main thread.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace mivo {

class VoiceCommandController;

// The panel's top-left corner for its size in the available area of a screen.
QPoint voiceHUDOrigin(const QSize& size, const QRect& available);

class VoiceCommandHUD : public QObject {
  Q_OBJECT
 public:
  // `pointer` answers where the pointer is (QCursor::pos by default).
  VoiceCommandHUD(QQmlEngine& engine, VoiceCommandController& controller,
                  std::function<QPoint()> pointer = {}, QObject* parent = nullptr);
  ~VoiceCommandHUD() override;

  void show();
  void hide();
  void reposition();
  QQuickWindow* panel() const { return panel_.get(); }

 private:
  void follow();

  QQmlEngine& engine_;
  VoiceCommandController& controller_;
  std::function<QPoint()> pointer_;
  std::unique_ptr<QQuickWindow> panel_;
};

}  // namespace mivo
