#include "App/AppComposition.hpp"

#include <qcoro/qcorotimer.h>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QSysInfo>

#include "App/CanvasesWindowPort.hpp"
#include "App/ClipboardSaving.hpp"
#include "App/CollectionsWindowPort.hpp"
#include "App/LibraryServices.hpp"
#include "App/MenuBarBackgroundAIAccess.hpp"
#include "App/NoteAgentRunner.hpp"
#include "App/NotesWindowPort.hpp"
#include "App/SessionAccountPort.hpp"
#include "App/VoiceComposition.hpp"
#include "Ask/AskServices.hpp"
#include "Ask/LocalEngines.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Bookmarks/ServerBookmarkPorts.hpp"
#include "Canvas/CanvasService.hpp"
#include "Capture/AppIntents.hpp"
#include "Capture/CaptureService.hpp"
#include "Capture/ClipboardWatcher.hpp"
#include "Capture/DesktopMotionPreference.hpp"
#include "Capture/DesktopSearchIndex.hpp"
#include "Capture/DesktopSearchSurfaces.hpp"
#include "Capture/ExtensionIntake.hpp"
#include "Capture/GnomeSearchProvider.hpp"
#include "Capture/ImportSheet.hpp"
#include "Capture/LinuxScreenGrabber.hpp"
#include "Capture/MediaDuration.hpp"
#include "Capture/MenuBarPopover.hpp"
#include "Capture/MenuBarVoiceRecorder.hpp"
#include "Capture/QtAudioMemoRecorder.hpp"
#include "Capture/QtClipboardSource.hpp"
#include "Capture/QuickSave.hpp"
#include "Capture/WidgetDataService.hpp"
#include "Collections/CollectionSaves.hpp"
#include "Collections/MacCustomCollectionStore.hpp"
#include "Companion/CompanionRules.hpp"
#include "Companion/LocalPeerTransport.hpp"
#include "Companion/MivoCompanionHost.hpp"
#include "Data/BackendMode.hpp"
#include "Data/DataQml.hpp"
#include "Data/DataServices.hpp"
#include "Data/MivoImageLoader.hpp"
#include "Data/NextSignal.hpp"
#include "Data/OffMain.hpp"
#include "Data/QmlInstance.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Data/ToastManager.hpp"
#include "Data/V2MediaReadURLResolver.hpp"
#include "Design/Theme.hpp"
#include "Enrichment/EnrichmentServices.hpp"
#include "Enrichment/SelfHostToolchain.hpp"
#include "External/ExternalMetadataService.hpp"
#include "External/ExternalServices.hpp"
#include "External/ResourceArtworkResolver.hpp"
#include "Home/HomeServices.hpp"
#include "Home/PocketSphinxSpeechRecognizer.hpp"
#include "Library/LibraryBrowser.hpp"
#include "Library/ResourceLibraryComposition.hpp"
#include "Library/ResourceLibraryServices.hpp"
#include "Library/SmartCollectionStore.hpp"
#include "LocalAI/Companion/LocalAICompanionComposition.hpp"
#include "LocalAI/CompanionPairingSettings.hpp"
#include "LocalAI/LocalAICompanion.hpp"
#include "LocalAI/LocalAIServices.hpp"
#include "LocalAI/LocalAISettingsModel.hpp"
#include "LocalAI/Models/OnDeviceModelStatus.hpp"
#include "LocalAI/PocketSphinxDecoder.hpp"
#include "MainWindow/BookmarkSavesPort.hpp"
#include "MainWindow/MainWindowCommands.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "MainWindow/WindowServices.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "Picks/PicksService.hpp"
#include "Picks/PlacesService.hpp"
#include "Platform/SelfHostTools.hpp"
#include "Reflect/CreatorService.hpp"
#include "Reflect/MOCGenerator.hpp"
#include "Reflect/ReflectInsights.hpp"
#include "Reflect/ReflectService.hpp"
#include "Reflect/TagMapOfContent.hpp"
#include "SelfHost/BrowserKeySettings.hpp"
#include "SelfHost/Migration/LibraryMigrator.hpp"
#include "SelfHost/Migration/MigrationCloudIdentity.hpp"
#include "SelfHost/Migration/MigrationEndpoints.hpp"
#include "SelfHost/Migration/MigrationSheetController.hpp"
#include "Settings/SettingsPage.hpp"
#include "Settings/XdgAutostartLoginItem.hpp"
#include "Shell/Console.hpp"
#include "Shell/QuitGate.hpp"
#include "Shell/ShellEnvironment.hpp"
// Backup coordinator.
#include <QStandardPaths>
#include "App/SpeechFileTranscriber.hpp"
#include "Backup/BackupCoordinator.hpp"
#include "Backup/FunctionBackupHost.hpp"
#include "Backup/GoogleDriveBackupSink.hpp"
#include "Backup/GoogleDriveConnection.hpp"
#include "Ingest/IngestServices.hpp"

