/*
 * Seeds ten hand-written saves and serves their pictures from a loopback server that paints each
 * one when it is requested. The constructor starts the server first, because the environment's
 * self-host address and the picture URLs in the saves both come from it. The saves then go into
 * the detail source, and the card and row lookups read them back through that source. One
 * timestamp, taken at construction, dates the saves and is also passed to the card and row
 * builders, so ages stay the same however long a run lasts.
 */
#include "ViewsFixture.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QStringList>

#include "Bookmarks/BookmarkCardRules.hpp"
#include "Bookmarks/BookmarkViews.hpp"
#include "Data/DataQml.hpp"
#include "Data/EpochSeconds.hpp"
#include "Data/QmlInstance.hpp"

namespace mivo::testing {

namespace {

// The gradient runs from the first colour to the second, and the accent tints the circles painted
// over it.
struct Palette {
  QColor from, to, accent;
};

// A picture of the named subject: a soft gradient with a few shapes in its accent.
QByteArray drawnPicture(const QString& name) {
  // Built once and shared by later calls. The keys are the names passed to the picture helper in
  // the library below, and a name without an entry gets the grey and white palette instead of
  // failing.
  static const QHash<QString, Palette> palettes = {
      {"cookies", {QColor(0xF4, 0xD8, 0xB0), QColor(0xC8, 0x8A, 0x4E), QColor(0x6B, 0x3E, 0x1E)}},
      {"telescope", {QColor(0x0B, 0x10, 0x2E), QColor(0x3A, 0x1C, 0x5C), QColor(0xF5, 0xC8, 0x4C)}},
      {"bakery", {QColor(0xFA, 0xE3, 0xC6), QColor(0x9C, 0xB8, 0x9A), QColor(0x5A, 0x3B, 0x24)}},
      {"ramen", {QColor(0xF7, 0xE1, 0xB5), QColor(0xD9, 0x6C, 0x3B), QColor(0x3E, 0x24, 0x1A)}},
      {"alps", {QColor(0xBF, 0xDD, 0xF5), QColor(0x4E, 0x7A, 0x9E), QColor(0xFF, 0xFF, 0xFF)}},
      {"desk", {QColor(0xE6, 0xE9, 0xEE), QColor(0x8E, 0x9A, 0xAB), QColor(0x2C, 0x3E, 0x50)}},
  };
  const Palette p = palettes.value(name, {QColor(0xDD, 0xDD, 0xDD), QColor(0x99, 0x99, 0x99), Qt::white});
  // A new QImage holds uninitialised pixels, so the gradient fill has to cover the whole rectangle
  // before the translucent circles are blended over it.
  QImage image(640, 480, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, 640, 480);
  gradient.setColorAt(0, p.from);
  gradient.setColorAt(1, p.to);
  painter.fillRect(image.rect(), gradient);
  // Seeding from the name makes repeated requests for one picture in a run draw the same circles,
  // while different names normally get different ones.
  QRandomGenerator random(static_cast<quint32>(qHash(name)));
  for (int i = 0; i < 9; ++i) {
    QColor c = p.accent;
    // The upper bound is exclusive, so alpha runs from 60 to 179 and the gradient shows through
    // each circle. The radius below likewise runs from 20 to 89.
    c.setAlpha(60 + random.bounded(120));
    painter.setBrush(c);
    painter.setPen(Qt::NoPen);
    const int r = 20 + random.bounded(70);
    painter.drawEllipse(QPoint(random.bounded(640), random.bounded(480)), r, r);
  }
  // Painting must finish before the image is encoded, so that the painter no longer holds it.
  painter.end();
  return pngBytes(image);
}

// Fills what the saves share: one user, an id, a type, a creation time in epoch seconds and the
// completed status. Saves that need another state overwrite the status afterwards, and the fields
// not set here keep their defaults.
Bookmark base(const QString& id, const QString& type, double createdAt) {
  Bookmark b;
  b.firestoreId = id;
  b.userId = "u1";
  b.type = type;
  b.createdAt = createdAt;
  b.status = "completed";
  return b;
}

// Creation times are offsets back from the given time, from 40 seconds to 400 days, and the list
// is not sorted by age. Related entries refer to other saves by id, so renaming an id here means
// updating those references too.
std::vector<Bookmark> library(const QString& pictures, double now) {
  // The name becomes the path the server parses: "cookies" gives "/img/cookies.png" after the
  // root.
  const auto picture = [&](const QString& name) { return pictures + "/img/" + name + ".png"; };
  std::vector<Bookmark> saves;

  Bookmark recipe = base("recipe", "ig_reel", now - 3 * 3600);
  recipe.title = "Brown Butter Chocolate Chip Cookies";
  recipe.platform = "instagram";
  recipe.category = "Recipe";
  recipe.originalUrl = "https://cdn.example.com/reels/cookies.mp4";
  recipe.permalinkUrl = "https://www.instagram.com/reel/C8cookies/";
  recipe.thumbnailUrl = picture("cookies");
  recipe.tags = QStringList{"baking", "dessert", "weekend"};
  recipe.summary = "Nutty brown butter, two sugars and a long rest in the fridge for chewy centres.";
  // One string with line breaks: an opening sentence, then the ingredient amounts, then the steps,
  // so the views get a long caption with structure in it.
  recipe.caption =
      "The only cookie recipe you need 🍪\n"
      "225g butter, browned\n"
      "200g dark brown sugar\n"
      "100g caster sugar\n"
      "2 eggs plus 1 yolk\n"
      "1 tsp vanilla\n"
      "300g plain flour\n"
      "200g dark chocolate, chopped\n"
      "Whisk the cooled brown butter with both sugars until glossy\n"
      "Add the eggs and vanilla, then fold in flour and chocolate\n"
      "Rest the dough in the fridge for at least 24 hours\n"
      "Bake at 180°C for 11 minutes and let them cool on the tray";
  // Each takeaway is a short head, a spaced hyphen and an explanation. The first also starts with
  // an emoji, which covers text outside the basic plane.
  recipe.takeaways = QStringList{"🧈 Brown the butter - it adds a deep, toffee-like flavour",
                                 "Rest the dough - 24 hours hydrates the flour for chewier centres",
                                 "Underbake slightly - the cookies keep cooking on the tray"};
  recipe.editExtras().userNote =
      "Made these for Sam's birthday: halve the salt next time, and try 60% chocolate.";
  recipe.editExtras().resources =
      std::vector<Resource>{{"Salt, Fat, Acid, Heat", "book", std::nullopt},
                            {"KitchenAid Artisan Mixer", "product", std::nullopt},
                            {"The Great British Bake Off", "tv show", std::nullopt},
                            {"Baking with Claire", "youtube channel", std::nullopt}};
  // Only people and topics are set here. The video and place saves fill other combinations, so the
  // entity groups are also exercised with some of them absent.
  BookmarkEntities recipeEntities;
  recipeEntities.people = QStringList{"Samin Nosrat", "Claire Saffitz"};
  recipeEntities.topics = QStringList{"Baking", "Brown butter", "Desserts", "Chocolate"};
  recipe.editExtras().entities = recipeEntities;
  recipe.editExtras().relatedBookmarks =
      std::vector<RelatedBookmark>{{"ramen", "Weeknight Miso Ramen", picture("ramen")},
                                   {"place", "Tartine Manufactory", picture("bakery")}};
  saves.push_back(recipe);

  Bookmark video = base("video", "youtube", now - 2 * 86400);
  video.title = "How the James Webb Space Telescope Unfolds in Space";
  video.platform = "youtube";
  video.category = "Technology";
  video.originalUrl = "https://www.youtube.com/watch?v=jwst0unfold";
  video.thumbnailUrl = picture("telescope");
  video.tags = QStringList{"space", "engineering"};
  video.summary = "A step-by-step animation of the telescope's 344 single points of failure.";
  video.takeaways = QStringList{"Sunshield - five layers, each thinner than a human hair",
                                "Mirror - 18 gold-coated beryllium segments aligned to nanometres",
                                "Orbit - parked at L2, 1.5 million km from Earth"};
  video.editExtras().youtubeInfo =
      YouTubeInfo{"How the James Webb Space Telescope Unfolds", "NASA Goddard",
                  "https://www.youtube.com/results?search_query=james+webb+unfold"};
  video.editExtras().resources = std::vector<Resource>{{"Unknown Universe", "documentary", std::nullopt},
                                                       {"NASA Goddard", "youtube channel", std::nullopt},
                                                       {"Cosmos", "tv show", std::nullopt}};
  BookmarkEntities videoEntities;
  videoEntities.organizations = QStringList{"NASA", "ESA", "Canadian Space Agency"};
  videoEntities.places = QStringList{"Lagrange point L2", "French Guiana"};
  videoEntities.topics = QStringList{"Astronomy", "Optics", "Deployment"};
  video.editExtras().entities = videoEntities;
  // The first two entries point to saves in this library. The last has neither id nor picture,
  // which covers a related item that can only show its title.
  video.editExtras().relatedBookmarks =
      std::vector<RelatedBookmark>{{"alps", "Stargazing huts in the Alps", picture("alps")},
                                   {"desk", "My desk setup", picture("desk")},
                                   {std::nullopt, "Hubble's deep field", std::nullopt}};
  saves.push_back(video);

  // The only save with a structured location and an event, and it also links back to the recipe,
  // which lists it in turn.
  Bookmark place = base("place", "link", now - 9 * 86400);
  place.title = "Tartine Manufactory";
  place.category = "Food";
  place.originalUrl = "https://www.tartinebakery.com/locations/manufactory";
  place.thumbnailUrl = picture("bakery");
  place.summary = "Bakery and all-day restaurant in a sunny former factory in the Mission.";
  place.tags = QStringList{"san francisco", "bakery"};
  place.editExtras().location = GenericLocation::structured(
      LocationData{"Tartine Manufactory", "595 Alabama St, San Francisco, CA 94110", 37.7618, -122.4118});
  place.editExtras().eventInfo =
      EventInfo{"Country Loaf Workshop", "Saturday 14 March, 10:00 – 13:00", "Tartine Manufactory",
                "San Francisco", "https://www.tartinebakery.com/events/country-loaf"};
  BookmarkEntities placeEntities;
  placeEntities.people = QStringList{"Chad Robertson", "Elisabeth Prueitt"};
  placeEntities.places = QStringList{"Mission District", "San Francisco"};
  place.editExtras().entities = placeEntities;
  place.editExtras().relatedBookmarks =
      std::vector<RelatedBookmark>{{"recipe", "Brown Butter Chocolate Chip Cookies", picture("cookies")}};
  saves.push_back(place);

  // No tags, takeaways or extras: a plain finished save, 26 minutes old.
  Bookmark ramen = base("ramen", "link", now - 26 * 60);
  ramen.title = "Weeknight Miso Ramen";
  ramen.category = "Recipe";
  ramen.originalUrl = "https://cooking.example.com/miso-ramen";
  ramen.thumbnailUrl = picture("ramen");
  ramen.summary = "Twenty-minute broth from white miso, tahini and chilli oil.";
  saves.push_back(ramen);

  // Still in progress and 40 seconds old, with no summary or category yet.
  Bookmark processing = base("processing", "link", now - 40);
  processing.title = "The case for slow software";
  processing.status = "processing";
  processing.originalUrl = "https://essays.example.org/slow-software";
  processing.thumbnailUrl = picture("desk");
  saves.push_back(processing);

  // Has no title, address or picture, so the views have only the caption and summary to work with.
  Bookmark quote = base("quote", "quote", now - 5 * 86400);
  quote.caption = "“We shape our tools and thereafter our tools shape us.”";
  quote.summary = "A line to come back to when choosing new apps.";
  quote.category = "Inspiration";
  saves.push_back(quote);

  // The picture is the original address itself and no thumbnail is set. The failed status is
  // combined with an image that can still be loaded.
  Bookmark alps = base("alps", "image", now - 40 * 86400);
  alps.title = "Stargazing huts in the Alps";
  alps.category = "Travel";
  alps.originalUrl = picture("alps");
  alps.status = "failed";
  saves.push_back(alps);

  // Waiting in the queue although it already has a summary, and it has no thumbnail.
  Bookmark reddit = base("reddit", "link", now - 15 * 86400);
  reddit.title = "What's a small habit that improved your life?";
  reddit.platform = "reddit";
  reddit.category = "Other";
  reddit.originalUrl = "https://www.reddit.com/r/AskReddit/comments/abc/";
  reddit.summary = "Top answer: put your phone in another room at night.";
  reddit.status = "queued";
  saves.push_back(reddit);

  // The media address is on the loopback server but outside "/img/", so requesting it gets a 404,
  // while the thumbnail is drawn as usual.
  Bookmark clip = base("clip", "tiktok", now - 6 * 3600);
  clip.title = "60-second knife skills";
  clip.category = "Tutorial";
  clip.originalUrl = pictures + "/media/knife-skills.mp4";
  clip.thumbnailUrl = picture("ramen");
  saves.push_back(clip);

  // The oldest save, more than a year back, which exercises the far end of the age display.
  Bookmark desk = base("desk", "link", now - 400 * 86400);
  desk.title = "My desk setup";
  desk.originalUrl = "https://blog.example.com/desk";
  desk.thumbnailUrl = picture("desk");
  desk.category = "Technology";
  saves.push_back(desk);
  return saves;
}

}  // namespace

// The order matters: the server's address configures the environment, the store uses the
// environment's cores and pool, and the resolver needs both the client and the store.
ViewsFixture::ViewsFixture() {
  pictures_ = std::make_unique<FakeHttpServer>([](const RecordedRequest& request) {
    const QString target = QString::fromUtf8(request.target);
    // "/img/cookies.png" loses its five-character prefix and then everything from the first dot,
    // leaving "cookies". Other paths fall through to the 404.
    if (target.startsWith("/img/"))
      return ScriptedAnswer{200, drawnPicture(target.mid(5).section('.', 0, 0)), "image/png"};
    return ScriptedAnswer{404, "{}"};
  });
  env_ = std::make_unique<Environment>();
  env_->useSelfHost(pictures_->baseURL(), std::nullopt, QStringLiteral("token"));
  store_ = std::make_unique<BookmarkSQLiteStore>(*env_->cores, env_->pool);
  resolver_ = std::make_unique<V2MediaReadURLResolver>(*env_->client, *store_);
  loader_ = std::make_unique<MivoImageLoader>(*env_->defaults, env_->pool);
  // Read once and kept: the recipe is dated 3 * 3600 seconds before this value and later measured
  // against the same value, so its age is 10800 seconds on every lookup.
  now = epochSecondsNow();
  QString root = pictures_->baseURL();
  // Pictures are served beside the API path, not under it. Exactly three characters are cut, so
  // this relies on the base address ending in "/v2" without a trailing slash.
  root.chop(3);  // without "/v2"
  source.loaded = library(root, now);
}

// Members go in reverse order of declaration: loader, resolver, store, environment, then server.
// Users are thus destroyed before what they were built from, so keep the header's order.
ViewsFixture::~ViewsFixture() = default;

// The engine receives the same theme object that the dark-mode switch changes, along with the
// loader and resolver this fixture owns. Keep the fixture alive while the engine uses them.
void ViewsFixture::install(QQmlEngine& engine) {
  provideToQml(engine, theme);
  installDataQml(engine, *loader_, *resolver_);
}

// Looks the save up on each call, and an unknown id gives an empty map. The stored time is passed
// on in place of the current clock.
QVariantMap ViewsFixture::cardData(const QString& id) const {
  const auto b = source.loadedBookmark(id);
  return b ? bookmarkCardData(*b, now) : QVariantMap();
}

// Same lookup and same fixed time as the card data, but shaped for a list row.
QVariantMap ViewsFixture::rowData(const QString& id) const {
  const auto b = source.loadedBookmark(id);
  return b ? bookmarkRowData(*b, now) : QVariantMap();
}

}  // namespace mivo::testing
