// MacMusicCoordinator: links the music services (Spotify through MacSpotifyPlaybackService, the
// system's music service through a MusicProviderBackend) and plays saved songs through the
// selected one. Publishes the link state, the selection, the song last started, whether it
// plays and the last error; remembers the selection in the settings and the song and
// selection per account in the local cache. No operation throws: every failure ends in
// errorMessage. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "Data/PropertyNotifier.hpp"
#include "External/MusicProviderBackend.hpp"
#include "External/MusicRecords.hpp"

namespace mivo {

class UserDefaults;
class MacSpotifyPlaybackService;
class SpotifyService;

inline constexpr const char* kMusicDefaultProviderKey = "music.defaultProvider";
inline constexpr const char* kAppleMusicLinkedKey = "music.appleMusic.isLinked";

class MacMusicCoordinator : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The External services' coordinator")
  Q_PROPERTY(bool spotifyLinked READ spotifyLinked NOTIFY spotifyLinkedChanged)
  Q_PROPERTY(bool appleMusicLinked READ appleMusicLinked NOTIFY appleMusicLinkedChanged)
  Q_PROPERTY(bool appleMusicAvailable READ appleMusicAvailable CONSTANT)
  Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
  Q_PROPERTY(QString errorMessage READ errorText NOTIFY errorMessageChanged)
  Q_PROPERTY(QString connectingProvider READ connectingProviderRaw NOTIFY connectingProviderChanged)
  Q_PROPERTY(QString selectedProvider READ selectedProviderRaw WRITE setSelectedProviderRaw NOTIFY
                 selectedProviderChanged)
  Q_PROPERTY(QString activeProvider READ activeProviderRaw NOTIFY activeProviderChanged)
  Q_PROPERTY(QVariantMap currentSong READ currentSongMap NOTIFY currentSongChanged)

 public:
  struct Context {
    UserDefaults& defaults;
    MacSpotifyPlaybackService& spotify;
    SpotifyService& songs;
    MusicProviderBackend& apple;
    // The signed-in account; none when signed out.
    std::function<QCoro::Task<std::optional<QString>>()> currentAccount;
    // The account's playback record (collection "music_playback", id "current").
    std::function<QCoro::Task<std::optional<MacMusicPlaybackCache>>(QString owner)> loadRecord;
    // The record is read before the first suspension (the caller keeps it alive until then).
    std::function<QCoro::Task<void>(QString owner, const MacMusicPlaybackCache& record)> saveRecord;
  };

  explicit MacMusicCoordinator(Context context, QObject* parent = nullptr);

  // Reads the Spotify link and reconciles the selection (at start).
  QCoro::Task<void> start();

  bool spotifyLinked() const { return spotifyLinked_; }
  bool appleMusicLinked() const { return appleMusicLinked_; }
  bool appleMusicAvailable() const { return context_.apple.isAvailable(); }
  // What play and toggle say with nothing linked where Apple Music is not available.
  static QString notLinkedWithoutAppleMusic() {
    return QStringLiteral("Link Spotify first. Apple Music is not available on this computer.");
  }
  bool isPlaying() const { return isPlaying_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  const std::optional<ResourceItem>& currentSong() const { return currentSong_; }
  std::optional<MacMusicProvider> connectingProvider() const { return connectingProvider_; }
  MacMusicProvider selectedProvider() const { return selectedProvider_; }
  void setSelectedProvider(MacMusicProvider provider);
  bool isLinked(MacMusicProvider provider) const;
  std::vector<MacMusicProvider> linkedProviders() const;
  std::optional<MacMusicProvider> activeProvider() const;
  const std::optional<QString>& hydratedOwnerUID() const { return hydratedOwnerUID_; }

  QCoro::Task<void> refreshLinkState();
  QCoro::Task<void> connect(MacMusicProvider provider);
  QCoro::Task<void> disconnect(MacMusicProvider provider);
  QCoro::Task<void> play(ResourceItem item);
  QCoro::Task<void> togglePlayback();
  QCoro::Task<void> hydrateFromCache();
  void reset();
  QCoro::Task<void> persistPlaybackState();
  // The search text of a saved song: its searchQuery, else its name, a space and its subtitle.
  static QString searchTerm(const ResourceItem& item);

  // The same for QML (provider raw values "spotify" and "appleMusic").
  Q_INVOKABLE void connectProvider(const QString& provider);
  Q_INVOKABLE void disconnectProvider(const QString& provider);
  Q_INVOKABLE void toggle();
  Q_INVOKABLE void restore();
  Q_INVOKABLE void clearError();
  // Plays a saved song given as its JSON form.
  Q_INVOKABLE void playSong(const QVariantMap& song);

 Q_SIGNALS:
  // Something changed; each property that did also notifies on its own signal.
  void stateChanged();
  void spotifyLinkedChanged();
  void appleMusicLinkedChanged();
  void isPlayingChanged();
  void errorMessageChanged();
  void connectingProviderChanged();
  void selectedProviderChanged();
  void activeProviderChanged();
  void currentSongChanged();

 private:
  QString errorText() const { return errorMessage_.value_or(QString()); }
  QString connectingProviderRaw() const {
    return connectingProvider_ ? rawValue(*connectingProvider_) : QString();
  }
  QString selectedProviderRaw() const { return rawValue(selectedProvider_); }
  void setSelectedProviderRaw(const QString& raw);
  QString activeProviderRaw() const;
  QVariantMap currentSongMap() const;
  void reconcileSelectedProvider();
  bool appleAuthorizedFlag() const;
  void setError(const std::exception& error);
  QCoro::Task<MusicProviderBackend::Song> appleSong(ResourceItem item);
  void detach(QCoro::Task<void> task);
  QCoro::Task<void> wrapped(QCoro::Task<void> task);

  Context context_;
  bool spotifyLinked_ = false;
  bool appleMusicLinked_ = false;
  bool isPlaying_ = false;
  std::optional<ResourceItem> currentSong_;
  std::optional<QString> errorMessage_;
  std::optional<MacMusicProvider> connectingProvider_;
  MacMusicProvider selectedProvider_ = MacMusicProvider::appleMusic;
  QHash<QString, MusicProviderBackend::Song> appleSongCache_;
  std::optional<QString> hydratedOwnerUID_;
  PropertyNotifier notifier_{*this};
};

}  // namespace mivo
