// AppStart: starts the composed application in its order. The window's views are compiled on the
// engine's loader thread while the services are made (and the event loop runs their first work, the
// read of the cached library's newest saves among it); the window is made once the views are ready,
// and the launch's steps (the tray icon, the self-host server among them) run after its first
// frame. The cached library's whole read waits until the launch has run. The quit's steps run when
// the event loop ends; finishOutstandingWork then bounds the wait for work still on the pool.
// main.cpp and the composed-window tests start the application through it. Main thread only.
#pragma once

#include <QObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <memory>

#include "App/AppComposition.hpp"

class QQuickWindow;

namespace mivo {

class FrameTrace;
class TrayStatusItem;

class AppStart : public QObject {
  Q_OBJECT
 public:
  // How long the quit waits for outstanding work before the process ends without it.
  static constexpr int kQuitWaitMs = 1000;

  // Begins the start: the views' compilation, then the services. The window follows from the
  // event loop.
  explicit AppStart(AppComposition::Options options, QObject* parent = nullptr);
  ~AppStart() override;
  AppStart(const AppStart&) = delete;
  AppStart& operator=(const AppStart&) = delete;

  AppComposition& composition() { return *services_; }
  QQmlApplicationEngine& engine() { return engine_; }
  // The main window once it is made; null before, and when it could not be made.
  QQuickWindow* window() const;
  // Shows, raises and focuses the main window (creating nothing when it is gone).
  void activateWindow();
  // After the event loop has ended (the quit's steps have run): waits at most `timeoutMs` for the
  // work still outstanding; false when some is still blocked.
  bool finishOutstandingWork(int timeoutMs = kQuitWaitMs);

 Q_SIGNALS:
  // The window was made, before its first frame; null when its views could not be made.
  void windowMade(QQuickWindow* window);
  // The window's views could not be made.
  void failed();

 private:
  void showWindow();
  void registerLaunchSteps();
  bool anyWindowVisible() const;

  // The services outlive the engine, which is made before them.
  std::unique_ptr<AppComposition> services_;
  QQmlApplicationEngine engine_;
  QQmlComponent views_;
  std::unique_ptr<TrayStatusItem> tray_;
  std::unique_ptr<FrameTrace> frameTrace_;
};

}  // namespace mivo
