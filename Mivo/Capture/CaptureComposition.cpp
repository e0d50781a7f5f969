/*
 * Builds the capture features and wires them to the app's services, mostly through small functions
 * that hold references to them. The constructor creates what others refer to first, such as the
 * clipboard before its pollers, the bridge before quick save and the microphone before the memo
 * recorder. Work that has to wait for launch is tied to the shell's lifecycle instead of starting
 * here. The menu bar is made later by openMenuBar, and exposeTo hands the QML engine what exists
 * at that moment. The services passed in must outlive these objects.
 */
#include "Capture/CaptureComposition.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QStandardPaths>

#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/BookmarkWrites.hpp"
#include "Capture/AppIntents.hpp"
#include "Capture/BookmarkClipboardWatcher.hpp"
#include "Capture/CaptureService.hpp"
#include "Capture/ClipboardWatcher.hpp"
#include "Capture/DesktopMotionPreference.hpp"
#include "Capture/GnomeSearchProvider.hpp"
#include "Capture/ImportSheet.hpp"
#include "Capture/LinuxScreenGrabber.hpp"
#include "Capture/MediaDuration.hpp"
#include "Capture/MenuBarPopover.hpp"
#include "Capture/MenuBarVoiceRecorder.hpp"
#include "Capture/PastedLink.hpp"
#include "Capture/PcmMemoRecorder.hpp"
#include "Capture/QtClipboardSource.hpp"
#include "Capture/QtMicrophoneSource.hpp"
#include "Capture/QuickSave.hpp"
#include "Capture/ScreenCapture.hpp"
#include "Data/AppLog.hpp"
#include "Data/BackendMode.hpp"
#include "Data/DataComposition.hpp"
#include "Data/OffMain.hpp"
#include "Data/QmlInstance.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SignalOrEnd.hpp"
#include "Data/ToastManager.hpp"
#include "Design/Theme.hpp"
#include "Shell/AuthService.hpp"
#include "Shell/FileChoosers.hpp"
#include "Shell/ShellComposition.hpp"

