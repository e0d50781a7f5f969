/*
 * Turns a model's loosely shaped JSON into typed records through small readers that answer none or
 * an empty list rather than fail. parseAIAnswer slices out and parses the object, then hands each
 * section to its own reader; the readers for nested sections share trimmedText, firstString and
 * stringList, so wrong types and blank strings count as missing. Past the initial parse a bad
 * field costs only itself, or the item it belongs to. Resources take the longest path: type, name,
 * confidence and duplicates are settled first, then the link and host are checked against the
 * user's server. The only state kept between calls is constant tables built on first use.
 */
#include "Enrichment/AIAnswerParser.hpp"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

#include "Enrichment/EnrichmentPrompt.hpp"
#include "Enrichment/PublicAddress.hpp"

namespace mivo {

namespace {

// A missing key, a number, null and a string of spaces all come back as none, so callers need only
// one test.
std::optional<QString> trimmedText(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  QString text = value.toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

std::optional<QString> cut(std::optional<QString> text, int count) {
  if (text) *text = firstCharacters(*text, count);
  return text;
}

// The first key holding usable text wins, not the first key present. With keys day, label, date,
// the object {"day": 1, "label": "Day 1"} gives "Day 1", because the number 1 is no string and is
// passed over.
std::optional<QString> firstString(const QStringList& keys, const QJsonObject& object) {
  for (const QString& key : keys)
    if (auto text = trimmedText(object.value(key))) return firstCharacters(*text, 240);
  return std::nullopt;
}

// A key whose array holds no usable string is passed over like a missing one, so the next
// alternative still gets its turn; lists under two keys are never merged. The limit applies after
// blanks and non-strings are dropped: ["", 5, "salt"] with limit 1 still gives "salt".
QStringList stringList(const QStringList& keys, int limit, const QJsonObject& object) {
  for (const QString& key : keys) {
    const QJsonValue value = object.value(key);
    if (!value.isArray()) continue;
    QStringList items;
    for (const QJsonValue element : value.toArray())
      if (auto text = trimmedText(element)) items << firstCharacters(*text, 240);
    if (!items.isEmpty()) return items.mid(0, limit);
  }
  return {};
}

// Accepts plain strings and objects with a "name" side by side. Repeats are matched without regard
// to case, after the cut, and the first spelling stays: ["Paris", {"name": "PARIS"}] gives just
// "Paris". Skipped elements do not count towards the limit of eight.
QStringList nameList(const QJsonValue& value) {
  QStringList names;
  QSet<QString> seen;
  if (!value.isArray()) return names;
  for (const QJsonValue element : value.toArray()) {
    QJsonValue candidate = element.isObject() ? element.toObject().value(QStringLiteral("name")) : element;
    auto text = trimmedText(candidate);
    if (!text) continue;
    const QString name = firstCharacters(*text, 80);
    if (seen.contains(name.toLower())) continue;
    seen.insert(name.toLower());
    names << name;
    if (names.size() == 8) break;
  }
  return names;
}

// Slugs here must be in the form resourceSlug produces, lower case with single dashes, since the
// lookup uses its result; an entry written "TV Series" would never match.
const QHash<QString, QString>& resourceTypeAliases() {
  static const QHash<QString, QString> aliases = [] {
    QHash<QString, QString> map;
    const auto add = [&map](const char* type, std::initializer_list<const char*> slugs) {
      for (const char* slug : slugs) map.insert(QString::fromLatin1(slug), QString::fromLatin1(type));
    };
    add("Movie", {"movies", "film", "films", "feature-film"});
    add("Book", {"books", "novel", "ebook"});
    add("TV Show", {"tv", "show", "shows", "series", "tv-series", "tv-shows", "television"});
    add("Podcast", {"podcasts", "podcast-episode"});
    add("Album", {"albums", "record"});
    add("Song", {"songs", "track", "music"});
    add("Product", {"products", "gadget", "tool"});
    add("App", {"apps", "application", "software"});
    add("Place", {"places", "restaurant", "cafe", "hotel", "location", "venue"});
    add("Recipe", {"recipes", "dish"});
    add("Website", {"websites", "site", "web-site", "blog", "article"});
    add("Course", {"courses", "class", "tutorial"});
    add("YouTube Channel", {"youtube", "channel", "youtube-channels"});
    add("YouTube Video", {"video", "youtube-videos"});
    return map;
  }();
  return aliases;
}

// The fixed vocabulary is tried before the aliases, so an alias cannot override a type of the same
// slug. A type the vocabulary lacks, such as "TV Series", becomes "tv-series" and is then found
// among the aliases as "TV Show".
std::optional<QString> normalizedResourceType(const QJsonValue& value) {
  const auto text = trimmedText(value);
  if (!text) return std::nullopt;
  const QString slug = resourceSlug(*text);
  if (slug.isEmpty()) return std::nullopt;
  for (const QString& type : enrichmentResourceTypes())
    if (resourceSlug(type) == slug) return type;
  if (auto it = resourceTypeAliases().constFind(slug); it != resourceTypeAliases().cend()) return *it;
  return std::nullopt;
}

// None and NaN mean different things to resourcesOf: none (a missing or unreadable value) becomes
// 0.5 and passes, while NaN drops the resource.
std::optional<double> resourceConfidence(const QJsonValue& value) {
  if (value.isDouble()) return value.toDouble();
  if (value.isString()) {
    bool ok = false;
    const double number = value.toString().toDouble(&ok);
    if (ok && !value.toString().startsWith(QLatin1Char(' ')) && !value.toString().endsWith(QLatin1Char(' ')))
      return number;
    if (value.toString().compare(QLatin1String("nan"), Qt::CaseInsensitive) == 0) return std::nan("");
  }
  return std::nullopt;
}

std::optional<QString> normalizedHost(const QString& text) {
  QString host = text.trimmed().toLower();
  while (host.endsWith(QLatin1Char('.'))) host.chop(1);
  if (host.isEmpty()) return std::nullopt;
  if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
  if (host.isEmpty()) return std::nullopt;
  return host;
}

bool isBlockedResourceHost(const QString& host, const std::optional<QString>& serverHost) {
  if (isRefusedHost(host)) return true;
  if (serverHost)
    if (const auto server = normalizedHost(*serverHost); server && *server == host) return true;
  return false;
}

// The url passed in has already been cleaned, and its host is used only when the model named none.
// A named host that is blocked gives none and does not fall back to the url.
std::optional<QString> resourceHost(const QJsonValue& value, const std::optional<QString>& url,
                                    const std::optional<QString>& serverHost) {
  std::optional<QString> host;
  if (value.isString()) host = normalizedHost(value.toString());
  if (!host && url) host = normalizedHost(normalizedURLHost(QUrl(*url)));
  if (host && isBlockedResourceHost(*host, serverHost)) return std::nullopt;
  return host;
}

std::optional<SelfHostAIRecipe> recipeOf(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  SelfHostAIRecipe recipe;
  recipe.ingredients = stringList({QStringLiteral("ingredients")}, 40, object);
  recipe.instructions = stringList(
      {QStringLiteral("instructions"), QStringLiteral("steps"), QStringLiteral("method")}, 30, object);
  recipe.tips =
      stringList({QStringLiteral("tips"), QStringLiteral("notes"), QStringLiteral("dietNotes")}, 12, object);
  // Any string under "title" is chosen, even a blank one; "name" is read only when "title" is not
  // a string.
  const QJsonValue title = object.value(QStringLiteral("title")).isString()
                               ? object.value(QStringLiteral("title"))
                               : object.value(QStringLiteral("name"));
  recipe.title = cut(trimmedText(title), 240);
  // A title or tips alone do not make a recipe.
  if (recipe.ingredients.isEmpty() && recipe.instructions.isEmpty()) return std::nullopt;
  return recipe;
}

std::optional<SelfHostAIItinerary> itineraryOf(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  QJsonArray daySource;
  if (object.value(QStringLiteral("days")).isArray())
    daySource = object.value(QStringLiteral("days")).toArray();
  else if (object.value(QStringLiteral("itinerary")).isArray())
    daySource = object.value(QStringLiteral("itinerary")).toArray();
  SelfHostAIItinerary itinerary;
  for (const QJsonValue element : daySource) {
    if (!element.isObject()) continue;
    const QJsonObject d = element.toObject();
    SelfHostAIItineraryDay day;
    day.day = firstString({QStringLiteral("day"), QStringLiteral("label"), QStringLiteral("date")}, d);
    day.title = firstString({QStringLiteral("title"), QStringLiteral("name"), QStringLiteral("summary")}, d);
    day.stops =
        stringList({QStringLiteral("stops"), QStringLiteral("places"), QStringLiteral("activities")}, 20, d);
    day.notes =
        stringList({QStringLiteral("notes"), QStringLiteral("tips"), QStringLiteral("details")}, 10, d);
    // A day with only its label carries nothing to show and does not use up one of the 30 places.
    if (day.stops.isEmpty() && day.notes.isEmpty() && !day.title) continue;
    itinerary.days.push_back(std::move(day));
    if (itinerary.days.size() == 30) break;
  }
  itinerary.title = firstString({QStringLiteral("title"), QStringLiteral("name")}, object);
  itinerary.destination = firstString({QStringLiteral("destination"), QStringLiteral("place"),
                                       QStringLiteral("city"), QStringLiteral("location")},
                                      object);
  // "days" usually holds the array read above; it serves as the duration only when it is text, as
  // in "days": "3 days".
  itinerary.duration =
      firstString({QStringLiteral("duration"), QStringLiteral("length"), QStringLiteral("days")}, object);
  itinerary.tips =
      stringList({QStringLiteral("tips"), QStringLiteral("notes"), QStringLiteral("advice")}, 12, object);
  // Tips alone keep an itinerary; a title, destination or duration alone does not.
  if (itinerary.days.empty() && itinerary.tips.isEmpty()) return std::nullopt;
  return itinerary;
}

std::vector<SelfHostAIResource> resourcesOf(const QJsonValue& value,
                                            const std::optional<QString>& serverHost) {
  std::vector<SelfHostAIResource> resources;
  if (!value.isArray()) return resources;
  QSet<QString> seen;
  for (const QJsonValue element : value.toArray()) {
    if (!element.isObject()) continue;
    const QJsonObject object = element.toObject();
    const auto type = normalizedResourceType(object.value(QStringLiteral("type")));
    if (!type) continue;
    const auto name = cut(trimmedText(object.value(QStringLiteral("name"))), 160);
    if (!name) continue;
    double confidence = resourceConfidence(object.value(QStringLiteral("confidence"))).value_or(0.5);
    // NaN has to go before the clamp: it fails every comparison, so it would pass through both the
    // clamp and the 0.5 floor below.
    if (std::isnan(confidence)) continue;
    // Out-of-range values are pulled in, not rejected: 85 becomes 1, and -3 becomes 0, which the
    // floor then drops.
    confidence = confidence <= 0 ? 0 : std::min(confidence, 1.0);
    if (confidence < 0.5) continue;
    // A slug holds only letters, digits and dashes, so "|" keeps type and name apart. "The Matrix"
    // and "the matrix!" under Movie share the key "movie|the-matrix". The key is recorded only
    // after the confidence test, so a weak entry does not shut out a stronger one of the same name
    // later in the list.
    const QString key = resourceSlug(*type) + QLatin1Char('|') + resourceSlug(*name);
    if (seen.contains(key)) continue;
    seen.insert(key);
    SelfHostAIResource resource;
    resource.type = *type;
    resource.name = *name;
    resource.confidence = confidence;
    // A link that is refused leaves the resource in place without one.
    if (object.value(QStringLiteral("url")).isString())
      resource.url = cleanedResourceURL(object.value(QStringLiteral("url")).toString(), serverHost);
    // Must follow the url, whose cleaned value supplies the host when the model gave none.
    resource.host = resourceHost(object.value(QStringLiteral("host")), resource.url, serverHost);
    resource.evidence = cut(trimmedText(object.value(QStringLiteral("evidence"))), 240);
    resource.searchQuery = cut(trimmedText(object.value(QStringLiteral("searchQuery"))), 120);
    resources.push_back(std::move(resource));
    if (resources.size() == 10) break;
  }
  return resources;
}

// Entries are lower case and matched against the whole title: "Untitled" is dropped, "Photo of a
// cat" stays.
const QSet<QString>& placeholderTitles() {
  static const QSet<QString> titles{"image",    "photo", "picture", "screenshot", "untitled", "new bookmark",
                                    "bookmark", "video", "file",    "note",       "link"};
  return titles;
}

}  // namespace

QString resourceSlug(const QString& text) {
  QString slug;
  slug.reserve(text.size());
  bool dash = false;
  for (const QChar c : text.toLower()) {
    if (c.isLetterOrNumber()) {
      // A dash is written only once another letter or digit follows, so runs collapse and none
      // stands at either end: " TV -- Show! " gives "tv-show". Text without letters or digits
      // gives an empty slug.
      if (dash && !slug.isEmpty()) slug += QLatin1Char('-');
      dash = false;
      slug += c;
    } else {
      dash = true;
    }
  }
  return slug;
}

std::optional<QString> cleanedResourceURL(const QString& text, const std::optional<QString>& serverHost) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!isFetchableURL(url)) return std::nullopt;
  const auto host = normalizedHost(normalizedURLHost(url));
  if (!host || isBlockedResourceHost(*host, serverHost)) return std::nullopt;
  // Matches anywhere in the link and in any case, so "?access_token=x" is refused as well.
  if (trimmed.toLower().contains(QLatin1String("token="))) return std::nullopt;
  // Returns the text as the model wrote it, trimmed and cut, not QUrl's own rendering.
  return firstCharacters(trimmed, 2000);
}

