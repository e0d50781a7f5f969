// One sign-in window: the site's page in the shared sign-in profile, a bottom bar with the
// explanation (and the host shown), "Done — save this login" and "Cancel". Done takes every
// cookie of the sign-in store, keeps the platform's, merges them into the ingest cookie file and
// reports the number kept (or the write's failure) once; Cancel reports 0. Closing the window
// with its close button reports nothing and keeps the window for the next sign-in. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <variant>

#include "Ingest/IngestPlatforms.hpp"

namespace mivo {

class SignInCookieSource;
class UserDefaults;

class SignInWindowController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the sign-in model")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QUrl loginURL READ loginURLValue CONSTANT)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
  Q_PROPERTY(QObject* profile READ profile CONSTANT)

 public:
  // The number of cookies kept, or the text of the write's failure.
  using Result = std::variant<int, QString>;
  struct Dependencies {
    SignInCookieSource& cookies;
    UserDefaults& defaults;
    QString cookieFilePath;
    QObject* profile = nullptr;   // the web profile the window's view uses (the sign-in web engine's)
    std::function<double()> now;  // seconds since 1970
    QUrl loginPage;               // the page opened; empty: the platform's sign-in page
  };
  SignInWindowController(SignInPlatform platform, Dependencies deps, std::function<void(Result)> onFinish,
                         QObject* parent = nullptr);

  SignInPlatform platform() const { return platform_; }
  QString title() const { return QStringLiteral("Sign in to ") + displayName(platform_); }
  QUrl loginURLValue() const { return deps_.loginPage.isEmpty() ? loginURL(platform_) : deps_.loginPage; }
  QString statusText() const { return statusText_; }
  QObject* profile() const { return deps_.profile; }
  bool didFinish() const { return didFinish_; }

  Q_INVOKABLE void finish();
  Q_INVOKABLE void cancel();
  // A page finished loading; `url` is the one shown now.
  Q_INVOKABLE void navigated(const QUrl& url);

 Q_SIGNALS:
  void statusTextChanged();
  void presentRequested();
  void closeRequested();

 private:
  void captureCookies(const QList<QNetworkCookie>& cookies);
  void setStatusText(const QString& text);

  SignInPlatform platform_;
  Dependencies deps_;
  std::function<void(Result)> onFinish_;
  QString statusText_;
  bool didFinish_ = false;
};

}  // namespace mivo
