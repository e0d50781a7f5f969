// GoogleDriveConnection: the Google account behind the Drive destination. Signs in with the
// OAuth 2.0 authorization-code flow in the browser, answered on a loopback port, for the Drive
// app-data scope; keeps the refresh token in the keychain and the client id in a configuration
// file ("google-drive.json" in the application's configuration folder: {"clientId": …,
// "clientSecret": …}). One sign-in or token refresh runs at a time; callers that arrive meanwhile
// wait for it and share its outcome. A refresh token Google refuses ends the connection
// ("backup.googleDriveConnected" cleared). stop() (the quit) and the destructor end a sign-in or
// refresh under way and every caller waiting for it: each throws ServiceClosed, a stop rather than
// a failure, before the call returns. Main thread; the keychain is read and written on the pool.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QObject>
#include <QThreadPool>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "Backup/BackupTypes.hpp"
#include "Data/OutsideWaits.hpp"
#include "Platform/Keychain.hpp"
#include "Platform/UserDefaults.hpp"

class QOAuth2AuthorizationCodeFlow;
class QNetworkAccessManager;

namespace mivo {

inline constexpr const char* kGoogleDriveRefreshTokenAccount = "google-drive-refresh-token";
inline constexpr const char* kGoogleDriveScope = "https://www.googleapis.com/auth/drive.appdata";

struct GoogleDriveClient {
  QString clientId;
  QString clientSecret;
  QUrl authorizationUrl = QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
  QUrl tokenUrl = QUrl(QStringLiteral("https://oauth2.googleapis.com/token"));
};

class GoogleDriveConnection : public QObject {
  Q_OBJECT
 public:
  // Opens the sign-in page of an interactive flow; the desktop's browser by default.
  using BrowserOpener = std::function<void(const QUrl&)>;

  GoogleDriveConnection(QString configFile, Keychain& keychain, UserDefaults& defaults, QThreadPool& pool,
                        QNetworkAccessManager& network, QObject* parent = nullptr);
  void setBrowserOpener(BrowserOpener opener) { openBrowser_ = std::move(opener); }
  GoogleDriveConnection(const GoogleDriveConnection&) = delete;
  GoogleDriveConnection& operator=(const GoogleDriveConnection&) = delete;
  ~GoogleDriveConnection() override;
  // Ends the calls under way, each resumed before this returns; no flow starts after it.
  void stop() { calls_.end(); }

  // The configuration file's client; none when the file is missing or has no client id.
  static std::optional<GoogleDriveClient> readClient(const QString& configFile);
  // Why Drive cannot be used in this build; none when it can.
  std::optional<QString> setupProblem() const;
  // A fresh access token: from the stored refresh token, else (only when interactive) by signing
  // in in the browser. Throws BackupSinkError with the user message.
  QCoro::Task<QString> accessToken(bool interactive);

 Q_SIGNALS:
  // A sign-in or refresh ended (with a token or a failure).
  void flowEnded();

 private:
  // The client the configuration file names, read afresh; throws notConfigured without one.
  GoogleDriveClient configuredClient() const;
  QCoro::Task<QString> obtain(bool interactive);
  // The browser sign-in (authorization code, answered on a loopback port).
  QCoro::Task<QString> signIn();
  // A new access token for the stored grant.
  QCoro::Task<QString> refreshAccess(QString refreshToken);
  // Keeps a new token (and a renewed grant) and marks Drive connected.
  QCoro::Task<QString> keep(QString token, QDateTime expires, QString newRefreshToken,
                            QString oldRefreshToken);
  bool hasFreshToken() const;

  QString configFile_;
  Keychain& keychain_;
  UserDefaults& defaults_;
  QThreadPool& pool_;
  QNetworkAccessManager& network_;
  std::unique_ptr<QOAuth2AuthorizationCodeFlow> flow_;
  BrowserOpener openBrowser_;
  QString token_;
  QDateTime expires_;
  bool flowRunning_ = false;
  quint64 flowGeneration_ = 0;                  // counts ended flows
  std::optional<QString> flowToken_;            // the last flow's token, when it got one
  std::optional<BackupSinkError> flowFailure_;  // how the last flow failed
  OutsideWaits calls_;                          // the replies and the flows' waits under way
};

}  // namespace mivo
