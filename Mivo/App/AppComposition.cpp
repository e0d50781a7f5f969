#include "App/AppComposition.hpp"

#include <qcoro/qcorotimer.h>
#include <QDir>
#include <QQmlEngine>
#include <QStandardPaths>

#include "App/CanvasesWindowPort.hpp"
#include "App/ClipboardSaving.hpp"
#include "App/CollectionsWindowPort.hpp"
#include "App/NoteAgentRunner.hpp"
#include "App/NotesWindowPort.hpp"
#include "App/SpeechFileTranscriber.hpp"
#include "Ask/AskComposition.hpp"
#include "Ask/AskServices.hpp"
#include "Ask/LocalEngines.hpp"
#include "Backup/BackupComposition.hpp"
#include "Backup/BackupCoordinator.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Bookmarks/BookmarksComposition.hpp"
#include "Canvas/CanvasComposition.hpp"
#include "Canvas/CanvasService.hpp"
#include "Capture/AppIntents.hpp"
#include "Capture/CaptureComposition.hpp"
#include "Capture/CaptureService.hpp"
#include "Capture/DesktopSearchComposition.hpp"
#include "Capture/DesktopSearchIndex.hpp"
#include "Capture/DesktopSearchSurfaces.hpp"
#include "Capture/ImportSheet.hpp"
#include "Capture/MenuBarPopover.hpp"
#include "Capture/MenuBarVoiceRecorder.hpp"
#include "Capture/QuickSave.hpp"
#include "Capture/WidgetDataService.hpp"
#include "Collections/CollectionSaves.hpp"
#include "Collections/CollectionsComposition.hpp"
#include "Collections/MacCustomCollectionStore.hpp"
#include "Companion/CompanionComposition.hpp"
#include "Companion/MenuBarBackgroundAIAccess.hpp"
#include "Companion/MivoCompanionHost.hpp"
#include "Data/AppLog.hpp"
#include "Data/BackendMode.hpp"
#include "Data/DataComposition.hpp"
#include "Data/MivoImageLoader.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/QmlInstance.hpp"
#include "Data/ToastManager.hpp"
#include "Design/Theme.hpp"
#include "Enrichment/EnrichmentComposition.hpp"
#include "Enrichment/SelfHostEnrichmentWorker.hpp"
#include "External/ExternalComposition.hpp"
#include "External/ExternalMetadataService.hpp"
#include "External/ResourceArtworkResolver.hpp"
#include "Home/HomeComposition.hpp"
#include "Home/PocketSphinxSpeechRecognizer.hpp"
#include "Ingest/IngestComposition.hpp"
#include "Library/LibraryBrowser.hpp"
#include "Library/LibraryComposition.hpp"
#include "Library/SmartCollectionStore.hpp"
#include "LocalAI/Companion/LocalAICompanionComposition.hpp"
#include "LocalAI/LocalAICompanion.hpp"
#include "LocalAI/LocalAIComposition.hpp"
#include "LocalAI/LocalAISettingsModel.hpp"
#include "LocalAI/Models/OnDeviceModelStatus.hpp"
#include "MainWindow/LibraryServices.hpp"
#include "MainWindow/MainWindowCommands.hpp"
#include "MainWindow/MainWindowComposition.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "MainWindow/SessionAccountPort.hpp"
#include "MainWindow/WindowServices.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesComposition.hpp"
#include "Notes/NotesServices.hpp"
#include "Picks/PicksComposition.hpp"
#include "Platform/SelfHostTools.hpp"
#include "Reflect/ReflectComposition.hpp"
#include "Reflect/TagMapOfContent.hpp"
#include "SelfHost/BrowserKeySettings.hpp"
#include "SelfHost/SelfHostComposition.hpp"
#include "SelfHost/SelfHostServerController.hpp"
#include "SelfHost/SelfHostServices.hpp"
#include "Settings/AppearanceSettings.hpp"
#include "Settings/SettingsComposition.hpp"
#include "Settings/SettingsPage.hpp"
#include "Shell/FileChoosers.hpp"
#include "Shell/ShellComposition.hpp"
#include "Voice/VoiceComposition.hpp"

