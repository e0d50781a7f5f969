/*
 * Builds one query from a few titles, sends it through the injected get_ and maps the JSON answer
 * into Recommendation values. recommendations() drives this: route() picks the path, query items
 * and source, then itemID() and makeRecommendation() turn each answer object into an item or drop
 * it. The chain helpers read provider JSON leniently, so a missing or wrongly typed optional field
 * just stays empty. encode() and decode() handle the program's own stored form, where decode() is
 * strict and throws on a wrong type.
 */
#include "External/RecommendationService.hpp"

#include <cmath>

#include "Bookmarks/UntypedAnswers.hpp"
#include "Data/JSONCoding.hpp"
#include "External/ExternalHosts.hpp"

namespace mivo {

namespace {

using json = nlohmann::json;

// Precondition: the value is a JSON string, since get<std::string>() throws on other types.
// Callers test is_string() first.
QString textOf(const json& value) { return QString::fromStdString(value.get<std::string>()); }

// The value of the first key of the chain that exists (null included), or nullptr.
const json* firstPresent(const json& object, std::initializer_list<const char*> chain) {
  for (const char* key : chain)
    if (const auto it = object.find(key); it != object.end()) return &*it;
  return nullptr;
}

// The first key present decides, whatever its type. With {"title": 5, "name": "X"} and the chain
// title, name, the number is found first and the result is none; "name" is not tried.
std::optional<QString> chainText(const json& object, std::initializer_list<const char*> chain) {
  const json* value = firstPresent(object, chain);
  if (!value || !value->is_string()) return std::nullopt;
  return textOf(*value);
}

// Integers and fractions both pass, so 7 gives 7.0, but a number written as text such as "4.5"
// gives none.
std::optional<double> chainNumber(const json& object, std::initializer_list<const char*> chain) {
  const json* value = firstPresent(object, chain);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// The texts of an array whose every element is text; none for anything else.
std::optional<QStringList> textArray(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return std::nullopt;
  QStringList texts;
  for (const json& element : *it) {
    // One element that is not text rejects the whole array rather than being skipped, so a caller
    // never shows a partial list of names.
    if (!element.is_string()) return std::nullopt;
    texts << textOf(element);
  }
  return texts;
}

// ["A", "B"] under namesKey becomes "A, B" and wins over "subtitle". An empty array still counts
// as names and gives an empty text; a missing or mixed array falls back to "subtitle".
std::optional<QString> subtitleOf(const json& object, const char* namesKey) {
  if (const auto names = textArray(object, namesKey)) return names->join(QStringLiteral(", "));
  return chainText(object, {"subtitle"});
}

// Strict parsing plus the scheme test keeps out relative links: "/img/a.jpg" parses as a valid
// QUrl but has no scheme, so it gives none.
std::optional<QUrl> address(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return std::nullopt;
  QUrl url(*text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

// Cuts a date to its year: "2019-05-01" gives "2019", and a bare "2019" stays as it is. No check
// is made that the four characters are digits.
std::optional<QString> firstFour(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return text->left(4);
}

}  // namespace

QString recommendationSourceText(RecommendationSource source) {
  switch (source) {
    case RecommendationSource::tmdb:
      return QStringLiteral("tmdb");
    case RecommendationSource::spotify:
      return QStringLiteral("spotify");
    case RecommendationSource::googleBooks:
      return QStringLiteral("googleBooks");
  }
  return {};
}

// Searches by running recommendationSourceText() over the sources, so the spelling lives in one
// place. The comparison is case-sensitive. A new enum value must be added to this list as well as
// to the switch, or its encoded text could not be read back.
RecommendationSource recommendationSourceFromText(const QString& text) {
  for (RecommendationSource source :
       {RecommendationSource::tmdb, RecommendationSource::spotify, RecommendationSource::googleBooks})
    if (recommendationSourceText(source) == text) return source;
  coding::dataCorrupted({}, QStringLiteral("The value of \"source\" could not be read."));
}

// URLs are written fully encoded, which suits the strict parsing in decode(). Optional fields that
// hold nothing add no key, and decode() reads a missing key back as none.
json Recommendation::encode() const {
  json object{{"id", id.toStdString()}, {"title", title.toStdString()}};
  if (subtitle) object["subtitle"] = subtitle->toStdString();
  if (overview) object["overview"] = overview->toStdString();
  if (imageUrl) object["imageUrl"] = imageUrl->toString(QUrl::FullyEncoded).toStdString();
  if (externalUrl) object["externalUrl"] = externalUrl->toString(QUrl::FullyEncoded).toStdString();
  if (rating) object["rating"] = *rating;
  if (year) object["year"] = year->toStdString();
  object["source"] = recommendationSourceText(source).toStdString();
  return object;
}

Recommendation Recommendation::decode(const json& value) {
  auto fail = [](const char* key) {
    coding::dataCorrupted(
        {}, QStringLiteral("The value of \"%1\" could not be read.").arg(QString::fromUtf8(key)));
  };
  if (!value.is_object()) coding::dataCorrupted({}, QStringLiteral("A recommendation must be an object."));
  auto text = [&](const char* key, bool required) -> std::optional<QString> {
    const auto it = value.find(key);
    // A null counts as a missing key: none for an optional field, a failure for a required one.
    if (it == value.end() || it->is_null()) {
      if (required) fail(key);
      return std::nullopt;
    }
    if (!it->is_string()) fail(key);
    return textOf(*it);
  };
  // An absent or null link is none, but a link that is present and empty or malformed throws. This
  // is stricter than address(), which turns bad provider links into none.
  auto link = [&](const char* key) -> std::optional<QUrl> {
    const auto raw = text(key, false);
    if (!raw) return std::nullopt;
    QUrl url(*raw, QUrl::StrictMode);
    if (!url.isValid() || raw->isEmpty()) fail(key);
    return url;
  };
  Recommendation item;
  // NOLINTBEGIN(bugprone-unchecked-optional-access): a required text is there, or text() threw
  item.id = *text("id", true);
  item.title = *text("title", true);
  item.subtitle = text("subtitle", false);
  item.overview = text("overview", false);
  item.imageUrl = link("imageUrl");
  item.externalUrl = link("externalUrl");
  if (const auto it = value.find("rating"); it != value.end() && !it->is_null()) {
    if (!it->is_number()) fail("rating");
    item.rating = it->get<double>();
  }
  item.year = text("year", false);
  // Two checks apply: text() rejects a missing or non-text source, then the lookup rejects a text
  // that names no known source.
  item.source = recommendationSourceFromText(*text("source", true));
  // NOLINTEND(bugprone-unchecked-optional-access)
  return item;
}

RecommendationService::Route RecommendationService::route(const QString& query, const QString& kind) {
  const QString lowered = kind.toLower();
  auto has = [&lowered](const char* word) { return lowered.contains(QLatin1String(word)); };
  const QString limit = QString::fromLatin1(kLimit);
  // The tests run in order and the first match wins: "Songbook" contains both "song" and "book"
  // and goes to Spotify. Moving the book test up would change that.
  if (has("song") || has("music") || has("album"))
    return {RecommendationSource::spotify,
            QStringLiteral("external/spotify/search"),
            {{QStringLiteral("query"), query}, {QStringLiteral("limit"), limit}}};
  if (has("book"))
    return {RecommendationSource::googleBooks,
            QStringLiteral("external/books/search"),
            {{QStringLiteral("query"), query}, {QStringLiteral("maxResults"), limit}}};
  // The fallback for every kind without one of the words above, the empty kind included. "multi"
  // leaves the search open to more than one media type.
  return {RecommendationSource::tmdb,
          QStringLiteral("external/tmdb/search"),
          {{QStringLiteral("query"), query},
           {QStringLiteral("limit"), limit},
           {QStringLiteral("type"), QStringLiteral("multi")}}};
}

std::optional<QString> RecommendationService::itemID(const json& object) {
  const auto it = object.find("id");
  if (it == object.end()) return std::nullopt;
  if (it->is_string()) return textOf(*it);
  if (it->is_number_integer()) return QString::number(it->get<qint64>());
  if (it->is_number()) {
    const double number = it->get<double>();
    // A whole number sent as a fraction gets the same id text as an integer: 603.0 gives "603".
    // The bound stays under 2^53 (about 9.007e15), below which a double holds whole numbers
    // exactly, and it also keeps the cast to qint64 in range.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e15)
      return QString::number(static_cast<qint64>(number));
    // Seventeen significant digits are enough to tell any two doubles apart, so different numeric
    // ids keep different texts; 12.5 stays "12.5".
    return QString::number(number, 'g', 17);
  }
  return std::nullopt;
}

// Both parameters are taken by value because the coroutine's frame must own them across the wait
// for the request.
QCoro::Task<std::vector<Recommendation>> RecommendationService::recommendations(QStringList titles,
                                                                                QString kind) {
  if (titles.isEmpty() || selfHosted_()) co_return std::vector<Recommendation>{};
  // Titles past the first kQueryTitles are ignored: A, B, C, D, E gives the query "A B C D". mid()
  // accepts a shorter list.
  const QString query = titles.mid(0, kQueryTitles).join(QLatin1Char(' '));
  const Route target = route(query, kind);
  const QVariant answer = co_await get_(target.path, target.items);
  std::vector<Recommendation> out;
  for (const json& object :
       jsonObjectArray(answerJSON(answer), {"recommendations", "tracks", "items", "results", "books"})) {
    // An object without a usable id is skipped, and the rest of the answer is still mapped.
    const auto id = itemID(object);
    if (!id) continue;
    if (auto item = makeRecommendation(object, *id, target.source)) out.push_back(std::move(*item));
  }
  co_return out;
}

// Books keep their fields nested under "volumeInfo"; the other two sources use flat objects and
// share the second half. A missing title is the reason to reject an object in both halves, and
// books also need the nested object.
std::optional<Recommendation> RecommendationService::makeRecommendation(const json& object, const QString& id,
                                                                        RecommendationSource source) const {
  Recommendation item;
  item.id = id;
  item.source = source;
  if (source == RecommendationSource::googleBooks) {
    const auto info = object.find("volumeInfo");
    if (info == object.end() || !info->is_object()) return std::nullopt;
    const auto title = chainText(*info, {"title"});
    if (!title) return std::nullopt;
    item.title = *title;
    item.subtitle = subtitleOf(*info, "authors");
    item.overview = chainText(*info, {"description"});
    if (const auto links = info->find("imageLinks"); links != info->end() && links->is_object()) {
      // The rewrite to https comes before address() parses the text. chainText() returns a copy,
      // so replacing in place leaves the answer untouched.
      if (auto image = chainText(*links, {"thumbnail", "smallThumbnail"}))
        item.imageUrl = address(image->replace(QLatin1String("http://"), QLatin1String("https://")));
    }
    item.externalUrl = address(chainText(*info, {"infoLink", "previewLink"}));
    item.rating = chainNumber(*info, {"averageRating"});
    item.year = firstFour(chainText(*info, {"publishedDate"}));
    return item;
  }
  const auto title = chainText(object, {"title", "name"});
  if (!title) return std::nullopt;
  item.title = *title;
  item.subtitle = subtitleOf(object, "artists");
  item.overview = chainText(object, {"overview"});
  if (const auto image = chainText(object, {"imageUrl", "posterUrl", "albumArtUrl", "coverUrl"})) {
    item.imageUrl = address(image);
  } else if (const auto poster = chainText(object, {"poster_path"})) {
    const QUrl url =
        externalURL(tmdbImageHost_(), QByteArrayLiteral("/t/p/w500") +
                                          QUrl::toPercentEncoding(*poster, QByteArrayLiteral("/")));
    if (url.isValid()) item.imageUrl = url;
  }
  item.externalUrl = address(chainText(object, {"externalUrl", "spotifyUrl", "url"}));
  item.rating = chainNumber(object, {"rating", "vote_average"});
  // A "year" text is taken whole; only the date fields are cut to four characters.
  if (const auto year = chainText(object, {"year"}))
    item.year = *year;
  else
    item.year = firstFour(chainText(object, {"release_date", "first_air_date", "releaseDate"}));
  return item;
}

}  // namespace mivo