namespace mivo {

CaptureComposition::CaptureComposition(Context context) : data_(context.data), shell_(context.shell) {
  DataComposition& app = context.data;
  ShellComposition& shell = context.shell;
  BookmarkWrites& writes = context.writes;
  const BookmarkList& saves = context.saves;
  ToastManager& toasts = context.toasts;
  motion_ = std::make_unique<DesktopMotionPreference>(
      QDBusConnection::sessionBus(),
      [&theme = context.theme](bool reduce) { theme.setReduceMotion(reduce); });
  // The index offered to the desktop's search; a chosen result opens in the window.
  searchProvider_ = std::make_unique<GnomeSearchProvider>(
      context.searchIndex,
      [&commands = shell.commands()](const QString& id) {
        // The prefix tells the kind and is cut off: "note:42" opens note 42 (5 characters),
        // "bookmark:42" bookmark 42 (9 characters). An id with neither prefix does nothing.
        if (id.startsWith(QLatin1String("note:")))
          commands.activateAndPost(QStringLiteral("openNote"), id.mid(5));
        else if (id.startsWith(QLatin1String("bookmark:")))
          commands.activateAndPost(QStringLiteral("openBookmark"), id.mid(9));
      },
      [&commands = shell.commands()] { commands.activate(); });
  // Registers on the session bus only once launch has finished. The provider is the connection's
  // context, so the connection goes when it does; a refused registration is logged and the app
  // runs on without desktop search.
  QObject::connect(&shell.lifecycle(), &AppLifecycle::launchFinished, searchProvider_.get(),
                   [&provider = *searchProvider_] {
                     if (!provider.registerOnSessionBus())
                       qCWarning(AppLog::search, "The desktop search provider is not available.");
                   });
  // The copied-link prompt: the watcher that saves, the clipboard it polls, and Ctrl+V's save.
  clipboardPrompt_ = std::make_unique<BookmarkClipboardWatcher>(
      writes, [&toasts](const QString& message) { toasts.show(ToastStyle::error, message, 6); });
  clipboardPrompt_->setObjectName(QStringLiteral("clipboardPrompt"));
  clipboard_ = std::make_unique<QtClipboardSource>();
  // Polling and the pasted link below share one clipboard source and one prompt, so both must
  // exist by now.
  clipboardPolling_ = std::make_unique<ClipboardWatcher>(*clipboard_, *clipboardPrompt_, app.defaults(),
                                                         &shell.notificationCenter());
  clipboardPolling_->registerWith(shell.lifecycle());
  pastedLink_ = std::make_unique<PastedLink>(*clipboard_, *clipboardPrompt_);
  // Screen captures of the capture service, in a private folder of this run.
  screenGrabber_ = std::make_unique<LinuxScreenGrabber>();
  screens_ = std::make_unique<ScreenCapture>(*screenGrabber_);
  // Saves go through the same bookmark writes as the clipboard prompt and the bridge; this service
  // adds uploads of media with an optional duration.
  capture_ = std::make_unique<CaptureService>(CaptureService::Dependencies{
      [&writes](QString url) { return writes.createBookmark(std::move(url)); },
      [&writes](QByteArray data, QString name, QString mime, std::optional<qint64> duration) {
        return writes.uploadMediaBookmark(std::move(data), std::move(name), std::move(mime), duration);
      },
      [](const QString& path) { return mediaDurationMilliseconds(path); },
      app.pool(),
      app.defaults(),
      {},
      screens_.get()});
  // Its progress and outcome show as toasts.
  QObject::connect(capture_.get(), &CaptureService::changed, &toasts, [&capture = *capture_, &toasts] {
    // A change without a message shows nothing. An error outranks a save under way in the choice
    // of style, and a message about a running save gets 30 instead of 4, so that it stays up while
    // the work goes on.
    if (!capture.message()) return;
    const ToastStyle style = capture.messageIsError() ? ToastStyle::error
                             : capture.isSaving()     ? ToastStyle::info
                                                      : ToastStyle::success;
    toasts.show(style, *capture.message(), capture.isSaving() ? 30 : 4);
  });
  extensionIntake_ = std::make_unique<ExtensionIntake>(app.defaults(), app.pool(), writes,
                                                       std::move(context.extensionIntake));
  extensionIntake_->registerWith(shell.lifecycle());
  // The key is fetched through offMain on the app's pool, which keeps the secret store's work off
  // the main thread. The environment may replace the port ladder that came with the context.
  browserBridge_ = std::make_unique<BrowserBridgeServer>(
      [&writes](QString url, std::optional<QString> note) {
        return writes.createBookmark(std::move(url), std::move(note));
      },
      [&secrets = app.secrets(), &pool = app.pool()] {
        return offMain(pool, [&secrets] { return secrets.browserBridgeKey(); });
      },
      BrowserBridgeServer::withPortFromEnvironment(std::move(context.browserBridge)));
  // Construction opens no port; listening begins when the lifecycle reaches this step.
  shell.lifecycle().registerStep(LaunchStep::browserBridge, [&bridge = *browserBridge_] { bridge.start(); });
  // Wrapped in a coroutine of its own only to drop the new bookmark's id, as quick save takes a
  // task without a result.
  quickSave_ = std::make_unique<QuickSave>(
      *browserBridge_,
      [&writes](QString url) -> QCoro::Task<void> { (void)co_await writes.createBookmark(std::move(url)); },
      toasts);
  intents_ = std::make_unique<AppIntents>(AppIntents::Saves{writes, context.search, context.ask},
                                          [&commands = shell.commands()] { commands.activate(); });
  const QByteArray xdgConfig = qgetenv("XDG_CONFIG_HOME");
  // Importing needs bulk writes, a file chooser, the folder of other programs' settings, a pacing
  // and the links already saved. XDG_CONFIG_HOME counts only as an absolute path: unset, empty or
  // a relative "conf" falls back to .config in the home folder.
  importSheet_ = std::make_unique<ImportSheet>(ImportSheet::Dependencies{
      [&writes](std::vector<NewBookmark> links) { return writes.createBookmarks(std::move(links)); },
      [](const QString& message, const QString& filter) -> std::optional<QString> {
        const QString path = chooseFileToOpen(message, filter);
        // An empty path, as from a chooser closed without a choice, becomes none.
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
      },
      app.pool(),
      !xdgConfig.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(xdgConfig))
          ? QString::fromLocal8Bit(xdgConfig)
          : QDir::home().filePath(QStringLiteral(".config")),
      [&defaults = app.defaults()] {
        // The backend is looked up when the pacing is asked for, not once at construction, so a
        // later change of backend is followed.
        return isSelfHostedBackend(defaults) ? ImportSheet::Pacing{} : ImportSheet::cloudPacing();
      },
      ImportLimits{}, app.cores().databaseFolder(),
      [&saves, &sheet = importSheet_]() -> QCoro::Task<QSet<QString>> {
        // The newest saves are the ones a stopped run made; they come with the first page. The
        // sheet that asks ends the wait as it goes.
        const auto loaded = [&saves] { return saves.hasLoaded() && !saves.isLoading(); };
        // `sheet` refers to the owning pointer, which is still empty while the sheet's own
        // dependencies are being built; it may be dereferenced only when this function runs. Only
        // an ended wait throws: after 30 seconds without a finished load, the function goes on
        // with the saves that are there, possibly none.
        if (co_await untilOrEnd(saves, &BookmarkList::isLoadingChanged, loaded, waitsOf(*sheet),
                                std::chrono::seconds(30)) == SignalWait::ended)
          throw ServiceClosed();
        // A set, so an address saved twice counts once; saves without an original address are left
        // out.
        QSet<QString> links;
        for (const Bookmark& save : saves.bookmarks())
          if (save.originalUrl) links.insert(*save.originalUrl);
        co_return links;
      },
      &app.creates()});
  // The memo recorder reads from the microphone, and the voice memos use that recorder and the
  // capture service, hence this order.
  microphone_ = std::make_unique<QtMicrophoneSource>();
  memoRecorder_ = std::make_unique<PcmMemoRecorder>(*microphone_);
  voiceMemos_ = std::make_unique<MenuBarVoiceRecorder>(MenuBarVoiceRecorder::Dependencies{
      *memoRecorder_,
      *capture_,
      QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
          .filePath(QStringLiteral("Voice Memos")),
      {}});
}

