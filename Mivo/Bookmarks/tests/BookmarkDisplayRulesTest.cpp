// The derived values of a save and the text rules behind them.
#include <QTest>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkDisplayRules.hpp"

using namespace mivo;

namespace {

Bookmark save(const QString& type = QStringLiteral("link")) {
  Bookmark b;
  b.userId = "u1";
  b.type = type;
  b.createdAt = 1700000000;
  return b;
}

// Test columns hold plain QStrings, so a null one stands for an absent value. An empty but
// non-null string, such as "", stays a present value, which lets a row tell the two apart.
std::optional<QString> opt(const QString& text) {
  if (text.isNull()) return std::nullopt;
  return text;
}

}  // namespace

// Each _data function lists the rows for the test of the same name, which QTest runs once per row.
// The rows pair an input with the values expected from it, and many mark where matching depends on
// case, order or position.
class BookmarkDisplayRulesTest : public QObject {
  Q_OBJECT

 private slots:
  void genericTitles_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("generic");
    QTest::newRow("absent") << QString() << true;
    QTest::newRow("blank") << "  \n" << true;
    // Outer spaces, case and the underscore make no difference here: this reads as "saved
    // bookmark".
    QTest::newRow("underscored placeholder") << "  Saved_Bookmark  " << true;
    QTest::newRow("dash spaced") << "YouTube - bookmark" << true;
    QTest::newRow("my bookmark") << "My_Bookmark" << true;
    // Three words ending in "bookmark" still count as a placeholder; one word alone or four words
    // do not.
    QTest::newRow("three words") << "Saved new bookmark" << true;
    QTest::newRow("single word") << "Bookmark" << false;
    QTest::newRow("four words") << "my four word bookmark" << false;
    QTest::newRow("share") << "SHARE" << true;
    QTest::newRow("real title") << "Read later" << false;
  }
  void genericTitles() {
    QFETCH(QString, title);
    QFETCH(bool, generic);
    QCOMPARE(isGenericBookmarkTitle(opt(title)), generic);
  }

  void titlesAndPreviews() {
    Bookmark b = save();
    b.title = " Saved_Bookmark ";
    QCOMPARE(b.displayTitle(), QStringLiteral("Saved from Link"));
    // A blank caption and a generic summary are both passed over, so the note becomes the preview
    // and, with the title still generic, the display title too.
    b.caption = "   ";
    b.summary = "Instagram Post";
    b.editExtras().userNote = "Try this";
    QCOMPARE(b.previewText(), std::optional<QString>("Try this"));
    QCOMPARE(b.displayTitle(), QStringLiteral("Try this"));
    b.title = "Read later";
    QCOMPARE(b.displayTitle(), QStringLiteral("Read later"));

    // Three emoji of two UTF-16 units each and two joiners make 8 units.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // one character
    b.title = std::nullopt;
    b.editExtras().userNote = family + QString(499, QLatin1Char('x'));
    const QString shown = b.displayTitle();
    // The title is cut to 120 characters, counted as the reader sees them: 1 + 119. Counting
    // UTF-16 units would leave 112 x's, since 120 - 8 = 112.
    QCOMPARE(shown, family + QString(119, QLatin1Char('x')));
  }

  void sourceNamesAndKinds_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("originalUrl");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("typeIcon");
    QTest::addColumn<bool>("reel");
    QTest::addColumn<bool>("youTube");
    // The source name accepts "Reddit" but the icon does not; the next row, in lower case, gets
    // both.
    QTest::newRow("reddit capital") << "link"
                                    << "Reddit" << QString() << "Reddit"
                                    << "link" << false << false;
    QTest::newRow("reddit icon") << "link"
                                 << "reddit" << QString() << "Reddit"
                                 << "bubble.left.and.text.bubble.right.fill" << false << false;
    // A link can supply the source name while the icon stays the plain one, as the icon here does
    // not follow the host.
    QTest::newRow("reddit link") << "link" << QString() << "https://www.reddit.com/r/x"
                                 << "Reddit"
                                 << "link" << false << false;
    QTest::newRow("short link") << "link" << QString() << "https://youtu.be/abc"
                                << "YouTube"
                                << "link" << false << true;
    QTest::newRow("youtube type") << "youtube" << QString() << QString() << "YouTube"
                                  << "play.rectangle.fill" << false << true;
    QTest::newRow("ig story") << "ig_story" << QString() << QString() << "Instagram"
                              << "link" << false << false;
    QTest::newRow("ig reel") << "ig_reel" << QString() << QString() << "Instagram"
                             << "film.fill" << true << false;
    // The type share counts as a reel even though its source name is just Link.
    QTest::newRow("share") << "share" << QString() << QString() << "Link"
                           << "link" << true << false;
    QTest::newRow("spotify") << "link" << QString() << "https://open.spotify.com/track/1"
                             << "Spotify"
                             << "link" << false << false;
    QTest::newRow("soundcloud") << "link"
                                << "SoundCloud" << QString() << "SoundCloud"
                                << "link" << false << false;
    QTest::newRow("note type") << "Note" << QString() << QString() << "Note"
                               << "link" << false << false;
    // Scheme and host match in capitals too, so the save reads as a note although its type is
    // link.
    QTest::newRow("note link") << "link" << QString() << "MIVO://NOTE/abc"
                               << "Note"
                               << "link" << false << false;
    QTest::newRow("voice") << "voice_note" << QString() << QString() << "Voice Memo"
                           << "waveform" << false << false;
    // Saved files read as what they are, not as links.
    QTest::newRow("image file") << "image" << QString() << QString() << "Image"
                                << "photo.fill" << false << false;
    QTest::newRow("pdf file") << "pdf" << QString() << QString() << "File"
                              << "link" << false << false;
  }
  void sourceNamesAndKinds() {
    QFETCH(QString, type);
    QFETCH(QString, platform);
    QFETCH(QString, originalUrl);
    Bookmark b = save(type);
    b.platform = opt(platform);
    b.originalUrl = opt(originalUrl);
    QTEST(b.sourceName(), "source");
    QTEST(b.typeIconName(), "typeIcon");
    QTEST(b.isInstagramReel(), "reel");
    QTEST(b.isYouTube(), "youTube");
  }

  void classifications() {
    Bookmark b = save();
    // A capitalised "Processing" does not count as running, while "pending" does.
    b.status = "Processing";
    QVERIFY(!b.isProcessing());
    b.status = "pending";
    QVERIFY(b.isProcessing());
    // The category must be written "Recipe"; in lower case it gives neither the icon nor the
    // recipe kind.
    b.category = "recipe";
    QCOMPARE(b.categoryIconName(), QStringLiteral("tag.fill"));
    QVERIFY(!b.isRecipe());
    // Tags are matched whole and without regard to case: "recipes" fails, "RECIPE" passes.
    b.tags = QStringList{"recipes"};
    QVERIFY(!b.isRecipe());
    b.tags = QStringList{"RECIPE"};
    QVERIFY(b.isRecipe());
    // The tag is cleared first so that the recipe details are judged by themselves; a title alone
    // is not enough.
    b.tags = std::nullopt;
    b.editExtras().recipe = RecipeInfo{std::nullopt, "Title only", std::nullopt, std::nullopt};
    QVERIFY(!b.isRecipe());
    b.category = "Recipe";
    QVERIFY(b.isRecipe());
    QCOMPARE(b.categoryIconName(), QStringLiteral("fork.knife.circle.fill"));
    b.category = std::nullopt;
    QCOMPARE(b.categoryIconName(), QStringLiteral("tag.fill"));
  }

  void noteDeepLinks_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("id");
    QTest::newRow("path") << "mivo://note/abc"
                          << "abc";
    QTest::newRow("trailing slash") << "mivo://note/abc/"
                                    << "abc";
    // The id is the whole path after the host, less a trailing slash, so a slash inside it belongs
    // to the id.
    QTest::newRow("inner slash kept") << "mivo://note/a/b"
                                      << "a/b";
    QTest::newRow("upper case") << "MIVO://NOTE/abc"
                                << "abc";
    QTest::newRow("query noteId") << "mivo://note?noteId=abc"
                                  << "abc";
    QTest::newRow("query id first") << "mivo://note?id=x&noteId=y"
                                    << "x";
    // The escape is decoded before the blank check, so %20 is a blank id and gives none.
    QTest::newRow("escaped space") << "mivo://note?id=%20" << QString();
    // An empty id ends the search; the noteId after it is not tried.
    QTest::newRow("empty stops") << "mivo://note?id=&noteId=y" << QString();
    QTest::newRow("notes host") << "mivo://notes/abc" << QString();
    QTest::newRow("other scheme") << "https://note/abc" << QString();
    QTest::newRow("blank") << "  " << QString();
  }
  void noteDeepLinks() {
    QFETCH(QString, link);
    QFETCH(QString, id);
    QCOMPARE(noteIDFromDeepLink(link), opt(id));
  }

  void youTubeVideoIDs_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("id");
    QTest::newRow("watch") << "https://www.youtube.com/watch?v=dQw4w9WgXcQ"
                           << "dQw4w9WgXcQ";
    QTest::newRow("no scheme, www") << "www.youtube.com/watch?v=abc"
                                    << "abc";
    QTest::newRow("mobile") << "http://m.youtube.com/watch?v=abc&t=3"
                            << "abc";
    QTest::newRow("short") << "https://youtu.be/abc?si=x"
                           << "abc";
    // An ampersand directly after the id ends it, though there is no question mark before it.
    QTest::newRow("short ampersand") << "youtu.be/abc&feature=share"
                                     << "abc";
    QTest::newRow("short empty path") << "https://youtu.be/" << QString();
    QTest::newRow("shorts") << "https://youtube.com/shorts/xyz"
                            << "xyz";
    QTest::newRow("shorts empty falls through") << "https://youtube.com/shorts/" << QString();
    // The shorts marker is the last path part, so no id follows it; the search goes on to embed,
    // whose next part is e1.
    QTest::newRow("shorts last, embed next") << "https://youtube.com/embed/e1/shorts"
                                             << "e1";
    QTest::newRow("embed") << "https://www.youtube.com/embed/e1"
                           << "e1";
    QTest::newRow("live") << "https://music.youtube.com/live/l1"
                          << "l1";
    QTest::newRow("v marker") << "https://youtube.com/v/v1"
                              << "v1";
    // Ids are cut at 32 characters: 40 go in and 32 come out.
    QTest::newRow("long id") << "https://youtube.com/watch?v=" + QString(40, QLatin1Char('a'))
                             << QString(32, QLatin1Char('a'));
    QTest::newRow("other host") << "https://vimeo.com/watch?v=abc" << QString();
    // The host has to match at a dot: ending in the letters of youtube.com is not enough.
    QTest::newRow("lookalike host") << "https://notyoutube.com/watch?v=abc" << QString();
    QTest::newRow("empty") << "" << QString();
  }
  void youTubeVideoIDs() {
    QFETCH(QString, link);
    QFETCH(QString, id);
    QCOMPARE(youTubeVideoIDFromURLString(link), opt(id));
  }

  void thumbnails_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("originalUrl");
    QTest::addColumn<QString>("thumbnailUrl");
    QTest::addColumn<QString>("expected");
    const QString hq = QStringLiteral("https://img.youtube.com/vi/abc/hqdefault.jpg");
    QTest::newRow("plain thumbnail") << "link"
                                     << "https://example.com/a"
                                     << "https://cdn.example.com/t.jpg"
                                     << "https://cdn.example.com/t.jpg";
    // A thumbnail equal to the page link, once trimmed, is not a picture of its own and is
    // dropped; for an image the same link is the picture and stays.
    QTest::newRow("repeats page link") << "link"
                                       << "https://example.com/a"
                                       << " https://example.com/a " << QString();
    QTest::newRow("image keeps it") << "image"
                                    << "https://example.com/a.png"
                                    << "https://example.com/a.png"
                                    << "https://example.com/a.png";
    // The default.jpg size is replaced by the larger hqdefault.jpg built from the video id.
    QTest::newRow("youtube default size") << "youtube"
                                          << "https://youtu.be/abc"
                                          << "https://i.ytimg.com/vi/abc/default.jpg" << hq;
    QTest::newRow("youtube without thumbnail") << "link"
                                               << "https://www.youtube.com/watch?v=abc" << QString() << hq;
    QTest::newRow("image from link") << "image"
                                     << "https://example.com/p.jpg" << QString()
                                     << "https://example.com/p.jpg";
    QTest::newRow("nothing") << "link"
                             << "https://example.com/a"
                             << "  " << QString();
  }
  void thumbnails() {
    QFETCH(QString, type);
    QFETCH(QString, originalUrl);
    QFETCH(QString, thumbnailUrl);
    QFETCH(QString, expected);
    Bookmark b = save(type);
    b.originalUrl = opt(originalUrl);
    b.thumbnailUrl = opt(thumbnailUrl);
    const auto url = b.thumbnailURL();
    // An absent URL becomes a null string, which is what the rows expecting no thumbnail hold.
    QCOMPARE(url ? url->toString() : QString(), expected);
  }

  void thumbnailHosts() {
    // Host names are matched without regard to case, and a numbered ytimg.com subdomain counts as
    // well.
    QVERIFY(isYouTubeThumbnailHost(QStringLiteral("I.YTIMG.COM")));
    QVERIFY(isYouTubeThumbnailHost(QStringLiteral("img.youtube.com")));
    QVERIFY(isYouTubeThumbnailHost(QStringLiteral("i9.ytimg.com")));
    // The known name must be the end of the host; as a leading part of another domain it does not
    // count.
    QVERIFY(!isYouTubeThumbnailHost(QStringLiteral("ytimg.com.evil.com")));
    QVERIFY(!isYouTubeThumbnailHost(std::nullopt));
  }
};

QTEST_GUILESS_MAIN(BookmarkDisplayRulesTest)
#include "BookmarkDisplayRulesTest.moc"
