// Ask replies: answer text cleaning, the lenient record readers and the Ask failure texts.
#include <QTest>

#include "Bookmarks/AskRecords.hpp"
#include "Bookmarks/AskResponseText.hpp"
#include "SharedMetaTypes.hpp"

using namespace mivo;
using nlohmann::json;

namespace {

// Expected where the cleaning finds events but no text meant for the reader.
const QString kFallback = QString::fromLatin1(kAskNoReadableTextFallback);

Bookmark saved(const QString& id, const QString& thumbnail, const QString& media) {
  Bookmark b;
  b.userId = "u";
  b.type = "link";
  b.firestoreId = id;
  b.thumbnailUrl = thumbnail;
  b.thumbnailMediaObjectId = media;
  return b;
}

}  // namespace

// Feeds small hand-written replies to the readers. Bad or odd fields are expected to fall back or
// drop out, while a reply without a usable response has to throw.
class AskRecordsTest : public QObject {
  Q_OBJECT

 private slots:
  void cleaning_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shown");
    QTest::newRow("greeting") << "   Hello there!\n"
                              << "Hello there!";
    // Blank input stays empty; the fallback text is not used for it.
    QTest::newRow("empty") << "  \n "
                           << "";
    // Two objects with nothing between them are read as separate events, and the tool call's text
    // is left out.
    QTest::newRow("tool then text")
        << "{\"type\":\"tool_call\",\"text\":\"searching\"}{\"type\":\"text\",\"text\":\"Here you go\"}"
        << "Here you go";
    // Content parts are joined by a single newline, whereas separate answers further down get a
    // blank line between them.
    QTest::newRow("message with content parts")
        << "{\"type\":\"message\",\"content\":[{\"text\":\"one\"},{\"text\":\"two\"}]}"
        << "one\ntwo";
    // The user's own turn is not an answer, and here the plain line before it isn't shown either:
    // the result is the fallback, not "Intro".
    QTest::newRow("user turn alone on a line")
        << "Intro\n{\"role\":\"user\",\"text\":\"my question\"}" << kFallback;
    QTest::newRow("error event") << "{\"type\":\"error\",\"error\":\"Model offline\"}"
                                 << "Model offline";
    QTest::newRow("braces in quotes") << "He said \"use {x} and {y}\" today"
                                      << "He said \"use {x} and {y}\" today";
    QTest::newRow("events per line")
        << "{\"type\":\"step\",\"text\":\"thinking\"}\n{\"type\":\"text\",\"delta\":\"Answer\"}"
        << "Answer";
    QTest::newRow("two answers") << "{\"answer\":\"A\"} {\"answer\":\"B\"}"
                                 << "A\n\nB";
    QTest::newRow("single object with sessionId") << "{\"sessionId\":\"s\",\"response\":\"Hi\"}"
                                                  << "Hi";
    QTest::newRow("whole object, pretty printed") << "{\n  \"answer\": \"Pretty\"\n}"
                                                  << "Pretty";
    // When an event has both, the text nested in "part" beats the one beside it.
    QTest::newRow("part wins") << "{\"type\":\"text\",\"part\":{\"text\":\"P\"},\"text\":\"T\"}"
                               << "P";
    // A plain answer with a line that is JSON but no object keeps its text.
    QTest::newRow("plain text with a JSON list line") << "Your picks:\n[1, 2]\nEnjoy"
                                                      << "Your picks:\n[1, 2]\nEnjoy";
    QTest::newRow("plain text with a number line") << "The answer is\n42"
                                                   << "The answer is\n42";
    // Without its closing brace the span is no object, so the input is shown as it stands.
    QTest::newRow("unclosed span") << "Look {\"type\": \"text\""
                                   << "Look {\"type\": \"text\"";
  }
  void cleaning() {
    QFETCH(QString, raw);
    QTEST(cleanAskResponseText(raw), "shown");
  }

  void objectSpans() {
    // The brace in the quoted value does not close the object, the inner object comes out as part
    // of the outer one, and the unclosed {open yields nothing.
    QCOMPARE(jsonObjectSubstrings("a {\"x\":{\"y\":\"}\"}} b {\"z\":1} {open"),
             QStringList({"{\"x\":{\"y\":\"}\"}}", "{\"z\":1}"}));
    // A stray closing brace and a quoted {not} are passed over, and the escaped quote does not end
    // the string, so the brace after it still counts as text.
    QCOMPARE(jsonObjectSubstrings("} \"{not}\" {\"a\":\"\\\"}\"}"), QStringList({"{\"a\":\"\\\"}\"}"}));
  }

  void nonAnswerEvents_data() {
    QTest::addColumn<json>("event");
    QTest::addColumn<bool>("nonAnswer");
    // The role is matched without regard to case and outweighs the type, which by itself would
    // pass as an answer.
    QTest::newRow("user role") << json{{"role", "User"}, {"type", "text"}} << true;
    QTest::newRow("no type") << json{{"text", "x"}} << false;
    QTest::newRow("type not text") << json{{"type", 3}} << false;
    QTest::newRow("assistant") << json{{"type", "Assistant"}} << false;
    QTest::newRow("tool result") << json{{"type", "tool_result"}} << true;
    QTest::newRow("system prompt") << json{{"type", "system_prompt"}} << true;
    QTest::newRow("other") << json{{"type", "delta"}} << false;
  }
  void nonAnswerEvents() {
    QFETCH(json, event);
    QTEST(isNonAnswerEvent(event), "nonAnswer");
  }

  void resourceCards() {
    const auto plain = parseResourceCard(json{{"id", "r"}, {"name", "Dune"}, {"type", "book"}});
    QVERIFY(plain && !plain->year && !plain->posterUrl && plain->mentionCount == 1 && !plain->overview);
    // Wrong kinds of values are treated as absent: the numeric year and the empty link give
    // nothing, and the string "4" leaves the count at its default of 1.
    const auto typed = parseResourceCard(json{{"id", "r"},
                                              {"name", "Dune"},
                                              {"type", "book"},
                                              {"year", 1965},
                                              {"mentionCount", "4"},
                                              {"posterUrl", ""}});
    QVERIFY(!typed->year && typed->mentionCount == 1 && !typed->posterUrl);
    const auto given = parseResourceCard(json{{"id", "r"},
                                              {"name", "N"},
                                              {"type", "t"},
                                              {"year", "1965"},
                                              {"mentionCount", 4},
                                              {"posterUrl", "https://x.io/p"}});
    QVERIFY(given->year == QStringLiteral("1965") && given->mentionCount == 4 && given->posterUrl);
    // A card without a type, or with an id that is not a string, is refused as a whole.
    QVERIFY(!parseResourceCard(json{{"id", "r"}, {"name", "N"}}));
    QVERIFY(!parseResourceCard(json{{"id", 3}, {"name", "N"}, {"type", "t"}}));
    // 1e300 does not fit a qint64, and converting it would be undefined in C++, so the count falls
    // back to 1.
    const auto huge =
        parseResourceCard(json{{"id", "r"}, {"name", "N"}, {"type", "t"}, {"mentionCount", 1e300}});
    QCOMPARE(huge->mentionCount, qint64(1));
  }

  void sourceCards() {
    // Both saves share an id; the first in the list is expected to lend its thumbnail and media
    // id.
    const std::vector<Bookmark> list{saved("s1", "https://img.example.com/first.jpg", "m-first"),
                                     saved("s1", "https://img.example.com/second.jpg", "m-second")};
    const auto fromSave =
        parseSourceBookmarkCard(json{{"id", "s1"}, {"title", "T"}, {"thumbnailUrl", ""}}, list);
    QCOMPARE(fromSave->thumbnailUrl->toString(), QStringLiteral("https://img.example.com/first.jpg"));
    QCOMPARE(fromSave->thumbnailMediaObjectId, std::optional<QString>("m-first"));
    const auto unmatched =
        parseSourceBookmarkCard(json{{"id", "zz"}, {"title", "T"}, {"thumbnailUrl", ""}}, list);
    QVERIFY(!unmatched->thumbnailUrl && !unmatched->thumbnailMediaObjectId);
    const auto media =
        parseSourceBookmarkCard(json{{"id", "zz"}, {"title", "T"}, {"mediaObjectId", "m"}}, list);
    QCOMPARE(media->thumbnailMediaObjectId, std::optional<QString>("m"));
    // A present thumbnailMediaObjectId wins over mediaObjectId even when it is empty.
    const auto both = parseSourceBookmarkCard(
        json{{"id", "zz"}, {"title", "T"}, {"mediaObjectId", "m"}, {"thumbnailMediaObjectId", ""}}, list);
    QCOMPARE(both->thumbnailMediaObjectId, std::optional<QString>(""));
  }

  void chips() {
    // filterKeywords given as a plain string counts as no keywords, but the chip itself stays.
    const json reply{
        {"response", "ok"},
        {"chips", json{json{{"label", "More"}, {"filterKeywords", "x"}}, json{{"label", "Two"}}}}};
    const AskMivoV2Response answer = readAskReply(reply, {});
    QCOMPARE(answer.chips.size(), std::size_t(2));
    QVERIFY(answer.chips[0].filterKeywords.isEmpty());
    // The reply carries no chip ids, so the reader has to give out distinct ones.
    QVERIFY(answer.chips[0].id != answer.chips[1].id);
    // One entry that is not an object empties the whole list, valid chip included.
    const json mixed{{"response", "ok"}, {"chips", json{json{{"label", "A"}}, 3}}};
    QVERIFY(readAskReply(mixed, {}).chips.empty());
    const json unlabeled{{"response", "ok"}, {"chips", json::array({json{{"filterKeywords", json{"a"}}}})}};
    QVERIFY(readAskReply(unlabeled, {}).chips.empty());
  }

  void replies() {
    const AskMivoV2Response bare = readAskReply(json{{"response", "Only text"}}, {});
    QCOMPARE(bare.response, QStringLiteral("Only text"));
    QVERIFY(!bare.intent && !bare.sessionId && bare.resources.empty() && bare.sourceBookmarks.empty());
    const json full{{"response", "x"},
                    {"intent", "lookup"},
                    {"sessionId", "s9"},
                    {"resources", json{json{{"id", "a"}, {"name", "n"}},
                                       json{{"id", "b"}, {"name", "n"}, {"type", "t"}}}}};
    const AskMivoV2Response answer = readAskReply(full, {});
    // The resource without a type is dropped and the other one stays, unlike the chips, where one
    // bad entry costs the list.
    QCOMPARE(answer.resources.size(), std::size_t(1));
    QCOMPARE(answer.sessionId, std::optional<QString>("s9"));
    // A number as response, an array instead of an object, and a missing response must each throw
    // the same error; QFAIL is reached only if the read returns.
    for (const json& bad : {json{{"response", 3}}, json::array(), json{{"answer", "x"}}}) {
      try {
        readAskReply(bad, {});
        QFAIL("read");
      } catch (const AskMivoV2Error& error) {
        QCOMPARE(error.errorCase(), AskMivoV2Error::Case::invalidResponse);
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Received an unexpected response. Please try again."));
      }
    }
    QCOMPARE(AskMivoV2Error(AskMivoV2Error::Case::timeout).errorDescription(),
             QStringLiteral("That took too long. Try a shorter question?"));
  }

  void sessions() {
    // With no date the session takes the time passed in, here 42; the empty title is accepted and
    // the count given as text is dropped.
    const auto noDate = parseChatSession(json{{"id", "s"}, {"title", ""}, {"messageCount", "3"}}, 42.0);
    QVERIFY(noDate && noDate->updatedAt == 42.0 && !noDate->messageCount && noDate->title.isEmpty());
    // A numeric date is in milliseconds and comes out in seconds, 1700000000000 / 1000 =
    // 1700000000; the ISO text below names the same instant.
    const auto dated = parseChatSession(
        json{{"id", "s"}, {"title", "T"}, {"updatedAt", 1700000000000}, {"messageCount", 3}}, 0);
    QCOMPARE(dated->updatedAt, 1700000000.0);
    QCOMPARE(dated->messageCount, std::optional<qint64>(3));
    QCOMPARE(parseChatSession(json{{"id", "s"}, {"title", "T"}, {"updatedAt", "2023-11-14T22:13:20Z"}}, 0)
                 ->updatedAt,
             1700000000.0);
    QVERIFY(!parseChatSession(json{{"title", "T"}}, 0));
  }
};

QTEST_GUILESS_MAIN(AskRecordsTest)
#include "AskRecordsTest.moc"
