/*
 * Runs three searches over a shared road, each a coroutine that builds query items, awaits the
 * answer and decodes it into records. The film search filters the hits by media type, the book
 * search puts a cache and a rate-limit gate before the request, and the song search rewrites the
 * query first. The services hold the road by reference, so it must outlive them, and a service
 * must outlive its running searches.
 */
#include "External/SearchServices.hpp"

#include "Data/UserCharacters.hpp"

#include <QTextBoundaryFinder>

#include "Bookmarks/UntypedAnswers.hpp"

namespace mivo {

namespace {

bool isLineBreak(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}
// A tab is a control character in Unicode, not a space separator, so it is named separately.
bool isSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QString trimmed(const QString& text, bool lineBreaks) {
  qsizetype start = 0, end = text.size();
  const auto strip = [lineBreaks](QChar c) { return isSpace(c) || (lineBreaks && isLineBreak(c)); };
  while (start < end && strip(text[start])) ++start;
  while (end > start && strip(text[end - 1])) --end;
  return text.mid(start, end - start);
}

// After a featured-artist cut: a trailing opening bracket left without its partner, and dashes
// left dangling, go with the cut.
QString tidyCut(QString text) {
  // Loops because each removal can bare another: "Song - (" loses the bracket, then the space,
  // then the dash, and ends as "Song". Text made only of such characters ends empty.
  for (;;) {
    text = trimmed(text, false);
    if (text.isEmpty()) return text;
    const QChar last = text.back();
    if (last == QLatin1Char('(') || last == QLatin1Char('[') || last == QLatin1Char('-') ||
        last == QChar(0x2013) || last == QChar(0x2014)) {
      text.chop(1);
      continue;
    }
    return text;
  }
}

}  // namespace

QCoro::Task<TMDBSearchResponse> TMDBService::performTMDBSearch(QString path, V2QueryItems items) {
  const nlohmann::json answer = co_await road_.get(path, items);
  co_return TMDBSearchResponse::decode(answer);
}

QCoro::Task<std::vector<TMDBMovie>> TMDBService::search(QString query) {
  if (userCharacterCount(query) < 2) throw SearchQueryTooShort();
  V2QueryItems items;
  items.append({QStringLiteral("query"), query});
  items.append({QStringLiteral("type"), QStringLiteral("multi")});
  const TMDBSearchResponse response =
      co_await performTMDBSearch(QStringLiteral("external/tmdb/search"), items);
  std::vector<TMDBMovie> kept;
  // Multi search also returns people, which are dropped here. A hit without a media type equals
  // neither text and goes too.
  for (const TMDBMovie& hit : response.results)
    if (hit.mediaType == QStringLiteral("movie") || hit.mediaType == QStringLiteral("tv"))
      kept.push_back(hit);
  co_return kept;
}

QString GoogleBooksService::cacheKey(const QString& query) { return trimmed(query.toLower(), false); }

QCoro::Task<std::vector<GoogleBook>> GoogleBooksService::search(QString query) {
  if (userCharacterCount(query) < 2) throw SearchQueryTooShort();
  // "Dune " and "dune" share this key, while the request below sends the query as typed.
  const QString key = cacheKey(query);
  if (auto cached = cache_.find(key)) co_return *cached;
  // Stands after the cache lookup, so known queries are still answered while the gate is closed.
  // This empty answer is not cached, so the same query is sent once the reset time has passed.
  if (rateLimited_ && rateLimitResetTime_ && *rateLimitResetTime_ > QDateTime::currentDateTimeUtc())
    co_return {};
  rateLimited_ = false;
  // A failure throws past the insert and the next call tries again; an empty result is cached like
  // any other.
  std::vector<GoogleBook> books = co_await performBookSearch(query);
  cache_.insert(key, books);
  co_return books;
}

QCoro::Task<std::vector<GoogleBook>> GoogleBooksService::performBookSearch(QString query) {
  V2QueryItems items;
  items.append({QStringLiteral("query"), query});
  items.append({QStringLiteral("maxResults"), QStringLiteral("20")});
  const nlohmann::json answer = co_await road_.get(QStringLiteral("external/books/search"), items);
  co_return decodeGoogleBooksResponse(answer);
}

QString SpotifyService::cleanQuery(const QString& text) {
  const QString t = trimmed(text, true);
  const auto split = [&t](qsizetype at, qsizetype length) -> std::optional<std::pair<QString, QString>> {
    if (at < 0) return std::nullopt;
    QString left = trimmed(t.left(at), false), right = trimmed(t.mid(at + length), false);
    if (left.isEmpty() || right.isEmpty()) return std::nullopt;
    return std::make_pair(left, right);
  };
  // The first " - " splits artist from title: "Queen - Bohemian Rhapsody" is cut at 5, skips 3
  // characters and gives "track:Bohemian Rhapsody artist:Queen".
  if (auto dash = split(t.indexOf(QStringLiteral(" - ")), 3))
    return QStringLiteral("track:") + dash->second + QStringLiteral(" artist:") + dash->first;
  // Here the title comes first, so the halves swap roles. Since the dash is tried before it, "A -
  // Stand by Me" keeps "Stand by Me" whole as the title.
  if (auto by = split(t.indexOf(QStringLiteral(" by "), 0, Qt::CaseInsensitive), 4))
    return QStringLiteral("track:") + by->first + QStringLiteral(" artist:") + by->second;
  QString s = t;
  // Reached only when neither split applied. The first marker in list order that occurs decides
  // the cut, not the leftmost: "Song (feat. X)" is cut at 6 to "Song (" and tidied to "Song".
  for (const char* marker : {"featuring ", "feat. ", "ft. ", "feat ", "ft "}) {
    const qsizetype at = t.indexOf(QLatin1String(marker), 0, Qt::CaseInsensitive);
    if (at >= 0) {
      s = tidyCut(t.left(at));
      break;
    }
  }
  const QStringList words = s.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  static const QStringList small{QStringLiteral("the"), QStringLiteral("a"),  QStringLiteral("an"),
                                 QStringLiteral("of"),  QStringLiteral("in"), QStringLiteral("on"),
                                 QStringLiteral("at"),  QStringLiteral("to"), QStringLiteral("for")};
  // "Into the Night" has three words, one of them small, and becomes "track:Into the Night";
  // "Bohemian Rhapsody" has none and is returned as it is.
  if (words.size() == 2 || words.size() == 3) {
    for (const QString& word : words)
      if (small.contains(word.toLower())) return QStringLiteral("track:") + s;
  }
  return s;
}

QCoro::Task<std::vector<SpotifyTrack>> SpotifyService::searchTracks(QString query) {
  const QString cleaned = cleanQuery(query);
  V2QueryItems items;
  items.append({QStringLiteral("query"), cleaned});
  items.append({QStringLiteral("limit"), QStringLiteral("5")});
  const nlohmann::json answer = co_await road_.get(QStringLiteral("external/spotify/search"), items);
  std::vector<SpotifyTrack> tracks;
  // A track that cannot be parsed is skipped, so fewer than five may come back; the limit is only
  // asked of the server, not enforced here.
  for (const nlohmann::json& object : jsonObjectArray(answer, {"tracks", "items"}))
    if (auto track = SpotifyTrack::parse(object)) tracks.push_back(std::move(*track));
  co_return tracks;
}

}  // namespace mivo