namespace mivo {

// Members in the order they are built; each may use the ones above it.
struct AppComposition::Parts {
  Theme theme{false};
  // The desktop's wish for less motion, followed into the theme.
  std::unique_ptr<DesktopMotionPreference> motion;
  ToastManager toasts;
  // Holds the quit until the user's pending saves reached the server or the offline outbox.
  std::unique_ptr<QuitGate> quitGate;
  std::unique_ptr<V2ProfileDataAPI> profileAPI;
  std::unique_ptr<V2MediaUploadAPI> mediaAPI;
  std::unique_ptr<ServerBookmarkProfileSource> profile;
  std::unique_ptr<ServerBookmarkMediaUploader> media;
  // The desktop search index of saves and notes, and the saves' side of it.
  std::unique_ptr<DesktopSearchIndex> searchIndex;
  // The widget's payload in the app group's store.
  std::unique_ptr<WidgetDataWriter> widgetWriter;
  std::unique_ptr<WidgetDataService> widget;
  std::unique_ptr<DesktopSearchSurfaces> searchSurfaces;
  std::unique_ptr<GnomeSearchProvider> searchProvider;
  std::unique_ptr<BookmarkService> bookmarks;
  // Local AI: the providers, and the bridge the self-host services hold.
  std::unique_ptr<LocalAIServices> localAI;
  // The one search for the media tools (yt-dlp, ffmpeg, whisper): the server's yt-dlp, the
  // enrichment, the ingestion and the toolchain status all ask it.
  std::unique_ptr<SelfHostToolSearch> tools;
  std::unique_ptr<SelfHostServices> selfHost;
  // Media ingestion (the queue the enrichment worker hands videos and posts to), the sign-in
  // windows and the cookie file the downloader reads.
  std::unique_ptr<IngestServices> ingest;
  std::unique_ptr<EnrichmentServices> enrichment;
  std::unique_ptr<BookmarkSavesPort> saves;
  std::unique_ptr<SessionAccountPort> account;
  // The agents of the note editor's agent panel; outlives the notes services that hand it out.
  std::unique_ptr<NoteAgentRunner> noteAgents;
  std::unique_ptr<NotesServices> notesServices;
  std::unique_ptr<NotesWindowPort> notes;
  // Custom collections: the store, the window's port over it, and the saves its pages open.
  std::unique_ptr<MacCustomCollectionStore> collectionStore;
  std::unique_ptr<CollectionsWindowPort> collections;
  std::unique_ptr<BookmarkCollectionSaves> collectionSaves;
  std::unique_ptr<CanvasService> canvasStore;
  std::unique_ptr<CanvasesWindowPort> canvases;
  // Resource library, explore, smart collections and the weekly digest.
  std::unique_ptr<ResourceLibraryComposition> resourceLibrary;
  std::unique_ptr<BookmarkClipboardWatcher> clipboardWatcher;
  std::unique_ptr<QtClipboardSource> clipboardSource;
  std::unique_ptr<ClipboardWatcher> clipboardPolling;
  std::unique_ptr<WatcherClipboardPort> clipboard;
  // Screen captures of the capture service, in a private folder of this run.
  std::unique_ptr<LinuxScreenGrabber> screenGrabber;
  std::unique_ptr<ScreenCapture> screens;
  std::unique_ptr<CaptureService> capture;
  std::unique_ptr<WindowServices> services;
  WindowNavigation navigation;
  std::unique_ptr<MainWindowController> window;
  MainWindowCommands commands;
  std::unique_ptr<BookmarkLibrarySource> librarySource;
  std::unique_ptr<WindowLibraryActions> libraryActions;
  std::unique_ptr<LibraryBrowser> library;
  std::unique_ptr<MivoImageLoader> images;
  std::unique_ptr<V2MediaReadURLResolver> mediaURLs;
  std::unique_ptr<ExtensionIntake> extensionIntake;
  std::unique_ptr<AskServices> ask;
  // Map-of-content notes from the notes and saves of a tag, a category or a search.
  std::unique_ptr<MOCGenerator> mapGenerator;
  // The tag page's "Generate MOC"; released by the notes area before it ends.
  std::unique_ptr<TagMapOfContent> tagMapOfContent;
  // The home page and the command palette, and the composer's dictation.
  std::unique_ptr<PocketSphinxSpeechRecognizer> speech;
  // The ingestion's speech recognition of recorded audio, which ends with the quit.
  std::shared_ptr<ToolRunStop> transcriptions = std::make_shared<ToolRunStop>();
  std::unique_ptr<HomeServices> home;
  // Places map.
  std::unique_ptr<PlacesService> places;
  // Picks.
  std::unique_ptr<PicksService> picks;
  // The Reflect dashboard over the library, the insights route, the daily connection and Ask.
  std::unique_ptr<ReflectService> reflect;
  // The creator tools: briefs, ideas and blueprints from Ask, blueprints kept as drafts.
  std::unique_ptr<CreatorService> creator;
  // Backup coordinator: the server's backup routes, the supervisor's calls, the coordinator.
  std::unique_ptr<SelfHostBackupAPI> backupAPI;
  FunctionBackupHost backupHost;
  QNetworkAccessManager driveNetwork;
  std::unique_ptr<GoogleDriveConnection> drive;
  std::unique_ptr<BackupCoordinator> backup;
  // Library migration between the cloud and the self-host server, and its sheet.
  std::unique_ptr<LibraryMigrator> migrator;
  std::unique_ptr<MigrationSheetController> migrationSheet;
  // External metadata and music: lookups, artwork, the Spotify link and the Now Playing page.
  std::unique_ptr<ExternalServices> external;
  // The phone companion's generation and background AI access.
  std::unique_ptr<LocalAICompanionComposition> companion;
  // The settings page over the services it sets; launch at login through an autostart entry.
  std::unique_ptr<XdgAutostartLoginItem> loginItem;
  std::unique_ptr<BrowserKeySettings> browserKey;
  // The phone companion host over the relay (this platform has no local peer sessions) and the
  // phone pairing of the Local AI pane.
  UnavailableLocalPeerTransport localPeers;
  std::unique_ptr<MivoCompanionHost> companionHost;
  std::unique_ptr<CompanionPairingSettings> companionPairing;
  std::unique_ptr<BrowserBridgeServer> browserBridge;
  std::unique_ptr<ImportSheet> importSheet;
  std::unique_ptr<QuickSave> quickSave;
  std::unique_ptr<AppIntents> intents;
  // Voice commands and the global hot keys.
  std::unique_ptr<VoiceComposition> voice;
  // The tray popover: capture by drops and chosen files, the account, the main window.
  // The popover's voice memos through the microphone.
  std::unique_ptr<QtAudioMemoRecorder> microphone;
  std::unique_ptr<MenuBarVoiceRecorder> voiceMemos;
  std::unique_ptr<MenuBarBackgroundAIAccess> aiAccess;
  std::unique_ptr<MenuBarPopover> menuBar;
  std::unique_ptr<SettingsPage> settings;
};

namespace {

// Every command of the shell's hub that the window answers, handed on with its text payload.
void forwardCommands(AppCommands& hub, MainWindowCommands& window) {
  QObject::connect(&hub, &AppCommands::toggleCommandBar, &window, &MainWindowCommands::toggleCommandBar);
  QObject::connect(&hub, &AppCommands::toggleInspector, &window, &MainWindowCommands::toggleInspector);
  QObject::connect(&hub, &AppCommands::toggleAskMivo, &window,
                   [&window] { Q_EMIT window.toggleAskMivo({}); });
  QObject::connect(&hub, &AppCommands::setListView, &window, &MainWindowCommands::setListView);
  QObject::connect(&hub, &AppCommands::setGridView, &window, &MainWindowCommands::setGridView);
  QObject::connect(&hub, &AppCommands::showImport, &window, &MainWindowCommands::showImport);
  QObject::connect(&hub, &AppCommands::openNote, &window,
                   [&window](const QString& id) { Q_EMIT window.openNote(id); });
  QObject::connect(&hub, &AppCommands::openBookmark, &window,
                   [&window](const QString& id) { Q_EMIT window.openBookmark(id); });
  QObject::connect(&hub, &AppCommands::openAllSaves, &window, &MainWindowCommands::openAllSaves);
  QObject::connect(&hub, &AppCommands::openToday, &window, &MainWindowCommands::openToday);
  QObject::connect(&hub, &AppCommands::showTemplatePicker, &window, &MainWindowCommands::showTemplatePicker);
  QObject::connect(&hub, &AppCommands::openTag, &window,
                   [&window](const QString& tag) { Q_EMIT window.openTag(tag); });
  QObject::connect(&hub, &AppCommands::openSettingsInMainWindow, &window,
                   &MainWindowCommands::openSettingsInMainWindow);
}

}  // namespace

AppComposition::AppComposition(Options options, QObject* parent)
    : QObject(parent),
      data_(std::make_unique<DataServices>(std::move(options.data))),
      shell_(std::make_unique<ShellEnvironment>(*data_, std::move(options.shell))),
      parts_(std::make_unique<Parts>()) {
  DataServices& app = *data_;
  ShellEnvironment& shell = *shell_;
  shell.applyStartupRules();
  Parts& p = *parts_;
  p.theme.setDark(AppearanceSettings::prefersDark(shell.appearance()));
  p.motion = std::make_unique<DesktopMotionPreference>(
      QDBusConnection::sessionBus(), [&theme = p.theme](bool reduce) { theme.setReduceMotion(reduce); });
  // A server that answers takes the last writes at once; one that does not has its requests cut,
  // and the outbox keeps the writes for the next start.
  p.quitGate = std::make_unique<QuitGate>(app.pendingSaves(), QuitGate::Timing{},
                                          [&api = app.api()] { api.cutOff(); });

  p.profileAPI = std::make_unique<V2ProfileDataAPI>(app.dynamicAPI(), app.api());
  p.mediaAPI = std::make_unique<V2MediaUploadAPI>(app.api());
  p.profile = std::make_unique<ServerBookmarkProfileSource>(*p.profileAPI);
  p.media = std::make_unique<ServerBookmarkMediaUploader>(*p.mediaAPI);
  const QDir searchFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                          QStringLiteral("/SearchIndex"));
  p.searchIndex = std::make_unique<DesktopSearchIndex>(searchFolder.filePath(QStringLiteral("index.sqlite")));
  p.widgetWriter = std::make_unique<WidgetDataWriter>(std::filesystem::path(),
                                                      [] { return QDateTime::currentDateTimeUtc(); });
  p.widget = std::make_unique<WidgetDataService>(*p.widgetWriter);
  p.searchSurfaces = std::make_unique<DesktopSearchSurfaces>(DesktopSearchSurfaces::Dependencies{
      *p.searchIndex,
      [&p](QUrl url, QSize bound) -> QCoro::Task<QImage> {
        if (!p.images) throw std::runtime_error("The image loader is not ready.");
        co_return co_await p.images->image(std::move(url), bound);
      },
      searchFolder.filePath(QStringLiteral("Thumbnails")), ThumbnailFolderLimits{}, p.widget.get()});
  p.bookmarks = std::make_unique<BookmarkService>(BookmarkService::Dependencies{
      app.api(), app.cache(), p.profile.get(), p.media.get(), p.searchSurfaces.get()});
  p.localAI = std::make_unique<LocalAIServices>(app.defaults());
  if (!options.selfHost.localAI) options.selfHost.localAI = p.localAI->makeBridge();
  p.tools = std::make_unique<SelfHostToolSearch>(app.defaults(), SelfHostToolFolders::defaults());
  p.selfHost = std::make_unique<SelfHostServices>(
      SelfHostServices::Context{app.defaults(), app.secrets(), app.api(), &app.cores(), p.tools.get()},
      std::move(options.selfHost));

