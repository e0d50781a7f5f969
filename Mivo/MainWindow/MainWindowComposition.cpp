#include "MainWindow/MainWindowComposition.hpp"

#include "Bookmarks/BookmarkDetailSource.hpp"
#include "Data/BackendMode.hpp"
#include "Data/DataComposition.hpp"
#include "Data/ToastManager.hpp"
#include "MainWindow/BookmarkSavesPort.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "MainWindow/WindowServices.hpp"
#include "SelfHost/SelfHostServices.hpp"
#include "SelfHost/SelfHostSettingsModel.hpp"
#include "Shell/AppCommands.hpp"
#include "Shell/ProductEventReporter.hpp"
#include "Shell/ShellComposition.hpp"

namespace mivo {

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

MainWindowComposition::MainWindowComposition(Context context)
    : data_(context.data),
      detail_(std::make_unique<SavesDetailSource>(context.bookmarks.list, context.bookmarks.writes)),
      saves_(std::make_unique<BookmarkSavesPort>(context.bookmarks)) {
  forwardCommands(context.shell.commands(), commands_);
  ProductEventReporter& events = context.shell.events();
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

MainWindowComposition::~MainWindowComposition() = default;

MainWindowController& MainWindowComposition::openWindow(WindowPorts ports) {
  Q_ASSERT(!window_);
  window_ = std::make_unique<MainWindowController>(
      MainWindowController::Ports{ports.account, *saves_, ports.notes, ports.canvases, ports.collections,
                                  ports.smartCollections, ports.clipboard, *services_, data_.defaults(),
                                  data_.toasts(), std::move(ports.launchArguments), &data_.navigation()});
  window_->observe(commands_);
  window_->setBookmarkDetailSource(detail_.get());
  return *window_;
}

void MainWindowComposition::closeWindow() { window_.reset(); }

void MainWindowComposition::exposeTo(QQmlEngine& engine) { window_->exposeTo(engine); }

}  // namespace mivo
