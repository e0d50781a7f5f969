// AppComposition: the one composition root. It builds every service of the application once and
// hands them to one QML engine: the data layer's services, the shell's (sign-in, privacy,
// commands, lifecycle), the design theme and the one toast manager, the bookmark service over
// the request client of the chosen backend, the notes services (store, daily note, Markdown
// import, the notes pages' models) with the window's notes port, the canvas store with its port,
// the self-host services, the window's navigation, the main window's controller with its ports
// over the real services, the tray popover over the capture service and the account, the
// library browser shown for the library items, and the data layer's image loading. main.cpp and
// the application test build the same composition. Main thread; it must outlive the engine it is
// exposed to.
#pragma once

#include <QIODevice>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

#include "Capture/BrowserBridgeServer.hpp"
#include "Capture/ExtensionIntake.hpp"
#include "Data/DataServices.hpp"
#include "SelfHost/Migration/MigrationHTTPClient.hpp"
#include "SelfHost/SelfHostServices.hpp"
#include "Shell/ShellEnvironment.hpp"

class QQmlEngine;

namespace mivo {

class VoiceComposition;
class IngestServices;

class BookmarkService;
class MainWindowController;
class Theme;
class ToastManager;
class NotesServices;
class AskServices;
class CanvasService;
class PlacesService;
class PicksService;
class ReflectService;
class ExternalServices;
class LibraryBrowser;
class BackupCoordinator;
class SettingsPage;
class ClipboardLinkWatcher;
class ImportSheet;
class AppIntents;
class DesktopSearchIndex;
class MenuBarPopover;

class AppComposition : public QObject {
  Q_OBJECT
 public:
  struct Options {
    DataServices::Options data;
    ShellEnvironment::Options shell;
    SelfHostServices::Options selfHost;  // the system's platform parts when left empty
    QStringList launchArguments;
    ExtensionIntake::Options extensionIntake;  // the app group and the host beside the executable when empty
    BrowserBridgeServer::Options browserBridge;
    std::optional<MigrationEndpoint> migrationCloud;  // the library migration's cloud; Mivo Cloud when empty
    bool enrichNewSaves = true;                       // the enrichment worker follows the self-host server
    // Where voice commands hear from: the default audio input when empty (recordings in tests).
    std::function<std::unique_ptr<QIODevice>()> voiceInput;
  };

  explicit AppComposition(Options options, QObject* parent = nullptr);
  ~AppComposition() override;

  // Hands the engine the instances behind the QML singletons of the window's areas (the shell's
  // too). Create the engine after the composition, so that it goes first.
  void exposeTo(QQmlEngine& engine);

  // Starts the self-host server when that backend is chosen (or MIVO_BACKEND_MODE=self_hosted
  // asks for it): the launch sequence's self-host step. The shutdown's self-host step, registered
  // by the constructor, stops it.
  void startBackend();

  DataServices& data() { return *data_; }
  ShellEnvironment& shell() { return *shell_; }
  Theme& theme();
  ToastManager& toasts();
  BookmarkService& bookmarks();
  SelfHostServices& selfHost();
  MainWindowController& window();
  LibraryBrowser& library();
  ExtensionIntake& extensionIntake();
  VoiceComposition& voice();
  BrowserBridgeServer& browserBridge();
  // The copied-link prompt the clipboard watcher fills.
  ClipboardLinkWatcher& clipboardPrompt();
  ImportSheet& importSheet();
  // The command-line intents later starts hand to this instance.
  AppIntents& intents();
  DesktopSearchIndex& searchIndex();
  // The tray popover's state and actions.
  MenuBarPopover& menuBar();
  NotesServices& notes();
  AskServices& ask();
  CanvasService& canvases();
  PlacesService& places();
  PicksService& picks();
  ReflectService& reflect();
  BackupCoordinator& backup();
  ExternalServices& external();
  SettingsPage& settings();
  IngestServices& ingest();
  // An address the desktop opened with the application (a sign-in callback); true when taken.
  bool openURL(const QUrl& url);

 private:
  struct Parts;

  std::unique_ptr<DataServices> data_;
  std::unique_ptr<ShellEnvironment> shell_;
  std::unique_ptr<Parts> parts_;
};

}  // namespace mivo
