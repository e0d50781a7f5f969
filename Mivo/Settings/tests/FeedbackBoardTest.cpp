// The feedback board: lenient reading of the list, the submission rule and body, and the
// board's requests against a local stub server (loads, one vote at a time per request, a
// submission that empties the form and reloads, failures that keep what was there).
#include <QJsonDocument>
#include <QTest>

#include "Data/V2DynamicAPI.hpp"
#include "Settings/FeedbackBoard.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::Environment;
using mivo::testing::FakeHttpServer;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;

namespace {

// QJsonDocument gives an invalid variant for text it cannot parse, so bad input reaches the code
// under test as "no value" and not as a crash here.
QVariant json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).toVariant(); }

QStringList titles(const std::vector<FeedbackRequest>& requests) {
  QStringList out;
  for (const auto& request : requests) out << request.title;
  return out;
}

// The first request carries the vote of "u1", the user of the board test, and the second leaves
// out its counts and voters. The list is wrapped in "data", a third form beside the bare array and
// "items" below.
const char* kList = R"({"data":[{"id":"r1","title":"Dark mode","voteCount":3,"voterIds":["u1"]},
                                 {"id":"r2","title":"Offline maps","status":"planned"}]})";

}  // namespace

class FeedbackBoardTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void readsTheListLeniently_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("array") << R"([{"id":"a","title":"A"},{"id":"b","title":"B"}])" << QStringList{"A", "B"};
    QTest::newRow("items") << R"({"items":[{"id":"a","title":"A"}]})" << QStringList{"A"};
    // A wrapper member of another name is not searched for: the result is an empty list, not an
    // error.
    QTest::newRow("other member") << R"({"requests":[{"id":"a","title":"A"}]})" << QStringList{};
    // One element that is no object makes the whole list unreadable, so even the good request "a"
    // is dropped. The next row differs: there the elements are objects, and the incomplete ones
    // are skipped one by one.
    QTest::newRow("object and number") << R"([{"id":"a","title":"A"},4])" << QStringList{};
    // The id must be text, so the request with the number 7 is skipped like those that lack an id
    // or a title. Only "d" has both.
    QTest::newRow("no id or title")
        << R"([{"title":"A"},{"id":"b"},{"id":7,"title":"C"},{"id":"d","title":"D"}])" << QStringList{"D"};
    QTest::newRow("text") << R"("nothing")" << QStringList{};
  }
  void readsTheListLeniently() {
    QFETCH(QString, answer);
    QFETCH(QStringList, expected);
    QCOMPARE(titles(FeedbackRequest::parseList(json(answer.toUtf8().constData()))), expected);
  }

  void readsEachItemsMembers() {
    const auto request = FeedbackRequest::fromJSON(
        json(R"({"id":"a","title":"A","voteCount":3.9,"commentCount":"12","voterIds":["u1","u2"]})").toMap());
    // Ends the test here when nothing was read, before the lines below dereference the result.
    QVERIFY(request);
    QCOMPARE(request->status, QStringLiteral("open"));
    QCOMPARE(request->detail, QString());
    // Fractions are cut off toward zero: 3.9 gives 3, and -2.7 below gives -2, where rounding down
    // would give -3.
    QCOMPARE(request->voteCount, 3);
    // A number written as text is not converted: "12" counts as 0.
    QCOMPARE(request->commentCount, 0);
    QCOMPARE(request->voterIDs, QStringList({"u1", "u2"}));
    // The value is wrapped in an array because a JSON document is read here as an array or an
    // object; first() takes it out again. True counts as 1 and null as 0.
    QCOMPARE(FeedbackRequest::count(json("[true]").toList().first()), 1);
    QCOMPARE(FeedbackRequest::count(json("[-2.7]").toList().first()), -2);
    QCOMPARE(FeedbackRequest::count(json("[null]").toList().first()), 0);
    QCOMPARE(FeedbackRequest::statusLabel(QStringLiteral("building")), QStringLiteral("In Progress"));
    // A status that is not recognised still gets a label and a tone, Pending and Warning, so a new
    // status from the server has something to show.
    QCOMPARE(FeedbackRequest::statusLabel(QStringLiteral("Shipped")), QStringLiteral("Pending"));
    QCOMPARE(FeedbackRequest::statusTone(QStringLiteral("Shipped")), StatusTone::Warning);
    QCOMPARE(FeedbackRequest::statusTone(QStringLiteral("closed")), StatusTone::Muted);
  }

  void submitNeedsATitleADetailAndAUser_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("allowed");
    // Blanks around the title do not count: seven characters typed, three left after trimming, one
    // short of the four needed.
    QTest::newRow("three characters") << "  abc  "
                                      << "why" << true << false;
    QTest::newRow("four characters") << " abcd "
                                     << "why" << true << true;
    // Each emoji is a thumb plus a skin tone, two code points or four UTF-16 units, yet it counts
    // as one character, so the four of them just reach the minimum.
    QTest::newRow("four emoji of two code points each") << "👍🏽👍🏽👍🏽👍🏽"
                                                        << "why" << true << true;
    // The counterpart to the emoji row: six code units, but three characters as a reader sees
    // them. A check on QString::size() would find 6 and wrongly allow it.
    QTest::newRow("three letters with accents") << "e\u0301e\u0301e\u0301"
                                                << "why" << true << false;
    // The detail has no minimum length beyond being more than white space, newlines and tabs
    // included.
    QTest::newRow("blank detail") << "abcd"
                                  << " \n\t " << true << false;
    QTest::newRow("signed out") << "abcd"
                                << "why" << false << false;
  }
  void submitNeedsATitleADetailAndAUser() {
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QFETCH(bool, signedIn);
    QFETCH(bool, allowed);
    FeedbackForm form;
    form.title = title;
    form.detail = detail;
    QCOMPARE(FeedbackBoard::canSubmit(form, signedIn), allowed);
  }

  void submissionBodyMembers() {
    FeedbackForm form;
    // The bug board overrides the chosen kind: "improvement" goes out as "bug". The end of the
    // test switches the board off, and the kind goes out as chosen.
    form.bugBoard = true;
    form.kind = QStringLiteral("improvement");
    form.title = QStringLiteral("  Crash on save \n");
    form.detail = QStringLiteral(" It quits. ");
    form.steps = QStringLiteral(" 1. save ");
    const FeedbackDiagnostics diagnostics{"0.1.0",    "7",     "Debian GNU/Linux 12",
                                          "ThinkPad", "en_GB", "Europe/Oslo"};
    const QVariantMap body = FeedbackBoard::submissionBody(form, diagnostics, QStringLiteral("u1"));
    // The exact count makes an added or lost member fail here, even one that is not compared by
    // name below.
    QCOMPARE(body.size(), 10);
    QCOMPARE(body.value("board"), QVariant(QStringLiteral("bugs")));
    QCOMPARE(body.value("kind"), QVariant(QStringLiteral("bug")));
    QCOMPARE(body.value("title"), QVariant(QStringLiteral("Crash on save")));
    QCOMPARE(body.value("detail"), QVariant(QStringLiteral("It quits.")));
    // Unlike title and detail, the steps keep the blanks around them.
    QCOMPARE(body.value("bugSteps"), QVariant(QStringLiteral(" 1. save ")));
    // Present as an empty list, not left out.
    QCOMPARE(body.value("attachments"), QVariant(QVariantList{}));
    const QVariantMap sent = body.value("diagnostics").toMap();
    // QVariantMap keeps its keys sorted, so the expected names stand in alphabetical order. The
    // user id comes from the third argument and is sent among the diagnostics.
    QCOMPARE(sent.keys(), QStringList({"appVersion", "build", "deviceModel", "locale", "macOSVersion",
                                       "timezone", "userId"}));
    // The system's name travels under "macOSVersion" on Linux too. The member name belongs to the
    // request format, so renaming it changes what the server receives.
    QCOMPARE(sent.value("macOSVersion"), QVariant(QStringLiteral("Debian GNU/Linux 12")));
    QCOMPARE(sent.value("userId"), QVariant(QStringLiteral("u1")));
    form.bugBoard = false;
    QCOMPARE(FeedbackBoard::submissionBody(form, diagnostics, {}).value("kind"),
             QVariant(QStringLiteral("improvement")));
  }

  void boardAgainstAStubServer() {
    bool failVotes = false;
    bool failLists = false;
    // The handler holds the two flags by reference, so setting one later in the test changes the
    // answers from the next request on.
    FakeHttpServer server([&](const RecordedRequest& request) {
      if (request.method == "GET")
        return failLists ? ScriptedAnswer(500, R"({"error":"down"})") : ScriptedAnswer(200, kList);
      // Votes can fail on their own, so a submission, which is a POST too, still succeeds while
      // the flag is set.
      if (request.target.endsWith("/vote") && failVotes) return ScriptedAnswer(503, R"({"error":"busy"})");
      return ScriptedAnswer(201, R"({"data":{}})");
    });
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("token-1"));
    V2DynamicAPI api(*env.client);
    std::optional<QString> user = QStringLiteral("u1");
    // The user is asked for through a function that reads the variable above, so signing out later
    // needs no new board.
    FeedbackBoard board({api, [&user] { return user; }, FeedbackDiagnostics::current("0.1.0", "7")});

    // Two loads started together send one request.
    auto first = board.load();
    // Starts before the first load is awaited, so the two overlap. Awaiting the first before this
    // line would lead to two requests.
    auto second = board.load();
    mivo::testing::await(std::move(first));
    mivo::testing::await(std::move(second));
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests[0].target, QByteArray("/v2/feedback/requests"));
    QCOMPARE(board.requests()->rowCount(), 2);
    // True because the first request's voterIds hold "u1", the current user.
    QCOMPARE(board.requests()->data(board.requests()->index(0), FeedbackRequestList::HasVotedRole),
             QVariant(true));

    // A second press while a vote runs sends nothing; an id is one path segment.
    auto vote = board.vote(QStringLiteral("r/1"));
    // The vote above is still under way, so this call must finish without a request of its own.
    // The id need not be in the loaded list.
    auto again = board.vote(QStringLiteral("r/1"));
    mivo::testing::await(std::move(vote));
    mivo::testing::await(std::move(again));
    QCOMPARE(server.requests.size(), 3);  // the vote and the reload
    QCOMPARE(server.requests[1].method, QByteArray("POST"));
    // The slash in the id is sent as %2F. Left as it is, "r/1" would become two path segments and
    // name another address.
    QCOMPARE(server.requests[1].target, QByteArray("/v2/feedback/requests/r%2F1/vote"));
    QCOMPARE(server.requests[1].body, QByteArray("{}"));
    QVERIFY(board.message().isEmpty());

    failVotes = true;
    mivo::testing::await(board.vote(QStringLiteral("r2")));
    QCOMPARE(board.message(), QStringLiteral("Your vote could not be updated."));
    QVERIFY(board.messageIsError());
    // Three requests before plus the refused vote. A reload would make it five.
    QCOMPARE(server.requests.size(), 4);  // no reload after a failed vote

    // A submission empties the text fields, keeps the choices and reloads.
    board.setBugBoard(true);
    board.setKind(QStringLiteral("improvement"));
    board.setTitle(QStringLiteral("Crash on save"));
    board.setDetail(QStringLiteral("It quits."));
    board.setArea(QStringLiteral("Notes"));
    QVERIFY(board.canSubmit());
    mivo::testing::await(board.submitForm());
    // Four so far, then the submission at index 4 and the reload at index 5.
    QCOMPARE(server.requests.size(), 6);
    const QVariantMap sent = QJsonDocument::fromJson(server.requests[4].body).toVariant().toMap();
    // Sent as "bug" because of the bug board, while the form itself keeps "improvement", as the
    // last check of this block shows.
    QCOMPARE(sent.value("kind"), QVariant(QStringLiteral("bug")));
    QCOMPARE(sent.value("featureArea"), QVariant(QStringLiteral("Notes")));
    QCOMPARE(board.message(), QStringLiteral("Feedback submitted. Thank you."));
    QVERIFY(!board.messageIsError());
    QVERIFY(board.title().isEmpty() && board.detail().isEmpty() && board.area().isEmpty());
    QVERIFY(board.bugBoard());
    QCOMPARE(board.kind(), QStringLiteral("improvement"));

    // A failed load keeps the list; signed out, nothing is submitted.
    failLists = true;
    mivo::testing::await(board.load());
    QCOMPARE(board.loadError(),
             QStringLiteral("Feedback could not be loaded. Check your connection and try again."));
    // The answer was an error, so the two rows loaded earlier stay.
    QCOMPARE(board.requests()->rowCount(), 2);
    user.reset();
    // The board has to be told: the function it holds gives the new user only when called. After
    // this the row no longer counts as voted, though "u1" is still among its voters.
    board.userChanged();
    QCOMPARE(board.requests()->data(board.requests()->index(0), FeedbackRequestList::HasVotedRole),
             QVariant(false));
    board.setTitle(QStringLiteral("Crash on save"));
    board.setDetail(QStringLiteral("It quits."));
    QVERIFY(!board.canSubmit());
    // Called although canSubmit() is false, to show that submitForm() checks for itself. The
    // seventh request is the failed load above, so nothing was added.
    mivo::testing::await(board.submitForm());
    QCOMPARE(server.requests.size(), 7);
  }

  // An empty board after a failed first load says why; "No requests yet" only after a load that
  // found none; a list already shown keeps its rows and says nothing of a later failure.
  void anEmptyBoardSaysWhyItsLoadFailed() {
    int status = 500;
    QByteArray list = R"({"data":[]})";
    // Status and list are read at the time of each request, so the test steers the server by
    // assigning to them between loads.
    FakeHttpServer server([&](const RecordedRequest&) {
      return status == 200 ? ScriptedAnswer(200, list) : ScriptedAnswer(status, R"({"error":"down"})");
    });
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("token-1"));
    V2DynamicAPI api(*env.client);
    // No user is signed in here, and the list is requested all the same.
    FeedbackBoard board(
        {api, [] { return std::optional<QString>(); }, FeedbackDiagnostics::current("0.1", "1")});
    mivo::testing::await(board.load());
    QVERIFY(board.emptyIsFailure());
    QCOMPARE(board.emptyTitle(), QStringLiteral("Requests are unavailable"));
    const QString lead = QStringLiteral("Mivo couldn\u2019t load your requests. ");
    // Checks the fixed opening and that more than ten characters of reason follow, without tying
    // the test to the wording of the reason.
    QVERIFY2(board.emptyMessage().startsWith(lead) && board.emptyMessage().size() > lead.size() + 10,
             qPrintable(board.emptyMessage()));
    status = 200;
    mivo::testing::await(board.load());
    // The successful load clears the failure, even though it brought no rows.
    QVERIFY(!board.emptyIsFailure());
    QCOMPARE(board.emptyTitle(), QStringLiteral("No requests yet"));
    QCOMPARE(board.emptyMessage(), QStringLiteral("Be the first to share an idea."));
    list = kList;
    mivo::testing::await(board.load());
    // Fails after two requests were loaded. The board is no longer empty, so the failure must not
    // be reported as the reason for an empty board.
    status = 503;
    mivo::testing::await(board.load());
    QVERIFY(board.hasRequests());
    QVERIFY(!board.emptyIsFailure());
  }

  void showsTheFirstTenRequests() {
    FeedbackRequestList list;
    // Eleven default requests, one more than the list shows, so the limit of ten is met from
    // above.
    std::vector<FeedbackRequest> requests(11);
    list.set(requests, {});
    QCOMPARE(list.rowCount(), 10);
  }
};

QTEST_MAIN(FeedbackBoardTest)
#include "FeedbackBoardTest.moc"
