// RecommendationService: a few titles of one kind (songs, books, or films and series) turned
// into outside items of that kind, from one of the backend's external search routes chosen by
// the kind (Spotify tracks, Google Books volumes, TMDB films, series and people), each mapped
// into one Recommendation. No state; cloud backend only (self-host mode answers an empty
// list without a request); request failures reach the caller unchanged. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

enum class RecommendationSource { tmdb, spotify, googleBooks };

QString recommendationSourceText(RecommendationSource source);
// Throws coding::JSONDecodingError for any other text.
RecommendationSource recommendationSourceFromText(const QString& text);

struct Recommendation {
  QString id;
  QString title;
  std::optional<QString> subtitle;
  std::optional<QString> overview;
  std::optional<QUrl> imageUrl;
  std::optional<QUrl> externalUrl;
  std::optional<double> rating;
  std::optional<QString> year;
  RecommendationSource source = RecommendationSource::tmdb;
  bool operator==(const Recommendation&) const = default;

  // Absent optional fields are left out; reading throws coding::JSONDecodingError for a missing "id",
  // "title" or "source", or a value of the wrong type.
  nlohmann::json encode() const;
  static Recommendation decode(const nlohmann::json& value);
};

class RecommendationService {
 public:
  static constexpr int kQueryTitles = 4;
  static constexpr const char* kLimit = "12";
  // A GET of a v2 route with its query items; the answer as the request layer reads it.
  using Get = std::function<QCoro::Task<QVariant>(QString, V2QueryItems)>;

  struct Route {
    RecommendationSource source;
    QString path;
    V2QueryItems items;
  };

  RecommendationService(Get get, std::function<bool()> selfHosted, std::function<QUrl()> tmdbImageHost)
      : get_(std::move(get)), selfHosted_(std::move(selfHosted)), tmdbImageHost_(std::move(tmdbImageHost)) {}

  // In the order of the provider's answer; throws the request's failure.
  QCoro::Task<std::vector<Recommendation>> recommendations(QStringList titles, QString kind);
  // One answer object mapped, or none without a title.
  std::optional<Recommendation> makeRecommendation(const nlohmann::json& object, const QString& id,
                                                   RecommendationSource source) const;
  // The route of a query for a kind, by the words the lower-cased kind contains.
  static Route route(const QString& query, const QString& kind);
  // The item's id as text: a text as it is, a number in decimal; none otherwise.
  static std::optional<QString> itemID(const nlohmann::json& object);

 private:
  Get get_;
  std::function<bool()> selfHosted_;
  std::function<QUrl()> tmdbImageHost_;
};

}  // namespace mivo