  // In self-host mode the local account owns the library while the local server runs: every
  // "ready" line (a start or a restart) hands the library to the window again.
  AuthService& auth = shell.auth();
  SelfHostServerController& server = p.selfHost->controller();
  auth.setSelfHostHooks(
      [&server, &app]() -> std::optional<QString> {
        if (!server.isRunning()) return std::nullopt;
        return currentAccountID(app.api().context());
      },
      [&server] { server.applyBackendMode(); });
  connect(&server, &SelfHostServerController::statusChanged, &auth, &AuthService::selfHostStatusChanged);
  // At quit the server stops before the single-instance lock is released.
  shell.lifecycle().registerStep(TerminationStep::selfHostServer, [&server] { server.terminateForQuit(); });
  auth.selfHostStatusChanged();
  // The search index holds one account's library on one backend: a sign-out, another account or
  // the other backend empties it. Nothing is decided while the session is still restored. While
  // the local server starts or is away, the library stays its paired account's (the window shows
  // its cache meanwhile): emptying the index then would cost a large library seconds of the
  // window's first ones and leave the index without the saves the refresh finds unchanged.
  const auto updateSearchOwner = [&auth, &app, &defaults = app.defaults(), &surfaces = *p.searchSurfaces] {
    if (auth.isLoading()) return;
    std::optional<QString> owner = auth.activeOwnerID();
    if (!owner && isSelfHostedBackend(defaults)) owner = currentAccountID(app.api().context());
    if (!owner) {
      if (!auth.isAuthenticated()) surfaces.setOwner(std::nullopt);
      return;
    }
    const QString backend =
        isSelfHostedBackend(defaults) ? QStringLiteral("self_hosted") : QStringLiteral("cloud");
    surfaces.setOwner(backend + QLatin1Char(':') + *owner);
  };
  connect(&auth, &AuthService::activeOwnerIDChanged, p.searchSurfaces.get(), updateSearchOwner);
  connect(&auth, &AuthService::stateChanged, p.searchSurfaces.get(), updateSearchOwner);
  connect(&server, &SelfHostServerController::backendModeApplied, p.searchSurfaces.get(), updateSearchOwner);
  // The index offered to the desktop's search; a chosen result opens in the window.
  p.searchProvider = std::make_unique<GnomeSearchProvider>(
      *p.searchIndex,
      [&commands = shell.commands()](const QString& id) {
        if (id.startsWith(QLatin1String("note:")))
          commands.activateAndPost(QStringLiteral("openNote"), id.mid(5));
        else if (id.startsWith(QLatin1String("bookmark:")))
          commands.activateAndPost(QStringLiteral("openBookmark"), id.mid(9));
      },
      [&commands = shell.commands()] { commands.activate(); });
  connect(&shell.lifecycle(), &AppLifecycle::launchFinished, p.searchProvider.get(),
          [&provider = *p.searchProvider] {
            if (!provider.registerOnSessionBus())
              consoleLine(QStringLiteral("[Search] The desktop search provider is not available."));
          });
  // A changed local AI choice may change the server's AI endpoint.
  connect(&p.localAI->settings(), &LocalAISettingsModel::launchSettingsChanged, &server,
          &SelfHostServerController::userDefaultsDidChange);

