// The external metadata and music side of the application, built once by the composition root
// over the real data services: the metadata lookup and its searches, the artwork resolver, the
// recommendations, the Spotify link with its browser sign-in, the music coordinator (the system's music
// service is unavailable here) and the Now Playing page's model. QML reaches them through the singleton
// "External" of module "Mivo.External". Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QUrl>
#include <memory>

#include "Data/QmlInstance.hpp"
#include "External/MacMusicCoordinator.hpp"
#include "External/NowPlayingModel.hpp"

namespace mivo {

class DataComposition;
class BookmarkList;
class BookmarkProjections;
class ExternalMetadataService;
class ExternalSearchRoad;
class TMDBService;
class GoogleBooksService;
class SpotifyService;
class ResourceArtworkResolver;
class BrowserAuthSession;
class MusicProviderBackend;
class MacSpotifyPlaybackService;
class RecommendationService;

class ExternalComposition : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(External)
  QML_SINGLETON
  Q_PROPERTY(mivo::MacMusicCoordinator* music READ music CONSTANT)
  Q_PROPERTY(mivo::NowPlayingModel* nowPlaying READ nowPlaying CONSTANT)

 public:
  struct Context {
    DataComposition& data;
    // The published saves and the server's views of them.
    const BookmarkList& saves;
    BookmarkProjections& projections;
    // The application's executable, which the desktop starts with a sign-in callback.
    QString executable;
  };

  explicit ExternalComposition(Context context, QObject* parent = nullptr);
  ~ExternalComposition() override;
  static ExternalComposition* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<ExternalComposition>(engine);
  }

  ExternalMetadataService& lookup() { return *lookup_; }
  ResourceArtworkResolver& artwork() { return *artwork_; }
  MacSpotifyPlaybackService& spotify() { return *playback_; }
  RecommendationService& recommendations() { return *recommendations_; }
  MacMusicCoordinator* music() { return music_.get(); }
  NowPlayingModel* nowPlaying() { return nowPlaying_.get(); }

  // An address the desktop opened with this application ("mivo://spotify-auth?..."); true when
  // a waiting sign-in took it.
  bool openURL(const QUrl& url);
  // Clears the cached artwork and the in-memory playback state.
  Q_INVOKABLE void clearCaches();

 private:
  // Reads the stored Spotify link, then the coordinator's link state.
  QCoro::Task<void> startUp();

  std::unique_ptr<ExternalMetadataService> lookup_;
  std::unique_ptr<ExternalSearchRoad> road_;
  std::unique_ptr<TMDBService> tmdb_;
  std::unique_ptr<GoogleBooksService> books_;
  std::unique_ptr<SpotifyService> songs_;
  std::unique_ptr<ResourceArtworkResolver> artwork_;
  std::unique_ptr<RecommendationService> recommendations_;
  std::unique_ptr<BrowserAuthSession> auth_;
  std::unique_ptr<MusicProviderBackend> apple_;
  std::unique_ptr<MacSpotifyPlaybackService> playback_;
  std::unique_ptr<MacMusicCoordinator> music_;
  std::unique_ptr<NowPlayingModel> nowPlaying_;
};

}  // namespace mivo
