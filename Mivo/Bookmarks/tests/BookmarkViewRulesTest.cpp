// The rules of the bookmark views: relative time, links and their encoding, the video-file
// test, recipe classifiers and derivation, takeaway splitting, metadata rows, the action bar,
// the media preview, mentions, resource cards, entities, the card and row values (and those of a
// listed save by id), and the flow arrangement.
#include <QLocale>
#include <QTest>
#include <QUrlQuery>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkCardRules.hpp"
#include "Bookmarks/BookmarkDetailRules.hpp"
#include "Bookmarks/BookmarkLinks.hpp"
#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/BookmarkViews.hpp"
#include "Bookmarks/FlowLayout.hpp"
#include "Bookmarks/MentionRules.hpp"
#include "Bookmarks/RecipeRules.hpp"

using namespace mivo;

namespace {

// Only the fields that most tests need are filled in; a test sets whatever else it is about. The
// fixed creation time 1700000000 is 14 November 2023, 22:13:20 UTC, and metadata() depends on that
// date.
Bookmark save(const QString& type = QStringLiteral("link")) {
  Bookmark b;
  b.userId = "u1";
  b.type = type;
  b.firestoreId = "b1";
  b.createdAt = 1700000000;
  return b;
}

// Keeps absent and empty apart: a null QString becomes nullopt, while "" becomes an optional
// holding an empty string. The data tables therefore write QString() for a missing field and ""
// for one that is present but empty, and several rules below give different results for the two.
std::optional<QString> opt(const QString& text) {
  if (text.isNull()) return std::nullopt;
  return text;
}

// A missing URL becomes a null string, which QString equality treats as equal to "", so tables can
// write "" for "no URL". The fully encoded form keeps escapes such as %20 and %26 visible; a
// prettier form could hide an encoding mistake.
QString urlText(const std::optional<QUrl>& url) {
  return url ? url->toString(QUrl::FullyEncoded) : QString();
}

Resource resource(const QString& name, const QString& type, const QString& query = {}) {
  return Resource{opt(name), opt(type), opt(query)};
}

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data, so the two must be renamed together. Columns are fetched by name and type, and a
// QFETCH that doesn't match its addColumn fails when the test runs, not when it compiles.
class BookmarkViewRulesTest : public QObject {
  Q_OBJECT

 private slots:
  // The rows sit on both sides of the unit changes, and fractions are dropped, not rounded: 3599 s
  // is 59.98 minutes and reads 59m. A month counts as 30 days, so 29 days are 4w, 30 days are 1mo
  // and 400 days (13.3 months) are 13mo.
  void relativeTime_data() {
    QTest::addColumn<double>("age");
    QTest::addColumn<QString>("text");
    QTest::newRow("59.9 s") << 59.9 << "now";
    QTest::newRow("60 s") << 60.0 << "1m";
    QTest::newRow("3599 s") << 3599.0 << "59m";
    QTest::newRow("1 h") << 3600.0 << "1h";
    QTest::newRow("86399 s") << 86399.0 << "23h";
    QTest::newRow("6 d 23 h") << 6 * 86400.0 + 23 * 3600 << "6d";
    QTest::newRow("7 d") << 7 * 86400.0 << "1w";
    QTest::newRow("29 d") << 29 * 86400.0 << "4w";
    QTest::newRow("30 d") << 30 * 86400.0 << "1mo";
    QTest::newRow("400 d") << 400 * 86400.0 << "13mo";
    QTest::newRow("future") << -300.0 << "now";
    // NaN compares false with every number, so a chain of "less than" tests would fall through to
    // the largest unit. The row requires "now" instead, as for a time in the future.
    QTest::newRow("nan") << qQNaN() << "now";
  }
  void relativeTime() {
    QFETCH(double, age);
    QFETCH(QString, text);
    // Both times are passed in, so the result doesn't depend on the clock. Near 1e9 a double still
    // resolves about a ten-millionth of a second, so the age of 59.9 s stays below the 60 s limit
    // after the subtraction.
    QCOMPARE(shortRelativeTimeText(1'000'000'000.0 - age, 1'000'000'000.0), text);
  }

  // An empty url column means that no URL may come back. Spaces around the text are dropped, the
  // scheme may be in any case and comes out in lower case, and of the schemes tried here only http
  // and https pass.
  void webLinks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url");
    QTest::newRow("https with spaces") << "  https://example.com/a?b=1 "
                                       << "https://example.com/a?b=1";
    // QUrl's tolerant parsing would turn the inner space into %20 and accept the text. The rule
    // wants such text refused, so parsing alone isn't enough to decide.
    QTest::newRow("inner space") << "https://example.com/a b"
                                 << "";
    QTest::newRow("no host") << "https:///path"
                             << "";
    QTest::newRow("upper-case scheme") << "HTTP://example.com"
                                       << "http://example.com";
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "";
    QTest::newRow("file") << "file:///etc/passwd"
                          << "";
    QTest::newRow("ftp") << "ftp://example.com/x"
                         << "";
    QTest::newRow("bare word") << "hello"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
  }
  void webLinks() {
    QFETCH(QString, text);
    QFETCH(QString, url);
    QCOMPARE(urlText(webURL(text)), url);
  }

