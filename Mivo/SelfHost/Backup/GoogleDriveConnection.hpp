// GoogleDriveConnection: the Google account behind the Drive destination. Signs in with the
// OAuth 2.0 authorization-code flow in the browser, answered on a loopback port, for the Drive
// app-data scope; keeps the refresh token in the keychain and the client id in a configuration
// file ("google-drive.json" in the application's configuration folder: {"clientId": …,
// "clientSecret": …}). Main thread; the keychain is read and written on the pool.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QObject>
#include <QThreadPool>
#include <QUrl>
#include <memory>
#include <optional>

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
  GoogleDriveConnection(QString configFile, Keychain& keychain, UserDefaults& defaults, QThreadPool& pool,
                        QNetworkAccessManager& network, QObject* parent = nullptr);
  ~GoogleDriveConnection() override;

  // The configuration file's client; none when the file is missing or has no client id.
  static std::optional<GoogleDriveClient> readClient(const QString& configFile);
  // Why Drive cannot be used in this build; none when it can.
  std::optional<QString> setupProblem() const;
  // A fresh access token: from the stored refresh token, else (only when interactive) by signing
  // in in the browser. Throws BackupSinkError with the user message.
  QCoro::Task<QString> accessToken(bool interactive);

 private:
  QCoro::Task<QString> runFlow(bool refresh);

  QString configFile_;
  Keychain& keychain_;
  UserDefaults& defaults_;
  QThreadPool& pool_;
  QNetworkAccessManager& network_;
  std::unique_ptr<QOAuth2AuthorizationCodeFlow> flow_;
  QString token_;
  QDateTime expires_;
};

}  // namespace mivo