// Defaulted here, where the owned types are complete, as deleting them through unique_ptr
// requires.
CaptureComposition::~CaptureComposition() = default;

ClipboardLinkWatcher& CaptureComposition::clipboardPrompt() { return *clipboardPrompt_; }

// Builds the menu bar's popover; one at a time, so an open one must go through closeMenuBar first.
// The account, window and settings actions are passed as functions, which read the current state
// whenever they are called.
MenuBarPopover& CaptureComposition::openMenuBar(MenuBarPorts ports) {
  Q_ASSERT(!menuBar_);
  AuthService& auth = shell_.auth();
  UserDefaults& defaults = data_.defaults();
  // Capture by drops and chosen files, the account, the main window, the voice memos, the voice
  // commands and the background AI access.
  menuBar_ = std::make_unique<MenuBarPopover>(MenuBarPopover::Dependencies{
      *capture_,
      // A self-hosted library needs no account: its face stays while the server restarts, so
      // a setting that restarts it never shows the cloud's sign-in.
      [&auth, &defaults] { return auth.isAuthenticated() || isSelfHostedBackend(defaults); },
      [&auth] { return auth.errorMessage().value_or(QString()); }, [&auth] { auth.startGoogleSignIn(); },
      [] {
        QList<QUrl> files;
        // Plain paths become file URLs; choosing nothing gives an empty list.
        for (const QString& path : chooseFilesToOpen(QStringLiteral("Add to Mivo")))
          files << QUrl::fromLocalFile(path);
        return files;
      },
      [&commands = shell_.commands()] { commands.activate(); },
      [&commands = shell_.commands()] { commands.post(QStringLiteral("openSettingsInMainWindow")); },
      [] { QCoreApplication::quit(); }, voiceMemos_.get(), &ports.voiceCommands, &ports.companion,
      &defaults});
  // The popover is the receiver, so closing the menu bar also ends this connection to the account
  // service, which lives on.
  QObject::connect(&auth, &AuthService::stateChanged, menuBar_.get(), &MenuBarPopover::accountChanged);
  return *menuBar_;
}

// Does nothing when no menu bar is open; afterwards openMenuBar may be called again.
void CaptureComposition::closeMenuBar() { menuBar_.reset(); }

void CaptureComposition::exposeTo(QQmlEngine& engine) {
  provideToQml(engine, *importSheet_);
  provideToQml(engine, *quickSave_);
  provideToQml(engine, *pastedLink_);
  // The menu bar is optional: to reach this engine it must have been opened before this call.
  if (menuBar_) provideToQml(engine, *menuBar_);
}

}  // namespace mivo
