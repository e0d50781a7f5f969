/*
 * Builds the main window's objects in two stages. The constructor makes what needs only the
 * services below: the command relay, the saves port, the detail source and the window's services.
 * openWindow then adds the account port, the controller and the library browser, which read the
 * ports of areas built later, and closeWindow ends the browser and the controller again. The
 * accessors for the window and the library, and exposeTo, dereference what openWindow made, so
 * they may be called only between those two.
 */
#include "MainWindow/MainWindowComposition.hpp"

#include <QPointer>

#include "Bookmarks/BookmarkDetailSource.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Data/BackendMode.hpp"
#include "Data/DataComposition.hpp"
#include "Data/QmlInstance.hpp"
#include "Data/ToastManager.hpp"
#include "Data/V2ProductionAPIClient.hpp"
#include "Library/LibraryBrowser.hpp"
#include "Library/LibraryComposition.hpp"
#include "MainWindow/BookmarkSavesPort.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "MainWindow/MainWindowPorts.hpp"
#include "MainWindow/SessionAccountPort.hpp"
#include "MainWindow/WindowServices.hpp"
#include "SelfHost/Migration/LibraryMigrator.hpp"
#include "SelfHost/SelfHostServerController.hpp"
#include "SelfHost/SelfHostServices.hpp"
#include "SelfHost/SelfHostSettingsModel.hpp"
#include "Shell/AppCommands.hpp"
#include "Shell/AuthService.hpp"
#include "Shell/ProductEventReporter.hpp"
#include "Shell/ShellComposition.hpp"

