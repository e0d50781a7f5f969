/*
 * Turns parsed JSON answers into plain records under two policies. The TMDB and Google Books
 * decoders go through the opt and req helpers, where a missing or null optional key gives an empty
 * optional, while a wrong type or a missing required key throws; as nothing here catches it, one
 * bad hit discards the whole answer. SpotifyTrack::parse uses none of these helpers: it treats a
 * wrong type like a missing key and gives up only the one track.
 */
#include "External/SearchRecords.hpp"

#include "Data/JSONCoding.hpp"

namespace mivo {

namespace {

// Callers rely on this not returning: they dereference the value right after the check that calls
// it. The key only names the culprit in the message.
[[noreturn]] void fail(const char* key) {
  coding::dataCorrupted({},
                        QStringLiteral("The value of \"%1\" could not be read.").arg(QString::fromUtf8(key)));
}

// Treats an explicit null like an absent key. The pointer refers into `object`, so it is good only
// as long as that value lives unchanged.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<QString> optText(const nlohmann::json& object, const char* key) {
  const auto* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) fail(key);
  return QString::fromStdString(value->get<std::string>());
}

// Null counts as missing here too, since optText() gives nullopt for it; an empty string is
// present and passes.
QString reqText(const nlohmann::json& object, const char* key) {
  auto text = optText(object, key);
  if (!text) fail(key);
  return *text;
}

std::optional<qint64> optInt(const nlohmann::json& object, const char* key) {
  const auto* value = member(object, key);
  if (!value) return std::nullopt;
  // Stricter than optDouble(): 5 passes, but 5.0 and "5" fail.
  if (!value->is_number_integer()) fail(key);
  return value->get<qint64>();
}

qint64 reqInt(const nlohmann::json& object, const char* key) {
  auto number = optInt(object, key);
  if (!number) fail(key);
  return *number;
}

std::optional<double> optDouble(const nlohmann::json& object, const char* key) {
  const auto* value = member(object, key);
  if (!value) return std::nullopt;
  // Integers are accepted as well, so an average sent as 7 reads as 7.0 instead of failing the
  // answer.
  if (!value->is_number()) fail(key);
  return value->get<double>();
}

std::optional<QStringList> optTexts(const nlohmann::json& object, const char* key) {
  const auto* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_array()) fail(key);
  QStringList out;
  for (const auto& element : *value) {
    // One element that is no string fails the list; nothing is skipped. An empty array gives an
    // empty list, distinct from nullopt for an absent key.
    if (!element.is_string()) fail(key);
    out.append(QString::fromStdString(element.get<std::string>()));
  }
  return out;
}

void requireObject(const nlohmann::json& value, const char* what) {
  if (!value.is_object()) fail(what);
}

}  // namespace

TMDBMovie TMDBMovie::decode(const nlohmann::json& value) {
  // A hit in an array has no key of its own, so the error names the array that holds it.
  requireObject(value, "results");
  TMDBMovie movie;
  // The only required key. Title and name are both optional because TMDB gives films a title and a
  // release date, but shows a name and a first air date.
  movie.id = reqInt(value, "id");
  movie.title = optText(value, "title");
  movie.name = optText(value, "name");
  movie.overview = optText(value, "overview");
  movie.posterPath = optText(value, "poster_path");
  movie.backdropPath = optText(value, "backdrop_path");
  movie.releaseDate = optText(value, "release_date");
  movie.firstAirDate = optText(value, "first_air_date");
  movie.voteAverage = optDouble(value, "vote_average");
  movie.voteCount = optInt(value, "vote_count");
  if (const auto* genres = member(value, "genre_ids")) {
    if (!genres->is_array()) fail("genre_ids");
    // Collected apart and then assigned, so genreIds is an empty vector for [] and stays nullopt
    // when the key is absent or null.
    std::vector<qint64> ids;
    for (const auto& g : *genres) {
      if (!g.is_number_integer()) fail("genre_ids");
      ids.push_back(g.get<qint64>());
    }
    movie.genreIds = std::move(ids);
  }
  movie.mediaType = optText(value, "media_type");
  return movie;
}

TMDBSearchResponse TMDBSearchResponse::decode(const nlohmann::json& value) {
  requireObject(value, "data");
  TMDBSearchResponse response;
  const auto* results = member(value, "results");
  // Unlike the "items" of a books answer, "results" must be there; an empty array is a valid
  // answer without hits, provided both totals are present.
  if (!results || !results->is_array()) fail("results");
  for (const auto& hit : *results) response.results.push_back(TMDBMovie::decode(hit));
  response.totalResults = reqInt(value, "total_results");
  response.totalPages = reqInt(value, "total_pages");
  return response;
}

