/*
 * Keeps the link flags, the selection and the current song in memory and changes them around calls
 * to the two music services. A change is announced through stateChanged, which the notifier
 * follows to signal the single properties. Operations called from QML run as detached tasks, while
 * their awaited forms do the work. Saves go through persistPlaybackState and restores through
 * hydrateFromCache; both check hydratedOwnerUID_, the account that the state in memory belongs to,
 * so that one account's song is not written under another.
 */
#include "External/MacMusicCoordinator.hpp"

#include <QJsonDocument>

#include "External/ExternalFailure.hpp"

#include "External/MacSpotifyPlaybackService.hpp"
#include "External/SearchServices.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

MacMusicCoordinator::MacMusicCoordinator(Context context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {
  // A missing or unknown stored value selects Apple Music; only the exact text "spotify" selects
  // Spotify.
  const auto stored = context_.defaults.string(QString::fromLatin1(kMusicDefaultProviderKey));
  selectedProvider_ =
      stored == QStringLiteral("spotify") ? MacMusicProvider::spotify : MacMusicProvider::appleMusic;
  appleMusicLinked_ = appleAuthorizedFlag();
  // A first value from the credentials the service holds in memory. refreshLinkState() replaces it
  // with what hasCredentials() reads from the keychain.
  spotifyLinked_ = context_.spotify.credentials().has_value();
  notifier_.follow(&MacMusicCoordinator::stateChanged,
                   {"spotifyLinked", "appleMusicLinked", "isPlaying", "errorMessage", "connectingProvider",
                    "selectedProvider", "activeProvider", "currentSong"});
}

// Both conditions are needed. The stored flag keeps Apple Music unlinked after disconnect()
// although the system may still grant access, and the system's answer unlinks it when that access
// is withdrawn.
bool MacMusicCoordinator::appleAuthorizedFlag() const {
  return context_.defaults.string(QString::fromLatin1(kAppleMusicLinkedKey)) == QStringLiteral("true") &&
         context_.apple.currentAuthorization() == MusicProviderBackend::Authorization::authorized;
}

QCoro::Task<void> MacMusicCoordinator::start() { co_await refreshLinkState(); }

void MacMusicCoordinator::detach(QCoro::Task<void> task) {
  // The context object ties the continuation to this coordinator; it is empty because the task has
  // stored its own results.
  QCoro::connect(wrapped(std::move(task)), this, [] {});
}

QCoro::Task<void> MacMusicCoordinator::wrapped(QCoro::Task<void> task) {
  try {
    // Nobody awaits a detached task, so a std::exception has to end here.
    co_await std::move(task);
  } catch (const std::exception&) {
    // A background save that failed is dropped.
  }
}

// Accepts a provider that is not linked: activeProvider() and play() check the link themselves.
// The save runs detached, so the caller does not wait for the account or the cache.
void MacMusicCoordinator::setSelectedProvider(MacMusicProvider provider) {
  selectedProvider_ = provider;
  context_.defaults.setString(QString::fromLatin1(kMusicDefaultProviderKey), rawValue(provider));
  Q_EMIT stateChanged();
  detach(persistPlaybackState());
}

void MacMusicCoordinator::setSelectedProviderRaw(const QString& raw) {
  if (const auto provider = musicProviderFromRaw(raw)) setSelectedProvider(*provider);
}

bool MacMusicCoordinator::isLinked(MacMusicProvider provider) const {
  return provider == MacMusicProvider::spotify ? spotifyLinked_ : appleMusicLinked_;
}

std::vector<MacMusicProvider> MacMusicCoordinator::linkedProviders() const {
  std::vector<MacMusicProvider> linked;
  if (spotifyLinked_) linked.push_back(MacMusicProvider::spotify);
  if (appleMusicLinked_) linked.push_back(MacMusicProvider::appleMusic);
  return linked;
}

// The selected provider wins when it is linked; otherwise the only linked one stands in without
// changing the selection. With Apple Music selected and just Spotify linked the answer is Spotify;
// with nothing linked it is none.
std::optional<MacMusicProvider> MacMusicCoordinator::activeProvider() const {
  if (isLinked(selectedProvider_)) return selectedProvider_;
  const auto linked = linkedProviders();
  if (linked.size() == 1) return linked.front();
  return std::nullopt;
}

QString MacMusicCoordinator::activeProviderRaw() const {
  const auto active = activeProvider();
  return active ? rawValue(*active) : QString();
}

QVariantMap MacMusicCoordinator::currentSongMap() const {
  // No song gives an empty map. With a song all three keys are present, and a missing subtitle or
  // image becomes an empty string.
  if (!currentSong_) return {};
  return QVariantMap{
      {QStringLiteral("name"), currentSong_->name},
      {QStringLiteral("subtitle"), currentSong_->subtitle.value_or(QString())},
      {QStringLiteral("imageUrl"), currentSong_->imageUrl ? currentSong_->imageUrl->toString() : QString()}};
}

void MacMusicCoordinator::reconcileSelectedProvider() {
  const auto linked = linkedProviders();
  if (!isLinked(selectedProvider_) && linked.size() == 1) setSelectedProvider(linked.front());
}

QCoro::Task<void> MacMusicCoordinator::refreshLinkState() {
  spotifyLinked_ = co_await context_.spotify.hasCredentials();
  appleMusicLinked_ = appleAuthorizedFlag();
  Q_EMIT stateChanged();
  // Runs after both flags are fresh, since it decides from them.
  reconcileSelectedProvider();
}

void MacMusicCoordinator::setError(const std::exception& error) {
  const auto* music = dynamic_cast<const MacMusicError*>(&error);
  // Where the platform's music service does not exist, only Spotify can be linked.
  if (music && music->kind() == MacMusicError::Case::providerNotLinked && !appleMusicAvailable())
    errorMessage_ = notLinkedWithoutAppleMusic();
  else
    errorMessage_ = externalFailureDescription(error);
  Q_EMIT stateChanged();
}

// Links one provider and selects it. The link flag is set only after the service has accepted, and
// connectingProvider_ stays set across all the awaits so that connectProvider() turns away a
// second request.
QCoro::Task<void> MacMusicCoordinator::connect(MacMusicProvider provider) {
  errorMessage_.reset();
  connectingProvider_ = provider;
  Q_EMIT stateChanged();
  bool failed = false;
  try {
    if (provider == MacMusicProvider::appleMusic) {
      auto status = context_.apple.currentAuthorization();
      // The permission dialog is requested only when access has not been granted yet.
      if (status != MusicProviderBackend::Authorization::authorized)
        status = co_await context_.apple.requestAuthorization();
      if (status == MusicProviderBackend::Authorization::unavailable)
        throw MacMusicError::service(UnavailableMusicProviderBackend::message());
      if (status != MusicProviderBackend::Authorization::authorized)
        throw MacMusicError::service(
            QStringLiteral("Allow Mivo to access Apple Music in the desktop's settings."));
      // The answer is not used here: an account without a subscription can still be linked, and
      // play() asks again before it plays. An exception does stop the linking.
      co_await context_.apple.canPlayCatalogContent();
      appleMusicLinked_ = true;
      context_.defaults.setString(QString::fromLatin1(kAppleMusicLinkedKey), QStringLiteral("true"));
    } else {
      co_await context_.spotify.connect();
      spotifyLinked_ = true;
    }
    setSelectedProvider(provider);
    reconcileSelectedProvider();
  } catch (const std::exception& error) {
    setError(error);
    // A handler cannot contain co_await, so the failure is noted and the refresh happens after it.
    failed = true;
  }
  if (failed) {
    try {
      // Brings the flags back in line with what is stored. A failure of the refresh itself is
      // dropped, so the message of the failed connection stays visible.
      co_await refreshLinkState();
    } catch (const std::exception&) {
    }
  }
  connectingProvider_.reset();
  Q_EMIT stateChanged();
}

// The flag falls before Spotify's stored link is removed, so the provider counts as unlinked
// during the wait, and it stays so when the removal fails and leaves an error message.
QCoro::Task<void> MacMusicCoordinator::disconnect(MacMusicProvider provider) {
  errorMessage_.reset();
  if (provider == MacMusicProvider::appleMusic) {
    context_.apple.pause();
    appleMusicLinked_ = false;
    context_.defaults.setString(QString::fromLatin1(kAppleMusicLinkedKey), QStringLiteral("false"));
  } else {
    spotifyLinked_ = false;
    try {
      co_await context_.spotify.disconnect();
    } catch (const std::exception& error) {
      setError(error);
    }
  }
  Q_EMIT stateChanged();
  reconcileSelectedProvider();
  detach(persistPlaybackState());
}

QString MacMusicCoordinator::searchTerm(const ResourceItem& item) {
  if (item.searchQuery) return *item.searchQuery;
  // Without a subtitle the text keeps its trailing space: "Intro" becomes "Intro ".
  return item.name + QLatin1Char(' ') + item.subtitle.value_or(QString());
}

// Finds the catalog song for a saved item and remembers it by the item's id until reset(). An
// empty result throws and is not remembered, so the next attempt searches again.
QCoro::Task<MusicProviderBackend::Song> MacMusicCoordinator::appleSong(ResourceItem item) {
  const QString key = item.id();
  if (const auto it = appleSongCache_.constFind(key); it != appleSongCache_.constEnd()) {
    co_return *it;
  }
  // Up to five matches are requested, but just the first is used.
  const auto songs = co_await context_.apple.searchSongs(searchTerm(item), 5);
  if (songs.empty()) throw MacMusicError(MacMusicError::Case::songNotFound);
  const MusicProviderBackend::Song& first = songs.front();
  appleSongCache_.insert(key, first);
  co_return first;
}

QCoro::Task<void> MacMusicCoordinator::play(ResourceItem item) {
  errorMessage_.reset();
  Q_EMIT stateChanged();
  try {
    if (selectedProvider_ == MacMusicProvider::appleMusic) {
      if (!appleMusicLinked_) throw MacMusicError(MacMusicError::Case::providerNotLinked);
      const auto song = co_await appleSong(item);
      if (!co_await context_.apple.canPlayCatalogContent())
        throw MacMusicError::service(QStringLiteral("An Apple Music subscription is required for playback."));
      co_await context_.apple.play(song);
    } else {
      if (!spotifyLinked_) throw MacMusicError(MacMusicError::Case::providerNotLinked);
      const auto tracks = co_await context_.songs.searchTracks(searchTerm(item));
      if (tracks.empty()) throw MacMusicError(MacMusicError::Case::songNotFound);
      co_await context_.spotify.play(tracks.front().id);
    }
    // Reached only after the service took the play command. A failure before this leaves the
    // previous song and playing state untouched.
    currentSong_ = item;
    isPlaying_ = true;
    Q_EMIT stateChanged();
  } catch (const std::exception& error) {
    setError(error);
    co_return;
  }
  co_await persistPlaybackState();
}

// Pauses when playing, otherwise starts the remembered song, otherwise asks Spotify to go on with
// whatever it last had.
QCoro::Task<void> MacMusicCoordinator::togglePlayback() {
  errorMessage_.reset();
  Q_EMIT stateChanged();
  if (!spotifyLinked_ && !appleMusicLinked_) {
    setError(MacMusicError(MacMusicError::Case::providerNotLinked));
    co_return;
  }
  if (isPlaying_) {
    if (selectedProvider_ == MacMusicProvider::appleMusic) {
      context_.apple.pause();
    } else {
      try {
        co_await context_.spotify.pause();
      } catch (const std::exception& error) {
        setError(error);
        // isPlaying_ stays true, because the pause did not go through.
        co_return;
      }
    }
    isPlaying_ = false;
    Q_EMIT stateChanged();
    co_await persistPlaybackState();
    co_return;
  }
  if (currentSong_) {
    // play() assigns currentSong_, so it gets a copy. It sends a fresh play command for the song
    // instead of resuming it; an Apple Music song found before comes from the cache.
    const ResourceItem song = *currentSong_;
    co_await play(song);
    co_return;
  }
  // With no song in memory only Spotify offers a resume that needs none.
  if (selectedProvider_ != MacMusicProvider::spotify) co_return;
  try {
    co_await context_.spotify.resume();
  } catch (const std::exception& error) {
    setError(error);
    co_return;
  }
  isPlaying_ = true;
  Q_EMIT stateChanged();
  co_await persistPlaybackState();
}

QCoro::Task<void> MacMusicCoordinator::persistPlaybackState() {
  const std::optional<QString> owner = co_await context_.currentAccount();
  if (!owner) co_return;
  // The state in memory belongs to another account until hydrateFromCache() has switched it, so it
  // must not be written under this one.
  if (hydratedOwnerUID_ && *hydratedOwnerUID_ != *owner) co_return;
  hydratedOwnerUID_ = owner;
  try {
    // Built outside the awaited expression: GCC 12 mishandles such temporaries across a suspension.
    const MacMusicPlaybackCache record{currentSong_, selectedProvider_, referenceNow()};
    co_await context_.saveRecord(*owner, record);
  } catch (const std::exception&) {
    // A failed save is dropped; the next change saves again.
  }
}

QCoro::Task<void> MacMusicCoordinator::hydrateFromCache() {
  const std::optional<QString> owner = co_await context_.currentAccount();
  // Does nothing when signed out or when the state already belongs to this account, so repeated
  // calls do not overwrite a newer song with the cached one.
  if (!owner || hydratedOwnerUID_ == owner) co_return;
  // Another account's song never carries over: the state held in memory is dropped first.
  if (hydratedOwnerUID_) reset();
  // Set before the load suspends, so a second call for the same account returns early.
  hydratedOwnerUID_ = owner;
  std::optional<MacMusicPlaybackCache> record;
  try {
    record = co_await context_.loadRecord(*owner);
  } catch (const std::exception&) {
    record.reset();
  }
  if (record) {
    hydratedOwnerUID_ = owner;
    // The song goes in before setSelectedProvider(), which starts a save of both; in the other
    // order that save could write the old song next to the restored selection.
    currentSong_ = record->currentSong;
    setSelectedProvider(record->selectedProvider);
    reconcileSelectedProvider();
    // A restored song is shown as paused, and the next toggle starts it.
    isPlaying_ = false;
    Q_EMIT stateChanged();
  } else {
    co_await persistPlaybackState();
  }
}

void MacMusicCoordinator::reset() {
  hydratedOwnerUID_.reset();
  currentSong_.reset();
  isPlaying_ = false;
  appleSongCache_.clear();
  Q_EMIT stateChanged();
}

void MacMusicCoordinator::connectProvider(const QString& provider) {
  if (connectingProvider_) return;  // one connection at a time
  if (const auto p = musicProviderFromRaw(provider)) detach(connect(*p));
}

void MacMusicCoordinator::disconnectProvider(const QString& provider) {
  if (const auto p = musicProviderFromRaw(provider)) detach(disconnect(*p));
}

void MacMusicCoordinator::toggle() { detach(togglePlayback()); }
void MacMusicCoordinator::restore() { detach(hydrateFromCache()); }

void MacMusicCoordinator::clearError() {
  errorMessage_.reset();
  Q_EMIT stateChanged();
}

void MacMusicCoordinator::playSong(const QVariantMap& song) {
  try {
    const QByteArray json = QJsonDocument::fromVariant(song).toJson(QJsonDocument::Compact);
    // Parsing and decoding happen before a task exists, so a map that is no valid song is reported
    // by the handler below.
    detach(play(ResourceItem::decode(nlohmann::json::parse(json.toStdString()))));
  } catch (const std::exception& error) {
    setError(error);
  }
}

}  // namespace mivo