namespace mivo {

namespace {

// Every command of the shell's hub that the window answers, handed on with its text payload.
void forwardCommands(AppCommands& hub, MainWindowCommands& window) {
  // The window's command object is the receiver or the context of each connection here, so all of
  // them end with it even if the hub lives on.
  QObject::connect(&hub, &AppCommands::toggleCommandBar, &window, &MainWindowCommands::toggleCommandBar);
  QObject::connect(&hub, &AppCommands::toggleInspector, &window, &MainWindowCommands::toggleInspector);
  // The hub's signal is passed on with an empty variant, which stands for no question.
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

// While the local server starts, or is away (it gave up, or could not start), no account owns
// the library, so no refresh warms it: the cache is shown meanwhile (saying why the server is
// away), the saves', the notes', the canvases' and the collections', and the lists it warmed
// stay when the server's account comes. The paired account is read off the main thread; without
// an answer nothing is warmed.
QCoro::Task<void> showCacheWithoutServer(SelfHostServerController& server, DataComposition& app,
                                         BookmarkService& saves, BookmarkLibrarySource& source,
                                         NotesPort& notes, CanvasesPort& canvases,
                                         CollectionsPort& collections) {
  // A failed server matters only while the self-hosted backend is in use; with any other backend
  // both flags are false and nothing is warmed.
  const bool selfHosted = isSelfHostedBackend(app.defaults());
  const bool away = selfHosted && server.isFailed();
  // Set before the early return below, so a server that has come back, or a change of backend,
  // also clears the old line. While the server is merely starting the text is empty too: the cache
  // shows without a reason.
  source.setServerProblem(away ? server.statusText() : QString());
  const bool starting =
      selfHosted && server.status().kind == SelfHostServerController::Status::Kind::starting;
  if (!away && !starting) co_return;
  // These three need no account id, so they show their caches at once, before the wait for the
  // paired account.
  notes.showCached();
  canvases.showCached();
  collections.showCached();
  // The service may be destroyed while the account is being read, so it is touched again only if
  // this pointer still holds. Nothing else passed by reference is used after the wait.
  const QPointer<BookmarkService> savesAlive(&saves);
  const AccountRead read = co_await app.api().readAccount();
  if (savesAlive && read.accountID)
    auto warm = saves.warmBookmarkCache(*read.accountID, BookmarkService::kLibraryLimit);
}

}  // namespace

// The bookmark parts are copied into the saves port and stay usable in the context for the window
// services made below.
MainWindowComposition::MainWindowComposition(Context context)
    : data_(context.data),
      shell_(context.shell),
      saves_(context.saves),
      libraryStore_(context.library),
      selfHost_(context.selfHost),
      migrator_(context.migrator),
      detail_(std::make_unique<SavesDetailSource>(context.bookmarks.list, context.bookmarks.writes)),
      savesPort_(std::make_unique<BookmarkSavesPort>(context.bookmarks)) {
  forwardCommands(context.shell.commands(), commands_);
  ProductEventReporter& events = context.shell.events();
  // The hooks keep references to the settings, the defaults, the event reporter and the toasts,
  // which must therefore outlive the window services. The backend is read from the defaults when
  // the first hook runs, not when it is made here.
  services_ = std::make_unique<WindowServices>(
      data_.dynamicAPI(), data_.defaults(), context.bookmarks.writes,
      WindowServices::Hooks{[&settings = context.selfHost.settings(), &defaults = data_.defaults()] {
                              settings.chooseBackend(isSelfHostedBackend(defaults));
                            },
                            std::move(context.importMarkdown),
                            [&events](const QString& id) { events.reportBookmarkOpened(id); },
                            {},
                            [&toasts = data_.toasts()](const QString& message) {
                              toasts.show(ToastStyle::error, message, 6);
                            }});
}

// Defined here because the header only declares the types its unique pointers own, and deleting
// them needs the full types. Members go in reverse order of declaration: the browser first, then
// its actions and source, then the controller and its account port.
MainWindowComposition::~MainWindowComposition() = default;

MainWindowController& MainWindowComposition::openWindow(WindowPorts ports) {
  // One window at a time: another call is valid only once closeWindow has emptied the pointer.
  Q_ASSERT(!window_);
  // Made before the controller, which keeps a reference to it.
  account_ = std::make_unique<SessionAccountPort>(shell_.auth(), shell_.privacy(), data_.defaults());
  window_ = std::make_unique<MainWindowController>(
      MainWindowController::Ports{*account_, *savesPort_, ports.notes, ports.canvases, ports.collections,
                                  ports.smartCollections, ports.clipboard, *services_, data_.defaults(),
                                  data_.toasts(), std::move(ports.launchArguments), &data_.navigation()});
  window_->observe(commands_);
  window_->setBookmarkDetailSource(detail_.get());
  // Only the launch arguments have been moved out of the ports so far; the linked titles are still
  // there and are moved from in this call.
  composeLibrary(ports);
  return *window_;
}

void MainWindowComposition::composeLibrary(WindowPorts& ports) {
  librarySource_ = std::make_unique<BookmarkLibrarySource>(saves_.list(), &data_.refusedMutations());
  // It runs after the window has reset the lists for the owner change.
  const auto cacheWithoutServer = [&server = selfHost_.controller(), &app = data_, &saves = saves_,
                                   &source = *librarySource_, &notes = ports.notes,
                                   &canvases = ports.canvases, &collections = ports.collections] {
    // The task is not awaited: the slot returns at once and the account read finishes later.
    auto show = showCacheWithoutServer(server, app, saves, source, notes, canvases, collections);
  };
  // Queued, so it runs from the event loop after the work done directly within the signal. With
  // the source as context, a call still waiting is dropped once the source is destroyed.
  QObject::connect(&shell_.auth(), &AuthService::activeOwnerIDChanged, librarySource_.get(),
                   cacheWithoutServer, Qt::QueuedConnection);
  // A server that fails, starts or comes back runs the same step, which sets or clears the reason
  // and shows the cache where needed.
  QObject::connect(&selfHost_.controller(), &SelfHostServerController::statusChanged, librarySource_.get(),
                   cacheWithoutServer, Qt::QueuedConnection);
  // The actions hold a reference to the controller, so it must exist by now and must outlive them.
  libraryActions_ = std::make_unique<WindowLibraryActions>(
      saves_.feed(), saves_.writes(), *window_, *services_, data_.toasts(), std::move(ports.linkedTitles));
  libraryStore_.feedSmartCollections(*librarySource_);
  // The browser gets plain pointers; the source and the actions stay owned here and have to
  // outlive it.
  library_ =
      std::make_unique<LibraryBrowser>(librarySource_.get(), libraryActions_.get(), &data_.navigation());
  LibraryBrowser& browser = *library_;
  QObject::connect(&commands_, &MainWindowCommands::setListView, &browser,
                   [&browser] { browser.presentation()->setViewMode(ViewMode::list); });
  QObject::connect(&commands_, &MainWindowCommands::setGridView, &browser,
                   [&browser] { browser.presentation()->setViewMode(ViewMode::grid); });
  // Only a finished copy from the cloud to the local server refreshes the browser. A copy still
  // running, or one finished in the other direction, leaves it as it is.
  QObject::connect(&migrator_, &LibraryMigrator::stateChanged, &browser, [&migrator = migrator_, &browser] {
    if (migrator.phaseValue().kind == LibraryMigrator::Phase::Kind::finished &&
        migrator.direction() == MigrationDirection::cloudToSelfHosted)
      browser.refresh(true);
  });
}

// Users go before what they use: the browser points at the actions and the source, and the actions
// refer to the controller. The account port stays until the next openWindow replaces it or this
// object ends.
void MainWindowComposition::closeWindow() {
  library_.reset();
  libraryActions_.reset();
  librarySource_.reset();
  window_.reset();
}

void MainWindowComposition::exposeTo(QQmlEngine& engine) {
  window_->exposeTo(engine);
  provideToQml(engine, *library_);
}

}  // namespace mivo
