// The profile endpoints: the lenient readers of picks and plans, the strict reading of the notes
// answers (the list and a created or changed note), the request bodies and keys of creations,
// the account calls, and picks and notes against a real mivo-zuvaduv.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include "Data/V2ProfileDataAPI.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;
using mivo::testing::FakeHttpServer;
using mivo::testing::kServerToken;
using mivo::testing::RecordedRequest;
using mivo::testing::rowsOrFailure;
using mivo::testing::ScriptedAnswer;
using mivo::testing::ServerProcess;

namespace {

// Text that does not parse becomes an invalid QVariant, with no error raised, so a slip in a
// test's literal shows up as a missing record.
QVariant json(const QByteArray& text) { return QJsonDocument::fromJson(text).toVariant(); }
// A body that is empty, or whose root is not an object, gives an empty object.
QJsonObject object(const QByteArray& body) { return QJsonDocument::fromJson(body).object(); }

// A self-host environment over a stub that answers every request with `answer`.
struct Fixture {
  // The stub ignores the path and the method, so one Fixture serves whatever call a test makes; a
  // test tells its calls apart by their place in server.requests.
  explicit Fixture(const QByteArray& answer, int status = 200)
      : server([answer, status](const RecordedRequest&) { return ScriptedAnswer{status, answer}; }),
        dynamic(*env.client),
        profile(dynamic, *env.client) {
    // This has to wait for the constructor's body, because the address is known only once the stub
    // server exists.
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("token"));
  }
  // The order of these members matters: the initializers of dynamic and profile read env.client,
  // and profile takes dynamic, so each must be declared after what it uses. Destruction then runs
  // the other way, services first.
  Environment env;
  FakeHttpServer server;
  V2DynamicAPI dynamic;
  V2ProfileDataAPI profile;
};

// The smallest pick these tests use. The id cannot go: pickFields shows that a pick without one is
// not read.
const QByteArray kPick = R"({"id":"p1","title":"Trip"})";

}  // namespace

