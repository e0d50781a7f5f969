/*
 * Drives the launch in two stages. The constructor starts compiling the views, builds and exposes
 * the services and registers the launch steps and the quit hook; later, from the event loop,
 * showWindow makes the window, announces it and hands it to the lifecycle. The tray icon, the
 * command activator and the lifecycle's window hooks all come back to activateWindow. A window
 * that could not be made is passed on as null.
 */
#include "App/AppStart.hpp"

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QQuickWindow>

#include "App/FrameTrace.hpp"
#include "App/HiddenWindowRelease.hpp"
#include "Bookmarks/BookmarkFeed.hpp"
#include "Bookmarks/BookmarkList.hpp"
#include "Capture/TrayStatusItem.hpp"
#include "Data/AppLog.hpp"
#include "Library/LibraryBrowser.hpp"
#include "Library/LibraryQuery.hpp"
#include "Shell/AppLifecycle.hpp"
#include "Voice/VoiceComposition.hpp"

namespace mivo {
namespace {

QIcon trayIcon() {
  QPixmap pixmap(64, 64);
  // A new pixmap's content is undefined, so it is cleared first; the corners outside the rounded
  // square stay transparent.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x00, 0x64, 0xE0));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(4, 4, 56, 56, 14, 14);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(36);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("M"));
  return QIcon(pixmap);
}

}  // namespace

AppStart::AppStart(AppComposition::Options options, QObject* parent) : QObject(parent), views_(&engine_) {
  views_.loadUrl(QUrl(QStringLiteral("qrc:/qt-project.org/imports/Mivo/App/Main.qml")),
                 QQmlComponent::Asynchronous);
  services_ = std::make_unique<AppComposition>(std::move(options));
  services_->exposeTo(engine_);
  // Queued, so failed is emitted from the event loop and not from inside loadData.
  connect(&engine_, &QQmlApplicationEngine::objectCreationFailed, this, &AppStart::failed,
          Qt::QueuedConnection);
  registerLaunchSteps();
  // statusChanged also reports an error, so a failed compile still reaches showWindow, once; there
  // the load fails and the window is null.
  if (views_.isLoading())
    connect(&views_, &QQmlComponent::statusChanged, this, &AppStart::showWindow, Qt::SingleShotConnection);
  else  // after the caller's own wiring, as when the views are still compiling
    QMetaObject::invokeMethod(this, &AppStart::showWindow, Qt::QueuedConnection);
}

// Defaulted here, where FrameTrace and TrayStatusItem are complete types, as their unique_ptr
// members need.
AppStart::~AppStart() = default;

void AppStart::registerLaunchSteps() {
  AppComposition& composition = *services_;
  AppLifecycle& lifecycle = composition.shell().lifecycle();
  // The cached library's newest saves are read while the window is made; the rest of it after the
  // window's first frame, which the long read would otherwise slow.
  composition.bookmarkFeed().holdWholeCacheReadUntil(
      [launch = QPointer<AppLifecycle>(&lifecycle)] { return untilLaunched(launch); });
  // The tray icon: a click ends a latched voice command or else opens the popover; its menu opens
  // the window or quits.
  tray_ = std::make_unique<TrayStatusItem>(
      engine_, trayIcon(), [this] { activateWindow(); }, [] { QCoreApplication::quit(); });
  tray_->setClickHandler([&composition] { return composition.voice().takeTrayClick(); });
  composition.shell().commands().setActivator([this] { activateWindow(); });
  lifecycle.registerStep(LaunchStep::statusItem, [this] { tray_->install(); });
  lifecycle.registerStep(LaunchStep::selfHostController, [&composition] { composition.startBackend(); });
  lifecycle.setWindowHooks([this] { return anyWindowVisible(); }, [this] { activateWindow(); });
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // With the lifecycle as context object the connection ends when it is destroyed, so the
    // captured reference is not used afterwards.
    connect(application, &QGuiApplication::applicationStateChanged, &lifecycle,
            [&lifecycle](Qt::ApplicationState state) {
              if (state == Qt::ApplicationActive) lifecycle.becomeActive();
            });
  }
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &lifecycle,
          [&lifecycle] { lifecycle.terminate(); });
}

void AppStart::showWindow() {
  // Loads a two-line document that instantiates Main; its root object is what window() then finds.
  // exposeTo must have run by now, as creating the window can already ask for the singletons.
  engine_.loadData(QByteArrayLiteral("import Mivo.App\nMain {}\n"));
  // The window shows its background and loading rows first; the launch's work follows.
  QQuickWindow* made = window();
  if (made) releaseGraphicsWhileHidden(*made);
  // The trace is made only when the frames log category has debug output on, so otherwise no frame
  // pays for walking the item tree.
  if (made && AppLog::frames().isDebugEnabled()) {
    AppComposition& composition = *services_;
    frameTrace_ = std::make_unique<FrameTrace>(
        *made, FrameTrace::Probes{
                   [&saves = composition.bookmarkList()] { return qsizetype(saves.bookmarks().size()); },
                   [&composition] { return composition.library().query()->searchText(); }});
    connect(&composition.bookmarkList(), &BookmarkList::bookmarksChanged, frameTrace_.get(),
            &FrameTrace::probesChanged);
  }
  // Emitted before the launch work, so listeners can attach to the window ahead of its first
  // frame.
  Q_EMIT windowMade(made);
  services_->shell().lifecycle().finishLaunchingAfterFirstFrame(made);
}

// Also null when the first root object is not a QQuickWindow.
QQuickWindow* AppStart::window() const {
  const QList<QObject*> roots = engine_.rootObjects();
  return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
}

void AppStart::activateWindow() {
  for (QObject* root : engine_.rootObjects()) {
    if (auto* shown = qobject_cast<QQuickWindow*>(root)) {
      shown->show();
      shown->raise();
      shown->requestActivate();
    }
  }
}

bool AppStart::anyWindowVisible() const {
  for (QObject* root : engine_.rootObjects())
    if (auto* shown = qobject_cast<QQuickWindow*>(root); shown && shown->isVisible()) return true;
  return false;
}

bool AppStart::finishOutstandingWork(int timeoutMs) {
  return services_->data().finishOutstandingWork(timeoutMs);
}

}  // namespace mivo
