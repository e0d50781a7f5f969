// ServiceKeysSettings: the user's own keys for the outside lookups (TMDB, Google Books, and a
// Spotify app's client ID and secret), kept only in this computer's keychain under the
// self-host service. The fields are read once per page; saving stores each trimmed field
// (replacing its item) or deletes its item when empty, on the thread pool, and says which
// keys the keychain refused. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <array>
#include <memory>

class QThreadPool;

namespace mivo {

class SelfHostSecretStore;

class ServiceKeysSettings : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The settings page hands out its service keys")
  Q_PROPERTY(QString tmdbKey READ tmdbKey WRITE setTmdbKey NOTIFY keysChanged)
  Q_PROPERTY(QString googleBooksKey READ googleBooksKey WRITE setGoogleBooksKey NOTIFY keysChanged)
  Q_PROPERTY(QString spotifyClientID READ spotifyClientID WRITE setSpotifyClientID NOTIFY keysChanged)
  Q_PROPERTY(
      QString spotifyClientSecret READ spotifyClientSecret WRITE setSpotifyClientSecret NOTIFY keysChanged)
  Q_PROPERTY(QString savedMessage READ savedMessage NOTIFY savedChanged)
  Q_PROPERTY(bool saveFailed READ saveFailed NOTIFY savedChanged)

 public:
  // The keychain accounts, in the order of the fields.
  static constexpr std::array<const char*, 4> kAccounts{"provider-tmdb-key", "provider-google-books-key",
                                                        "provider-spotify-client-id",
                                                        "provider-spotify-client-secret"};

  ServiceKeysSettings(SelfHostSecretStore& secrets, QThreadPool& pool, QObject* parent = nullptr);

  QString tmdbKey() const { return fields_[0]; }
  QString googleBooksKey() const { return fields_[1]; }
  QString spotifyClientID() const { return fields_[2]; }
  QString spotifyClientSecret() const { return fields_[3]; }
  void setTmdbKey(const QString& value) { setField(0, value); }
  void setGoogleBooksKey(const QString& value) { setField(1, value); }
  void setSpotifyClientID(const QString& value) { setField(2, value); }
  void setSpotifyClientSecret(const QString& value) { setField(3, value); }
  QString savedMessage() const { return savedMessage_; }
  bool saveFailed() const { return saveFailed_; }

  // Reads the keychain unless this page has already read it.
  Q_INVOKABLE void load();
  Q_INVOKABLE void save();
  QCoro::Task<void> loadKeys();
  QCoro::Task<void> saveKeys();
  // A new page: empty fields, read again when shown.
  void pageShown();

 Q_SIGNALS:
  void keysChanged();
  void savedChanged();

 private:
  void setField(std::size_t index, const QString& value);

  SelfHostSecretStore& secrets_;
  QThreadPool& pool_;
  std::array<QString, 4> fields_;
  bool didLoad_ = false;
  QString savedMessage_;
  bool saveFailed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mivo
