/*
 * Takes a screenshot through the desktop portal over D-Bus. The portal answers in two steps: the
 * method call returns a request handle, and a later Response signal carries the result. grab
 * subscribes before it calls, waits for both, then loads the picture from the file the portal
 * names. Failures leave as exceptions, and the destructor ends waits still open through calls_.
 */
#include "Capture/PortalScreenGrabber.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <utility>

#include "Data/ServiceLifetime.hpp"
#include "Data/SignalOrEnd.hpp"

namespace mivo {

namespace {

// Receives the portal's one Response signal for a request; it may come before the call's reply
// has been read, so it is kept.
class PortalRequest : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  std::optional<std::pair<uint, QVariantMap>> answer;
 public Q_SLOTS:
  void Response(uint response, const QVariantMap& results) {
    // The first answer stands; a repeated signal changes nothing.
    if (answer) return;
    answer.emplace(response, results);
    Q_EMIT answered();
  }
 Q_SIGNALS:
  void answered();
};

ScreenCaptureError unavailable(const QString& message) {
  return ScreenCaptureError(ScreenCaptureError::Kind::contentUnavailable, message);
}

}  // namespace

PortalScreenGrabber::PortalScreenGrabber(QDBusConnection bus, std::chrono::milliseconds answerTimeout)
    : bus_(std::move(bus)), answerTimeout_(answerTimeout) {}

// Grabs still waiting wake here and throw ServiceClosed.
PortalScreenGrabber::~PortalScreenGrabber() { calls_.end(); }

bool PortalScreenGrabber::isPresent(const QDBusConnection& bus) {
  if (!bus.isConnected() || !bus.interface()) return false;
  const QString name = QString::fromLatin1(kService);
  if (bus.interface()->isServiceRegistered(name).value()) return true;
  // A portal that is not running yet still counts when the bus can start it on demand.
  const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
  return activatable.isValid() && activatable.value().contains(name);
}

QCoro::Task<QImage> PortalScreenGrabber::grab(bool frontmostWindow) {
  if (!bus_.isConnected()) throw unavailable(QStringLiteral("There is no session bus."));
  // The request's path is known before the call, so its answer cannot slip past.
  const QString token = QStringLiteral("mivo") + QUuid::createUuid().toString(QUuid::Id128);
  // The portal builds the path from the caller's unique bus name without its colon and with dots
  // as underscores: ":1.42" becomes "1_42".
  QString sender = bus_.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  const QString requestPath =
      QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
  auto request = std::make_unique<PortalRequest>();
  const QString service = QString::fromLatin1(kService);
  const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
  if (!bus_.connect(service, requestPath, requestInterface, QStringLiteral("Response"), request.get(),
                    SLOT(Response(uint, QVariantMap))))
    throw unavailable(QStringLiteral("The desktop portal cannot be reached."));
  // Declared after the request, so it runs before the request is destroyed.
  const auto disconnect = qScopeGuard([&] {
    bus_.disconnect(service, requestPath, requestInterface, QStringLiteral("Response"), request.get(),
                    SLOT(Response(uint, QVariantMap)));
  });

  QDBusMessage call = QDBusMessage::createMethodCall(
      service, QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("Screenshot"));
  // The token becomes the last part of the request path, which is why it must match requestPath.
  // The options name no window, so a grab of the front window is asked for as an interactive one.
  const QVariantMap options{{QStringLiteral("handle_token"), token},
                            {QStringLiteral("modal"), true},
                            {QStringLiteral("interactive"), frontmostWindow}};
  call.setArguments({QString(), options});
  QDBusPendingCallWatcher watcher(bus_.asyncCall(call));
  // A call that has already finished would not signal again, so it is not waited for.
  if (!watcher.isFinished() &&
      co_await signalOrEnd(watcher, &QDBusPendingCallWatcher::finished, calls_.ref()) == SignalWait::ended)
    throw ServiceClosed();
  const QDBusPendingReply<QDBusObjectPath> handle = watcher;
  if (handle.isError()) throw unavailable(handle.error().message());
  // Older portals choose the request's path themselves.
  const QString answeredPath = handle.value().path();
  if (answeredPath != requestPath)
    bus_.connect(service, answeredPath, requestInterface, QStringLiteral("Response"), request.get(),
                 SLOT(Response(uint, QVariantMap)));

  // The answer may have arrived during the call, in which case there is nothing to wait for. A
  // timeout falls through with no answer and is reported below.
  if (!request->answer && co_await signalOrEnd(*request, &PortalRequest::answered, calls_.ref(),
                                               answerTimeout_) == SignalWait::ended) {
    // The portal's dialog, if it shows one, goes with the request.
    bus_.send(
        QDBusMessage::createMethodCall(service, answeredPath, requestInterface, QStringLiteral("Close")));
    throw ServiceClosed();
  }
  const auto& answer = request->answer;
  if (!answer) throw unavailable(QStringLiteral("The desktop portal did not answer."));
  const auto& [response, results] = *answer;
  // The portal's codes are 0 for success, 1 for cancelled by the user and 2 for any other end;
  // whatever is neither 0 nor 1 is reported as not permitted.
  if (response == 1) throw unavailable(QStringLiteral("The screenshot was cancelled."));
  if (response != 0) throw ScreenCaptureError(ScreenCaptureError::Kind::notPermitted);
  const QUrl uri(results.value(QStringLiteral("uri")).toString());
  // A result without a uri gives an empty URL, which is not a local file and so stops here too.
  if (!uri.isLocalFile()) throw unavailable(QStringLiteral("The desktop portal gave no picture."));
  QImage image(uri.toLocalFile());
  if (image.isNull()) throw unavailable(QStringLiteral("The desktop portal's picture could not be read."));
  co_return image;
}

}  // namespace mivo

#include "PortalScreenGrabber.moc"
