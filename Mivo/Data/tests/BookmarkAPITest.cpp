// The bookmark endpoints: the wire records read and written, the feed pager's page sizes and
// stop rules, the media cache key, and creation, search, detail and feed paging against a
// real mivo-zuvaduv.
#include <QTest>

#include "Data/FeedPagesAhead.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2JSONValue.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;
using mivo::testing::kServerToken;
using mivo::testing::ServerProcess;

namespace {

// Turns a failed read into false so that one QCOMPARE covers good and bad rows. Just
// JSONDecodingError counts as a refusal; another exception passes through and fails the test, so a
// decoder that throws the wrong type is not taken for a correct refusal.
bool decodes(const std::function<void()>& read) {
  try {
    read();
    return true;
  } catch (const coding::JSONDecodingError&) {
    return false;
  }
}

}  // namespace

class BookmarkAPITest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void previewDefaultsAndTypes_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("reads");
    // The two members the minimal row reads with, without braces, so a row can append one more
    // member and a failure can be blamed on that member.
    const QByteArray base = "\"id\":\"b1\",\"displayTitle\":\"T\"";
    QTest::newRow("minimal") << "{" + base + "}" << true;
    QTest::newRow("no id") << QByteArray("{\"displayTitle\":\"T\"}") << false;
    QTest::newRow("null title") << QByteArray("{\"id\":\"b1\",\"displayTitle\":null}") << false;
    QTest::newRow("savedAt as text") << "{" + base + ",\"savedAt\":\"2024-01-01T00:00:00Z\"}" << true;
    QTest::newRow("savedAt as number") << "{" + base + ",\"savedAt\":1700000000}" << false;
    // No conversion between types: the text "true" is refused for a boolean, as the number is for
    // savedAt above.
    QTest::newRow("processing as text") << "{" + base + ",\"isActivelyProcessing\":\"true\"}" << false;
    QTest::newRow("bad thumbnail") << "{" + base + ",\"thumbnail\":\"x\"}" << false;
    QTest::newRow("tag not text") << "{" + base + ",\"tags\":[\"a\",1]}" << false;
  }
  void previewDefaultsAndTypes() {
    QFETCH(QByteArray, json);
    QFETCH(bool, reads);
    // Each row is a bare bookmark object; it is wrapped in the "bookmark" envelope and read
    // through the create response, so a fault inside the bookmark has to fail the whole answer.
    QCOMPARE(decodes([&] { V2CreateBookmarkResponseDTO::decodeV2("{\"bookmark\":" + json + "}"); }), reads);
  }

  void previewOptionalValues() {
    // The members passed in must start with a comma, because they are appended straight after
    // displayTitle; an empty argument gives the smallest bookmark that reads.
    auto read = [](const QByteArray& members) {
      return V2CreateBookmarkResponseDTO::decodeV2("{\"bookmark\":{\"id\":\"b1\",\"displayTitle\":\"T\"" +
                                                   members + "}}")
          .bookmark;
    };
    QCOMPARE(read("").status, QStringLiteral("ready"));
    QCOMPARE(read(",\"status\":null").status, QStringLiteral("ready"));
    // Absent and null both become "ready", but an empty text was sent on purpose and stays empty.
    // QString() compares equal to an empty string, so this does not tell a null QString from an
    // empty one.
    QCOMPARE(read(",\"status\":\"\"").status, QString());
    QVERIFY(read("").tags.isEmpty());
    QVERIFY(read(",\"tags\":null").tags.isEmpty());
    QVERIFY(!read("").takeaways.has_value());
    QVERIFY(!read("").isActivelyProcessing.has_value());
    // Empty takeaways are none, as the feed's pages read them.
    QVERIFY(!read(",\"takeaways\":[]").takeaways.has_value());
    QCOMPARE(read(",\"takeaways\":[\"one\"]").takeaways, std::optional<QStringList>(QStringList{"one"}));
    const auto thumb =
        read(",\"thumbnail\":{\"mediaObjectId\":\"m1\",\"readUrl\":\"https://h/x\"}").thumbnail;
    // A thumbnail reads without expiresAt, which then has no value. The leading check of thumb
    // keeps the later terms from dereferencing an empty optional.
    QVERIFY(thumb && thumb->mediaObjectId == QStringLiteral("m1") && !thumb->expiresAt);
  }

  // Pins the order in which an answer's envelopes are tried, and which of them may be missing.
  void answersPickBookmarkThenData() {
    const QByteArray a = "{\"id\":\"a\",\"displayTitle\":\"A\"}", b = "{\"id\":\"b\",\"displayTitle\":\"B\"}";
    QCOMPARE(V2CreateBookmarkResponseDTO::decodeV2("{\"bookmark\":" + a + ",\"data\":" + b + "}").bookmark.id,
             QStringLiteral("a"));
    QCOMPARE(V2CreateBookmarkResponseDTO::decodeV2("{\"bookmark\":null,\"data\":" + b + "}").bookmark.id,
             QStringLiteral("b"));
    // The fallback to "data" is for an absent or null "bookmark". One that is present but broken
    // (here without displayTitle) fails the answer, even though "data" holds a readable bookmark.
    QVERIFY(!decodes(
        [&] { V2CreateBookmarkResponseDTO::decodeV2("{\"bookmark\":{\"id\":\"a\"},\"data\":" + b + "}"); }));
    QVERIFY(!decodes([&] { V2CreateBookmarkResponseDTO::decodeV2("{}"); }));

    // In a search answer "data" is required, while "items" inside it may be missing or null and
    // then means no hits. Items at the top level are not looked for, so that answer fails.
    QVERIFY(V2SearchResponseDTO::decodeV2("{\"data\":{}}").items.empty());
    QVERIFY(V2SearchResponseDTO::decodeV2("{\"data\":{\"items\":null}}").items.empty());
    QVERIFY(!decodes([] { V2SearchResponseDTO::decodeV2("{\"items\":[]}"); }));
    const auto hits =
        V2SearchResponseDTO::decodeV2("{\"data\":{\"items\":[{\"bookmark\":" + a + ",\"snippet\":\"s\"}]}}");
    QCOMPARE(hits.items.size(), std::size_t(1));
    QCOMPARE(hits.items[0].snippet, std::optional<QString>(QStringLiteral("s")));
  }

  // The same wrong value is treated in two ways: a text as the top-level "recipe" is dropped and
  // the rest of the bookmark still reads, but a text as "recipe" inside "details" fails the whole
  // answer.
  void detailReadsLegacyValuesLeniently() {
    const auto detail = V2BookmarkDetailResponseDTO::decodeV2(
                            "{\"data\":{\"id\":\"a\",\"displayTitle\":\"A\",\"recipe\":\"not a recipe\","
                            "\"itinerary\":{\"days\":[]}}}")
                            .bookmark;
    QVERIFY(!detail.legacyRecipe);
    QVERIFY(detail.legacyItinerary);
    // The answer has no "details" member at all, yet detail.details can be used: its members just
    // have no value.
    QVERIFY(!detail.details.caption && !detail.details.takeaways);
    QVERIFY(!decodes([] {
      V2BookmarkDetailResponseDTO::decodeV2(
          "{\"data\":{\"id\":\"a\",\"displayTitle\":\"A\",\"details\":{\"recipe\":\"x\"}}}");
    }));
    QVERIFY(!decodes([] { V2BookmarkDetailResponseDTO::decodeV2("{\"data\":{\"displayTitle\":\"A\"}}"); }));
  }

  // Members that were never set are left out of "details", and the empty object itself is still
  // written. A displayTitle that was not set goes out as empty text.
  void creationBodyWritesNoNulls() {
    V2CreateBookmarkRequestDTO body;
    body.sourcePlatform = QStringLiteral("web");
    const auto none = V2JSONValue::decode(body.encode());
    QVERIFY(none.object().at(QStringLiteral("details")).object().empty());
    QCOMPARE(none.object().at(QStringLiteral("displayTitle")).string(), QString());
    // Assigning QString() fills the optional with a null string, which is not the same as leaving
    // it empty. It has to be written as "" and not as a JSON null, hence the check of kind()
    // below.
    body.details.userNote = body.details.searchableText = QString();
    const auto blank = V2JSONValue::decode(body.encode()).object().at(QStringLiteral("details")).object();
    QCOMPARE(blank.at(QStringLiteral("userNote")).kind(), V2JSONValue::Kind::string);
    QCOMPARE(blank.at(QStringLiteral("searchableText")).string(), QString());
  }

  // A save's preview reads the same from the core's feed (the list's pages) and from a JSON answer
  // (the change feed, a create): takeaways that are empty are none in both.
  void previewReadsTheSameFromTheFeedAndFromJSON() {
    // None, one and two takeaways: the empty list is the case where the two readers could differ,
    // one giving no value and the other an empty list.
    for (const std::vector<std::string>& takeaways :
         {std::vector<std::string>{}, std::vector<std::string>{"one"},
          std::vector<std::string>{"one", "two"}}) {
      MivoCore::FeedBookmark feed;
      feed.id = "f1";
      feed.displayTitle = "Feed";
      feed.status = "ready";
      feed.sourcePlatform = "app";
      feed.savedAt = feed.sortAt = feed.createdAt = "2024-05-01T00:00:00Z";
      feed.takeaways = takeaways;
      // isActivelyProcessing is spelled out as false because a member left out of the JSON reads
      // as no value, which would not equal the false a feed item carries.
      const nlohmann::json json = {{"id", "f1"},
                                   {"displayTitle", "Feed"},
                                   {"status", "ready"},
                                   {"isActivelyProcessing", false},
                                   {"sourcePlatform", "app"},
                                   {"tags", nlohmann::json::array()},
                                   {"savedAt", "2024-05-01T00:00:00Z"},
                                   {"sortAt", "2024-05-01T00:00:00Z"},
                                   {"createdAt", "2024-05-01T00:00:00Z"},
                                   {"takeaways", takeaways}};
      const auto fromJSON = V2BookmarkPreviewDTO::fromJson(json, {});
      // Checked apart from the equality below, which would also hold if both readers made the same
      // mistake about empty takeaways.
      QCOMPARE(fromJSON.takeaways.has_value(), !takeaways.empty());
      QVERIFY(fromJSON == V2BookmarkPreviewDTO::fromFeed(feed));
    }
  }

  void feedItemToPreview() {
    MivoCore::FeedBookmark feed;
    feed.id = "f1";
    feed.displayTitle = "Feed";
    feed.sourcePlatform = "youtube";
    feed.contentType = "video";
    feed.isActivelyProcessing = false;
    const auto empty = V2BookmarkPreviewDTO::fromFeed(feed);
    // A false from the feed stays a value and does not become "not known".
    QCOMPARE(empty.isActivelyProcessing, std::optional<bool>(false));
    QVERIFY(!empty.takeaways);
    QCOMPARE(empty.type, std::optional<QString>(QStringLiteral("video")));
    // Empty feed text is not handled like empty takeaways: savedAt was never set on the feed item,
    // and the preview holds an empty string, not an empty optional.
    QCOMPARE(empty.savedAt, std::optional<QString>(QString()));
    feed.takeaways = {"one"};
    // The thumbnail needs a value before its readUrl is written through the arrow on the next
    // line.
    feed.thumbnail = MivoCore::FeedThumbnail{};
    feed.thumbnail->readUrl = "https://h/t";
    const auto full = V2BookmarkPreviewDTO::fromFeed(feed);
    QCOMPARE(full.takeaways, std::optional<QStringList>(QStringList{QStringLiteral("one")}));
    QCOMPARE(full.thumbnail->readUrl, std::optional<QString>(QStringLiteral("https://h/t")));
  }

  // With nothing taken the first-page size applies, afterwards the larger one, and both are cut to
  // what the limit leaves: 10000 - 9990 = 10. The result never falls below 1 in these rows, even
  // where the limit leaves nothing (5 - 5 = 0 gives 1), so a caller cannot read the size as a sign
  // to stop.
  void pageSizes_data() {
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("taken");
    QTest::addColumn<int>("expected");
    QTest::newRow("first page") << 10000 << 0 << 40;
    QTest::newRow("later page") << 10000 << 40 << 100;
    QTest::newRow("remainder") << 10000 << 9990 << 10;
    QTest::newRow("limit zero") << 0 << 0 << 1;
    QTest::newRow("limit reached") << 5 << 5 << 1;
  }
  void pageSizes() {
    QFETCH(int, limit);
    QFETCH(int, taken);
    QFETCH(int, expected);
    // The third argument is the size of later pages and the fourth that of the first page, as the
    // rows for 0 and 40 taken show.
    QCOMPARE(FeedPagesAhead::nextPageSize(limit, taken, 100, 40), expected);
    // Asking for 500 in both places must still give at most 100, whichever of the two sizes
    // applies to the row.
    QCOMPARE(FeedPagesAhead::nextPageSize(limit, taken, 500, 500) <= 100, true);
  }

  // For a signed media address the key drops exp, sig and the fragment and keeps Variant. The same
  // picture signed again therefore finds its cached copy, while different variants stay apart.
  // Addresses that are not of this kind come back unchanged, query and fragment included.
  void mediaCacheKeys_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::newRow("signed cloud media")
        << "https://api.mivo.app/v2/media/m1/read?exp=1&sig=abc&Variant=thumb_32#f"
        << "https://api.mivo.app/v2/media/m1/read?Variant=thumb_32";
    QTest::newRow("no variant") << "https://api.mivo.app/v2/media/m1/read?exp=1&sig=abc"
                                << "https://api.mivo.app/v2/media/m1/read";
    QTest::newRow("other host") << "https://cdn.example.com/media/m1?exp=1&sig=abc#f"
                                << "https://cdn.example.com/media/m1?exp=1&sig=abc#f";
    QTest::newRow("not media path") << "https://api.mivo.app/v2/bookmarks?a=1"
                                    << "https://api.mivo.app/v2/bookmarks?a=1";
  }
  void mediaCacheKeys() {
    QFETCH(QString, url);
    QFETCH(QString, key);
    QCOMPARE(V2BookmarkAPI::mediaCacheKey(QUrl(url)), key);
  }

  // A link needs the http or https scheme and a host as well; the third row has the right scheme
  // but an empty host.
  void createRefusesOtherLinks_data() {
    QTest::addColumn<QString>("link");
    QTest::newRow("ftp") << "ftp://example.com/a";
    QTest::newRow("no scheme") << "example.com/a";
    QTest::newRow("no host") << "https:///path";
    QTest::newRow("file") << "file:///etc/passwd";
  }
  void createRefusesOtherLinks() {
    QFETCH(QString, link);
    // No server is started for these rows. The refusal must come from the check of the link, since
    // an error from a failed request would not match the catch below.
    Environment env;
    V2BookmarkAPI api(*env.client);
    try {
      await(api.createBookmark(link, std::nullopt));
      QFAIL("accepted");
    } catch (const V2BookmarkMigrationError& error) {
      QCOMPARE(error.errorCase(), V2BookmarkMigrationError::Case::invalidURL);
      QCOMPARE(error.localizedDescription(), QStringLiteral("Enter a valid HTTP or HTTPS URL."));
    }
  }

  // The steps share one server and one library, so their order matters. The library holds five
  // saves when paging starts: one from the retried pair, three numbered pages and the titled
  // article. A save added before the paging changes the counts expected there.
  void againstServer() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Environment env;
    env.useSelfHost(server.baseURL(), server.fingerprint(), kServerToken);
    V2BookmarkAPI api(*env.client);

    // One user action retried with its key is stored once.
    const QString key = V2BookmarkAPI::newClientRequestId();
    // The scheme and host in capitals must be accepted, and the spaces around the note are there
    // to be trimmed; the detail read below expects "kept".
    const auto first = await(
        api.createBookmark(QStringLiteral("HTTPS://Example.com/retry"), QStringLiteral("  kept  "), key));
    const auto again = await(
        api.createBookmark(QStringLiteral("HTTPS://Example.com/retry"), QStringLiteral("  kept  "), key));
    QCOMPARE(again.id, first.id);
    for (int i = 0; i < 3; ++i)
      await(api.createBookmark(QStringLiteral("https://example.org/page-%1").arg(i), std::nullopt));

    const auto detail = await(api.bookmarkDetail(first.id));
    QCOMPARE(detail.preview.id, first.id);
    QCOMPARE(detail.details.userNote, std::optional<QString>(QStringLiteral("kept")));

    // A page title names the bookmark and never becomes the user's note.
    const auto titled = await(api.createBookmark(QStringLiteral("https://example.net/article"), std::nullopt,
                                                 std::nullopt, QStringLiteral(" A Long Read ")));
    QCOMPARE(titled.displayTitle, QStringLiteral("A Long Read"));
    const auto titledDetail = await(api.bookmarkDetail(titled.id));
    // The detail is read back from the server because the create answer is a preview, which would
    // not show whether the title had leaked into the note.
    QVERIFY(!titledDetail.details.userNote);
    QVERIFY(!titledDetail.details.searchableText || titledDetail.details.searchableText->isEmpty());

    // Collects the size of each hand-over. The callback is a coroutine that uses its captures by
    // reference; that holds because await returns after the run has ended, while the lambda and
    // this list still exist.
    QList<int> pageSizes;
    const auto all = await(
        api.loadBookmarks(10, 2, 1, [&](const std::vector<V2BookmarkPreviewDTO>& page) -> QCoro::Task<void> {
          pageSizes.push_back(static_cast<int>(page.size()));
          co_return;
        }));
    QCOMPARE(all.size(), std::size_t(5));
    // Five entries with five different ids: a save repeated where two pages meet would leave the
    // set smaller than the list.
    QSet<QString> ids;
    for (const auto& preview : all) ids.insert(preview.id);
    QCOMPARE(ids.size(), 5);
    // Each hand-over carries everything taken so far; pages that came meanwhile go in one.
    QCOMPARE(pageSizes.last(), 5);
    // Sizes must grow strictly, so no hand-over may come without something new. How many there are
    // is left open, as it depends on how fast pages arrive.
    for (qsizetype i = 1; i < pageSizes.size(); ++i) QVERIFY(pageSizes[i] > pageSizes[i - 1]);

    // Three is not a multiple of the page size of two, so the end of the run has to be cut to fit:
    // two saves, then one more, although five exist.
    const auto limited =
        await(api.loadBookmarks(3, 2, 2, [](const auto&) -> QCoro::Task<void> { co_return; }));
    QCOMPARE(limited.size(), std::size_t(3));

    // A mode switch during the run stops it; nothing of the other library is joined. With pages
    // of 10 the whole library is one page: the switch comes during the last hand-over.
    for (const int size : {1, 10}) {
      try {
        await(api.loadBookmarks(10, size, size, [&](const auto&) -> QCoro::Task<void> {
          // Written from inside the hand-over, so the run has already begun in self-hosted mode
          // and has to notice the change afterwards.
          env.defaults->setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("cloud"));
          co_return;
        }));
        QFAIL(qPrintable(QStringLiteral("the run of pages of %1 went on after the mode changed").arg(size)));
      } catch (const V2FeedPagerStopped& stopped) {
        QCOMPARE(stopped.reason(), V2FeedPagerStopped::Reason::accountChanged);
      }
      // Put back before the next round and the runs below, which must start in self-hosted mode.
      env.defaults->setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("self_hosted"));
    }
    // So does a sign-out (the pairing token deleted) during the run, though the run's checks read
    // the token as this process knows it instead of asking the keychain each time.
    try {
      await(api.loadBookmarks(10, 1, 1, [&](const auto&) -> QCoro::Task<void> {
        // Writing std::nullopt deletes the stored token.
        env.secrets->keychainWriteDelete(std::nullopt, QString::fromLatin1(kPairingTokenAccount));
        co_return;
      }));
      QFAIL("the run went on after the sign-out");
    } catch (const V2FeedPagerStopped& stopped) {
      QCOMPARE(stopped.reason(), V2FeedPagerStopped::Reason::accountChanged);
    }
    // The token is restored because the cancelled run and the searches below need to be signed in
    // again.
    env.secrets->keychainWriteDelete(kServerToken, QString::fromLatin1(kPairingTokenAccount));
    int calls = 0;
    try {
      await(api.loadBookmarks(
          10, 1, 1,
          [&](const auto&) -> QCoro::Task<void> {
            ++calls;
            co_return;
          },
          [&] { return calls > 0; }));
      // The cancel check answers false until the first hand-over, so the run does start. From then
      // on it answers true, and the run must end with its own reason and not return the part it
      // has loaded.
      QFAIL("the run went on after it was cancelled");
    } catch (const V2FeedPagerStopped& stopped) {
      QCOMPARE(stopped.reason(), V2FeedPagerStopped::Reason::cancelled);
    }
    // Exactly one hand-over: pages already fetched when the cancel came are not delivered.
    QCOMPARE(calls, 1);

    // A query of nothing but white space finds nothing instead of listing the whole library, and
    // spaces around a real query do not spoil the match.
    QVERIFY(await(api.search(QStringLiteral(" \n "), 20)).empty());
    const auto found = await(api.search(QStringLiteral("  example  "), 20));
    QVERIFY(!found.empty());
  }

  // The pairing token changed after the core client was made (the device paired again): the
  // list request is refused once, then sent again with the token read anew, as a single save's
  // request is. A token that is still wrong fails after that one retry.
  void listRetriesARefusedTokenOnce() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    // The copy is changed, not the constant. The result has the same length and differs from the
    // right token as long as that contains a 0.
    const QString wrong = QString(kServerToken).replace(QLatin1Char('0'), QLatin1Char('f'));
    Environment env;
    env.useSelfHost(server.baseURL(), server.fingerprint(), wrong);
    V2BookmarkAPI api(*env.client);
    env.cores->sharedCoreClient();  // made with the old token
    // Must come after the core client is made; in the other order the client would start with the
    // right token and nothing would be refused.
    env.secrets->keychainWriteDelete(kServerToken, QString::fromLatin1(kPairingTokenAccount));
    const auto none = [](const auto&) -> QCoro::Task<void> { co_return; };
    // The server is new and its library empty, so zero saves is the successful result; a refusal
    // that was not retried would throw here instead.
    QCOMPARE(await(api.loadBookmarks(10, 5, 5, none)).size(), std::size_t(0));

    // The wrong token is stored again, so reading it anew no longer helps and the 401 has to reach
    // the caller.
    env.useSelfHost(server.baseURL(), server.fingerprint(), wrong);
    try {
      await(api.loadBookmarks(10, 5, 5, none));
      QFAIL("a wrong token was accepted");
    } catch (const MivoCore::MivoError& error) {
      QCOMPARE(error.status(), std::uint16_t(401));
    }
  }
};

// Runs under a QCoreApplication, so no display is needed. The .moc include must follow because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(BookmarkAPITest)
#include "BookmarkAPITest.moc"
