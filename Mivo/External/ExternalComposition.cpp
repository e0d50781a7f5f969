/*
 * Builds the external services in one constructor, each over references to those made before it,
 * and keeps them in members. The header declares the members in the same order, so destruction
 * runs backwards and a borrower goes before what it borrows; a new service has to fit that order
 * in both places. Host addresses are passed as callbacks that read the settings again at every
 * call, and the playback cache as a pair of load and store coroutines. Construction ends by
 * launching the startup coroutine, which may finish after the constructor has returned.
 */
#include "External/ExternalComposition.hpp"

#include "Data/BackendMode.hpp"
#include "Data/DataComposition.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "External/ExternalMetadataService.hpp"
#include "External/ExternalSearchRoad.hpp"
#include "External/MacSpotifyPlaybackService.hpp"
#include "External/MusicProviderBackend.hpp"
#include "External/RecommendationService.hpp"
#include "External/ResourceArtworkResolver.hpp"
#include "External/SearchServices.hpp"
#include "External/UrlSchemeHandler.hpp"
#include "External/WebAuthSession.hpp"

namespace mivo {

namespace {

constexpr const char* kPlaybackCollection = "music_playback";
constexpr const char* kPlaybackRecord = "current";

}  // namespace

ExternalComposition::ExternalComposition(Context context, QObject* parent) : QObject(parent) {
  DataComposition& data = context.data;
  lookup_ = std::make_unique<ExternalMetadataService>(ExternalMetadataService::Context{
      data.defaults(), data.secrets(), data.api().context().identity, data.pool()});
  road_ = std::make_unique<ExternalSearchRoad>(data.defaults(), data.dynamicAPI(), *lookup_);
  tmdb_ = std::make_unique<TMDBService>(*road_);
  books_ = std::make_unique<GoogleBooksService>(*road_);
  songs_ = std::make_unique<SpotifyService>(*road_);
  // The callbacks below capture references to the services themselves, not `this`, so they depend
  // only on objects that outlive their holders.
  ExternalMetadataService& lookup = *lookup_;
  UserDefaults& settings = data.defaults();
  artwork_ = std::make_unique<ResourceArtworkResolver>(
      *tmdb_, *books_, *songs_, [&lookup] { return lookup.hosts().tmdbImages; },
      [&settings] { return ExternalHosts::configuredArtwork(settings); });
  V2DynamicAPI& dynamicAPI = data.dynamicAPI();
  UserDefaults& defaults = data.defaults();
  recommendations_ = std::make_unique<RecommendationService>(
      [&dynamicAPI](QString path, V2QueryItems items) {
        return dynamicAPI.get(std::move(path), std::move(items));
      },
      [&defaults] { return isSelfHostedBackend(defaults); }, [&lookup] { return lookup.hosts().tmdbImages; });
  auth_ = std::make_unique<BrowserAuthSession>();
  apple_ = std::make_unique<UnavailableMusicProviderBackend>();
  const QString executable = context.executable;
  playback_ = std::make_unique<MacSpotifyPlaybackService>(MacSpotifyPlaybackService::Context{
      data.defaults(), data.dynamicAPI(), lookup, data.keychain(), data.pool(), *auth_,
      SelfHostSecretStore::systemRandom(), [executable] {
        // An empty executable path leaves the "mivo" scheme unregistered, since the desktop would
        // have nothing to start.
        if (!executable.isEmpty()) UrlSchemeHandler{QStringLiteral("mivo"), executable, {}}.install();
      }});
  V2ProductionAPIClient& api = data.api();
  BookmarkSQLiteStore& cache = data.cache();
  music_ = std::make_unique<MacMusicCoordinator>(MacMusicCoordinator::Context{
      data.defaults(), *playback_, *songs_, *apple_,
      [&api]() -> QCoro::Task<std::optional<QString>> {
        const std::optional<QString> account = co_await api.currentAccount();
        co_return account;
      },
      [&cache](QString owner) -> QCoro::Task<std::optional<MacMusicPlaybackCache>> {
        const auto records = co_await cache.loadRecords<MacMusicPlaybackCache>(
            owner, QString::fromLatin1(kPlaybackCollection), 1);
        // An owner with no stored record is an ordinary case and gives nullopt, not a failure.
        if (records.empty()) co_return std::nullopt;
        const MacMusicPlaybackCache record = records.front().model;
        co_return record;
      },
      [&cache](QString owner, const MacMusicPlaybackCache& record) -> QCoro::Task<void> {
        std::vector<CachedV2Record<MacMusicPlaybackCache>> records;
        // The record is copied into the vector before the first suspension, because a reference
        // parameter need not stay valid across a co_await. The list holds exactly one entry, under
        // a fixed id.
        records.push_back({QString::fromLatin1(kPlaybackRecord), record});
        co_await cache.replaceRecords(std::move(records), owner, QString::fromLatin1(kPlaybackCollection));
      }});
  nowPlaying_ = std::make_unique<NowPlayingModel>(*music_, context.saves, context.projections, *artwork_);
  // Owned here: QML only borrows them.
  QJSEngine::setObjectOwnership(music_.get(), QJSEngine::CppOwnership);
  QJSEngine::setObjectOwnership(nowPlaying_.get(), QJSEngine::CppOwnership);
  QCoro::connect(startUp(), this, [] {});
}

QCoro::Task<void> ExternalComposition::startUp() {
  co_await playback_->load();
  co_await music_->start();
}

// Defined here because the header only forward-declares several of the owned types, and unique_ptr
// needs the complete type to delete it.
ExternalComposition::~ExternalComposition() = default;

// This is the same session object that the playback service was given, so a callback address
// reaches the sign-in which that service is waiting on.
bool ExternalComposition::openURL(const QUrl& url) { return auth_->deliver(url); }

void ExternalComposition::clearCaches() {
  artwork_->reset();
  books_->clear();
  music_->reset();
}

}  // namespace mivo