  // In self-host mode new saves are enriched here while the local server runs.
  p.enrichment = std::make_unique<EnrichmentServices>(
      EnrichmentServices::Context{app.api(), app.defaults(), app.pool(), p.localAI->companion(), *p.tools});
  SelfHostEnrichmentWorker& enrichment = p.enrichment->worker();
  if (options.enrichNewSaves) {
    connect(&server, &SelfHostServerController::statusChanged, &enrichment,
            [&server, &enrichment] { enrichment.followServerStatus(server.isRunning()); });
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
      connect(gui, &QGuiApplication::applicationStateChanged, &enrichment,
              [&enrichment](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) enrichment.handleAppActivation();
              });
    enrichment.followServerStatus(server.isRunning());
  }

  p.saves = std::make_unique<BookmarkSavesPort>(*p.bookmarks);
  BookmarkService& bookmarkService = *p.bookmarks;
  p.notesServices = std::make_unique<NotesServices>(NotesServices::Context{
      *p.profileAPI, app.api(), app.cache(), *p.searchIndex, app.pool(),
      [&bookmarkService]() -> const std::vector<Bookmark>& { return bookmarkService.bookmarks(); },
      [] {
        return QFileDialog::getOpenFileNames(
            nullptr, QStringLiteral("Import Notes from Markdown"), QString(),
            QStringLiteral("Markdown (*.md *.markdown);;Plain text (*.txt)"));
      },
      [](const QString& suggestedName) {
        return QFileDialog::getSaveFileName(nullptr, QStringLiteral("Export Note"),
                                            QDir::home().filePath(suggestedName),
                                            QStringLiteral("Markdown (*.md)"));
      },
      &app.pendingSaves()});
  connect(p.bookmarks.get(), &BookmarkService::bookmarksChanged, p.notesServices.get(),
          &NotesServices::savesChanged);
  p.noteAgents = std::make_unique<NoteAgentRunner>(p.localAI->systemLocalCLI());
  p.notesServices->setAgentPort(p.noteAgents.get());
  connect(p.notesServices.get(), &NotesServices::openNote, &shell.commands(), &AppCommands::openNote);
  connect(p.notesServices.get(), &NotesServices::openTag, &shell.commands(), &AppCommands::openTag);
  connect(p.notesServices.get(), &NotesServices::openBookmark, &shell.commands(), &AppCommands::openBookmark);
  p.notes = std::make_unique<NotesWindowPort>(p.notesServices->store(), p.notesServices->daily());
  // Canvases: the store over the "canvases" records, with the notes and saves its pages show and
  // the server's Ask for the arranger.
  NoteService& noteStore = p.notesServices->store();
  p.canvasStore = std::make_unique<CanvasService>(CanvasService::Dependencies{
      app.dynamicAPI(), app.api(), app.cache(), nullptr,
      [&noteStore]() -> const std::vector<Note>& { return noteStore.notes(); },
      [&bookmarkService]() -> const std::vector<Bookmark>& { return bookmarkService.bookmarks(); },
      [&noteStore, &bookmarkService] { return noteStore.isLoading() || bookmarkService.isLoading(); },
      [&bookmarkService](QString prompt) -> QCoro::Task<QString> {
        co_return (co_await bookmarkService.askInternally(std::move(prompt))).rawAnswer;
      },
      &app.defaults(), &app.pendingSaves()});
  CanvasService& canvasStore = *p.canvasStore;
  connect(&noteStore, &NoteService::notesChanged, &canvasStore, &CanvasService::libraryDidChange);
  connect(&noteStore, &NoteService::isLoadingChanged, &canvasStore, &CanvasService::libraryDidChange);
  connect(p.bookmarks.get(), &BookmarkService::bookmarksChanged, &canvasStore,
          &CanvasService::libraryDidChange);
  connect(p.bookmarks.get(), &BookmarkService::isLoadingChanged, &canvasStore,
          &CanvasService::libraryDidChange);
  p.canvases = std::make_unique<CanvasesWindowPort>(canvasStore);
  // Each activation refreshes the notes and the canvases, each by its own freshness rule.
  shell.lifecycle().registerStep(ActivationStep::refreshNotes, [&noteStore] { noteStore.refresh(false); });
  shell.lifecycle().registerStep(ActivationStep::refreshCanvases,
                                 [&canvasStore] { canvasStore.refresh(false); });
  p.account = std::make_unique<SessionAccountPort>(auth, shell.privacy(), app.defaults());
  p.collectionStore = std::make_unique<MacCustomCollectionStore>(
      MacCustomCollectionStore::Dependencies{app.dynamicAPI(), app.cache()});
  p.collections = std::make_unique<CollectionsWindowPort>(*p.collectionStore);
  // And the collections, by the store's freshness rule; the overview retries failed previews.
  shell.lifecycle().registerStep(ActivationStep::refreshCollections, [&auth, &store = *p.collectionStore] {
    if (const auto owner = auth.activeOwnerID()) {
      auto reload = store.refresh(*owner, false);
      Q_UNUSED(reload)
    }
  });
  p.collectionSaves = std::make_unique<BookmarkCollectionSaves>(*p.bookmarks);
  p.clipboardWatcher = std::make_unique<BookmarkClipboardWatcher>(
      *p.bookmarks,
      [&toasts = p.toasts](const QString& message) { toasts.show(ToastStyle::error, message, 6); });
  p.clipboardWatcher->setObjectName(QStringLiteral("clipboardPrompt"));
  p.clipboardSource = std::make_unique<QtClipboardSource>();
  p.clipboardPolling = std::make_unique<ClipboardWatcher>(*p.clipboardSource, *p.clipboardWatcher,
                                                          app.defaults(), &shell.notificationCenter());
  p.clipboardPolling->registerWith(shell.lifecycle());
  p.clipboard = std::make_unique<WatcherClipboardPort>(*p.clipboardWatcher);
  ProductEventReporter& events = shell.events();
  p.screenGrabber = std::make_unique<LinuxScreenGrabber>();
  p.screens = std::make_unique<ScreenCapture>(*p.screenGrabber);
  p.capture = std::make_unique<CaptureService>(CaptureService::Dependencies{
      [&bookmarks = *p.bookmarks](QString url) { return bookmarks.createBookmark(std::move(url)); },
      [&bookmarks = *p.bookmarks](QByteArray data, QString name, QString mime,
                                  std::optional<qint64> duration) {
        return bookmarks.uploadMediaBookmark(std::move(data), std::move(name), std::move(mime), duration);
      },
      [](const QString& path) { return mediaDurationMilliseconds(path); },
      app.pool(),
      app.defaults(),
      {},
      p.screens.get()});
  // Its progress and outcome show as toasts.
  connect(p.capture.get(), &CaptureService::changed, &p.toasts, [&capture = *p.capture, &toasts = p.toasts] {
    if (!capture.message()) return;
    const ToastStyle style = capture.messageIsError() ? ToastStyle::error
                             : capture.isSaving()     ? ToastStyle::info
                                                      : ToastStyle::success;
    toasts.show(style, *capture.message(), capture.isSaving() ? 30 : 4);
  });
  p.services = std::make_unique<WindowServices>(
      app.dynamicAPI(), app.defaults(), *p.bookmarks,
      WindowServices::Hooks{
          [&settings = p.selfHost->settings(), &defaults = app.defaults()] {
            settings.chooseBackend(isSelfHostedBackend(defaults));
          },
          [&notes = *p.notesServices](const QString& path) { notes.importMarkdown({path}); },
          [&events](const QString& id) { events.reportBookmarkOpened(id); },
          {},
          [&toasts = p.toasts](const QString& message) { toasts.show(ToastStyle::error, message, 6); }});
  p.resourceLibrary = std::make_unique<ResourceLibraryComposition>(ResourceLibraryComposition::Context{
      app.api(), app.cache(), app.defaults(), *p.bookmarks, shell.notificationCenter(), shell.lifecycle(),
      [&auth] { return auth.activeOwnerID(); },
      [&services = *p.services](const QUrl& url) { services.openURL(url); }});
  connect(&auth, &AuthService::activeOwnerIDChanged, &p.resourceLibrary->services(),
          &ResourceLibraryServices::ownerMayHaveChanged);
  connect(&p.resourceLibrary->store(), &SmartCollectionStore::writeFailed, &p.toasts,
          [&toasts = p.toasts](const QString& message) { toasts.show(ToastStyle::error, message, 6); });
  p.window = std::make_unique<MainWindowController>(MainWindowController::Ports{
      *p.account, *p.saves, *p.notes, *p.canvases, *p.collections, p.resourceLibrary->store(), *p.clipboard,
      *p.services, app.defaults(), p.toasts, std::move(options.launchArguments), &p.navigation});
  connect(&canvasStore, &CanvasService::openCanvas, p.window.get(), [&window = *p.window](const QString& id) {
    window.selectFromSidebar(QStringLiteral("canvas:") + id);
  });
  forwardCommands(shell.commands(), p.commands);
  connect(&p.commands, &MainWindowCommands::enrichmentDidWrite, p.collectionStore.get(),
          &MacCustomCollectionStore::enrichmentDidWrite);
  connect(&p.enrichment->worker(), &SelfHostEnrichmentWorker::enrichmentDidWrite, &p.commands,
          &MainWindowCommands::enrichmentDidWrite);
  connect(&p.enrichment->worker(), &SelfHostEnrichmentWorker::selfHostNotesDidChange,
          &p.notesServices->store(), &NoteService::selfHostNotesDidChange);
  p.window->observe(p.commands);

  // Queued changes the server refused for good, and a refresh cut short after its first page,
  // are told to the user instead of only being logged.
  connect(&app.api(), &V2ProductionAPIClient::mutationsRefused, &p.toasts,
          [&toasts = p.toasts](quint32 count) {
            toasts.show(ToastStyle::error, QString::fromLatin1(kChangesRefused).arg(count), 6);
          });
  connect(p.bookmarks.get(), &BookmarkService::refreshStateChanged, &p.toasts,
          [&toasts = p.toasts, &saves = *p.bookmarks] {
            if (saves.isPartialRefresh())
              toasts.show(ToastStyle::warning,
                          QString::fromLatin1(kPartialRefresh).arg(saves.refreshProblem()), 6);
          });
  // A change that waits in the outbox says so; the list shows the save's "Queued" state.
  connect(p.bookmarks.get(), &BookmarkService::changeQueued, &p.toasts,
          [&toasts = p.toasts] { toasts.show(ToastStyle::info, QString::fromLatin1(kChangeQueued), 4); });
  p.librarySource = std::make_unique<BookmarkLibrarySource>(*p.bookmarks, &app.refusedMutations());
  // While the local server starts, or is away (it gave up, or could not start), no account owns
  // the library, so no refresh warms it: the cache is shown meanwhile (saying why the server is
  // away), and the list it warmed stays when the server's account comes. It runs after the
  // window has reset the list for the owner change.
  const auto showCacheWithoutServer = [&server, &app, &saves = *p.bookmarks, &source = *p.librarySource] {
    const bool selfHosted = isSelfHostedBackend(app.defaults());
    const bool away = selfHosted && server.isFailed();
    source.setServerProblem(away ? server.statusText() : QString());
    const bool starting =
        selfHosted && server.status().kind == SelfHostServerController::Status::Kind::starting;
    if (!away && !starting) return;
    const std::optional<QString> owner = currentAccountID(app.api().context());
    if (owner) auto warm = saves.warmBookmarkCache(*owner, BookmarkService::kLibraryLimit);
  };
  connect(&auth, &AuthService::activeOwnerIDChanged, p.librarySource.get(), showCacheWithoutServer,
          Qt::QueuedConnection);
  connect(&server, &SelfHostServerController::statusChanged, p.librarySource.get(), showCacheWithoutServer,
          Qt::QueuedConnection);
  p.libraryActions = std::make_unique<WindowLibraryActions>(*p.bookmarks, *p.window, *p.services, p.toasts,
                                                            &p.notesServices->store(), p.canvasStore.get());
  p.resourceLibrary->feedSmartCollections(*p.librarySource);
  p.library = std::make_unique<LibraryBrowser>(p.librarySource.get(), p.libraryActions.get(), &p.navigation);
  LibraryBrowser& browser = *p.library;
  connect(&p.commands, &MainWindowCommands::setListView, &browser,
          [&browser] { browser.presentation()->setViewMode(ViewMode::list); });
  connect(&p.commands, &MainWindowCommands::setGridView, &browser,
          [&browser] { browser.presentation()->setViewMode(ViewMode::grid); });
  p.window->setBookmarkDetailSource(p.bookmarks.get());
  // The user's own server answers again after it could not be reached: what waits in the outbox
  // goes out, and the lists that failed load again.
  connect(&app.api(), &V2ProductionAPIClient::serverAnswersAgain, &browser,
          [&app, &auth, &noteStore, &canvasStore, &collections = *p.collections, &browser] {
            auto drain = app.api().drainCoreOutbox();
            Q_UNUSED(drain)
            noteStore.refresh(noteStore.lastError().has_value());  // a failed load is never fresh
            canvasStore.refresh(false);
            if (const auto owner = auth.activeOwnerID()) {
              auto reload = collections.refresh(*owner, false);
              Q_UNUSED(reload)
            }
            browser.refresh(false);
          });

  p.images = std::make_unique<MivoImageLoader>(app.defaults(), app.pool());
  p.mediaURLs = std::make_unique<V2MediaReadURLResolver>(app.api(), app.cache());

  p.extensionIntake = std::make_unique<ExtensionIntake>(app.defaults(), app.pool(), *p.bookmarks,
                                                        std::move(options.extensionIntake));
  p.extensionIntake->registerWith(shell.lifecycle());

  p.ask = std::make_unique<AskServices>(AskServices::Context{
      *p.bookmarks, app.defaults(), app.api().context(), p.localAI->localCLI(), p.localAI->onDevice()});
  p.mapGenerator = std::make_unique<MOCGenerator>(MOCGenerator::Dependencies{
      p.notesServices->store(),
      [&bookmarkService]() -> const std::vector<Bookmark>& { return bookmarkService.bookmarks(); },
      [&bookmarkService](QString prompt) -> QCoro::Task<QString> {
        co_return (co_await bookmarkService.askInternally(std::move(prompt))).rawAnswer;
      }});
  p.tagMapOfContent = std::make_unique<TagMapOfContent>(*p.mapGenerator);
  p.notesServices->setMapOfContent(p.tagMapOfContent.get());
  p.speech = std::make_unique<PocketSphinxSpeechRecognizer>(PocketSphinxDecoder::defaultModelFolder());
  p.home = std::make_unique<HomeServices>(HomeServices::Context{
      *p.ask, p.notesServices->store(), p.toasts,
      HomeNavigation{[&nav = p.navigation](const QString& id) { nav.openSave(id); },
                     [&nav = p.navigation](const QString& id) { nav.openNote(id); },
                     [&hub = shell.commands()] { hub.post(QStringLiteral("openToday")); },
                     [&commands = p.commands](const QString& question) {
                       Q_EMIT commands.toggleAskMivo(QVariant(question));
                     },
                     [&window = *p.window](const QString& key) { window.selectFromSidebar(key); },
                     [&window = *p.window] { return window.selectedSidebarKey(); }},
      nullptr, p.speech.get(),
      [&maps = *p.tagMapOfContent](QString query) { return maps.generateForQuery(std::move(query)); },
      [&api = app.api()]() -> QCoro::Task<void> {
        (void)co_await nextSignal(&api, &V2ProductionAPIClient::serverAnswersAgain);
      }});
  UserDefaults& defaults = app.defaults();
  auto setting = [&defaults](const char* key, QString fallback) {
    return defaults.string(QString::fromLatin1(key)).value_or(std::move(fallback));
  };
  p.places = std::make_unique<PlacesService>(
      app.dynamicAPI(),
      [&bookmarkService]() -> const std::vector<Bookmark>& { return bookmarkService.bookmarks(); },
      PlacesService::Settings{setting(PlacesService::tileUrlKey, PlacesService::defaultTileUrlTemplate()),
                              setting(PlacesService::directionsKey, PlacesService::defaultDirectionsBase())});
  connect(p.bookmarks.get(), &BookmarkService::bookmarksChanged, p.places.get(),
          &PlacesService::savesChanged);
  p.places->setBookmarkService(p.bookmarks.get());
  // Picks: the bookmark service's picks; the create sheet leaves out "Public" when self-hosted.
  p.picks =
      std::make_unique<PicksService>(*p.bookmarks, [&defaults] { return isSelfHostedBackend(defaults); });
  // Reflect: its own questions to Ask stay out of the user's chat list.
  p.reflect = std::make_unique<ReflectService>(
      ReflectService::Sources{
          [&bookmarkService]() -> const std::vector<Bookmark>& { return bookmarkService.bookmarks(); },
          [&bookmarkService] { return bookmarkService.isLoading(); },
          [&api = app.dynamicAPI()] { return fetchInsights(api); },
          [&bookmarkService] { return bookmarkService.fetchDailyDiscovery(false); },
          [&bookmarkService](QString question) -> QCoro::Task<QString> {
            co_return (co_await bookmarkService.askInternally(std::move(question))).answer;
          },
          defaults, p.bookmarks.get(), nullptr,
          [&api = app.dynamicAPI()](QString name, QString type) -> QCoro::Task<QStringList> {
            const V2QueryItems query{{QStringLiteral("name"), name},
                                     {QStringLiteral("type"), type},
                                     {QStringLiteral("limit"), QStringLiteral("200")}};
            const QVariant answer = co_await api.get(QStringLiteral("entities/bookmarks"), query);
            QStringList ids;
            for (const QVariant& save : answer.toList())
              ids << save.toMap().value(QStringLiteral("id")).toString();
            co_return ids;
          }},
      ReflectService::Hooks{[&commands = p.commands](const QString& category) {
                              Q_EMIT commands.navigateToCategory(QVariant(category));
                            },
                            [&commands = p.commands](const QString& question) {
                              Q_EMIT commands.toggleAskMivo(QVariant(question));
                            }});
  connect(p.bookmarks.get(), &BookmarkService::bookmarksChanged, p.reflect.get(),
          &ReflectService::libraryDidChange);
  p.creator = std::make_unique<CreatorService>(app.dynamicAPI(), app.api());
  connect(p.bookmarks.get(), &BookmarkService::isLoadingChanged, p.reflect.get(),
          &ReflectService::loadingDidChange);

  // Backup coordinator: scheduled after every application of the backend mode; a restore stops
  // the local server, waits for its exit, swaps the library and launches it again.
  p.backupAPI = std::make_unique<SelfHostBackupAPI>(app.api(), app.keychain(), app.pool());
  p.backupHost.selfHosted = [&defaults] { return isSelfHostedBackend(defaults); };
  p.backupHost.folder = [&server] { return server.dataDirectory(); };
  p.backupHost.stop = [&server] { server.stop(); };
  p.backupHost.exited = [&server] { return server.allProcessesExited(); };
  p.backupHost.start = [&server] { server.launch(); };
  // Google Drive: the client id comes from "google-drive.json" in the configuration folder.
  p.drive = std::make_unique<GoogleDriveConnection>(
      QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
          QStringLiteral("/google-drive.json"),
      app.keychain(), defaults, app.pool(), p.driveNetwork);
  GoogleDriveConnection& drive = *p.drive;
  QNetworkAccessManager& driveNetwork = p.driveNetwork;
  p.backup = std::make_unique<BackupCoordinator>(BackupCoordinator::Dependencies{
      defaults,
      *p.backupAPI,
      p.backupHost,
      app.pool(),
      {},
      []() -> std::optional<QString> {
        const QString folder = QFileDialog::getExistingDirectory(
            nullptr, QStringLiteral("Choose where Mivo should keep its encrypted backup."));
        return folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
      },
      [&drive, &driveNetwork](bool interactive) -> QCoro::Task<std::unique_ptr<BackupSink>> {
        if (interactive) {
          const QString token = co_await drive.accessToken(true);
          Q_UNUSED(token);
        }
        GoogleDriveBackupSink::TokenSource tokens = [&drive] { return drive.accessToken(false); };
        co_return std::make_unique<GoogleDriveBackupSink>(driveNetwork, std::move(tokens),
                                                          GoogleDriveBackupSink::Options{});
      },
      [&drive] { return drive.setupProblem(); }});
  connect(&server, &SelfHostServerController::backendModeApplied, p.backup.get(),
          &BackupCoordinator::reschedule);

  // Library migration: the self-host endpoint from the stored server, the cloud through the
  // shell's identity service, the checkpoints in the self-host library folder.
  IdentityService& identity = shell.identity();
  LibraryMigrator::Environment migration;
  migration.selfHostedEndpoint = [&app] {
    return selfHostedMigrationEndpoint(app.defaults(), app.secrets());
  };
  migration.cloudEndpoint = options.migrationCloud.value_or(cloudMigrationEndpoint(app.defaults()));
  migration.cloudSignedIn = [&identity] {
    return identity.isConfigured() && identity.currentUser().has_value();
  };
  migration.cloudToken = [&identity] { return migrationCloudToken(identity); };
  migration.checkpointFolder = [&server] { return server.dataDirectory(); };
  migration.holdServer = [&server](bool held) { server.holdForMigration(held); };
  p.migrator = std::make_unique<LibraryMigrator>(std::move(migration));
  // A copy into this computer's server shows in the library as soon as it has finished.
  connect(p.migrator.get(), &LibraryMigrator::stateChanged, p.library.get(),
          [&migrator = *p.migrator, &browser] {
            if (migrator.phaseValue().kind == LibraryMigrator::Phase::Kind::finished &&
                migrator.direction() == MigrationDirection::cloudToSelfHosted)
              browser.refresh(true);
          });
  p.migrationSheet = std::make_unique<MigrationSheetController>(MigrationSheetController::Dependencies{
      *p.migrator, auth, identity, [&defaults] { return isSelfHostedBackend(defaults); },
      // The stored address outlives the server: only a running server can take a copy.
      [&app, &server] {
        return server.isRunning() && selfHostedMigrationEndpoint(app.defaults(), app.secrets()).has_value();
      }});
  connect(&server, &SelfHostServerController::statusChanged, p.migrationSheet.get(),
          &MigrationSheetController::changed);
  // External metadata and music.
  p.external = std::make_unique<ExternalServices>(
      ExternalServices::Context{app, *p.bookmarks, QCoreApplication::applicationFilePath()});
  // The phone companion's generation over the local cache of saves, background AI access with its
  // lifecycle steps, and the local AI bridge's external lookups through the metadata lookup.
  p.companion = std::make_unique<LocalAICompanionComposition>(LocalAICompanionComposition::Context{
      *p.localAI, defaults,
      [&bookmarkService](QString query, QString userID, int limit) {
        return bookmarkService.searchCachedBookmarks(std::move(query), std::move(userID), limit);
      },
      [&defaults] { return isSelfHostedBackend(defaults); }});
  p.companion->registerWith(shell.lifecycle());
  p.localAI->companion().setExternalLookup(
      bridgeExternalLookup([&lookup = p.external->lookup()](QString path, ExternalQuery query,
                                                            std::optional<nlohmann::json> body) {
        return lookup.lookup(std::move(path), std::move(query), std::move(body));
      }));
  p.browserKey = std::make_unique<BrowserKeySettings>(app.secrets(), app.pool());
  p.ingest = std::make_unique<IngestServices>(
      IngestServices::Context{app.defaults(),
                              app.pool(),
                              *p.tools,
                              *p.localAI,
                              [&pool = app.pool(), stop = p.transcriptions](QString wavPath) {
                                return transcribeSpeechFile(pool, std::move(wavPath), stop);
                              },
                              {}});
  p.enrichment->setIngestionQueue(&p.ingest->queue());
  // At quit a running download or tool ends with its process group instead of being waited for.
  shell.lifecycle().registerStep(TerminationStep::toolRuns,
                                 [&ingest = *p.ingest, &tools = *p.tools, &transcriptions = *p.transcriptions,
                                  &enrichment = *p.enrichment] {
                                   tools.stopProbes();
                                   ingest.stopTools();
                                   transcriptions.request();
                                   enrichment.stopSpeech();
                                 });
  p.companionHost = std::make_unique<MivoCompanionHost>(MivoCompanionHost::Dependencies{
      shell.identity(), app.keychain(), defaults, app.pool(), p.companion->coordinator(),
      p.localAI->systemLocalCLI(), p.localPeers,
      companionAppVersion(QCoreApplication::applicationVersion().isEmpty()
                              ? std::nullopt
                              : std::optional<QString>(QCoreApplication::applicationVersion())),
      QSysInfo::machineHostName()});
  p.companionHost->setBackgroundAI(&p.companion->backgroundAI());
  p.companion->backgroundAI().setHost(p.companionHost.get());
  shell.setCompanionHooks({[&host = *p.companionHost] { host.stop(MivoCompanionHost::State{}); },
                           [&host = *p.companionHost] { host.queueAttachmentPurge(); },
                           [&host = *p.companionHost](std::optional<QString> accountID) {
                             QCoro::Task<void> rebinding = host.handleAccountChange(std::move(accountID));
                             Q_UNUSED(rebinding);  // runs on by itself
                           }});
  // The Local AI pane's access switch starts or stops the host; with the self-host server the
  // host, which needs the cloud's relay, stays stopped.
  connect(&p.localAI->settings(), &LocalAISettingsModel::launchSettingsChanged, p.companionHost.get(),
          [&host = *p.companionHost, &settings = p.localAI->settings(), &defaults,
           was = p.localAI->settings().companionEnabled()]() mutable {
            const bool now = settings.companionEnabled();
            if (now == was) return;
            was = now;
            if (now && isSelfHostedBackend(defaults)) return;
            host.setEnabled(now);
          });
  shell.lifecycle().registerStep(ActivationStep::companionHost, [&host = *p.companionHost, &defaults] {
    if (!isSelfHostedBackend(defaults)) host.restartIfIdle();
  });
  p.companionPairing = std::make_unique<CompanionPairingSettings>(*p.companionHost);
  p.browserBridge = std::make_unique<BrowserBridgeServer>(
      [&bookmarks = *p.bookmarks](QString url, std::optional<QString> note) {
        return bookmarks.createBookmark(std::move(url), std::move(note));
      },
      [&secrets = app.secrets(), &pool = app.pool()] {
        return offMain(pool, [&secrets] { return secrets.browserBridgeKey(); });
      },
      std::move(options.browserBridge));
  connect(p.browserBridge.get(), &BrowserBridgeServer::stateChanged, p.browserKey.get(),
          [&bridge = *p.browserBridge, &key = *p.browserKey] { key.setBridgeLine(bridge.statusLine()); });
  connect(p.browserKey.get(), &BrowserKeySettings::replaced, p.browserBridge.get(),
          &BrowserBridgeServer::disconnectExtension);
  shell.lifecycle().registerStep(LaunchStep::browserBridge, [&bridge = *p.browserBridge] { bridge.start(); });
  p.quickSave = std::make_unique<QuickSave>(
      *p.browserBridge,
      [&bookmarks = *p.bookmarks](QString url) -> QCoro::Task<void> {
        (void)co_await bookmarks.createBookmark(std::move(url));
      },
      p.toasts);
  // Command-line intents handed over by later starts, performed once the launch has finished and,
  // while the user's own server starts, once it runs or has failed: a search answers from the
  // server, not from a cache a start right after a crash may not have filled.
  p.intents =
      std::make_unique<AppIntents>(*p.bookmarks, [&commands = shell.commands()] { commands.activate(); });
  const auto launched = std::make_shared<bool>(false);
  const auto releaseIntents = [launched, &intents = *p.intents, &server] {
    if (*launched && server.status().kind != SelfHostServerController::Status::Kind::starting)
      intents.setReady();
  };
  connect(&shell.lifecycle(), &AppLifecycle::launchFinished, p.intents.get(), [launched, releaseIntents] {
    *launched = true;
    releaseIntents();
  });
  connect(&server, &SelfHostServerController::statusChanged, p.intents.get(), releaseIntents);
  const QByteArray xdgConfig = qgetenv("XDG_CONFIG_HOME");
  p.importSheet = std::make_unique<ImportSheet>(ImportSheet::Dependencies{
      [&bookmarks = *p.bookmarks](std::vector<NewBookmark> links) {
        return bookmarks.createBookmarks(std::move(links));
      },
      [](const QString& message, const QString& filter) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(nullptr, message, QDir::homePath(), filter);
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
      },
      app.pool(),
      !xdgConfig.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(xdgConfig))
          ? QString::fromLocal8Bit(xdgConfig)
          : QDir::home().filePath(QStringLiteral(".config")),
      [&defaults = app.defaults()] {
        return isSelfHostedBackend(defaults) ? ImportSheet::Pacing{} : ImportSheet::cloudPacing();
      },
      ImportLimits{}, app.cores().databaseFolder(),
      [&bookmarks = *p.bookmarks]() -> QCoro::Task<QSet<QString>> {
        // The newest saves are the ones a stopped run made; they come with the first page.
        for (int waited = 0; waited < 300 && (!bookmarks.hasLoaded() || bookmarks.isLoading()); ++waited)
          co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        QSet<QString> links;
        for (const Bookmark& save : bookmarks.bookmarks())
          if (save.originalUrl) links.insert(*save.originalUrl);
        co_return links;
      }});
  p.microphone = std::make_unique<QtAudioMemoRecorder>();
  p.voiceMemos = std::make_unique<MenuBarVoiceRecorder>(MenuBarVoiceRecorder::Dependencies{
      *p.microphone,
      *p.capture,
      QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
          .filePath(QStringLiteral("Voice Memos")),
      {}});
  p.aiAccess = std::make_unique<MenuBarBackgroundAIAccess>(p.localAI->settings(), p.companion->backgroundAI(),
                                                           p.localAI->systemLocalCLI(), *p.companionHost);
  p.voice = std::make_unique<VoiceComposition>(VoiceComposition::Context{
      defaults, shell.lifecycle(), shell.commands(), app.dynamicAPI(), *p.localAI,
      p.companion->backgroundAI(), *p.bookmarks, p.notesServices->store(), *p.capture, *p.browserBridge,
      *p.quickSave, *p.screens, p.ingest->tools(), std::move(options.voiceInput)});
  // At quit nothing listens on: the composer's dictation and a voice command stop, and their
  // decoding threads end with the backlog undecoded.
  shell.lifecycle().registerStep(TerminationStep::dictation, [&p] {
    p.voice->stopListening();
    p.speech->shutDown();
  });
  p.menuBar = std::make_unique<MenuBarPopover>(MenuBarPopover::Dependencies{
      *p.capture,
      [&auth, &server, &defaults] {
        return auth.isAuthenticated() || (isSelfHostedBackend(defaults) && server.isRunning());
      },
      [&auth] { return auth.errorMessage().value_or(QString()); }, [&auth] { auth.startGoogleSignIn(); },
      [] {
        QList<QUrl> files;
        for (const QString& path : QFileDialog::getOpenFileNames(nullptr, QStringLiteral("Add to Mivo")))
          files << QUrl::fromLocalFile(path);
        return files;
      },
      [&commands = shell.commands()] { commands.activate(); },
      [&commands = shell.commands()] { commands.post(QStringLiteral("openSettingsInMainWindow")); },
      [] { QCoreApplication::quit(); }, p.voiceMemos.get(), &p.voice->menuBarPort(), p.aiAccess.get(),
      &defaults});
  connect(&auth, &AuthService::stateChanged, p.menuBar.get(), &MenuBarPopover::accountChanged);
  connect(&server, &SelfHostServerController::statusChanged, p.menuBar.get(),
          &MenuBarPopover::accountChanged);
  p.loginItem = std::make_unique<XdgAutostartLoginItem>(QStringLiteral("mivo"),
                                                        QCoreApplication::applicationFilePath());
  p.settings = std::make_unique<SettingsPage>(SettingsPage::Dependencies{
      [&defaults] { return isSelfHostedBackend(defaults); }, *p.loginItem, defaults, p.theme, auth,
      shell.notifications(), &shell.privacy(), p.external->music(),
      CacheSettings::Dependencies{
          [&auth] { return auth.activeOwnerID(); }, [&defaults] { return isSelfHostedBackend(defaults); },
          app.cache(), p.resourceLibrary->libraryData(), *p.mediaURLs, *p.external, *p.collectionStore,
          *p.images, defaults, *p.bookmarks, p.notesServices->store(), *p.canvasStore},
      PrivacySettings::Dependencies{
          shell.privacy(), auth,
          []() -> std::optional<QString> {
            const QString path = QFileDialog::getSaveFileName(
                nullptr, QStringLiteral("Export My Data"),
                QDir::home().filePath(QStringLiteral("mivo-export.json")), QStringLiteral("JSON (*.json)"));
            return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
          },
          [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }},
      app.secrets(), app.pool(), shell.productSite(), QCoreApplication::applicationVersion(),
      QCoreApplication::instance() ? QCoreApplication::instance()->property("buildNumber").toString()
                                   : QString(),
      app.dynamicAPI(), p.localAI->systemLocalCLI()});
  // The library's recent resources get their artwork from the external lookups.
  p.resourceLibrary->setArtworkResolver(
      [&artwork = p.external->artwork()](std::vector<ResourceItem> items, int maxConcurrent) {
        return artwork.resolve(std::move(items), maxConcurrent);
      });
  p.resourceLibrary->setArtworkHosts([&defaults] { return ExternalHosts::configuredArtwork(defaults); });
}

