// The hits of the film, book and song searches, read from the providers' answers: TMDB films
// and shows (strict: a required key missing or a value of the wrong type fails the whole
// answer with coding::JSONDecodingError), Google Books volumes (as strict) and Spotify tracks (lenient:
// an object without id, name or link is skipped). Plain values; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace mivo {

struct TMDBMovie {
  qint64 id = 0;
  std::optional<QString> title, name, overview, posterPath, backdropPath, releaseDate, firstAirDate;
  std::optional<double> voteAverage;
  std::optional<qint64> voteCount;
  std::optional<std::vector<qint64>> genreIds;
  std::optional<QString> mediaType;

  static TMDBMovie decode(const nlohmann::json& value);
};

struct TMDBSearchResponse {
  std::vector<TMDBMovie> results;
  qint64 totalResults = 0;
  qint64 totalPages = 0;

  static TMDBSearchResponse decode(const nlohmann::json& value);
};

struct GoogleBookImageLinks {
  std::optional<QString> thumbnail, small, medium, large, extraLarge;
};

struct GoogleBook {
  QString id;
  QString title;
  std::optional<QString> subtitle;
  std::optional<QStringList> authors;
  std::optional<QString> publisher, publishedDate, description;
  std::optional<qint64> pageCount;
  std::optional<QStringList> categories;
  std::optional<double> averageRating;
  std::optional<qint64> ratingsCount;
  std::optional<GoogleBookImageLinks> imageLinks;
  std::optional<QString> language, previewLink, infoLink, canonicalVolumeLink;

  static GoogleBook decode(const nlohmann::json& value);
};

// The volumes of a Google Books answer; none when "items" is absent.
std::vector<GoogleBook> decodeGoogleBooksResponse(const nlohmann::json& value);

struct SpotifyTrack {
  QString id;
  QString name;
  QStringList artists;
  QString album;
  std::optional<QString> albumArtUrl;
  qint64 duration = 0;
  std::optional<QString> previewUrl;
  QString spotifyUrl;
  std::optional<QString> releaseDate;
  bool isExplicit = false;

  static std::optional<SpotifyTrack> parse(const nlohmann::json& object);
};

}  // namespace mivo