GoogleBook GoogleBook::decode(const nlohmann::json& value) {
  requireObject(value, "items");
  GoogleBook book;
  book.id = reqText(value, "id");
  // Apart from the id, all the fields are read from this nested object, so a volume without it
  // cannot be decoded.
  const auto* info = member(value, "volumeInfo");
  if (!info || !info->is_object()) fail("volumeInfo");
  book.title = reqText(*info, "title");
  book.subtitle = optText(*info, "subtitle");
  book.authors = optTexts(*info, "authors");
  book.publisher = optText(*info, "publisher");
  book.publishedDate = optText(*info, "publishedDate");
  book.description = optText(*info, "description");
  book.pageCount = optInt(*info, "pageCount");
  book.categories = optTexts(*info, "categories");
  book.averageRating = optDouble(*info, "averageRating");
  book.ratingsCount = optInt(*info, "ratingsCount");
  if (const auto* links = member(*info, "imageLinks")) {
    if (!links->is_object()) fail("imageLinks");
    // Filled by position, so the order must follow the struct's fields: thumbnail, small, medium,
    // large, extraLarge. The field `small` takes the key "smallThumbnail"; a key named "small" is
    // not read.
    book.imageLinks = GoogleBookImageLinks{optText(*links, "thumbnail"), optText(*links, "smallThumbnail"),
                                           optText(*links, "medium"), optText(*links, "large"),
                                           optText(*links, "extraLarge")};
  }
  book.language = optText(*info, "language");
  book.previewLink = optText(*info, "previewLink");
  book.infoLink = optText(*info, "infoLink");
  book.canonicalVolumeLink = optText(*info, "canonicalVolumeLink");
  if (const auto* ids = member(*info, "industryIdentifiers")) {
    if (!ids->is_array()) fail("industryIdentifiers");
    for (const auto& id : *ids) {
      requireObject(id, "industryIdentifiers");
      // Read for the check alone, the values are not kept: an identifier with a type but no
      // "identifier" text fails the book, and with it the answer.
      reqText(id, "type");
      reqText(id, "identifier");
    }
  }
  return book;
}

std::vector<GoogleBook> decodeGoogleBooksResponse(const nlohmann::json& value) {
  requireObject(value, "data");
  // The count is dropped, but a value that is no integer still fails the answer.
  optInt(value, "totalItems");
  std::vector<GoogleBook> books;
  const auto* items = member(value, "items");
  // No hits is a normal answer and not an error, whether "items" is absent or null.
  if (!items) return books;
  if (!items->is_array()) fail("items");
  for (const auto& item : *items) books.push_back(GoogleBook::decode(item));
  return books;
}

std::optional<SpotifyTrack> SpotifyTrack::parse(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  // The lenient counterpart of optText(): a number or null under the key gives nullopt instead of
  // throwing.
  const auto text = [&object](const char* key) -> std::optional<QString> {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
  };
  const auto id = text("id"), name = text("name"), link = text("spotifyUrl");
  if (!id || !name || !link) return std::nullopt;
  SpotifyTrack track;
  track.id = *id;
  track.name = *name;
  track.spotifyUrl = *link;
  if (const auto it = object.find("artists"); it != object.end() && it->is_array()) {
    // All or nothing: ["A", 3] leaves track.artists empty rather than naming only some of the
    // artists.
    bool allText = true;
    QStringList artists;
    for (const auto& a : *it) {
      if (!a.is_string()) {
        allText = false;
        break;
      }
      artists.append(QString::fromStdString(a.get<std::string>()));
    }
    if (allText) track.artists = artists;
  }
  track.album = text("album").value_or(QString());
  track.albumArtUrl = text("albumArtUrl");
  // A fraction such as 215000.5 or a text is ignored and the duration stays 0.
  if (const auto it = object.find("duration"); it != object.end() && it->is_number_integer())
    track.duration = it->get<qint64>();
  track.previewUrl = text("previewUrl");
  track.releaseDate = text("releaseDate");
  if (const auto it = object.find("isExplicit"); it != object.end() && it->is_boolean())
    track.isExplicit = it->get<bool>();
  return track;
}

}  // namespace mivo
