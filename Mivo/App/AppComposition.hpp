// AppComposition: the application's window-side services, created once over the environment
// and the shell and handed to one QML engine: the design theme and the one toast manager, the
// bookmark service over the request client of the chosen backend, the self-host services, the
// main window's controller with its ports over the real services, the library browser shown
// for the library items, and the data layer's image loading. main.cpp and the application test
// build the same composition. Main thread; it must outlive the engine it is exposed to.
#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

#include "SelfHost/SelfHostServices.hpp"

class QQmlEngine;

namespace mivo {

class AppEnvironment;
class ShellEnvironment;
class BookmarkService;
class MainWindowController;
class MivoTheme;
class ToastManager;
namespace library {
class LibraryBrowser;
}

class AppComposition : public QObject {
  Q_OBJECT
 public:
  struct Options {
    SelfHostServices::Options selfHost;  // the system's platform parts when left empty
    QStringList launchArguments;
  };

  AppComposition(AppEnvironment& app, ShellEnvironment& shell, Options options, QObject* parent = nullptr);
  ~AppComposition() override;

  // Hands the engine the instances behind the QML singletons of the window's areas. Create the
  // engine after the composition, so that it goes first.
  void exposeTo(QQmlEngine& engine);

  // Starts the self-host server when that backend is chosen (or MIVO_BACKEND_MODE=self_hosted
  // asks for it); the server is stopped when the application quits.
  void startBackend();

  MivoTheme& theme();
  ToastManager& toasts();
  BookmarkService& bookmarks();
  SelfHostServices& selfHost();
  MainWindowController& window();
  library::LibraryBrowser& library();

 private:
  struct Parts;

  AppEnvironment& app_;
  ShellEnvironment& shell_;
  std::unique_ptr<Parts> parts_;
};

}  // namespace mivo