void AppComposition::exposeTo(QQmlEngine& engine) {
  shell_->exposeTo(engine);
  Parts& p = *parts_;
  p.selfHost->registerWithQml(engine);
  installDataQml(engine, *p.images, *p.mediaURLs);
  provideToQml(engine, p.theme);
  p.window->exposeTo(engine);
  provideToQml(engine, p.navigation);
  provideToQml(engine, *p.library);
  provideToQml(engine, *p.notesServices);
  provideToQml(engine, *p.collectionStore);
  provideToQml<CollectionSaves>(engine, *p.collectionSaves);
  provideToQml(engine, *p.ask);
  provideToQml(engine, *p.home);
  provideToQml(engine, *p.canvasStore);
  provideToQml(engine, *p.places);
  provideToQml(engine, *p.picks);
  provideToQml(engine, *p.reflect);
  provideToQml(engine, *p.creator);
  provideToQml(engine, p.resourceLibrary->services());
  provideToQml(engine, p.localAI->settings());
  provideToQml<SelfHostProcessing>(engine, p.enrichment->worker());
  provideToQml<SelfHostToolchainPort>(engine, p.enrichment->toolchain());
  provideToQml(engine, *p.companionPairing);
  provideToQml(engine, p.localAI->modelStatus());
  provideToQml(engine, *p.backup);
  provideToQml(engine, *p.migrator);
  provideToQml(engine, *p.migrationSheet);
  provideToQml(engine, *p.external);
  provideToQml(engine, *p.settings);
  provideToQml(engine, *p.browserKey);
  p.ingest->exposeTo(engine);
  provideToQml(engine, *p.importSheet);
  provideToQml(engine, *p.quickSave);
  provideToQml(engine, *p.menuBar);
  p.voice->exposeTo(engine);
}