// Each slot builds its own services, so positions in the recorded requests start from 0 in every
// test. A slot ending in _data fills the table for the slot of the same name without that ending,
// which then runs once per row.
class ProfileDataTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The count is the size of the list the reader settles on, with 0 both for an empty list and for
  // an answer that holds no usable one.
  void objectArrays_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("count");
    QTest::newRow("bare array") << "[" + kPick + "," + kPick + "]" << 2;
    // The keys are tried in the order given, and a list that is present ends the search even when
    // it is empty: the pick under items would have made this 1.
    QTest::newRow("empty first key wins") << "{\"picks\":[],\"items\":[" + kPick + "]}" << 0;
    // A value of the wrong type under a key does not end the search; the reader goes on into data
    // and tries the keys again there.
    QTest::newRow("text key, data items") << "{\"picks\":\"x\",\"data\":{\"items\":[" + kPick + "]}}" << 1;
    // One element that is not an object spoils the whole list, so this gives 0 and not the 1 good
    // pick.
    QTest::newRow("number in array") << "[" + kPick + ",3]" << 0;
    QTest::newRow("nested data") << "{\"data\":{\"data\":[" + kPick + "]}}" << 1;
    QTest::newRow("text") << QByteArray("\"x\"") << 0;
  }
  void objectArrays() {
    QFETCH(QByteArray, answer);
    QFETCH(int, count);
    QCOMPARE(jsonObjectArray(json(answer), {QStringLiteral("picks"), QStringLiteral("items")}).size(), count);
  }

  // The record may sit under its key, under data and then its key, or be the answer itself.
  void objects() {
    const QStringList keys{QStringLiteral("note")};
    QCOMPARE(jsonObject(json(R"({"note":{"id":"n"}})"), keys).value(QStringLiteral("id")), QVariant("n"));
    QCOMPARE(jsonObject(json(R"({"data":{"note":{"id":"n"}}})"), keys).value(QStringLiteral("id")),
             QVariant("n"));
    QCOMPARE(jsonObject(json(R"({"id":"n"})"), keys).value(QStringLiteral("id")), QVariant("n"));
    // With no keys to look for, the object under data is itself the result.
    QCOMPARE(jsonObject(json(R"({"data":{"isMinor":true}})"), {}), json(R"({"isMinor":true})").toMap());
    QVERIFY(jsonObject(json("[1]"), keys).isEmpty());
  }

  // Only a missing id makes the reader give up on this pick. A field of the wrong type falls back
  // alone: the count 2.5 becomes 0 and is not cut to 2, the text "7" leaves viewCount unset, and
  // the number among the bookmark ids empties that list.
  void pickFields() {
    const auto pick = pickFromJSON(json(R"({"id":"p1","title":"T","itemCount":2.5,"viewCount":"7",
        "createdAt":"2024-05-01T09:30:00Z","bookmarkIds":["a",1],"isSealed":true})")
                                       .toMap(),
                                   QString());
    QVERIFY(pick);
    // The JSON names no emoji, so this star is the reader's default.
    QCOMPARE(pick->emoji, QStringLiteral("\u2B50\uFE0F"));
    QCOMPARE(pick->userId, QString());
    QCOMPARE(pick->itemCount, 0);
    QVERIFY(!pick->viewCount);
    QVERIFY(pick->bookmarkIds.isEmpty());
    QVERIFY(pick->isSealed);
    // Dates are held as seconds since 1970 in UTC: midnight of 1 May 2024 is 1714521600, and 9
    // hours 30 minutes add 34200.
    QCOMPARE(pick->createdAt, std::optional<double>(1714555800));
    QVERIFY(!pickFromJSON(json(R"({"title":"T"})").toMap(), QString()));
    // The second argument supplies the owner when the JSON names none.
    QCOMPARE(pickFromJSON(json(kPick).toMap(), QStringLiteral("u1"))->userId, QStringLiteral("u1"));
  }

  // Unlike the bookmark ids, outside items are judged one by one. Item b lacks its source, and c
  // gives addedAt as a number where a date text is needed, so both go; d stays, since a null note
  // and an absent addedAt are allowed. The survivors keep their order.
  void oneBadOutsideItemIsDroppedAlone() {
    const auto pick = pickFromJSON(json(R"({"id":"p1","title":"T","externalItems":[
        {"itemId":"a","source":"tmdb","title":"Film","addedAt":"2024-05-01T09:30:00Z"},
        {"itemId":"b","title":"No source"},
        {"itemId":"c","source":"books","title":"Book","addedAt":1714555800},
        {"itemId":"d","source":"music","title":"Song","note":null}]})")
                                       .toMap(),
                                   QString());
    QVERIFY(pick);
    QCOMPARE(pick->externalItems.size(), 2u);
    QCOMPARE(pick->externalItems[0].itemId, QStringLiteral("a"));
    QCOMPARE(pick->externalItems[0].addedAt, std::optional<double>(1714555800));
    QCOMPARE(pick->externalItems[1].itemId, QStringLiteral("d"));
  }

  // A plan without a description reads with an empty one, but a plan without a type is not read at
  // all. A null bookmarkId does not cost the item its place.
  void planFields() {
    const auto plan =
        planFromJSON(json(R"({"id":"x","type":"trip","title":"Rome","content":{"tips":[]}})").toMap());
    QVERIFY(plan);
    QCOMPARE(plan->description, QString());
    QCOMPARE(plan->content, PlanContent{});
    const auto full = planFromJSON(json(R"({"id":"x","type":"trip","title":"Rome","content":{"overview":"o",
        "sections":[{"title":"Day 1","items":[{"title":"Museum","description":"Morning","bookmarkId":null}]}],
        "tips":["Walk"]}})")
                                       .toMap());
    QCOMPARE(full->content.sections.at(0).items.at(0).title, QStringLiteral("Museum"));
    QCOMPARE(full->content.tips, QStringList{QStringLiteral("Walk")});
    QVERIFY(!planFromJSON(json(R"({"id":"x","title":"Rome"})").toMap()));
  }

  void notesListEnvelopes_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("count");  // -1: the list fails
    // The updatedAt here is text but no date, and the rows below still count this note: an
    // unreadable date does not fail the list.
    const QByteArray note = R"({"id":"n1","title":"T","body":"B","tags":[],"properties":{},"outgoingLinks":[],
        "pinned":false,"createdAt":"2024-05-01T09:30:00Z","updatedAt":"x"})";
    // A list that is simply absent counts as empty, whereas the data null row below is a failure.
    QTest::newRow("empty object") << QByteArray("{}") << 0;
    // A null items is passed over and notes is tried next; an items of another type, as in the row
    // with an object there, fails instead of falling through.
    QTest::newRow("items null, notes") << "{\"items\":null,\"notes\":[" + note + "]}" << 1;
    QTest::newRow("data list") << "{\"data\":[" + note + "," + note + "]}" << 2;
    QTest::newRow("data envelope") << "{\"data\":{\"items\":[" + note + "]}}" << 1;
    QTest::newRow("data null") << QByteArray("{\"data\":null}") << -1;
    QTest::newRow("items not a list") << QByteArray("{\"items\":{}}") << -1;
    // Here the reading is strict: one note lacking one required member fails the whole list
    // instead of being dropped.
    QTest::newRow("note without tags") << QByteArray(R"({"items":[{"id":"n1","title":"T","body":"B",
        "properties":{},"outgoingLinks":[],"pinned":false,"createdAt":"a","updatedAt":"b"}]})")
                                       << -1;
  }
  void notesListEnvelopes() {
    QFETCH(QByteArray, answer);
    QFETCH(int, count);
    QCOMPARE(rowsOrFailure([&] { return V2NoteListResponseDTO::decodeV2(answer).items.size(); }), count);
  }

  // The second argument of decodeV2, 42, is the time used where a date cannot be read, which is
  // how createdAt gets its value. Kinds are matched by exact case: "Note" is dropped although
  // LinkTargetKind has a note.
  void wireNoteFields() {
    const auto read = V2NoteListResponseDTO::decodeV2(R"({"items":[{"id":"n1","title":"T","body":"B",
        "tags":["a"],"properties":{"k":"v"},"icon":"book","pinned":true,"archivedAt":"2024-05-01T09:30:00Z",
        "createdAt":"not a date","updatedAt":"2024-05-01T09:30:00Z","outgoingLinks":[
        {"kind":"Note","targetId":"a","rawText":"","displayTitle":""},
        {"kind":"bookmark","targetId":"b","rawText":"[[b]]","displayTitle":"B"}]}]})",
                                                      42);
    QCOMPARE(read.items.size(), 1u);
    const Note& note = read.items[0];
    QCOMPARE(note.firestoreId, std::optional<QString>(QStringLiteral("n1")));
    QCOMPARE(note.docId, note.firestoreId);
    QCOMPARE(note.userId, QString());  // the wire names no owner
    QCOMPARE(note.createdAt, 42.0);
    QCOMPARE(note.updatedAt, 1714555800.0);
    QCOMPARE(note.archivedAt, std::optional<double>(1714555800));
    QCOMPARE(note.properties.value(QStringLiteral("k")), QStringLiteral("v"));
    QCOMPARE(note.icon, std::optional<QString>(QStringLiteral("book")));
    QVERIFY(note.pinned);
    // A kind this version does not know is left out; the others keep their order.
    QCOMPARE(note.outgoingLinks, (std::vector<LinkRef>{{LinkTargetKind::bookmark, QStringLiteral("b"),
                                                        QStringLiteral("[[b]]"), QStringLiteral("B")}}));
  }

  // One column serves both results. A row that expects an id fails if the reader throws, since the
  // message is then compared with the id, and a row that expects a message fails if a note comes
  // back.
  void noteAnswers_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("outcome");  // the note's id, or the reader's failure
    const QByteArray note = R"({"id":"n1","title":"T","body":"B","tags":[],"properties":{},"outgoingLinks":[],
        "pinned":false,"createdAt":"2024-05-01T09:30:00Z","updatedAt":"2024-05-01T09:30:00Z"})";
    const auto row = [](const char* name, const QByteArray& answer, const char* outcome) {
      QTest::newRow(name) << answer << QString::fromUtf8(outcome);
    };
    row("under data", "{\"data\":" + note + ",\"requestId\":\"r\"}", "n1");
    row("under note", "{\"note\":" + note + "}", "n1");
    row("under data, then note", "{\"data\":{\"note\":" + note + "}}", "n1");
    row("under data twice", "{\"data\":{\"data\":" + note + "}}", "n1");
    row("bare", note, "n1");
    // The path in the message includes the envelope's key, so the same fault in a bare note would
    // read differently, as the next row's plain "pinned" shows.
    row("without an id", R"({"note":{"title":"no id"}})",
        "No value associated with key \"id\". (at note.id)");
    row("pinned as text", QByteArray(note).replace("\"pinned\":false", "\"pinned\":\"true\""),
        "Expected to decode Bool but found a string instead. (at pinned)");
    row("not an object", R"({"data":[1]})",
        "Expected to decode Dictionary<String, Any> but found an array instead. (at data)");
  }
  void noteAnswers() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, outcome);
    try {
      QCOMPARE(*V2NoteResponseDTO::decodeV2(answer, 7).note.firestoreId, outcome);
    } catch (const coding::JSONDecodingError& error) {
      QCOMPARE(QString::fromUtf8(error.what()), outcome);
    }
  }

  // Two calls with one key stand for a creation and its retry: both requests must carry that key
  // unchanged, since it is what lets a server recognise the second as the same creation. Fields
  // passed as nullopt are left out of the body, not sent as null.
  void createPickBodyAndKey() {
    Fixture f("{\"pick\":" + kPick + "}");
    const QString key = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    for (int attempt = 0; attempt < 2; ++attempt) {
      const VornPick pick =
          await(f.profile.createPick(QStringLiteral("Trip"), std::nullopt, QStringLiteral("*"), std::nullopt,
                                     false, false, {QStringLiteral("b1")}, key));
      QCOMPARE(pick.firestoreId, std::optional<QString>(QStringLiteral("p1")));
    }
    const QJsonObject body = object(f.server.requests.value(0).body);
    QVERIFY(!body.contains(QStringLiteral("description")));
    QVERIFY(!body.contains(QStringLiteral("category")));
    QVERIFY(body.value(QStringLiteral("externalItems")).toArray().isEmpty());
    QCOMPARE(f.server.requests.value(0).header("Idempotency-Key"), key.toUtf8());
    QCOMPARE(f.server.requests.value(1).header("Idempotency-Key"), key.toUtf8());
  }

  // The stub answers with status 200, so the failure comes from reading the body alone. It reaches
  // the caller as the API's decoding error, with the reader's own error kept inside.
  void answersWithoutARecordFail() {
    Fixture f(R"({"note":{"title":"no id"}})");
    try {
      (void)await(
          f.profile.updateNote(QStringLiteral("n1"), {{QStringLiteral("title"), QStringLiteral("x")}}));
      QFAIL("an answer without a note was accepted");
    } catch (const V2ProductionAPIError& error) {
      QCOMPARE(error.errorCase(), V2ProductionAPIError::Case::decoding);
      try {
        // The inner error is held as an exception pointer, and rethrowing it is the way to get at
        // its type and its path.
        std::rethrow_exception(error.underlying());
      } catch (const coding::JSONDecodingError& reading) {
        QCOMPARE(reading.kind(), coding::JSONDecodingError::Kind::keyNotFound);
        QCOMPARE(coding::codingPathString(reading.codingPath()), QStringLiteral("note.id"));
      }
    }
    // An update is not a creation and carries no key.
    QVERIFY(!f.server.requests.value(0).hasHeader("Idempotency-Key"));
  }

  void notesNeedAnAccount() {
    Environment env;  // cloud mode, nobody signed in
    V2DynamicAPI dynamic(*env.client);
    V2ProfileDataAPI profile(dynamic, *env.client);
    env.identity.uid.reset();
    try {
      (void)await(profile.notes(100, true));
      QFAIL("notes listed without an account");
    } catch (const V2ProfileDataError& error) {
      // The refusal arrives as the profile API's own error type, not as the V2ProductionAPIError
      // that a failed answer gives.
      QCOMPARE(error.localizedDescription(), QStringLiteral("Sign in to use Mivo production."));
    }
  }

  void accountCalls() {
    Fixture f(R"({"data":{"isMinor":true}})");
    await(f.profile.provisionAccount());
    await(f.profile.recordBackendMode(MivoBackendMode::cloud));
    await(f.profile.updateProfileSettings(std::nullopt, std::nullopt));
    // The zero also fixes the positions below: the age consent is request 0 and the change of
    // backend mode request 1.
    QCOMPARE(f.server.requests.size(), 0);  // self-host: no provisioning, no mode record, nothing to change

    const QVariantMap answer = await(f.profile.submitAgeConsent(1990, QString(), false));
    QCOMPARE(answer.value(QStringLiteral("isMinor")), QVariant(true));
    const QJsonObject body = object(f.server.requests.value(0).body);
    // The default text tells an absent region from an empty one: a missing member would read
    // "absent", so this passes only if the empty text was really sent.
    QCOMPARE(body.value(QStringLiteral("region")).toString(QStringLiteral("absent")), QString());
    QCOMPARE(body.value(QStringLiteral("birthYear")).toInt(), 1990);

    // Unlike recordBackendMode above, this call does send its request on a self-host.
    await(f.profile.updateBackendMode(MivoBackendMode::selfHosted));
    QCOMPARE(object(f.server.requests.value(1).body).value(QStringLiteral("backendMode")).toString(),
             QStringLiteral("self_hosted"));
  }

  void provisioningFailureIsLoggedOnly() {
    Environment env;  // cloud mode without a token: the request cannot be made
    V2DynamicAPI dynamic(*env.client);
    V2ProfileDataAPI profile(dynamic, *env.client);
    // The expected message must be announced before the call that logs it, and the test fails if
    // it never comes. So this checks both that the failure is logged and, as await returns
    // normally, that it is not thrown.
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("^account provisioning call failed: ")));
    await(profile.provisionAccount());
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^backend mode not recorded: ")));
    await(profile.recordBackendMode(MivoBackendMode::cloud));
  }

  void picksAndNotesAgainstTheServer() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Environment env;
    env.useSelfHost(server.baseURL(), server.fingerprint(), kServerToken);
    V2DynamicAPI dynamic(*env.client);
    V2ProfileDataAPI profile(dynamic, *env.client);

    const VornPick created =
        await(profile.createPick(QStringLiteral("Weekend"), QStringLiteral("Slow things"),
                                 QStringLiteral("*"), std::nullopt, false, false, {QStringLiteral("b1")}));
    // Without this check the search below could match by accident, because two empty optionals
    // compare equal.
    QVERIFY(created.firestoreId);
    const auto picks = await(profile.picks(100));
    QVERIFY(std::any_of(picks.begin(), picks.end(),
                        [&](const VornPick& p) { return p.firestoreId == created.firestoreId; }));

    // The raw text is the same "[[Weekend]]" that stands in the note's body below.
    const LinkRef weekend{LinkTargetKind::note, QStringLiteral("n0"), QStringLiteral("[[Weekend]]"),
                          QStringLiteral("Weekend")};
    const Note note = await(profile.createNote(
        QStringLiteral("Ideas"), QStringLiteral("See [[Weekend]]"), {QStringLiteral("plans")},
        {{QStringLiteral("mood"), QStringLiteral("calm")}}, {weekend}, std::nullopt, true));
    QCOMPARE(note.userId, QStringLiteral("self-hosted-local"));
    QCOMPARE(note.outgoingLinks, std::vector<LinkRef>{weekend});
    QCOMPARE(note.properties.value(QStringLiteral("mood")), QStringLiteral("calm"));
    // Only the title is sent; the search in the list below then shows that the pin and the links
    // outlived the update.
    const Note changed = await(
        profile.updateNote(*note.firestoreId, {{QStringLiteral("title"), QStringLiteral("Better ideas")}}));
    QCOMPARE(changed.title, QStringLiteral("Better ideas"));
    const auto notes = await(profile.notes(100, true));
    // The owner is compared too: the list reader leaves it empty, as wireNoteFields shows, so
    // notes() has to fill it in just as createNote does.
    QVERIFY(std::any_of(notes.begin(), notes.end(), [&](const Note& n) {
      return n.firestoreId == note.firestoreId && n.title == QLatin1String("Better ideas") && n.pinned &&
             n.userId == note.userId && n.outgoingLinks == note.outgoingLinks;
    }));
    (void)await(profile.plans(100));
  }
};

// These tests need an event loop but no window, so a core application is enough. The moc include
// has to follow the class, which is declared in this source and not in a header.
QTEST_GUILESS_MAIN(ProfileDataTest)
#include "ProfileDataTest.moc"