  // The encoded text must survive as one query value. A bare & would end the value after "A", and
  // a bare + is read as a space by many servers. Letters, digits and -._~ stay as they are; other
  // characters are written byte by byte from UTF-8, so é becomes %C3%A9.
  void percentEncoding_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("ampersand stays one value") << "A&B"
                                               << "A%26B";
    QTest::newRow("equals and plus") << "a=b+c"
                                     << "a%3Db%2Bc";
    QTest::newRow("space and hash") << "x y#z"
                                    << "x%20y%23z";
    QTest::newRow("unreserved") << "Az09-._~"
                                << "Az09-._~";
    QTest::newRow("utf-8 bytes") << QString::fromUtf8("Café") << "Caf%C3%A9";
    QTest::newRow("percent") << "100%"
                             << "100%25";
  }
  void percentEncoding() {
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(percentEncodedValue(text), encoded);
  }

  // The decision rests on the extension of the URL's path, in any case. A query or fragment after
  // it does no harm, while the word "video" in the path or a file name inside the query doesn't
  // count.
  void videoFiles_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("video");
    QTest::newRow("mp4 with query, upper case") << "https://cdn.example.com/clip.MP4?sig=1" << true;
    QTest::newRow("mov") << "https://cdn.example.com/a/b.mov" << true;
    QTest::newRow("m4v") << "https://cdn.example.com/b.m4v#t=3" << true;
    QTest::newRow("word video only") << "https://example.com/video/123" << false;
    QTest::newRow("extension in the query") << "https://example.com/page?file=a.mp4" << false;
    QTest::newRow("mp3") << "https://example.com/song.mp3" << false;
    QTest::newRow("empty") << "" << false;
  }
  void videoFiles() {
    QFETCH(QString, link);
    QFETCH(bool, video);
    QCOMPARE(looksLikeVideoFile(link), video);
  }

  void mentionSearches_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("url");
    QTest::newRow("movie any case") << "Dune"
                                    << "Movie" << QString() << "https://www.themoviedb.org/search?query=Dune";
    QTest::newRow("book by name") << "The Hobbit"
                                  << "book" << QString() << "https://www.google.com/books?q=The%20Hobbit";
    // The query replaces the name when there is one, so "x" doesn't appear in the link. This
    // search goes into the path and not into a query, which is why the check at the end of
    // mentionSearches() allows for links without a query.
    QTest::newRow("song query in path") << "x"
                                        << "song"
                                        << "Daft Punk One More Time"
                                        << "https://open.spotify.com/search/Daft%20Punk%20One%20More%20Time";
    QTest::newRow("podcast on youtube")
        << "Lex"
        << "podcast" << QString() << "https://www.youtube.com/results?search_query=Lex";
    QTest::newRow("app on the web search, ampersand encoded")
        << "Notes & Co"
        << "app" << QString() << "https://www.google.com/search?q=Notes%20%26%20Co";
    // Without a name there is no link, even though a query is present. The next row asks the same
    // for a name that is there but empty.
    QTest::newRow("no name") << QString() << "book"
                             << "query"
                             << "";
    QTest::newRow("empty name") << ""
                                << "book"
                                << "query"
                                << "";
  }
  void mentionSearches() {
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, query);
    QFETCH(QString, url);
    const auto link = mentionSearchURL(resource(name, type, query));
    QCOMPARE(urlText(link), url);
    // Parsing the link again shows that the value stayed in one piece. If the & in "Notes & Co"
    // were left bare, the query would split into two items and the count would be 2 instead of 1.
    if (link) QCOMPARE(QUrlQuery(*link).queryItems().size(), link->hasQuery() ? 1 : 0);
  }

  // Whole numbers keep a trailing ".0" and very small ones use an exponent of two digits.
  // QString::number(51.0) would give "51", so the default number formatting doesn't meet these
  // rows.
  void coordinates_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("fraction") << 48.8584 << "48.8584";
    QTest::newRow("whole") << 51.0 << "51.0";
    QTest::newRow("negative") << -0.1278 << "-0.1278";
    QTest::newRow("tiny") << 1e-05 << "1e-05";
    QTest::newRow("zero") << 0.0 << "0.0";
  }
  void coordinates() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(coordinateText(value), text);
  }

  void maps_data() {
    // One column carries both forms of a location, and maps() tells them apart by the type held in
    // the QVariant. In the list form a null entry means that the field isn't set, which differs
    // from an empty string or 0.0.
    QTest::addColumn<QVariant>("place");  // a QString, or a list [name, address, lat, lon]
    QTest::addColumn<bool>("google");
    QTest::addColumn<QString>("url");
    const QVariant null;
    // Latitude and longitude both at 0 count as no position, so the link falls back to the name.
    // With real coordinates the Apple link uses ll= and the Google link uses q=.
    QTest::newRow("zero coordinates use the name")
        << QVariant(QVariantList{"Cafe", null, 0.0, 0.0}) << false << "https://maps.apple.com/?q=Cafe";
    QTest::newRow("coordinates apple") << QVariant(QVariantList{null, null, 48.8584, 2.2945}) << false
                                       << "https://maps.apple.com/?ll=48.8584,2.2945";
    QTest::newRow("coordinates google") << QVariant(QVariantList{null, null, 51.0, -0.1278}) << true
                                        << "https://maps.google.com/?q=51.0,-0.1278";
    QTest::newRow("text with ampersand") << QVariant(QStringLiteral("Fish & Chips, Leeds")) << true
                                         << "https://maps.google.com/?q=Fish%20%26%20Chips%2C%20Leeds";
    // The fallback from name to address tests for presence, not for content: a name of "" is
    // present, so the search text is empty and "1 Main St" isn't used. The next row leaves the
    // name unset and gets the address.
    QTest::newRow("empty name wins over address")
        << QVariant(QVariantList{"", "1 Main St", null, null}) << false << "https://maps.apple.com/?q=";
    QTest::newRow("address") << QVariant(QVariantList{null, "1 Main St", null, null}) << false
                             << "https://maps.apple.com/?q=1%20Main%20St";
    QTest::newRow("nothing") << QVariant(QVariantList{null, null, null, null}) << false
                             << "https://maps.apple.com/?q=";
  }
  void maps() {
    QFETCH(QVariant, place);
    QFETCH(bool, google);
    QFETCH(QString, url);
    GenericLocation location;
    if (place.typeId() == QMetaType::QString) {
      location = GenericLocation::text(place.toString());
    } else {
      const QVariantList p = place.toList();
      LocationData data;
      // Each field is set only if its entry isn't null. Converting a null entry anyway would give
      // "" or 0.0, and the rows for a missing name or missing coordinates would then test
      // something else.
      if (!p[0].isNull()) data.name = p[0].toString();
      if (!p[1].isNull()) data.address = p[1].toString();
      if (!p[2].isNull()) data.latitude = p[2].toDouble();
      if (!p[3].isNull()) data.longitude = p[3].toDouble();
      location = GenericLocation::structured(data);
    }
    QCOMPARE(urlText(mapsURL(location, google)), url);
  }

  // The verb must stand at the very start of the line, in any case, and the line isn't trimmed
  // first, so " mix well" fails. "Add" isn't enough alone, but "add the" is.
  void cookingVerbs_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("verb");
    QTest::newRow("preheat any case") << "PREHEAT the oven" << true;
    QTest::newRow("let it cook") << "Let it cook for 5 minutes" << true;
    QTest::newRow("leading space") << " mix well" << false;
    QTest::newRow("add alone") << "Add salt" << false;
    QTest::newRow("add the") << "add the eggs" << true;
  }
  void cookingVerbs() {
    QFETCH(QString, line);
    QFETCH(bool, verb);
    QCOMPARE(startsWithCookingVerb(line), verb);
  }

  // A number at the start counts only when a space follows, so "2 eggs" passes and "2x" doesn't. A
  // unit glued to its number also needs a space after it: "100g flour" passes, "add 100g" at the
  // end of the line doesn't.
  void ingredients_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("ingredient");
    QTest::newRow("whole number") << "2 eggs" << true;
    QTest::newRow("fraction") << "1/2 lemon" << true;
    QTest::newRow("decimal") << "1.5 apples" << true;
    QTest::newRow("number without space") << "2x" << false;
    QTest::newRow("glued unit then space") << "100g flour" << true;
    QTest::newRow("glued unit at the end") << "add 100g" << false;
    // The line holds no amount, yet it must be accepted: the match is a loose one and isn't
    // limited to whole words. Making it stricter changes which caption lines end up as
    // ingredients.
    QTest::newRow("unit inside a word") << "Cupcakes are great" << true;
    // A food word is overruled by a cooking verb at the start of the line, which keeps method
    // steps out of the ingredients. The next row has the same food without such a verb and passes.
    QTest::newRow("food after a verb") << "Melt the butter" << false;
    QTest::newRow("food alone") << "Softened butter" << true;
    QTest::newRow("nothing") << "Enjoy!" << false;
  }
  void ingredients() {
    QFETCH(QString, line);
    QFETCH(bool, ingredient);
    QCOMPARE(looksLikeIngredient(line), ingredient);
  }

  void takeawaySplits_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::newRow("title and detail") << "Rest the dough - it relaxes the gluten"
                                      << "Rest the dough"
                                      << "it relaxes the gluten";
    QTest::newRow("no separator") << "Just a title"
                                  << "Just a title"
                                  << "";
    QTest::newRow("hyphen without spaces") << "Well-known fact"
                                           << "Well-known fact"
                                           << "";
    // Only the first " - " splits; later ones stay in the detail. The hyphen needs a space on both
    // sides, so "Well-known" in the row above remains whole.
    QTest::newRow("twice splits once") << "A - B - C"
                                       << "A"
                                       << "B - C";
    QTest::newRow("leading emoji and space") << QString::fromUtf8("🔥 Hot tip - use cast iron") << "Hot tip"
                                             << "use cast iron";
    // A flag is made of two code points, each stored as two UTF-16 units. Removing a single
    // character or a single code point would leave half of the flag in front of "Paris".
    QTest::newRow("leading flag emoji") << QString::fromUtf8("🇫🇷Paris") << "Paris"
                                        << "";
    QTest::newRow("digit stays") << "3 ways"
                                 << "3 ways"
                                 << "";
    // The degree sign belongs to the same Unicode category as many emoji, so stripping every
    // symbol would damage this title. The next row guards against the other shortcut, stripping
    // everything that isn't ASCII.
    QTest::newRow("latin-1 symbol stays")
        << QString::fromUtf8("°C matters") << QString::fromUtf8("°C matters") << "";
    QTest::newRow("other script stays")
        << QString::fromUtf8("日本 food") << QString::fromUtf8("日本 food") << "";
    QTest::newRow("single emoji") << QString::fromUtf8("✨") << ""
                                  << "";
    // The text is trimmed to "A -" before the split, so the separator with its two spaces is no
    // longer there and the whole remainder becomes the title.
    QTest::newRow("empty detail") << "A - "
                                  << "A -"
                                  << "";
  }
  void takeawaySplits() {
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    // The extra parentheses are needed because the preprocessor doesn't treat braces as grouping:
    // without them the comma between title and detail would split the macro argument.
    QCOMPARE(splitTakeaway(text), (TakeawaySplit{title, detail}));
  }

  void derivedRecipes_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("takeaways");
    QTest::addColumn<QStringList>("ingredients");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("exists");
    // All three kinds of line ending separate lines. "Best cookies" is neither an amount nor a
    // step and is dropped. Pairs of spaces are replaced in a single pass, so the two in "1  egg"
    // become one, while the three in "12   minutes" become two.
    QTest::newRow("quantities then method")
        << "Best cookies\r\n2 cups flour\r1  egg\n\nPreheat the oven\nBake 12   minutes" << QStringList{}
        << QStringList{"2 cups flour", "1 egg"} << QStringList{"Preheat the oven", "Bake 12  minutes"}
        << true;
    // The first method line opens the steps, and from there on each line is a step. "2 cups flour"
    // looks like an ingredient but comes after "Mix everything", so it stays among the steps and
    // no ingredients are found.
    QTest::newRow("method first has no ingredients")
        << "Mix everything\n2 cups flour\nBake" << QStringList{} << QStringList{}
        << QStringList{"Mix everything", "2 cups flour", "Bake"} << true;
    // With no method line in the caption, the steps come from the takeaways and the caption's
    // amounts aren't used either. Each takeaway goes through the split first: the emoji is
    // removed, and title and detail are joined again with a colon.
    QTest::newRow("no opener falls back to takeaways")
        << "2 cups flour\n1 egg" << QStringList{QString::fromUtf8("🍳 Crack eggs - gently"), "Serve  warm"}
        << QStringList{} << QStringList{"Crack eggs: gently", "Serve warm"} << true;
    QTest::newRow("nothing usable") << "   " << QStringList{} << QStringList{} << QStringList{} << false;
  }
  void derivedRecipes() {
    QFETCH(QString, caption);
    QFETCH(QStringList, takeaways);
    QFETCH(QStringList, ingredients);
    QFETCH(QStringList, steps);
    QFETCH(bool, exists);
    Bookmark b = save();
    b.category = "Recipe";
    b.caption = caption;
    // Leaves the field unset for an empty column, so those rows test a save without takeaways and
    // not one with an empty list.
    if (!takeaways.isEmpty()) b.takeaways = takeaways;
    const auto recipe = recipeToShow(b);
    QCOMPARE(recipe.has_value(), exists);
    if (!recipe) return;
    // An absent list and an empty one count as equal here; only the existence of the recipe itself
    // is checked strictly, above.
    QCOMPARE(recipe->ingredients.value_or(QStringList()), ingredients);
    QCOMPARE(recipe->instructions.value_or(QStringList()), steps);
    QVERIFY(!recipe->title);
  }

  // Amounts and a verb in the caption don't make a recipe by themselves: the same save yields
  // nothing until it is marked, here by a tag in any case and in derivedRecipes() by its category.
  void recipeNeedsARecipeSave() {
    Bookmark b = save();
    b.caption = "2 cups flour\nBake";
    QVERIFY(!derivedRecipe(b));
    b.tags = QStringList{"RECIPE"};
    QVERIFY(derivedRecipe(b));
    RecipeInfo stored;
    stored.isRecipe = true;
    b.editExtras().recipe = stored;
    // The caption and tag could still produce a derived recipe, so getting exactly the stored one
    // back shows that stored data takes precedence, even when it holds nothing but the flag.
    QCOMPARE(recipeToShow(b), std::optional<RecipeInfo>(stored));
  }

  void metadata() {
    // This changes the default locale of the whole process and isn't undone, so tests that run
    // after this one see it too.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Bookmark b = save("ig_reel");
    b.originalUrl = "https://www.instagram.com/www.x/reel/1";
    b.tags = QStringList{};
    auto rows = metadataRows(b, QLocale(QLocale::English, QLocale::UnitedStates));
    // The empty tag list adds no row, which leaves four. The second phase sets two tags and finds
    // them in a fifth row, in their stored order.
    QCOMPARE(rows.size(), size_t(4));
    QCOMPARE(rows[0], (MetadataRow{"Type", "Instagram Reel"}));
    QCOMPARE(rows[1].value, QStringLiteral("instagram.com"));
    QCOMPARE(rows[2], (MetadataRow{"Topic", "Uncategorized", true}));
    // Only the date at the start is compared, because the time that may follow depends on the time
    // zone of the machine.
    QVERIFY(rows[3].value.startsWith(QStringLiteral("Nov 14, 2023")));
    b.category = "";
    b.originalUrl = "not a url";
    b.tags = QStringList{"b", "a"};
    rows = metadataRows(b, QLocale::c());
    QCOMPARE(rows[1].value, QStringLiteral("Instagram"));
    // An empty category is shown as it is. "Uncategorized" stands in only for one that isn't set,
    // as in the first phase.
    QCOMPARE(rows[2].value, QString(""));
    QCOMPARE(rows[4], (MetadataRow{"Tags", "b, a"}));
  }

  // An empty title means that there is no button to show. The last column is the numeric value of
  // ReelStep, so reordering that enum changes what these rows expect.
  void primaryButtons_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("permalink");
    QTest::addColumn<QString>("original");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("reel");  // ReelStep
    QTest::newRow("youtube_image is not an image type")
        << "youtube_image" << QString() << "https://youtube.com/watch?v=abcdefghijk"
        << "Watch" << 3;
    QTest::newRow("image without links") << "image" << QString() << QString() << "" << 0;
    QTest::newRow("image") << "image" << QString() << "https://i.example.com/a.jpg"
                           << "View" << 3;
    // A permalink that is present but empty still takes the place of the original link, so no
    // title results although a usable link exists. The step is 3 all the same: title and step are
    // decided separately.
    QTest::newRow("empty permalink wins") << "link"
                                          << ""
                                          << "https://example.com"
                                          << "" << 3;
    // The link's own text can decide the title for a plain link: "youtube" inside a longer host
    // name is enough to turn "Open" into "Watch".
    QTest::newRow("youtube in the link") << "link" << QString() << "https://m.youtube-nocookie.com/x"
                                         << "Watch" << 3;
    QTest::newRow("plain link") << "link" << QString() << "https://example.com"
                                << "Open" << 3;
    // A reel whose link leads to Instagram gets step 1 and "Open". The rows below vary the link: a
    // direct video file gives 2, an ordinary page gives 3 even with "video" in its path, and no
    // link gives 0.
    QTest::newRow("reel on instagram") << "ig_reel"
                                       << "https://www.instagram.com/reel/1" << QString() << "Open" << 1;
    QTest::newRow("reel with a video file") << "tiktok" << QString() << "https://cdn.example.com/v.mp4"
                                            << "Watch" << 2;
    QTest::newRow("reel with a page") << "ig_reel" << QString() << "https://example.com/video/2"
                                      << "Watch" << 3;
    QTest::newRow("reel without links") << "ig_reel" << QString() << QString() << "" << 0;
  }
  void primaryButtons() {
    QFETCH(QString, type);
    QFETCH(QString, permalink);
    QFETCH(QString, original);
    QFETCH(QString, title);
    QFETCH(int, reel);
    Bookmark b = save(type);
    b.permalinkUrl = opt(permalink);
    b.originalUrl = opt(original);
    QCOMPARE(primaryButton(b).title, title);
    QCOMPARE(static_cast<int>(reelStep(b)), reel);
  }

  // The permalink is preferred to the original link, and a share URL in the extras to both. The
  // last check sets that URL to "": being present, it stops the fallback, and being empty, it
  // gives no link.
  void shareLinks() {
    Bookmark b = save();
    QVERIFY(!shareURL(b));
    b.originalUrl = "https://example.com/o";
    b.permalinkUrl = "https://example.com/p";
    QCOMPARE(urlText(shareURL(b)), QStringLiteral("https://example.com/p"));
    b.editExtras().shareUrl = "";
    QVERIFY(!shareURL(b));
  }

  void mediaPreviews_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("original");
    QTest::addColumn<QString>("thumbnail");
    QTest::addColumn<int>("kind");  // MediaPreviewKind
    QTest::addColumn<double>("height");
    // The type is stronger than the thumbnail here: a voice note keeps its own preview and its
    // lower height of 160 even with a picture available. In the next row it is the platform, not
    // the type, that decides.
    QTest::newRow("voice note with thumbnail")
        << "voice_note" << QString() << QString() << "https://i.example.com/t.jpg" << 1 << 160.0;
    QTest::newRow("reddit with thumbnail")
        << "link"
        << "reddit" << QString() << "https://i.example.com/t.jpg" << 2 << 360.0;
    // The bracket opens an IPv6 address that never ends, so QUrl can't parse the link. An image
    // save still gets kind 4, the same as for a file link, and doesn't fall back to 0 as a plain
    // link does.
    QTest::newRow("image with invalid link")
        << "image" << QString() << "http://[bad" << QString() << 4 << 360.0;
    QTest::newRow("image with a file link")
        << "image" << QString() << "file:///etc/passwd" << QString() << 4 << 360.0;
    QTest::newRow("link without thumbnail")
        << "link" << QString() << "https://example.com" << QString() << 0 << 360.0;
    QTest::newRow("youtube") << "youtube" << QString() << "https://youtu.be/abcdefghijk" << QString() << 3
                             << 280.0;
  }
  void mediaPreviews() {
    QFETCH(QString, type);
    QFETCH(QString, platform);
    QFETCH(QString, original);
    QFETCH(QString, thumbnail);
    QFETCH(int, kind);
    QFETCH(double, height);
    Bookmark b = save(type);
    b.platform = opt(platform);
    b.originalUrl = opt(original);
    b.thumbnailUrl = opt(thumbnail);
    QCOMPARE(static_cast<int>(mediaPreviewKind(b)), kind);
    QCOMPARE(mediaPreviewHeight(b), height);
  }

  // A transcript needs both the voice note type and text that isn't empty; the text isn't trimmed,
  // so two spaces are enough. The YouTube part tests for presence instead: a results link alone
  // doesn't show it, but a title does, even an empty one.
  void sectionsShown() {
    Bookmark b = save("note");
    b.editExtras().transcript = "words";
    QVERIFY(!showsTranscript(b));
    b.type = "voice_note";
    QVERIFY(showsTranscript(b));
    b.editExtras().transcript = "";
    QVERIFY(!showsTranscript(b));
    b.editExtras().transcript = "  ";
    QVERIFY(showsTranscript(b));
    b.editExtras().youtubeInfo =
        YouTubeInfo{std::nullopt, std::nullopt, QStringLiteral("https://youtube.com/results")};
    QVERIFY(!showsYouTube(b));
    b.editExtras().youtubeInfo->videoTitle = "";
    QVERIFY(showsYouTube(b));
  }

  // The name ends in .mp4, so a test of the extension alone would accept it. The scheme has to be
  // checked as well, or a saved link could open a file on the user's own disk.
  void viewerLinks() {
    Bookmark b = save("ig_reel");
    b.originalUrl = "file:///home/user/.ssh/id_rsa.mp4";
    QVERIFY(!mediaViewerURL(b.originalUrl));
    QVERIFY(!fullImageURL(b));
    b.originalUrl = "https://cdn.example.com/v.mp4";
    QCOMPARE(urlText(mediaViewerURL(b.originalUrl)), *b.originalUrl);
  }

  void mentions() {
    // The list mixes a type in another case, one with a leading space, a type that isn't a
    // mention, a missing type and two equal entries. Three of the six remain, and the first keeps
    // its place.
    const std::vector<Resource> all = {resource("A", "Movie"),  resource("B", " movie"),
                                       resource("C", "recipe"), resource("D", QString()),
                                       resource("E", "app"),    resource("E", "app")};
    const auto kept = mentionResources(all);
    QCOMPARE(kept.size(), size_t(3));
    QCOMPARE(kept[0].name, opt("A"));
    // Up to three mentions are shown at first. A fourth stays hidden until the flag is true, and
    // then the full count is returned.
    QCOMPARE(displayedMentionCount(3, false), size_t(3));
    QCOMPARE(displayedMentionCount(4, false), size_t(3));
    QCOMPARE(displayedMentionCount(4, true), size_t(4));
  }

  // The type is matched in any case, while the label capitalises each word, with special spellings
  // for "YouTube" and "TV". The tint is stored as an int, so the column needs no metatype for the
  // enum.
  void resourceCards_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<int>("tint");
    QTest::addColumn<double>("height");
    QTest::addColumn<QString>("trailing");
    QTest::addColumn<QString>("label");
    QTest::newRow("Movie") << "Movie"
                           << "tv.fill" << int(KindTint::red) << 60.0 << "chevron.right"
                           << "Movie";
    QTest::newRow("podcast") << "podcast"
                             << "mic.fill" << int(KindTint::accent) << 44.0 << "arrow.up.right"
                             << "Podcast";
    QTest::newRow("song") << "song"
                          << "music.note" << int(KindTint::purple) << 44.0 << "chevron.right"
                          << "Song";
    QTest::newRow("youtube channel") << "youtube channel"
                                     << "doc.fill" << int(KindTint::gray) << 60.0 << "arrow.up.right"
                                     << "YouTube Channel";
    QTest::newRow("tv show") << "tv show"
                             << "tv.fill" << int(KindTint::red) << 60.0 << "chevron.right"
                             << "TV Show";
    QTest::newRow("no type") << QString() << "doc.fill" << int(KindTint::gray) << 60.0 << "chevron.right"
                             << "";
    // The type isn't trimmed, so " movie" gets the look of an unknown type, although its label is
    // still capitalised and keeps the space.
    QTest::newRow("leading space") << " movie"
                                   << "doc.fill" << int(KindTint::gray) << 60.0 << "chevron.right"
                                   << " Movie";
  }
  void resourceCards() {
    QFETCH(QString, type);
    QFETCH(QString, symbol);
    QFETCH(int, tint);
    QFETCH(double, height);
    QFETCH(QString, trailing);
    QFETCH(QString, label);
    const auto look = resourceCardLook(resource("Name", type));
    QCOMPARE(look.symbol, symbol);
    QCOMPARE(int(look.tint), tint);
    QCOMPARE(look.tileHeight, height);
    QCOMPARE(look.trailingSymbol, trailing);
    QCOMPARE(look.typeLabel, label);
    QCOMPARE(resourceCardLook(resource(QString(), type)).helpText, QStringLiteral("Open resource"));
  }

  void entities() {
    BookmarkEntities e;
    e.people = QStringList{"Ada", "Grace", "Ada"};
    e.places = QStringList{};
    e.topics = QStringList{"a", "b", "c", "d", "e"};
    // Names aren't made unique, so the repeated "Ada" counts and gives 3. An empty group is left
    // out of the summary and of the categories, which puts Topics at index 1 below. The words stay
    // plural even for one entry, as in "1 Places".
    QCOMPARE(entitySummaryText(e), QString::fromUtf8("3 People • 5 Topics"));
    const auto categories = entityCategories(e);
    QCOMPARE(categories.size(), size_t(2));
    QCOMPARE(categories[1].title, QStringLiteral("Topics"));
    e.places = QStringList{"Paris"};
    QCOMPARE(entitySummaryText(e), QString::fromUtf8("3 People • 1 Places • 5 Topics"));
  }

  void relatedColumns() {
    // Items alternate between the columns, so reading across each row keeps the original order.
    // With five items the left column takes the extra one.
    const auto [left, right] = twoColumns(std::vector<int>{0, 1, 2, 3, 4});
    QCOMPARE(left, (std::vector<int>{0, 2, 4}));
    QCOMPARE(right, (std::vector<int>{1, 3}));
  }

  // The status must match exactly, so "Failed" with a capital gets no badge. A tone of -1 stands
  // for "no badge" and can't be mistaken for a tone, as long as the enum has no negative values.
  void statusBadges_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tone");
    QTest::newRow("failed") << "failed"
                            << "Failed" << int(StatusTone::Error);
    QTest::newRow("degraded") << "degraded"
                              << "Needs review" << int(StatusTone::Warning);
    QTest::newRow("pending") << "pending"
                             << "Processing" << int(StatusTone::Info);
    QTest::newRow("queued") << "queued"
                            << "Queued" << int(StatusTone::Neutral);
    QTest::newRow("capitalised") << "Failed"
                                 << "" << -1;
    QTest::newRow("none") << QString() << "" << -1;
  }
  void statusBadges() {
    QFETCH(QString, status);
    QFETCH(QString, text);
    QFETCH(int, tone);
    const auto badge = statusBadge(opt(status));
    QCOMPARE(badge ? badge->text : QString(""), text);
    QCOMPARE(badge ? int(badge->tone) : -1, tone);
  }

  void cards_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("thumbnail");
    QTest::addColumn<int>("layout");  // CardLayout
    QTest::addColumn<double>("aspect");
    // While a save is processing, its layout is 0 even if a thumbnail is already there. The next
    // row shows that the status is compared with its exact case: "Processing" doesn't count, and
    // the picture is used.
    QTest::newRow("processing with thumbnail") << "link"
                                               << "processing"
                                               << "https://i.example.com/t.jpg" << 0 << 4.0 / 3.0;
    QTest::newRow("capitalised status") << "link"
                                        << "Processing"
                                        << "https://i.example.com/t.jpg" << 1 << 4.0 / 3.0;
    QTest::newRow("failed with thumbnail") << "link"
                                           << "failed"
                                           << "https://i.example.com/t.jpg" << 1 << 4.0 / 3.0;
    QTest::newRow("youtube") << "youtube" << QString() << "https://i.example.com/t.jpg" << 1 << 16.0 / 9.0;
    QTest::newRow("reel") << "ig_reel" << QString() << "https://i.example.com/t.jpg" << 1 << 0.75;
    QTest::newRow("image") << "image" << QString() << "https://i.example.com/t.jpg" << 1 << 0.75;
    QTest::newRow("quote without picture") << "quote" << QString() << QString() << 2 << 4.0 / 3.0;
  }
  void cards() {
    QFETCH(QString, type);
    QFETCH(QString, status);
    QFETCH(QString, thumbnail);
    QFETCH(int, layout);
    QFETCH(double, aspect);
    Bookmark b = save(type);
    b.status = opt(status);
    b.thumbnailUrl = opt(thumbnail);
    QCOMPARE(int(cardLayout(b)), layout);
    QCOMPARE(cardMediaAspectRatio(b), aspect);
  }

  void cardAndRowTexts() {
    Bookmark b = save("youtube");
    // "Other" is treated as no real category in the meta label and the source line, but the
    // accessibility value still reads it out. The comparison is exact, so "other" in lower case is
    // shown further down.
    b.category = "Other";
    b.status = "failed";
    QCOMPARE(cardMetaLabel(b), QStringLiteral("YouTube"));
    QCOMPARE(cardAccessibilityValue(b, true), QStringLiteral("YouTube, Other, Failed, Selected"));
    QCOMPARE(rowSourceLine(b), QStringLiteral("YouTube"));
    b.category = "other";
    QCOMPARE(rowSourceLine(b), QString::fromUtf8("YouTube · other"));
    b.category = "";
    QCOMPARE(cardMetaLabel(b), QStringLiteral("YouTube"));
    b.category = "Travel";
    b.status.reset();
    // The current time is passed in as 300 seconds after creation, which gives "5m". With the
    // status reset and the save not selected, neither adds anything to the text.
    QCOMPARE(rowAccessibilityValue(b, false, b.createdAt + 300), QString::fromUtf8("YouTube · Travel, 5m"));
    b.title = "Same";
    b.caption = "Same";
    // A caption equal to the title would only show the same words twice, so the preview text stays
    // empty.
    QCOMPARE(bookmarkCardData(b, b.createdAt).value("previewText").toString(), QString());
  }

  // The views' card and row of a save by id read the published list they are handed; an id the
  // list lacks, or anything but a list, gives no data.
  void cardAndRowOfAListedSave() {
    BookmarkList list(nullptr);
    Bookmark soup = save();
    soup.firestoreId = "soup";
    soup.title = "Tomato soup";
    Bookmark tea = save();
    tea.firestoreId = "tea";
    tea.title = "Tea guide";
    list.publish({soup, tea});
    // A live object of another class: the lookup has to check the type of what it is handed,
    // because a bare cast would read it as a list.
    QObject other;
    const BookmarkViews views;
    const struct {
      const char* name;
      QObject* saves;
      QString id;
      QString title;  // empty: no data
    } cases[] = {
        {"listed first", &list, "soup", "Tomato soup"},
        {"listed second", &list, "tea", "Tea guide"},
        {"not listed", &list, "bread", {}},
        {"empty id", &list, {}, {}},
        {"not a list", &other, "soup", {}},
        {"no object", nullptr, "soup", {}},
    };
    for (const auto& c : cases) {
      const QVariantMap card = views.cardData(c.saves, c.id);
      const QVariantMap row = views.rowData(c.saves, c.id);
      // Card and row are compared with the expectation separately, so it isn't enough that they
      // agree with each other. QVERIFY2 prints the case name on failure and leaves the function,
      // so the cases after it don't run.
      QVERIFY2(card.isEmpty() == c.title.isEmpty() && row.isEmpty() == c.title.isEmpty(), c.name);
      if (c.title.isEmpty()) continue;
      QVERIFY2(card.value("id").toString() == c.id && row.value("id").toString() == c.id, c.name);
      QVERIFY2(card.value("displayTitle").toString() == c.title, c.name);
      QVERIFY2(row.value("displayTitle").toString() == c.title, c.name);
    }
  }

  // Opening and copying follow different rules: the browser needs a web link, while copying takes
  // whatever text was saved, trimmed. That is why "hello" can be copied but not opened.
  void rowLinks_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("browser");
    QTest::addColumn<QString>("copy");
    QTest::newRow("http with spaces") << "  http://example.com/a  "
                                      << "http://example.com/a"
                                      << "http://example.com/a";
    QTest::newRow("ftp") << "ftp://example.com"
                         << ""
                         << "ftp://example.com";
    QTest::newRow("bare word") << "hello"
                               << ""
                               << "hello";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("absent") << QString() << ""
                            << "";
  }
  void rowLinks() {
    QFETCH(QString, link);
    QFETCH(QString, browser);
    QFETCH(QString, copy);
    Bookmark b = save();
    b.originalUrl = opt(link);
    QCOMPARE(urlText(rowBrowserURL(b)), browser);
    // Absent and empty come out the same here, so the rows without a link don't settle which of
    // the two the function returns.
    QCOMPARE(rowCopyableLink(b).value_or(QString("")), copy);
  }

  void flow_data() {
    QTest::addColumn<QVariantList>("sizes");  // QSizeF each
    QTest::addColumn<double>("width");        // negative: unbounded
    QTest::addColumn<QVariantList>("positions");
    QTest::addColumn<QSizeF>("size");
    using V = QVariantList;
    QTest::newRow("empty bounded") << V{} << 100.0 << V{} << QSizeF(100, 0);
    QTest::newRow("empty unbounded") << V{} << -1.0 << V{} << QSizeF(0, 0);
    // With a gap of 5, two children reach 40 + 5 + 40 = 85 and a third would reach 130, beyond
    // 100. It starts a new row at y = 20 + 5 = 25, and the height is 45. The width reported is the
    // one offered, not the 85 used.
    QTest::newRow("wraps the third") << V{QSizeF(40, 20), QSizeF(40, 20), QSizeF(40, 20)} << 100.0
                                     << V{QPointF(0, 0), QPointF(45, 0), QPointF(0, 25)} << QSizeF(100, 45);
    QTest::newRow("exact fit stays") << V{QSizeF(40, 10), QSizeF(40, 10)} << 85.0
                                     << V{QPointF(0, 0), QPointF(45, 0)} << QSizeF(85, 10);
    // A child wider than the limit stays in the first row, with no empty row above it, and is not
    // shrunk. The next one can't fit beside it and moves to y = 10 + 5 = 15.
    QTest::newRow("overflowing first")
        << V{QSizeF(50, 10), QSizeF(5, 10)} << 30.0 << V{QPointF(0, 0), QPointF(0, 15)} << QSizeF(30, 25);
    QTest::newRow("zero width") << V{QSizeF(5, 10), QSizeF(5, 10)} << 0.0 << V{QPointF(0, 0), QPointF(0, 15)}
                                << QSizeF(0, 25);
    QTest::newRow("unbounded one row") << V{QSizeF(30, 10), QSizeF(20, 10), QSizeF(10, 10)} << -1.0
                                       << V{QPointF(0, 0), QPointF(35, 0), QPointF(60, 0)} << QSizeF(70, 10);
    // The first two take 20 + 5 + 30 = 55 of 60 and share a row whose height is that of the taller
    // one, 30. The third therefore starts at y = 35, and the total height is 40.
    QTest::newRow("tallest sets the row")
        << V{QSizeF(20, 20), QSizeF(30, 30), QSizeF(90, 5)} << 60.0
        << V{QPointF(0, 0), QPointF(25, 0), QPointF(0, 35)} << QSizeF(60, 40);
  }
  void flow() {
    QFETCH(QVariantList, sizes);
    QFETCH(double, width);
    QFETCH(QVariantList, positions);
    QFETCH(QSizeF, size);
    std::vector<QSizeF> children;
    for (const QVariant& s : sizes) children.push_back(s.toSizeF());
    // A negative width in the table is turned into nullopt, meaning no limit, so 0 remains a real
    // width at which each child gets its own row. The last argument is the gap, used both between
    // children and between rows.
    const auto arranged =
        flowArrangement(children, width < 0 ? std::nullopt : std::optional<double>(width), 5);
    QVariantList got;
    for (const QPointF& p : arranged.positions) got << p;
    QCOMPARE(got, positions);
    QCOMPARE(arranged.size, size);
  }
};

// Creates a QCoreApplication and no GUI application, so the tests run without a display but must
// not use anything that needs one. The include below is needed because the Q_OBJECT class is
// defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(BookmarkViewRulesTest)
#include "BookmarkViewRulesTest.moc"