// The window's parts go before the shell and the data services they use.
AppComposition::~AppComposition() {
  // Agent runs still going end first, their callers resumed while every service they use is here.
  parts_->localAI->systemLocalCLI().stopRuns();
  // The generator behind the tag page's port ends before the notes area does.
  parts_->notesServices->setMapOfContent(nullptr);
  parts_.reset();
}

void AppComposition::startBackend() { startChosenBackend(*parts_->selfHost, data_->defaults()); }

Theme& AppComposition::theme() { return parts_->theme; }
ToastManager& AppComposition::toasts() { return parts_->toasts; }
BookmarkService& AppComposition::bookmarks() { return *parts_->bookmarks; }
SelfHostServices& AppComposition::selfHost() { return *parts_->selfHost; }
MainWindowController& AppComposition::window() { return *parts_->window; }
LibraryBrowser& AppComposition::library() { return *parts_->library; }
ExtensionIntake& AppComposition::extensionIntake() { return *parts_->extensionIntake; }
VoiceComposition& AppComposition::voice() { return *parts_->voice; }
BrowserBridgeServer& AppComposition::browserBridge() { return *parts_->browserBridge; }
ClipboardLinkWatcher& AppComposition::clipboardPrompt() { return *parts_->clipboardWatcher; }
ImportSheet& AppComposition::importSheet() { return *parts_->importSheet; }
AppIntents& AppComposition::intents() { return *parts_->intents; }
DesktopSearchIndex& AppComposition::searchIndex() { return *parts_->searchIndex; }
MenuBarPopover& AppComposition::menuBar() { return *parts_->menuBar; }
NotesServices& AppComposition::notes() { return *parts_->notesServices; }
AskServices& AppComposition::ask() { return *parts_->ask; }
CanvasService& AppComposition::canvases() { return *parts_->canvasStore; }
PlacesService& AppComposition::places() { return *parts_->places; }
ReflectService& AppComposition::reflect() { return *parts_->reflect; }
PicksService& AppComposition::picks() { return *parts_->picks; }
BackupCoordinator& AppComposition::backup() { return *parts_->backup; }
ExternalServices& AppComposition::external() { return *parts_->external; }
MediaIngestionQueue& AppComposition::ingestion() { return parts_->ingest->queue(); }
SettingsPage& AppComposition::settings() { return *parts_->settings; }
IngestServices& AppComposition::ingest() { return *parts_->ingest; }
bool AppComposition::openURL(const QUrl& url) { return parts_->external->openURL(url); }

}  // namespace mivo
