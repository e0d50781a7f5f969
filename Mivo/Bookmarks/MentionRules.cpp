/*
 * Decides how a save's mentioned resources and entities are presented. Resources are matched by
 * their lower-cased type: one list of kinds picks those that become cards, and further lists
 * choose each card's symbol, tint, height and trailing arrow. Entities pass through one table that
 * fixes the order of categories, and the summary line is built from that same result, so both show
 * the same categories.
 */
#include "Bookmarks/MentionRules.hpp"

#include "Bookmarks/TypeWords.hpp"
#include "Data/CountText.hpp"
#include "Data/TextChecks.hpp"

namespace mivo {

namespace {

// A missing type becomes an empty text, which matches none of the kinds below, so such a resource
// gets the gray document look.
QString kindOf(const Resource& resource) { return resource.type.value_or(QString()).toLower(); }

}  // namespace

std::vector<Resource> mentionResources(const std::optional<std::vector<Resource>>& resources) {
  std::vector<Resource> mentions;
  if (!resources) return mentions;
  for (const Resource& resource : *resources) {
    if (!resource.type) continue;
    if (isOneOf(kindOf(resource),
                {"product",         "bag",     "website",     "web",        "link",          "movie",
                 "tv show",         "tv",      "film",        "book",       "song",          "music",
                 "podcast",         "album",   "documentary", "video",      "youtube video", "youtube",
                 "youtube channel", "channel", "app",         "application"}))
      mentions.push_back(resource);
  }
  return mentions;
}

// Four mentions give 3 while collapsed and 4 when expanded; two give 2 either way.
size_t displayedMentionCount(size_t total, bool showAll) { return showAll || total <= 3 ? total : 3; }

// Symbol and tint, tile height and trailing symbol come from separate kind lists, so a new kind
// may have to be added to several of them and to mentionResources. An "app", for example, takes
// the gray document of the last branch but still gets the outward arrow, while a "book" has its
// own symbol and the chevron.
ResourceCardLook resourceCardLook(const Resource& resource) {
  const QString kind = kindOf(resource);
  ResourceCardLook look;
  if (isOneOf(kind, {"movie", "tv show", "tv", "film"})) {
    look.symbol = QStringLiteral("tv.fill"), look.tint = KindTint::red;
  } else if (kind == QLatin1String("documentary")) {
    look.symbol = QStringLiteral("film.fill"), look.tint = KindTint::orange;
  } else if (kind == QLatin1String("book")) {
    look.symbol = QStringLiteral("book.fill"), look.tint = KindTint::orange;
  } else if (isOneOf(kind, {"song", "music", "album"})) {
    look.symbol = QStringLiteral("music.note"), look.tint = KindTint::purple;
  } else if (kind == QLatin1String("podcast")) {
    look.symbol = QStringLiteral("mic.fill"), look.tint = KindTint::accent;
  } else if (isOneOf(kind, {"video", "youtube video", "youtube"})) {
    look.symbol = QStringLiteral("play.rectangle.fill"), look.tint = KindTint::red;
  } else {
    look.symbol = QStringLiteral("doc.fill"), look.tint = KindTint::gray;
  }
  look.tileHeight = isOneOf(kind, {"song", "music", "album", "podcast"}) ? 44 : 60;
  look.trailingSymbol =
      isOneOf(kind, {"podcast", "video", "youtube video", "youtube", "youtube channel", "channel", "website",
                     "web", "link", "product", "bag", "app", "application"})
          ? QStringLiteral("arrow.up.right")
          : QStringLiteral("chevron.right");
  look.typeLabel = typeWords(resource.type.value_or(QString()));
  look.helpText = QStringLiteral("Open ") + resource.name.value_or(QStringLiteral("resource"));
  return look;
}

std::vector<EntityCategory> entityCategories(const BookmarkEntities& entities) {
  // The table points at the lists inside `entities`, so a list is copied only once its category is
  // known to be present.
  const std::tuple<const char*, const char*, KindTint, const std::optional<QStringList>*> table[] = {
      {"People", "person.2.fill", KindTint::blue, &entities.people},
      {"Organizations", "building.2.fill", KindTint::purple, &entities.organizations},
      {"Places", "location.fill", KindTint::green, &entities.places},
      {"Topics", "lightbulb.fill", KindTint::orange, &entities.topics},
  };
  std::vector<EntityCategory> present;
  for (const auto& [title, symbol, tint, list] : table) {
    // An absent list and an empty one are treated alike: neither yields a category.
    if (*list && !(*list)->isEmpty())
      present.push_back({QLatin1String(title), QLatin1String(symbol), tint, **list});
  }
  return present;
}

QString entitySummaryText(const BookmarkEntities& entities) {
  // The keys must equal the titles in the table of entityCategories; a title not found here would
  // leave its number without a word. Organizations are shortened, so two of them read "2 Orgs".
  static const QHash<QString, QString> suffixes = {
      {"People", " People"}, {"Organizations", " Orgs"}, {"Places", " Places"}, {"Topics", " Topics"}};
  QStringList pieces;
  for (const EntityCategory& category : entityCategories(entities))
    pieces << countText(category.items.size()) + suffixes.value(category.title);
  return pieces.join(QStringLiteral(" \u2022 "));
}

}  // namespace mivo
