#include "Ingest/SignInWindowController.hpp"

#include <QDateTime>
#include <QTimeZone>

#include "Data/AppLog.hpp"
#include "Data/FailureSentence.hpp"
#include "Ingest/IngestCookieFile.hpp"
#include "Ingest/SignInCookieSource.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

SignInWindowController::SignInWindowController(SignInPlatform platform, Dependencies deps,
                                               std::function<void(Result)> onFinish, QObject* parent)
    : QObject(parent),
      platform_(platform),
      deps_(std::move(deps)),
      onFinish_(std::move(onFinish)),
      statusText_(explanation(platform)) {}

void SignInWindowController::setStatusText(const QString& text) {
  if (text == statusText_) return;
  statusText_ = text;
  Q_EMIT statusTextChanged();
}

void SignInWindowController::navigated(const QUrl& url) {
  if (didFinish_) return;
  const QString host = url.host();
  setStatusText(host.isEmpty() ? explanation(platform_)
                               : explanation(platform_) + QStringLiteral("  ·  ") + host);
}

void SignInWindowController::finish() {
  if (didFinish_) return;
  didFinish_ = true;
  setStatusText(QStringLiteral("Saving your login…"));
  QPointer<SignInWindowController> self(this);
  deps_.cookies.allCookies([self](const QList<QNetworkCookie>& cookies) {
    if (self) self->captureCookies(cookies);
  });
}

void SignInWindowController::cancel() {
  if (didFinish_) return;
  didFinish_ = true;
  Q_EMIT closeRequested();
  if (onFinish_) onFinish_(0);
}

void SignInWindowController::captureCookies(const QList<QNetworkCookie>& cookies) {
  std::vector<SelfHostIngestCookie> kept;
  for (const QNetworkCookie& cookie : cookies) {
    auto record = SelfHostIngestCookie::fromNetworkCookie(cookie);
    if (ownsCookie(platform_, record.domain)) kept.push_back(std::move(record));
  }
  const double now = deps_.now ? deps_.now() : static_cast<double>(QDateTime::currentSecsSinceEpoch());
  int total = 0;
  try {
    total = writeNetscapeCookieFile(kept, deps_.cookieFilePath, now);
  } catch (const std::exception& e) {
    qCWarning(AppLog::ingestLogin, "cookie write failed: %s", e.what());
    Q_EMIT closeRequested();
    if (onFinish_) onFinish_(failureSentence(e));
    return;
  }
  qCInfo(AppLog::ingestLogin, "saved %lld cookies for %s; file holds %d", static_cast<long long>(kept.size()),
         qUtf8Printable(rawValue(platform_)), total);
  if (!kept.empty()) {
    deps_.defaults.setString(
        loginDefaultsKey(platform_),
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now * 1000), Qt::UTC).toString(Qt::ISODateWithMs));
  }
  Q_EMIT closeRequested();
  if (onFinish_) onFinish_(static_cast<int>(kept.size()));
}

}  // namespace mivo
