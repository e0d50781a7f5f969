// The creator tools: the records' strict JSON form and raw texts, the three prompts, the lenient
// readers of the model's answers, the draft id rule, the calendar window; and the service against
// a real mivo-zuvaduv whose Ask goes to a stub chat-completions model: a brief, ideas and a
// blueprint stored as a "creatorDrafts" record on the server, failures that keep earlier results,
// and the busy state that holds while any operation runs.
#include <QRegularExpression>
#include <QTest>
#include <QUuid>
#include <nlohmann/json.hpp>

#include "Data/V2DynamicAPI.hpp"
#include "Reflect/CreatorService.hpp"
#include "ServiceFixture.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::FakeHttpServer;
using mivo::testing::kServerToken;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;
using mivo::testing::ServerProcess;
using mivo::testing::ServiceFixture;
using json = nlohmann::json;

namespace {

// Plays the model for the requests the server sends on. The reply is wrapped twice: as the
// "answer" of a small JSON object, and that object as text inside the message's content, which is
// where a chat completion carries its text.
ScriptedAnswer modelSaying(const RecordedRequest& request, const std::string& reply) {
  // The server may send a second sort of request, known here by a phrase of its prompt. It gets an
  // empty list, so that a test's reply reaches only the question it was written for.
  const bool writeBack = request.body.contains("You extract durable");
  const std::string content = writeBack ? "[]" : json{{"answer", reply}}.dump();
  // The brace depth matters: three braces before "message" make "choices" a list holding one
  // object, while one pair fewer would make it an object.
  const json body{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}},
                  {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}}}};
  return {200, QByteArray::fromStdString(body.dump())};
}

// Sets just enough fields to tell blueprints apart. The call to action, sections and server id
// stay at their defaults, and without a date the blueprint counts as unscheduled.
ContentBlueprint blueprint(const QString& id, std::optional<QDateTime> scheduled = std::nullopt) {
  ContentBlueprint b;
  b.blueprintId = id;
  b.headline = QStringLiteral("Headline ") + id;
  b.format = ContentFormat::tweetThread;
  b.openingHook = QStringLiteral("Hook");
  b.scheduledDate = std::move(scheduled);
  return b;
}

// An answer that mixes good and malformed parts: the second section has no id, "mid" is a text
// where a list belongs, and the level is in capitals. The reader's test checks what becomes of
// each, and the service test sends the same text as the model's reply.
const QString kBlueprint = QStringLiteral(
    R"({"blueprintId":"bp-1","headline":"Bread in ten posts","format":"tweet_thread","openingHook":"Flour, water, time.",
        "sections":[{"id":"s1","title":"Start","bullets":["Feed it"],"bookmarkReference":"b1"},{"title":"no id"}],
        "cta":"Bake along","hashtags":{"niche":["#levain"],"mid":"x"},"engagementPrediction":{"level":"HIGH"},
        "estimatedWordCount":420,"platform":"x"})");

}  // namespace

class CreatorTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The lookup is exact: a different case or a hyphen for the underscore finds no format, so a
  // model's spelling must match the raw text to the letter.
  void rawValues_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("known");
    QTest::newRow("tweet_thread") << "tweet_thread" << true;
    QTest::newRow("case differs") << "Tweet_Thread" << false;
    QTest::newRow("hyphen") << "tweet-thread" << false;
    QTest::newRow("newsletter") << "newsletter" << true;
  }
  void rawValues() {
    QFETCH(QString, raw);
    QFETCH(bool, known);
    QCOMPARE(contentFormatFromRaw(raw).has_value(), known);
    QStringList all;
    for (ContentFormat f : allContentFormats()) all << rawValue(f);
    // Compared in order as well as content. The titles below follow the same order, so a format
    // added to one list needs its title at the same place in the other.
    QCOMPARE(all,
             (QStringList{"tweet_thread", "instagram_carousel", "youtube_short", "long_form", "newsletter"}));
    // What the creator screens show of them.
    QCOMPARE(CreatorService::formatTitles(),
             (QStringList{"Tweet thread", "Instagram carousel", "YouTube Short", "Long-form article",
                          "Newsletter"}));
    // The enumerator's underscore is there because "short" is a C++ keyword; the raw text goes
    // without it.
    QCOMPARE(rawValue(ContentEffort::short_), QStringLiteral("short"));
    QCOMPARE(draftStatusFromRaw("published"), std::optional(DraftStatus::published));
  }

  // The strict form is the one records are stored in. A missing or mistyped field throws
  // CreatorRecordError here, where the lenient readers tested further down fill in a default for
  // some of the same fields.
  void strictForm() {
    ContentBlueprint b = blueprint(QStringLiteral("bp"));
    // The final 123 is the milliseconds, so the text expected below, ending in 00.123Z, shows that
    // they are written and that the time is in UTC.
    b.createdAt = QDateTime::fromMSecsSinceEpoch(1767225600123, Qt::UTC);
    const json written = b.encode();
    // An optional without a value leaves its key out altogether; it is not written as null.
    QVERIFY(!written.contains("firestoreId") && !written.contains("scheduledDate"));
    QCOMPARE(QString::fromStdString(written.at("status").get<std::string>()), QStringLiteral("draft"));
    QCOMPARE(QString::fromStdString(written.at("createdAt").get<std::string>()),
             QStringLiteral("2026-01-01T00:00:00.123Z"));
    // The id is the blueprint's own until a server id is set, and the server id from then on. Code
    // that keeps an id across that moment would hold the older one.
    QCOMPARE(b.id(), QStringLiteral("bp"));
    b.firestoreId = QStringLiteral("server-id");
    QCOMPARE(b.id(), QStringLiteral("server-id"));
    const ContentBlueprint read = ContentBlueprint::decode(b.encode());
    QCOMPARE(read.createdAt, b.createdAt);
    QCOMPARE(read.firestoreId, b.firestoreId);
    // The call to action is required in this form even though it may be empty: the record written
    // above has the key, and taking it out makes the decode throw.
    json noCta = written;
    noCta.erase("cta");
    QVERIFY_THROWS_EXCEPTION(CreatorRecordError, ContentBlueprint::decode(noCta));
    json badCount = written;
    badCount["estimatedWordCount"] = "many";
    QVERIFY_THROWS_EXCEPTION(CreatorRecordError, ContentBlueprint::decode(badCount));
    const json calendar{
        {"draftId", "d"}, {"title", "t"}, {"format", "newsletter"}, {"platform", "p"}, {"status", "draft"}};
    QVERIFY_THROWS_EXCEPTION(CreatorRecordError, CalendarItem::decode(calendar));
    // The narratives differ and the topics agree, yet the ids are equal: a brief is identified by
    // its topic, so two briefs on one topic count as the same entry.
    ResearchBrief one{"Bread", "a", {}, {}, {}, {}, {}}, two{"Bread", "b", {}, {}, {}, {}, {}};
    QCOMPARE(one.id(), two.id());
    BlueprintSection section{"s", "t", {}, std::nullopt};
    QVERIFY(!section.encode().contains("bookmarkReference"));
  }

  void prompts() {
    // No category and an empty category are different inputs. None leaves out the focus sentence,
    // while the empty text in the next check keeps it as "Focus on category ." with nothing in the
    // gap, so a caller without a category has to pass nullopt.
    QCOMPARE(
        creator::briefPrompt("sourdough", std::nullopt),
        QStringLiteral("Create a research brief about sourdough using my saves. Return JSON only with topic, "
                       "narrative, keyFacts, contentAngles, gaps, sourcedBookmarkIds, entityMentions."));
    QCOMPARE(
        creator::briefPrompt("sourdough", QString()),
        QStringLiteral("Create a research brief about sourdough using my saves. Focus on category . Return "
                       "JSON only with topic, narrative, keyFacts, contentAngles, gaps, sourcedBookmarkIds, "
                       "entityMentions."));
    // Formats go in by raw value, joined with a comma and a space. An empty list of saves keeps
    // its label, which gives "Source save IDs: ." in the prompt.
    QCOMPARE(creator::ideasPrompt("bread", {ContentFormat::tweetThread, ContentFormat::newsletter}, {}),
             QStringLiteral(
                 "Generate content ideas for bread. Formats: tweet_thread, newsletter. Source save IDs: . "
                 "Return JSON only as {\"ideas\":[{id,format,headline,hook,angle,effort,sourcedCategories,"
                 "bookmarkIds}]}."));
    // Only the format, headline, hook and save ids reach the blueprint prompt. The medium effort
    // set here does not appear in the expected text.
    ContentIdea idea{"i", ContentFormat::longForm, "Slow bread", "It takes a week",
                     "",  ContentEffort::medium,   {},           {"a", "b"}};
    QCOMPARE(creator::blueprintPrompt(idea),
             QStringLiteral(
                 "Create a long_form content blueprint titled Slow bread, hook: It takes a week, using saves "
                 "a, b. Return JSON only with blueprintId, headline, format, openingHook, sections, cta, "
                 "hashtags, engagementPrediction, estimatedWordCount, platform."));
  }

  // The rows fit a cut from the first opening brace to the last closing one. With two objects that
  // cut is {"a":1} and {"b":2}, which does not parse as one value; with the closing brace first
  // there is nothing to cut.
  void cutOut_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("outcome");  // "object", "invalid" or "unreadable"
    QTest::newRow("prose around one object") << R"(Here: {"topic":"t","narrative":"n"} hope it helps)"
                                             << "object";
    QTest::newRow("two objects") << R"({"a":1} and {"b":2})"
                                 << "unreadable";
    QTest::newRow("no braces") << "nothing"
                               << "invalid";
    QTest::newRow("closing brace first") << "} oops {"
                                         << "invalid";
    // The braces are found, so the cut succeeds, but {[1]} is not valid JSON and the parser's own
    // exception comes out.
    QTest::newRow("an array inside") << "{[1]}"
                                     << "unreadable";
  }
  // Each way out of the call checks the row's expected outcome, so a wrong kind of failure is
  // caught as surely as a missing one. Callers have two exception types to handle: CreatorError
  // when no object is found, and the JSON library's when the cut does not parse.
  void cutOut() {
    QFETCH(QString, answer);
    QFETCH(QString, outcome);
    try {
      (void)creator::cutOutObject(answer);
      // Reached only when nothing was thrown, so a row that expects a failure fails here.
      QCOMPARE(outcome, QStringLiteral("object"));
    } catch (const CreatorError& e) {
      QCOMPARE(outcome, QStringLiteral("invalid"));
      QCOMPARE(QString::fromUtf8(e.what()),
               QStringLiteral("Received an unexpected response. Please try again."));
    } catch (const json::exception&) {
      QCOMPARE(outcome, QStringLiteral("unreadable"));
    }
  }

  void lenientReaders() {
    const ResearchBrief brief = creator::parseBrief(json::parse(
        R"({"topic":"t","narrative":"n","keyFacts":["a",1],"gaps":["g"],"entityMentions":{"x":2,"y":"3"}})"));
    // One entry of the wrong type empties the whole list: ["a",1] gives no facts at all, not just
    // "a". The mentions below behave the same way, where "y":"3" also costs the valid "x":2.
    QVERIFY(brief.keyFacts.isEmpty());
    QCOMPARE(brief.gaps, QStringList{"g"});
    QVERIFY(brief.entityMentions.isEmpty());
    // The narrative is required, while the lists may be missing or malformed, as the brief above
    // shows by having no contentAngles.
    QVERIFY_THROWS_EXCEPTION(CreatorError, creator::parseBrief(json::parse(R"({"topic":"t"})")));

    const auto idea = [](const char* text) { return creator::parseIdea(json::parse(text)); };
    // An unknown format rejects the whole idea with an empty result and no exception, which lets a
    // list of ideas keep its other entries. A missing effort, checked next, becomes medium.
    QVERIFY(!idea(R"({"id":"1","headline":"h","hook":"k","format":"podcast"})"));
    QCOMPARE(idea(R"({"id":"1","headline":"h","hook":"k","format":"newsletter"})")->effort,
             ContentEffort::medium);
    QCOMPARE(idea(R"({"id":"1","headline":"h","hook":"k","format":"newsletter","effort":"long"})")->effort,
             ContentEffort::long_);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const ContentBlueprint b = creator::parseBlueprint(json::parse(kBlueprint.toStdString()), now);
    // The section without an id is dropped and its neighbour kept, unlike the plain text lists,
    // where one bad entry empties the list.
    QCOMPARE(b.sections.size(), size_t(1));
    QCOMPARE(b.sections[0].bookmarkReference, std::optional<QString>("b1"));
    QCOMPARE(b.hashtags.niche, QStringList{"#levain"});
    QVERIFY(b.hashtags.mid.isEmpty());
    QCOMPARE(b.engagementPrediction.level, EngagementLevel::medium);  // capitals are not a level
    QCOMPARE(b.estimatedWordCount, 420);
    // The answer carries no creation time, so the caller's clock supplies it. Passing the time in
    // is what makes an exact comparison possible.
    QCOMPARE(b.createdAt, std::optional(now));
    QVERIFY(!b.scheduledDate && !b.firestoreId);
    // The lenient reader gives a missing call to action the empty text.
    QCOMPARE(
        creator::parseBlueprint(
            json::parse(R"({"blueprintId":"b","headline":"h","openingHook":"o","format":"long_form"})"), now)
            .cta,
        QString());
    // The opening hook is required even by this reader, in contrast to the call to action just
    // above.
    QVERIFY_THROWS_EXCEPTION(
        CreatorError, creator::parseBlueprint(
                          json::parse(R"({"blueprintId":"b","headline":"h","format":"long_form"})"), now));
  }

  // The kept ids are made of letters, digits, hyphens and underscores and are at most 64
  // characters long. The id names the draft's record on the server, which is why the rows with
  // slashes and dots matter.
  void draftIds_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("kept");
    QTest::newRow("plain") << "bp_2026-01" << true;
    QTest::newRow("64 characters") << QString(64, QLatin1Char('a')) << true;
    QTest::newRow("65 characters") << QString(65, QLatin1Char('a')) << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("a path") << "../../notes/x" << false;
    QTest::newRow("a slash") << "a/b" << false;
    // A pattern that ends in a dollar sign also matches just before a final line break, so this
    // row catches a check written that way.
    QTest::newRow("a line break") << "ab\n" << false;
  }
  void draftIds() {
    QFETCH(QString, model);
    QFETCH(bool, kept);
    const QString id = creator::draftId(model);
    if (kept) {
      QCOMPARE(id, model);
    } else {
      // A rejected id is replaced whole, not trimmed or cleaned up. Parsing gives a null UUID for
      // any other text, so this proves that the replacement is a real one.
      QVERIFY(!QUuid::fromString(id).isNull());
    }
  }

  // The window is seven days, closed at the start and open at the end. From 16 March 09:00, a
  // draft at that very moment is in, one on 19 March is in, one on 23 March 09:00 is out, and so
  // is one a second early or without a date.
  void calendarWindow() {
    const QDateTime start(QDate(2026, 3, 16), QTime(9, 0));
    const std::vector<ContentBlueprint> drafts{
        blueprint("at-start", start), blueprint("inside", start.addDays(3)),
        blueprint("a-week-later", start.addDays(7)), blueprint("unscheduled"),
        blueprint("before", start.addSecs(-1))};
    QStringList ids;
    for (const CalendarItem& item : creator::calendarItems(drafts, start)) ids << item.draftId;
    QCOMPARE(ids, (QStringList{"at-start", "inside"}));
  }

  void serviceAgainstServer() {
    std::string reply =
        R"(Sure. {"topic":"Sourdough","narrative":"Patience.","keyFacts":["Feed daily"]} Enjoy)";
    // The lambda holds the reply by reference, so assigning to it later changes what the model
    // says next. The reply therefore has to be declared before the stub and outlive it.
    FakeHttpServer model([&reply](const RecordedRequest& request) { return modelSaying(request, reply); });
    ServerProcess server(kServerToken);
    // The stub's base address ends in /v2, while the server is to find the model under /v1. The
    // arguments must be set before start, since they are the process's command line.
    server.extraArguments = {QStringLiteral("--ai-endpoint"),
                             model.baseURL().replace(QLatin1String("/v2"), "/v1")};
    QVERIFY2(server.start(), qPrintable(server.output()));
    ServiceFixture f(server.baseURL(), server.fingerprint());
    CreatorService creator(f.dynamic, *f.env.client);

    // Ideas before any brief: nothing happens.
    await(creator.generateIdeas("x", {}, {}));
    // Ideas are built on a current brief. Without one the call returns with the stage and the busy
    // state as they were.
    QCOMPARE(creator.stage().name(), QStringLiteral("idle"));
    QVERIFY(!creator.isLoading());

    await(creator.generateBrief(QStringLiteral("Sourdough"), std::nullopt));
    QCOMPARE(creator.stage().name(), QStringLiteral("browsing"));
    QCOMPARE(creator.currentBrief()->narrative, QStringLiteral("Patience."));
    QCOMPARE(creator.errorMessage(), QString());

    // A failed brief keeps the earlier one.
    reply = "} no {";
    await(creator.generateBrief(QStringLiteral("Rye"), std::nullopt));
    // The failure sends the stage back to idle although a brief is still held, so the stage alone
    // does not tell whether there is one.
    QCOMPARE(creator.stage().name(), QStringLiteral("idle"));
    QCOMPARE(creator.errorMessage(), QStringLiteral("Received an unexpected response. Please try again."));
    QCOMPARE(creator.currentBrief()->topic, QStringLiteral("Sourdough"));

    reply =
        R"({"ideas":[{"id":"1","format":"newsletter","headline":"Slow bread","hook":"A week"},{"id":"2","format":"podcast","headline":"h","hook":"k"}]})";
    // Works after the failed brief because the Sourdough one is still current. The "podcast" idea
    // is dropped for its unknown format, which leaves one of the two.
    await(creator.generateIdeas(QStringLiteral("Sourdough"), {ContentFormat::newsletter}, {}));
    QCOMPARE(creator.ideas().size(), size_t(1));
    QCOMPARE(creator.stage().name(), QStringLiteral("ideating"));
    // A readable object without an "ideas" list counts as a failure, not as an empty result, so
    // the ideas already shown stay.
    reply = "{}";
    await(creator.generateIdeas(QStringLiteral("Sourdough"), {}, {}));
    QCOMPARE(creator.ideas().size(), size_t(1));  // kept
    QVERIFY(!creator.errorMessage().isEmpty());

    reply = kBlueprint.toStdString();
    await(creator.generateBlueprint(creator.ideas().front()));
    QCOMPARE(creator.stage().name(), QStringLiteral("reviewing"));
    QCOMPARE(creator.drafts().size(), size_t(1));
    // The same model id again replaces the draft; an unsafe one gets an id of its own.
    await(creator.generateBlueprint(creator.ideas().front()));
    QCOMPARE(creator.drafts().size(), size_t(1));
    QString unsafe = kBlueprint;
    // The quotes are part of the replaced text, so that only the id's value changes and nothing
    // else that might contain it.
    unsafe.replace(QStringLiteral("\"bp-1\""), QStringLiteral("\"../notes/evil\""));
    reply = unsafe.toStdString();
    await(creator.generateBlueprint(creator.ideas().front()));
    QCOMPARE(creator.drafts().size(), size_t(2));
    // The newest draft comes first, so the front one is the draft that was just given its own id.
    const QString fresh = creator.drafts().front().blueprintId;
    QVERIFY(!QUuid::fromString(fresh).isNull());
    QVERIFY(!creator.isLoading());

    // The drafts are records of "creatorDrafts" on the server.
    // The answer is reduced to its "data" list of records.
    const QVariantList records =
        await(f.dynamic.get(QStringLiteral("collections/creatorDrafts/records"))).toList();
    QStringList stored;
    for (const QVariant& r : records) stored << r.toMap().value(QStringLiteral("documentId")).toString();
    // A random UUID may sort before or after "bp-1", and the server's order is not what is being
    // tested, so both lists are sorted before comparing.
    stored.sort();
    QStringList expected{QStringLiteral("bp-1"), fresh};
    expected.sort();
    QCOMPARE(stored, expected);
    // Either record will do here, since both drafts came from the same blueprint apart from the
    // id.
    const QVariantMap data = records.front().toMap().value(QStringLiteral("data")).toMap();
    QCOMPARE(data.value(QStringLiteral("status")).toString(), QStringLiteral("draft"));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                .match(data.value(QStringLiteral("createdAt")).toString())
                .hasMatch());

    // Two operations at once: busy until the second ends.
    reply = R"({"topic":"A","narrative":"B"})";
    // A QCoro task starts running when it is called, not when it is awaited, so both requests are
    // under way before the first await.
    auto first = creator.generateBrief(QStringLiteral("A"), std::nullopt);
    auto second = creator.generateBrief(QStringLiteral("B"), std::nullopt);
    QVERIFY(creator.isLoading());
    await(std::move(first));
    // Which operation ends first is not fixed. The busy state can only be asserted while the
    // second is still running; if it has already ended, there is nothing to check.
    QVERIFY(!second.isReady() ? creator.isLoading() : true);
    await(std::move(second));
    QVERIFY(!creator.isLoading());
  }
};

// The test needs an event loop for its network and coroutine work but no window, so it runs on a
// core application.
QTEST_GUILESS_MAIN(CreatorTest)
#include "CreatorTest.moc"