std::optional<SelfHostAIAnswer> parseAIAnswer(const QString& text, const std::optional<QString>& serverHost) {
  // Prose around the object is ignored: in Sure: {"title":"A"} ok the braces stand at 6 and 18, so
  // 13 characters are parsed. A stray brace in the prose widens the slice, which then fails to
  // parse and gives none.
  const qsizetype open = text.indexOf(QLatin1Char('{'));
  const qsizetype close = text.lastIndexOf(QLatin1Char('}'));
  if (open < 0 || close < 0 || close <= open) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.mid(open, close - open + 1).toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();

  SelfHostAIAnswer answer;
  answer.title = trimmedText(object.value(QStringLiteral("title")));
  if (answer.title && placeholderTitles().contains(answer.title->toLower())) answer.title.reset();
  answer.summary = trimmedText(object.value(QStringLiteral("summary")));
  if (object.value(QStringLiteral("tags")).isArray())
    for (const QJsonValue tag : object.value(QStringLiteral("tags")).toArray()) {
      if (!tag.isString()) continue;
      const QString trimmed = tag.toString().trimmed().toLower();
      if (trimmed.isEmpty()) continue;
      answer.tags << trimmed;
      if (answer.tags.size() == 6) break;
    }
  if (const auto category = trimmedText(object.value(QStringLiteral("category"))))
    for (const QString& name : enrichmentCategories())
      if (name.compare(*category, Qt::CaseInsensitive) == 0) {
        // Stores the vocabulary's spelling, not the model's; an unknown category stays unset.
        answer.category = name;
        break;
      }
  answer.recipe = recipeOf(object.value(QStringLiteral("recipe")));
  answer.itinerary = itineraryOf(object.value(QStringLiteral("itinerary")));
  if (object.value(QStringLiteral("takeaways")).isArray()) {
    static const QRegularExpression lineBreaks(
        QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]+"));
    for (const QJsonValue value : object.value(QStringLiteral("takeaways")).toArray()) {
      if (!value.isString()) continue;
      QStringList pieces;
      // Folds a takeaway onto one line, dropping blank pieces: "Book early\n\n bring cash" becomes
      // "Book early bring cash".
      for (const QString& piece : value.toString().split(lineBreaks, Qt::SkipEmptyParts))
        if (const QString trimmed = piece.trimmed(); !trimmed.isEmpty()) pieces << trimmed;
      const QString joined = pieces.join(QLatin1Char(' ')).trimmed();
      if (joined.isEmpty()) continue;
      answer.takeaways << firstCharacters(joined, 240);
      if (answer.takeaways.size() == 4) break;
    }
  }
  if (const QJsonValue entities = object.value(QStringLiteral("entities")); entities.isObject()) {
    const QJsonObject e = entities.toObject();
    // Filled by position with four lists of the same type, so swapping two calls would still
    // compile and put names under the wrong heading.
    answer.entities = {
        nameList(e.value(QStringLiteral("people"))), nameList(e.value(QStringLiteral("organizations"))),
        nameList(e.value(QStringLiteral("places"))), nameList(e.value(QStringLiteral("topics")))};
  }
  answer.resources = resourcesOf(object.value(QStringLiteral("resources")), serverHost);
  return answer;
}

}  // namespace mivo
