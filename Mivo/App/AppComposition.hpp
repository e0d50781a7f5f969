// AppComposition: the one composition root. It walks the areas in their build order, lowest
// first (MIVO_AREAS): each area's own composition builds that area's services over those of the
// areas below it, and the root wires what crosses areas (an area's port filled by an area above
// it, a signal of one area followed by another). It hands the areas' QML singletons to one QML
// engine. main.cpp and the application tests build the same composition. Main thread; it must
// outlive the engine it is exposed to.
#pragma once

#include <QIODevice>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Capture/BrowserBridgeServer.hpp"
#include "Capture/ExtensionIntake.hpp"
#include "Data/DataComposition.hpp"
#include "Enrichment/EnrichmentComposition.hpp"
#include "Ingest/IngestPlaces.hpp"
#include "SelfHost/Migration/MigrationHTTPClient.hpp"
#include "SelfHost/SelfHostServices.hpp"
#include "Shell/ShellComposition.hpp"

class QQmlEngine;

namespace mivo {

class VoiceComposition;
class IngestComposition;
class LocalAIComposition;

class BookmarkFeed;
class BookmarkList;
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
class ExternalComposition;
class LibraryBrowser;
class BackupCoordinator;
class SettingsPage;
class ClipboardLinkWatcher;
class ImportSheet;
class AppIntents;
class DesktopSearchIndex;
class MenuBarPopover;
class MediaIngestionQueue;

class AppComposition : public QObject {
  Q_OBJECT
 public:
  struct Options {
    DataComposition::Options data;
    ShellComposition::Options shell;
    SelfHostServices::Options selfHost;  // the system's platform parts when left empty
    QStringList launchArguments;
    ExtensionIntake::Options extensionIntake;  // the app group and the host beside the executable when empty
    BrowserBridgeServer::Options browserBridge;
    std::optional<MigrationEndpoint> migrationCloud;  // the library migration's cloud; Mivo Cloud when empty
    bool enrichNewSaves = true;                       // the enrichment worker follows the self-host server
    EnrichmentOptions enrichment;  // the web it reads saved links from, its rests; the real ones when empty
    // Where voice commands hear from: the default audio input when empty (recordings in tests).
    std::function<std::unique_ptr<QIODevice>()> voiceInput;
    IngestPlaces ingest;  // the user's folders and each site's sign-in page when empty
    // The backup folder picker; the system's folder dialog when empty. None when cancelled.
    std::function<std::optional<QString>()> chooseBackupFolder;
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

  DataComposition& data() { return *data_; }
  ShellComposition& shell() { return *shell_; }
  Theme& theme();
  ToastManager& toasts();
  BookmarkService& bookmarks();
  // The bookmark service's published list.
  const BookmarkList& bookmarkList();
  // The bookmark service's feed from the cache and the server.
  BookmarkFeed& bookmarkFeed();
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
  ExternalComposition& external();
  // The media ingestion the enrichment worker hands videos and posts to.
  MediaIngestionQueue& ingestion();
  SettingsPage& settings();
  IngestComposition& ingest();
  EnrichmentComposition& enrichment();
  LocalAIComposition& localAI();
  // An address the desktop opened with the application (a sign-in callback); true when taken.
  bool openURL(const QUrl& url);

  // One turn of the constructor's walk: the area it builds. A turn taken ahead of its area's
  // place builds what areas below it take at construction.
  struct AreaTurn {
    QString area;
    bool ahead = false;
  };
  // The constructor's turns, in the order it takes them.
  static std::vector<AreaTurn> walk();

 private:
  struct Parts;
  struct Turn {
    const char* area;
    bool ahead;
    void (AppComposition::*compose)(Options& options);
  };
  static const std::vector<Turn>& turns();

  void composeData(Options& options);
  void composeDesktopSearch(Options& options);
  void composeBookmarks(Options& options);
  void composeShell(Options& options);
  void composeLibrary(Options& options);
  void composeBackup(Options& options);
  void composeLocalAIProviders(Options& options);
  void composeSelfHost(Options& options);
  void composeMainWindow(Options& options);
  void composeNotes(Options& options);
  void composeCollections(Options& options);
  void composeAsk(Options& options);
  void composeCanvas(Options& options);
  void composePicks(Options& options);
  void composeReflect(Options& options);
  void composeCapture(Options& options);
  void composeExternal(Options& options);
  void composeLocalAI(Options& options);
  void composeCompanion(Options& options);
  void composeEnrichment(Options& options);
  void composeIngest(Options& options);
  void composeHome(Options& options);
  void composeVoice(Options& options);
  void composeSettings(Options& options);
  void composeApp(Options& options);

  std::unique_ptr<DataComposition> data_;
  std::unique_ptr<ShellComposition> shell_;
  std::unique_ptr<Parts> parts_;
};

}  // namespace mivo