namespace mivo {

namespace {

// How long the composition's end waits for the shared pool's work before it lets its callers go.
constexpr int kPoolEndWaitMs = 5000;

// The search index holds one account's library on one backend: a sign-out, another account or
// the other backend empties it. Nothing is decided while the session is still restored. While
// the local server starts or is away, the library stays its paired account's (the window shows
// its cache meanwhile): emptying the index then would cost a large library seconds of the
// window's first ones and leave the index without the saves the refresh finds unchanged.
// A claim that empties the index can come after the list was indexed: the list goes in again.
// The paired account is read off the main thread (the keychain may wait for the user); an
// answer the keychain could not give decides nothing, and a later call supersedes a waiting one.
QCoro::Task<void> updateSearchOwner(AuthService& auth, DataComposition& app, DesktopSearchSurfaces& surfaces,
                                    BookmarkService& saves, std::shared_ptr<quint64> calls) {
  if (auth.isLoading()) co_return;
  const quint64 call = ++*calls;
  std::optional<QString> owner = auth.activeOwnerID();
  if (!owner && isSelfHostedBackend(app.defaults())) {
    const QPointer<AuthService> authAlive(&auth);
    const QPointer<DesktopSearchSurfaces> surfacesAlive(&surfaces);
    const QPointer<BookmarkService> savesAlive(&saves);
    const AccountRead read = co_await app.api().readAccount();
    if (!authAlive || !surfacesAlive || !savesAlive || call != *calls || !read.known) co_return;
    owner = read.accountID;
  }
  if (!owner) {
    if (!auth.isAuthenticated()) surfaces.setOwner(std::nullopt);
    co_return;
  }
  const QString backend =
      isSelfHostedBackend(app.defaults()) ? QStringLiteral("self_hosted") : QStringLiteral("cloud");
  if (surfaces.setOwner(backend + QLatin1Char(':') + *owner)) saves.indexListOf(*owner);
}

// A warm start reads the cached library while the window loads: the newest saves are there for
// its first frames, the rest follows. The account is read off the main thread (the keychain may
// wait for the user); without one nothing is read.
QCoro::Task<void> warmCacheWhileWindowLoads(DataComposition& app, BookmarkService& saves) {
  const QPointer<BookmarkService> savesAlive(&saves);
  const AccountRead read = co_await app.api().readAccount();
  if (savesAlive && read.accountID)
    co_await saves.warmBookmarkCache(*read.accountID, BookmarkService::kLibraryLimit);
}

}  // namespace

// Members in the order of the walk; each may use the ones above it, and goes after them.
struct AppComposition::Parts {
  // Capture, ahead of its place: the desktop search index and the widget's payload in the app
  // group's store, which the saves and the notes write to from the start.
  std::unique_ptr<DesktopSearchComposition> desktopSearch;
  Theme theme{false};
  std::unique_ptr<BookmarksComposition> bookmarks;
  // Resource library, explore, smart collections and the weekly digest.
  std::unique_ptr<LibraryComposition> resourceLibrary;
  std::unique_ptr<BackupComposition> backup;
  // Local AI, ahead of its place: the providers, which the self-host server's bridge and Ask's
  // agents take at construction; its own turn adds the phone companion's side.
  std::unique_ptr<LocalAIComposition> localAI;
  std::unique_ptr<SelfHostComposition> selfHost;
  // The window's commands, the saves' port and services; its controller, opened in the last turn.
  std::unique_ptr<MainWindowComposition> mainWindow;
  // The agents of the note editor's agent panel; outlives the notes services that hand it out.
  std::unique_ptr<NoteAgentRunner> noteAgents;
  std::unique_ptr<NotesComposition> notes;
  std::unique_ptr<NotesWindowPort> notesPort;
  std::unique_ptr<CollectionsComposition> collections;
  std::unique_ptr<CollectionsWindowPort> collectionsPort;
  std::unique_ptr<AskComposition> ask;
  std::unique_ptr<CanvasComposition> canvas;
  std::unique_ptr<CanvasesWindowPort> canvasesPort;
  std::unique_ptr<PicksComposition> picks;
  std::unique_ptr<ReflectComposition> reflect;
  std::unique_ptr<CaptureComposition> capture;
  // The window's port over the capture area's copied-link prompt.
  std::unique_ptr<WatcherClipboardPort> clipboard;
  // External metadata and music: lookups, artwork, the Spotify link and the Now Playing page.
  std::unique_ptr<ExternalComposition> external;
  std::unique_ptr<CompanionComposition> companionHost;
  std::unique_ptr<EnrichmentComposition> enrichment;
  // The ingestion's speech recognition of recorded audio, which ends with the quit.
  std::shared_ptr<ToolRunStop> transcriptions = std::make_shared<ToolRunStop>();
  // Media ingestion (the queue the enrichment worker hands videos and posts to), the sign-in
  // windows and the cookie file the downloader reads.
  std::unique_ptr<IngestComposition> ingest;
  std::unique_ptr<HomeComposition> home;
  // Voice commands and the global hot keys.
  std::unique_ptr<VoiceComposition> voice;
  std::unique_ptr<SettingsComposition> settings;
};

namespace {

// A background reload of a list that shows its own load failures (or is retried by the next one).
QCoro::Task<void> quietly(QCoro::Task<void> reload) {
  try {
    co_await std::move(reload);
  } catch (const std::exception& error) {
    qCWarning(AppLog::data, "list reload failed: %s", error.what());
  }
}

}  // namespace

const std::vector<AppComposition::Turn>& AppComposition::turns() {
  static const std::vector<Turn> walk{
      {"Data", false, &AppComposition::composeData},
      {"Capture", true, &AppComposition::composeDesktopSearch},
      {"Bookmarks", false, &AppComposition::composeBookmarks},
      {"Shell", false, &AppComposition::composeShell},
      {"Library", false, &AppComposition::composeLibrary},
      {"Backup", false, &AppComposition::composeBackup},
      {"LocalAI", true, &AppComposition::composeLocalAIProviders},
      {"SelfHost", false, &AppComposition::composeSelfHost},
      {"MainWindow", false, &AppComposition::composeMainWindow},
      {"Notes", false, &AppComposition::composeNotes},
      {"Collections", false, &AppComposition::composeCollections},
      {"Ask", false, &AppComposition::composeAsk},
      {"Canvas", false, &AppComposition::composeCanvas},
      {"Picks", false, &AppComposition::composePicks},
      {"Reflect", false, &AppComposition::composeReflect},
      {"Capture", false, &AppComposition::composeCapture},
      {"External", false, &AppComposition::composeExternal},
      {"LocalAI", false, &AppComposition::composeLocalAI},
      {"Companion", false, &AppComposition::composeCompanion},
      {"Enrichment", false, &AppComposition::composeEnrichment},
      {"Ingest", false, &AppComposition::composeIngest},
      {"Home", false, &AppComposition::composeHome},
      {"Voice", false, &AppComposition::composeVoice},
      {"Settings", false, &AppComposition::composeSettings},
      {"App", false, &AppComposition::composeApp},
  };
  return walk;
}

std::vector<AppComposition::AreaTurn> AppComposition::walk() {
  std::vector<AreaTurn> areas;
  for (const Turn& turn : turns()) areas.push_back({QString::fromLatin1(turn.area), turn.ahead});
  return areas;
}

// The theme of the design area is built with the parts and follows the shell's appearance once
// the shell is there.
AppComposition::AppComposition(Options options, QObject* parent)
    : QObject(parent), parts_(std::make_unique<Parts>()) {
  for (const Turn& turn : turns()) (this->*turn.compose)(options);
}

void AppComposition::composeData(Options& options) {
  data_ = std::make_unique<DataComposition>(std::move(options.data));
  adoptEnvironmentBackendMode(data_->defaults());
}

void AppComposition::composeDesktopSearch(Options& /*options*/) {
  parts_->desktopSearch = std::make_unique<DesktopSearchComposition>(*data_);
}

void AppComposition::composeBookmarks(Options& /*options*/) {
  Parts& p = *parts_;
  p.bookmarks = std::make_unique<BookmarksComposition>(
      BookmarksComposition::Context{*data_, &p.desktopSearch->surfaces()});
}

void AppComposition::composeShell(Options& options) {
  DataComposition& app = *data_;
  Parts& p = *parts_;
  shell_ = std::make_unique<ShellComposition>(app, std::move(options.shell));
  shell_->applyStartupRules();
  p.theme.setDark(AppearanceSettings::prefersDark(shell_->appearance()));
}

void AppComposition::composeLibrary(Options& /*options*/) {
  DataComposition& app = *data_;
  ShellComposition& shell = *shell_;
  Parts& p = *parts_;
  AuthService& auth = shell.auth();
  BookmarkService& saves = p.bookmarks->service();
  // Web links open through the window's services, built with the main window's area.
  p.resourceLibrary = std::make_unique<LibraryComposition>(
      LibraryComposition::Context{app.api(),
                                  app.cache(),
                                  app.defaults(),
                                  saves.list(),
                                  saves.projections(),
                                  saves.writes(),
                                  shell.notificationCenter(),
                                  shell.lifecycle(),
                                  [&auth] { return auth.activeOwnerID(); },
                                  [&p](const QUrl& url) { p.mainWindow->services().openURL(url); },
                                  {},
                                  {},
                                  &auth,
                                  &app.toasts()});
}

void AppComposition::composeBackup(Options& options) {
  UserDefaults& defaults = data_->defaults();
  // The supervisor's calls are the self-host area's to fill in.
  FunctionBackupHost host;
  host.selfHosted = [&defaults] { return isSelfHostedBackend(defaults); };
  auto chooser = std::move(options.chooseBackupFolder);
  if (!chooser) {
    chooser = []() -> std::optional<QString> {
      const QString folder =
          chooseFolder(QStringLiteral("Choose where Mivo should keep its encrypted backup."));
      return folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
    };
  }
  parts_->backup = std::make_unique<BackupComposition>(
      BackupComposition::Context{*data_, std::move(host), std::move(chooser)});
}

void AppComposition::composeLocalAIProviders(Options& options) {
  parts_->localAI = std::make_unique<LocalAIComposition>(data_->defaults());
  if (!options.selfHost.localAI) options.selfHost.localAI = parts_->localAI->makeBridge();
}

void AppComposition::composeSelfHost(Options& options) {
  DataComposition& app = *data_;
  ShellComposition& shell = *shell_;
  Parts& p = *parts_;
  p.selfHost = std::make_unique<SelfHostComposition>(
      SelfHostComposition::Context{app, shell, app.tools(), p.backup->host(), p.backup->coordinator(),
                                   std::move(options.selfHost), std::move(options.migrationCloud)});
  SelfHostServerController& server = p.selfHost->server();
  AuthService& auth = shell.auth();
  const auto searchOwner = [&auth, &app, &surfaces = p.desktopSearch->surfaces(),
                            &saves = p.bookmarks->service(), calls = std::make_shared<quint64>(0)] {
    auto update = updateSearchOwner(auth, app, surfaces, saves, calls);
  };
  connect(&auth, &AuthService::activeOwnerIDChanged, &p.desktopSearch->surfaces(), searchOwner);
  connect(&auth, &AuthService::stateChanged, &p.desktopSearch->surfaces(), searchOwner);
  connect(&server, &SelfHostServerController::backendModeApplied, &p.desktopSearch->surfaces(), searchOwner);
  // A changed local AI choice may change the server's AI endpoint.
  connect(&p.localAI->settings(), &LocalAISettingsModel::launchSettingsChanged, &server,
          &SelfHostServerController::userDefaultsDidChange);
}

void AppComposition::composeMainWindow(Options& /*options*/) {
  Parts& p = *parts_;
  BookmarkService& saves = p.bookmarks->service();
  p.mainWindow = std::make_unique<MainWindowComposition>(MainWindowComposition::Context{
      *data_, *shell_,
      BookmarkSavesPort::Parts{
          saves.list(), saves.feed(), saves.writes(), saves.pickLists(),
          [&saves](const std::optional<QString>& owner) { saves.resetUnlessOwnedBy(owner); }},
      saves, *p.resourceLibrary, p.selfHost->services(), p.selfHost->migrator(),
      [&p](const QString& path) { p.notes->services().importMarkdown({path}); }});
}

void AppComposition::composeNotes(Options& /*options*/) {
  Parts& p = *parts_;
  p.notes = std::make_unique<NotesComposition>(NotesComposition::Context{
      *data_, *shell_, p.bookmarks->profileAPI(), p.desktopSearch->index(), p.bookmarks->service().list()});
  NotesServices& notes = p.notes->services();
  p.noteAgents = std::make_unique<NoteAgentRunner>(p.localAI->systemLocalCLI());
  notes.setAgentPort(p.noteAgents.get());
  p.notesPort = std::make_unique<NotesWindowPort>(notes.store(), notes.daily());
}

void AppComposition::composeCollections(Options& /*options*/) {
  Parts& p = *parts_;
  p.collections = std::make_unique<CollectionsComposition>(CollectionsComposition::Context{
      *data_, p.bookmarks->service().list(), p.bookmarks->service().writes()});
  MacCustomCollectionStore& store = p.collections->store();
  p.collectionsPort = std::make_unique<CollectionsWindowPort>(store);
  // Each activation refreshes the collections by the store's freshness rule; the overview
  // retries failed previews.
  shell_->lifecycle().registerStep(ActivationStep::refreshCollections, [&auth = shell_->auth(), &store] {
    if (const auto owner = auth.activeOwnerID()) {
      auto reload = store.refresh(*owner, false);
      Q_UNUSED(reload)
    }
  });
}

void AppComposition::composeAsk(Options& /*options*/) {
  DataComposition& app = *data_;
  Parts& p = *parts_;
  BookmarkService& saves = p.bookmarks->service();
  p.ask = std::make_unique<AskComposition>(AskComposition::Context{
      app, saves.asks(), saves.searches(), saves.list(), p.localAI->localCLI(), p.localAI->onDevice()});
}

void AppComposition::composeCanvas(Options& /*options*/) {
  Parts& p = *parts_;
  BookmarkService& saves = p.bookmarks->service();
  p.canvas = std::make_unique<CanvasComposition>(CanvasComposition::Context{
      *data_, shell_->lifecycle(), p.notes->services().store(), saves.list(), saves.asks()});
  p.canvasesPort = std::make_unique<CanvasesWindowPort>(p.canvas->store());
}

void AppComposition::composePicks(Options& /*options*/) {
  BookmarkService& saves = parts_->bookmarks->service();
  parts_->picks = std::make_unique<PicksComposition>(
      PicksComposition::Context{*data_, saves.pickLists(), saves.writes(), saves.list()});
}

void AppComposition::composeReflect(Options& /*options*/) {
  Parts& p = *parts_;
  BookmarkService& saves = p.bookmarks->service();
  p.reflect = std::make_unique<ReflectComposition>(ReflectComposition::Context{
      *data_, saves.list(), saves.writes(), saves.asks(), saves.projections(), p.notes->services(),
      [&commands = p.mainWindow->commands()](const QString& category) {
        Q_EMIT commands.navigateToCategory(QVariant(category));
      },
      [&commands = p.mainWindow->commands()](const QString& question) {
        Q_EMIT commands.toggleAskMivo(QVariant(question));
      }});
}

void AppComposition::composeCapture(Options& options) {
  DataComposition& app = *data_;
  ShellComposition& shell = *shell_;
  Parts& p = *parts_;
  BookmarkService& saves = p.bookmarks->service();
  p.capture = std::make_unique<CaptureComposition>(CaptureComposition::Context{
      app, shell, p.theme, app.toasts(), saves.writes(), saves.list(), saves.searches(), saves.asks(),
      p.desktopSearch->index(), std::move(options.extensionIntake), std::move(options.browserBridge)});
  p.clipboard = std::make_unique<WatcherClipboardPort>(p.capture->clipboardPrompt());
  // The extension's key and the bridge: a replaced key drops the connected extension.
  BrowserBridgeServer& bridge = p.capture->browserBridge();
  BrowserKeySettings& key = p.selfHost->browserKey();
  connect(&bridge, &BrowserBridgeServer::stateChanged, &key,
          [&bridge, &key] { key.setBridgeLine(bridge.statusLine()); });
  connect(&key, &BrowserKeySettings::replaced, &bridge, &BrowserBridgeServer::disconnectExtension);
  // Command-line intents handed over by later starts are performed once the launch has finished
  // and, while the user's own server starts, once it runs or has failed: a search answers from
  // the server, not from a cache a start right after a crash may not have filled.
  SelfHostServerController& server = p.selfHost->server();
  AppIntents& intents = p.capture->intents();
  const auto launched = std::make_shared<bool>(false);
  const auto releaseIntents = [launched, &intents, &server] {
    if (*launched && server.status().kind != SelfHostServerController::Status::Kind::starting)
      intents.setReady();
  };
  connect(&shell.lifecycle(), &AppLifecycle::launchFinished, &intents, [launched, releaseIntents] {
    *launched = true;
    releaseIntents();
  });
  connect(&server, &SelfHostServerController::statusChanged, &intents, releaseIntents);
  // The extension's queued pages go out once the user's own server runs: a drain before could only
  // fail and leave them to the back-off.
  ExtensionSyncService& extensionSaves = p.capture->extensionIntake().sync();
  const auto followServer = [&extensionSaves, &server, &defaults = app.defaults()] {
    extensionSaves.setServerReady(!isSelfHostedBackend(defaults) || server.isRunning());
  };
  followServer();
  connect(&server, &SelfHostServerController::statusChanged, &extensionSaves, followServer,
          Qt::QueuedConnection);
}

void AppComposition::composeExternal(Options& /*options*/) {
  DataComposition& app = *data_;
  Parts& p = *parts_;
  BookmarkService& saves = p.bookmarks->service();
  p.external = std::make_unique<ExternalComposition>(ExternalComposition::Context{
      app, saves.list(), saves.projections(), QCoreApplication::applicationFilePath()});
  // The library's recent resources get their artwork from the external lookups.
  p.resourceLibrary->setArtworkResolver([&artwork = p.external->artwork()](std::vector<ResourceItem> items,
                                                                           int maxConcurrent,
                                                                           OutsideWaits::Ref callerWaits) {
    return artwork.resolve(std::move(items), maxConcurrent, std::move(callerWaits));
  });
  p.resourceLibrary->setArtworkHosts(
      [&defaults = app.defaults()] { return ExternalHosts::configuredArtwork(defaults); });
}

void AppComposition::composeLocalAI(Options& /*options*/) {
  UserDefaults& defaults = data_->defaults();
  Parts& p = *parts_;
  // The phone companion's generation over the local cache of saves, background AI access with its
  // lifecycle steps, and the local AI bridge's external lookups through the metadata lookup.
  p.localAI->composeCompanion(LocalAIComposition::CompanionContext{
      shell_->lifecycle(),
      [&search = p.bookmarks->service().searches()](QString query, QString userID, int limit) {
        return search.searchCachedBookmarks(std::move(query), std::move(userID), limit);
      },
      [&defaults] { return isSelfHostedBackend(defaults); }});
  p.localAI->companion().setExternalLookup(
      bridgeExternalLookup([&lookup = p.external->lookup()](QString path, ExternalQuery query,
                                                            std::optional<nlohmann::json> body) {
        return lookup.lookup(std::move(path), std::move(query), std::move(body));
      }));
}

void AppComposition::composeCompanion(Options& /*options*/) {
  Parts& p = *parts_;
  p.companionHost = std::make_unique<CompanionComposition>(
      CompanionComposition::Context{*data_, *shell_, *p.localAI, p.localAI->phoneCompanion()});
}

void AppComposition::composeEnrichment(Options& options) {
  DataComposition& app = *data_;
  Parts& p = *parts_;
  // In self-host mode new saves are enriched here while the local server runs.
  p.enrichment = std::make_unique<EnrichmentComposition>(
      EnrichmentComposition::Context{app.api(), app.defaults(), app.pool(), p.localAI->companion(),
                                     app.tools(), std::move(options.enrichment)});
  SelfHostEnrichmentWorker& enrichment = p.enrichment->worker();
  // The backfill pages the whole library: it waits while the library itself loads.
  BookmarkList& library = p.bookmarks->service().list();
  enrichment.holdBackfill(library.isLoading());
  connect(&library, &BookmarkList::isLoadingChanged, &enrichment,
          [&library, &enrichment] { enrichment.holdBackfill(library.isLoading()); });
  if (options.enrichNewSaves) p.enrichment->followServer(p.selfHost->server());
  // A save the user makes is enriched before a backlog (an import's).
  connect(&p.bookmarks->service().writes(), &BookmarkWrites::savedAlone, &enrichment,
          &SelfHostEnrichmentWorker::userSaved);
  connect(&p.mainWindow->commands(), &MainWindowCommands::enrichmentDidWrite, &p.collections->store(),
          &MacCustomCollectionStore::enrichmentDidWrite);
  connect(&enrichment, &SelfHostEnrichmentWorker::enrichmentDidWrite, &p.mainWindow->commands(),
          &MainWindowCommands::enrichmentDidWrite);
  connect(&enrichment, &SelfHostEnrichmentWorker::selfHostNotesDidChange, &p.notes->services().store(),
          &NoteService::selfHostNotesDidChange);
  // What another device (or a script over the API) changed reaches every list the window shows:
  // each list the change feed names loads again (the notes through the signal above).
  connect(&enrichment, &SelfHostEnrichmentWorker::listsDidChange, &enrichment,
          [&canvases = p.canvas->store(), &collections = p.collections->store(),
           &picks = p.bookmarks->service().pickLists()](const QStringList& lists) {
            if (lists.contains(QLatin1String(kCanvasesCollection))) canvases.refresh(true);
            if (lists.contains(QLatin1String(kCustomCollectionsList))) collections.changedElsewhere();
            if (lists.contains(QLatin1String("picks"))) auto reload = quietly(picks.fetchPicks());
            if (lists.contains(QLatin1String("plans"))) auto reload = quietly(picks.fetchPlans());
          });
}

void AppComposition::composeIngest(Options& options) {
  DataComposition& app = *data_;
  Parts& p = *parts_;
  p.ingest = std::make_unique<IngestComposition>(
      IngestComposition::Context{app.defaults(), app.pool(), app.tools(), *p.localAI,
                                 [&pool = app.pool(), stop = p.transcriptions](QString wavPath) {
                                   return transcribeSpeechFile(pool, std::move(wavPath), stop);
                                 },
                                 std::move(options.ingest)});
  p.enrichment->setIngestionQueue(&p.ingest->queue());
  // At quit a running download or tool ends with its process group instead of being waited for.
  shell_->lifecycle().registerStep(TerminationStep::toolRuns,
                                   [&ingest = *p.ingest, &tools = app.tools(),
                                    &transcriptions = *p.transcriptions, &enrichment = *p.enrichment] {
                                     tools.stopProbes();
                                     ingest.stopTools();
                                     transcriptions.request();
                                     enrichment.stopSpeech();
                                   });
}

void AppComposition::composeHome(Options& /*options*/) {
  Parts& p = *parts_;
  BookmarkService& saves = p.bookmarks->service();
  // The window's screens are the controller's, built last, with the application.
  p.home = std::make_unique<HomeComposition>(HomeComposition::Context{
      *data_, p.ask->services(), saves.list(), saves.feed(), saves.writes(), p.notes->services().store(),
      data_->toasts(),
      HomeNavigation{[&nav = data_->navigation()](const QString& id) { nav.openSave(id); },
                     [&nav = data_->navigation()](const QString& id) { nav.openNote(id); },
                     [&hub = shell_->commands()] { hub.post(QStringLiteral("openToday")); },
                     [&commands = p.mainWindow->commands()](const QString& question) {
                       Q_EMIT commands.toggleAskMivo(QVariant(question));
                     },
                     [&p](const QString& key) { p.mainWindow->window().selectFromSidebar(key); },
                     [&p] { return p.mainWindow->window().selectedSidebarKey(); }},
      [&maps = p.reflect->mapOfContent()](QString query) {
        return maps.generateForQuery(std::move(query));
      }});
}

void AppComposition::composeVoice(Options& options) {
  DataComposition& app = *data_;
  ShellComposition& shell = *shell_;
  Parts& p = *parts_;
  CaptureComposition& capture = *p.capture;
  p.voice = std::make_unique<VoiceComposition>(VoiceComposition::Context{
      app.defaults(), shell.lifecycle(), shell.commands(), app.dynamicAPI(), *p.localAI,
      p.localAI->backgroundAI(), p.bookmarks->service().writes(), p.bookmarks->service().asks(),
      p.notes->services().store(), capture.capture(), capture.browserBridge(), capture.quickSave(),
      capture.screens(), p.ingest->tools(), std::move(options.voiceInput)});
  // At quit nothing listens on: the composer's dictation and a voice command stop, and their
  // decoding threads end with the backlog undecoded.
  shell.lifecycle().registerStep(TerminationStep::dictation, [&voice = *p.voice, &speech = p.home->speech()] {
    voice.stopListening();
    speech.shutDown();
  });
}

void AppComposition::composeSettings(Options& /*options*/) {
  Parts& p = *parts_;
  BookmarkService& saves = p.bookmarks->service();
  p.settings = std::make_unique<SettingsComposition>(SettingsComposition::Context{
      *data_, *shell_, p.theme, data_->images(), data_->mediaURLs(), [&saves] { saves.reset(); },
      saves.feed(), p.resourceLibrary->libraryData(), p.notes->services().store(), p.collections->store(),
      p.canvas->store(), *p.external, p.localAI->systemLocalCLI()});
  // The sidebar follows a switch of backend at once: after the server started or stopped for it,
  // and when the choice is written while a library migration holds the server.
  SettingsSectionList& sections = *p.settings->page().sections();
  SelfHostServices& selfHost = p.selfHost->services();
  connect(&selfHost.controller(), &SelfHostServerController::backendModeApplied, &sections,
          &SettingsSectionList::refresh);
  connect(&selfHost.settings(), &SelfHostSettingsModel::changed, &sections, &SettingsSectionList::refresh);
}

void AppComposition::composeApp(Options& options) {
  DataComposition& app = *data_;
  Parts& p = *parts_;
  AuthService& auth = shell_->auth();
  SelfHostServerController& server = p.selfHost->server();
  NoteService& noteStore = p.notes->services().store();
  CanvasService& canvasStore = p.canvas->store();
  // The main window and the library browser over the areas' ports.
  MainWindowController& window = p.mainWindow->openWindow(
      {*p.notesPort, *p.canvasesPort, *p.collectionsPort, p.resourceLibrary->store(), *p.clipboard,
       WindowLibraryActions::LinkedTitles{[&noteStore](const QString& id) -> std::optional<QString> {
                                            const auto note = noteStore.note(id);
                                            if (!note) return std::nullopt;
                                            return note->displayTitle();
                                          },
                                          [&canvasStore](const QString& id) -> std::optional<QString> {
                                            const auto canvas = canvasStore.canvasById(id);
                                            if (!canvas) return std::nullopt;
                                            return canvas->title;
                                          }},
       std::move(options.launchArguments)});
  connect(&canvasStore, &CanvasService::openCanvas, &window,
          [&window](const QString& id) { window.selectFromSidebar(QStringLiteral("canvas:") + id); });
  LibraryBrowser& browser = p.mainWindow->library();
  // The user's own server answers again after it could not be reached: what waits in the outbox
  // goes out, and the lists that failed load again.
  connect(&app.api(), &V2ProductionAPIClient::serverAnswersAgain, &browser,
          [&app, &auth, &noteStore, &canvasStore, &collections = *p.collectionsPort, &browser] {
            auto drain = app.api().drainCoreOutbox();
            Q_UNUSED(drain)
            noteStore.refresh(noteStore.lastError().has_value());  // a failed load is never fresh
            canvasStore.refresh(false);
            auto reload = collections.refresh(auth.activeOwnerID(), false);  // none without an owner
            Q_UNUSED(reload)
            browser.refresh(false);
          });
  // The tray popover over the voice commands and the background AI access.
  MenuBarPopover& menuBar =
      p.capture->openMenuBar({p.voice->menuBarPort(), p.companionHost->menuBarAccess()});
  connect(&server, &SelfHostServerController::statusChanged, &menuBar, &MenuBarPopover::accountChanged);
  auto warm = warmCacheWhileWindowLoads(app, p.bookmarks->service());
}

void AppComposition::exposeTo(QQmlEngine& engine) {
  data_->exposeTo(engine);
  shell_->exposeTo(engine);
  Parts& p = *parts_;
  provideToQml(engine, p.theme);
  p.resourceLibrary->exposeTo(engine);
  p.backup->exposeTo(engine);
  p.selfHost->exposeTo(engine);
  p.notes->exposeTo(engine);
  p.collections->exposeTo(engine);
  p.ask->exposeTo(engine);
  p.canvas->exposeTo(engine);
  p.picks->exposeTo(engine);
  p.reflect->exposeTo(engine);
  provideToQml(engine, *p.external);
  p.localAI->exposeTo(engine);
  p.companionHost->exposeTo(engine);
  p.enrichment->exposeTo(engine);
  p.home->exposeTo(engine);
  p.settings->exposeTo(engine);
  p.mainWindow->exposeTo(engine);
  p.ingest->exposeTo(engine);
  p.capture->exposeTo(engine);
  // The voice panel is made over the engine, once every other singleton is there.
  p.voice->exposeTo(engine);
}

// The areas go in the reverse order of the walk, before the shell and the data services.
AppComposition::~AppComposition() {
  Parts& p = *parts_;
  // Agent runs still going end first, their callers resumed while every service they use is here.
  p.localAI->systemLocalCLI().stopRuns();
  // So do the requests still under way (a server that did not answer by the quit): the client
  // outlives the areas, and would otherwise resume their awaiting coroutines after them.
  data_->api().endRequests();
  // The ingestion goes before the enrichment that hands it videos and posts.
  p.enrichment->setIngestionQueue(nullptr);
  // So does the shared pool's work: the coroutines that awaited it resume now, while every service
  // is here. Left waiting, they would be resumed by whatever event loop runs after the services
  // went (the next composition's in the same process), the pool's finish posted to this thread.
  // Nothing on the pool waits on the user or a tool's probe any longer; work still running after
  // the wait keeps its callers suspended for good (the pool's owner lets them go unresumed).
  DataComposition& app = *data_;
  app.keychain().close();
  app.cloudIdentity().close();
  app.tools().stopProbes();
  if (app.pool().waitForDone(kPoolEndWaitMs)) endWaitsOf(app.pool());
  // The last turn's parts go first, the tray and the window while the ports of the areas above
  // their own that they read are still there.
  p.capture->closeMenuBar();
  p.mainWindow->closeWindow();
  parts_.reset();
}

void AppComposition::startBackend() { startChosenBackend(parts_->selfHost->services(), data_->defaults()); }

Theme& AppComposition::theme() { return parts_->theme; }
ToastManager& AppComposition::toasts() { return data_->toasts(); }
BookmarkService& AppComposition::bookmarks() { return parts_->bookmarks->service(); }
const BookmarkList& AppComposition::bookmarkList() { return parts_->bookmarks->service().list(); }
BookmarkFeed& AppComposition::bookmarkFeed() { return parts_->bookmarks->service().feed(); }
SelfHostServices& AppComposition::selfHost() { return parts_->selfHost->services(); }
MainWindowController& AppComposition::window() { return parts_->mainWindow->window(); }
LibraryBrowser& AppComposition::library() { return parts_->mainWindow->library(); }
ExtensionIntake& AppComposition::extensionIntake() { return parts_->capture->extensionIntake(); }
VoiceComposition& AppComposition::voice() { return *parts_->voice; }
BrowserBridgeServer& AppComposition::browserBridge() { return parts_->capture->browserBridge(); }
ClipboardLinkWatcher& AppComposition::clipboardPrompt() { return parts_->capture->clipboardPrompt(); }
ImportSheet& AppComposition::importSheet() { return parts_->capture->importSheet(); }
AppIntents& AppComposition::intents() { return parts_->capture->intents(); }
DesktopSearchIndex& AppComposition::searchIndex() { return parts_->desktopSearch->index(); }
MenuBarPopover& AppComposition::menuBar() { return parts_->capture->menuBar(); }
NotesServices& AppComposition::notes() { return parts_->notes->services(); }
AskServices& AppComposition::ask() { return parts_->ask->services(); }
CanvasService& AppComposition::canvases() { return parts_->canvas->store(); }
PlacesService& AppComposition::places() { return parts_->picks->places(); }
ReflectService& AppComposition::reflect() { return parts_->reflect->reflect(); }
PicksService& AppComposition::picks() { return parts_->picks->picks(); }
BackupCoordinator& AppComposition::backup() { return parts_->backup->coordinator(); }
ExternalComposition& AppComposition::external() { return *parts_->external; }
MediaIngestionQueue& AppComposition::ingestion() { return parts_->ingest->queue(); }
SettingsPage& AppComposition::settings() { return parts_->settings->page(); }
IngestComposition& AppComposition::ingest() { return *parts_->ingest; }
EnrichmentComposition& AppComposition::enrichment() { return *parts_->enrichment; }
LocalAIComposition& AppComposition::localAI() { return *parts_->localAI; }
bool AppComposition::openURL(const QUrl& url) { return parts_->external->openURL(url); }

}  // namespace mivo
