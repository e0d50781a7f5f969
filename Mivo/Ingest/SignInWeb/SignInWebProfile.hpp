// SignInWebProfile: the one persistent web profile of the sign-in windows (QtWebEngine, stored
// under its own fixed name apart from any other profile, cookies kept across restarts), with a
// mirror of its cookie store, which QtWebEngine reports only as additions and removals: the
// store's cookies are loaded once at creation and every change is followed. From a clear until
// a window shows pages again (openPages), a cookie set is removed again. Made by the sign-in web
// engine plugin, in whose library it lives with the web engine. Main thread.
#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include "Ingest/SignInWebEngine.hpp"

class QQuickWebEngineProfile;
class QWebEngineCookieStore;

namespace mivo {

class SignInWebProfile final : public QObject, public SignInWebStore {
  Q_OBJECT

 public:
  // `storageName`: the profile's fixed name; `userAgent`: sent by its pages; `storageFolder`:
  // where it keeps its data (empty: QtWebEngine's folder for the name).
  SignInWebProfile(const QString& storageName, const QString& userAgent, const QString& storageFolder = {},
                   QObject* parent = nullptr);
  ~SignInWebProfile() override;

  QObject* profile() const override;
  void allCookies(std::function<void(QList<QNetworkCookie>)> done) override;
  void clearAllData(std::function<void()> done) override;
  void openPages() override;

 private:
  static QByteArray keyOf(const QNetworkCookie& cookie);
  void settle();
  QQuickWebEngineProfile* profile_ = nullptr;  // owned as a child
  QMap<QByteArray, QNetworkCookie> cookies_;
  std::vector<std::function<void()>> clearWaiters_;
  bool clearing_ = false;
  bool sweeping_ = false;  // from a clear until the next window's pages: a cookie set is removed
};

}  // namespace mivo
