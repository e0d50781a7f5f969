// The canvas document (identity, both JSON forms, strictness, stroke geometry), the drag payload,
// the collection record body, the arranger's pure steps (prompt bytes, JSON cut-out, group
// parsing, layout, local grouping), the list filter and the add-item sheet's rows.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTest>

#include "Canvas/CanvasArranger.hpp"
#include "Canvas/CanvasDropPayload.hpp"
#include "Canvas/CanvasListModel.hpp"
#include "Canvas/CanvasPickerModel.hpp"
#include "Canvas/MivoCanvas.hpp"
#include "Data/CollectionRecordWriter.hpp"
#include "Data/JSONCoding.hpp"
#include "Data/V2JSONValue.hpp"

using namespace mivo;
namespace A = mivo::CanvasArranger;

namespace {

// Gives each card the same 50 by 40 size and leaves x and y at their defaults, so a layout check
// can tell a card that kept its size from one resized to 220 by 96. An absent text (nullopt) and a
// present but empty one (QString()) are different inputs here.
CanvasNode card(const QString& id, CanvasNode::Kind kind, std::optional<QString> refId = std::nullopt,
                std::optional<QString> text = std::nullopt) {
  CanvasNode n;
  n.id = id;
  n.kind = kind;
  n.refId = std::move(refId);
  n.text = std::move(text);
  n.width = 50;
  n.height = 40;
  return n;
}

// Splices raw text into an otherwise valid record, so a row can break one thing at a time.
// `created` has to bring its own quotes: that is what lets a row pass 1700000000 as a bare number
// and again as quoted text.
QByteArray canvasJSON(const QByteArray& nodes, const QByteArray& created = "\"2025-01-31T09:15:02.123Z\"") {
  return R"({"userId":"u1","title":"T","nodes":[)" + nodes + R"(],"createdAt":)" + created +
         R"(,"updatedAt":"2025-01-31T09:15:02.123Z"})";
}

Note note(const QString& id, const QString& title, QStringList tags = {}) {
  Note n;
  n.firestoreId = id;
  n.title = title;
  n.tags = std::move(tags);
  return n;
}

// The tags are optional, unlike those of a note, because the grouping and subtitle checks need a
// save with no tags whose category is used instead.
Bookmark bookmark(const QString& id, const QString& title, std::optional<QStringList> tags,
                  const std::optional<QString>& category) {
  Bookmark b;
  b.firestoreId = id;
  b.type = QStringLiteral("link");
  b.title = title;
  b.tags = std::move(tags);
  b.category = category;
  return b;
}

// Joins the ids into one string, so a single comparison checks both which cards came back and
// their order.
QString ids(const std::vector<CanvasNode>& cards) {
  QStringList out;
  for (const auto& c : cards) out << c.id;
  return out.join(',');
}

}  // namespace

class CanvasModelTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Each step adds a stronger source of identity and leaves the weaker ones set: firestoreId wins
  // over docId, and docId over the id built from the user and the creation second. Seconds are cut
  // towards zero, so 1700000000.9 gives 1700000000 and -5.7 gives -5, where rounding down would
  // give -6.
  void identity() {
    MivoCanvas c;
    c.userId = "u1";
    c.createdAt = 1700000000.9;
    QCOMPARE(c.id(), QStringLiteral("u1_1700000000"));
    c.createdAt = -5.7;
    QCOMPARE(c.id(), QStringLiteral("u1_-5"));
    // Converting infinity to an integer is undefined in C++, so a date that is not finite has to
    // be caught first; the expected id uses 0 for it.
    c.createdAt = std::numeric_limits<double>::infinity();
    QCOMPARE(c.id(), QStringLiteral("u1_0"));
    c.docId = "B";
    QCOMPARE(c.id(), QStringLiteral("B"));
    c.firestoreId = "A";
    QCOMPARE(c.id(), QStringLiteral("A"));
  }

  // Writes one canvas in both forms and reads each back. The two forms differ in how they write
  // dates, so text of one form must not pass as the other.
  void bothFormsRoundTrip() {
    MivoCanvas c;
    // The canvas gets a stored id first; without one, the later checks that the record carries no
    // ids would pass for any encoder.
    c.setStoredID("doc1");
    c.userId = "u1";
    c.title = "Café plan";
    // The text is present but empty. Node equality tells that from an absent text, so the
    // comparison of nodes after the round trip also proves that the encoder keeps the difference.
    CanvasNode text = card("t1", CanvasNode::Kind::text, std::nullopt, QString());
    text.fontSize = 14;
    // A stroke brings nested points and a generated id, which is why the connection below takes
    // `stroke.id` rather than a literal.
    CanvasNode stroke = CanvasNode::stroke({{0, 0}, {10, 0}}, "#1F1F1F", 2);
    c.nodes = {text, stroke};
    c.connections = std::vector<CanvasConnection>{{"c1", "t1", stroke.id, std::nullopt}};
    c.createdAt = 1738314902.123;
    c.updatedAt = 1738314903.5;

    // Record form: ISO text with milliseconds, no stored ids; read back without them.
    const QByteArray record = c.encode(MivoCanvas::DateForm::record);
    const QJsonObject object = QJsonDocument::fromJson(record).object();
    QCOMPARE(object.value("createdAt").toString(), QStringLiteral("2025-01-31T09:15:02.123Z"));
    QVERIFY(!object.contains("firestoreId") && !object.contains("docId"));
    // An absent optional is left out of the JSON altogether, not written as null.
    QVERIFY(!object.value("nodes").toArray().at(0).toObject().contains("refId"));
    MivoCanvas back = MivoCanvas::decode(record, MivoCanvas::DateForm::record);
    QVERIFY(!back.firestoreId && !back.docId);
    QCOMPARE(back.nodes, c.nodes);
    QCOMPARE(back.connections, c.connections);
    QCOMPARE(back.title, c.title);
    // QCOMPARE on doubles allows a relative difference of about one in 10^12, so the last-bit
    // error from reading milliseconds out of text does not fail the check.
    QCOMPARE(back.createdAt, 1738314902.123);

    // Cache form: numbers since 2001, full precision.
    const QByteArray cached = c.encodeJSON();
    // 978307200 is the Unix time of 1 January 2001 UTC, so 1738314903.5 is stored as 760007703.5.
    // The half second has to survive.
    QCOMPARE(QJsonDocument::fromJson(cached).object().value("updatedAt").toDouble(),
             1738314903.5 - 978307200.0);
    back = MivoCanvas::decodeJSON(cached);
    QCOMPARE(back.updatedAt, 1738314903.5);
    QCOMPARE(back.nodes, c.nodes);

    // Each form refuses the other's dates.
    QVERIFY_THROWS_EXCEPTION(std::exception, MivoCanvas::decode(cached, MivoCanvas::DateForm::record));
    QVERIFY_THROWS_EXCEPTION(std::exception, MivoCanvas::decodeJSON(record));

    // Without "connections" the canvas has none and is written back without the key; an empty
    // list stays an empty array.
    back = MivoCanvas::decode(canvasJSON(""), MivoCanvas::DateForm::record);
    // Absent and empty connections are two states the optional must keep apart through a read and
    // a write; turning one into the other would change the stored record of a canvas that was
    // merely opened and saved.
    QVERIFY(!back.connections);
    QVERIFY(!back.encode(MivoCanvas::DateForm::record).contains("connections"));
    back.connections = std::vector<CanvasConnection>{};
    // The search is on raw bytes, so it also relies on compact output with no space after the
    // colon.
    QVERIFY(back.encode(MivoCanvas::DateForm::record).contains("\"connections\":[]"));
  }

  // Each row holds one fault, and the path names where the reader stopped: "nodes.Index 0.kind" is
  // the kind of the first node. An expected path of "" means a failure reported without a path, as
  // for unreadable dates and broken JSON.
  void strictReading_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("failure");  // the coding path of the failure, or "readable"
    // The closing brace is left off on purpose, so that rows can append more fields; a row that
    // uses this text must add the brace itself.
    const QByteArray node = R"({"id":"n","kind":"note","x":1,"y":2,"width":3,"height":4)";
    QTest::newRow("plain node") << canvasJSON(node + "}") << "readable";
    // A null optional reads as absent, and a node carrying a firestoreId key is still accepted.
    QTest::newRow("null optional") << canvasJSON(node + R"(,"refId":null,"firestoreId":"x"})") << "readable";
    QTest::newRow("unknown kind") << canvasJSON(
                                         R"({"id":"n","kind":"arrow","x":1,"y":2,"width":3,"height":4})")
                                  << "nodes.Index 0.kind";
    QTest::newRow("missing width") << canvasJSON(R"({"id":"n","kind":"note","x":1,"y":2,"height":4})")
                                   << "nodes.Index 0.width";
    QTest::newRow("text width") << canvasJSON(
                                       R"({"id":"n","kind":"note","x":1,"y":2,"width":"3","height":4})")
                                << "nodes.Index 0.width";
    QTest::newRow("stroke point without y")
        << canvasJSON(node + R"(,"strokePoints":[{"x":1,"y":2},{"x":3}]})")
        << "nodes.Index 0.strokePoints.Index 1.y";
    // The record form takes dates as text alone, so a bare number is refused even though the same
    // digits in quotes are read by the next row.
    QTest::newRow("number date") << canvasJSON("", "1700000000") << "";
    // Digits in quotes are read as seconds or as milliseconds by their size: 1700000000 and
    // 1700000000000 must both come out as 1700000000.0, which the test body checks.
    QTest::newRow("seconds text") << canvasJSON("", "\"1700000000\"") << "readable";
    QTest::newRow("millis text") << canvasJSON("", "\"1700000000000\"") << "readable";
    QTest::newRow("bad date text") << canvasJSON("", "\"yesterday\"") << "";
    // The dates "1" are readable digit text, so the missing title is the one fault left to report.
    QTest::newRow("no title") << QByteArray(R"({"userId":"u","nodes":[],"createdAt":"1","updatedAt":"1"})")
                              << "title";
    QTest::newRow("connection without target")
        << QByteArray(R"({"userId":"u","title":"","nodes":[],"connections":[{"id":"c","fromNodeId":"a"}],)"
                      R"("createdAt":"1","updatedAt":"1"})")
        << "connections.Index 0.toNodeId";
    QTest::newRow("not JSON") << QByteArray("{") << "";
  }
  // The outcome stays "readable" unless a JSONDecodingError replaces it with its path. An
  // exception of another type is not caught here and fails the test, so the type of the error is
  // part of what is checked.
  void strictReading() {
    QFETCH(QByteArray, json);
    QFETCH(QString, failure);
    QString outcome = QStringLiteral("readable");
    try {
      const MivoCanvas c = MivoCanvas::decode(json, MivoCanvas::DateForm::record);
      QVERIFY(!c.firestoreId && !c.docId);
      // The search also matches the millisecond row, whose digits begin with the same ten. The row
      // with a bare number contains them too, but decoding has thrown before this point.
      if (json.contains("1700000000")) QCOMPARE(c.createdAt, 1700000000.0);
    } catch (const coding::JSONDecodingError& error) {
      outcome = coding::codingPathString(error.codingPath());
    }
    QCOMPARE(outcome, failure);
  }

  // The rows fit a padding of 2 or half the stroke width, whichever is larger, around a path whose
  // extent counts as at least 1 on each axis. For width 2 and a flat path of length 10 the box is
  // 10 + 4 = 14 by 1 + 4 = 5; for width 8 the padding is 4, giving 18 by 9.
  void strokeGeometry_data() {
    QTest::addColumn<QList<QPointF>>("path");
    QTest::addColumn<double>("width");
    QTest::addColumn<QRectF>("box");  // centre x, y and size
    QTest::addColumn<QList<QPointF>>("points");
    QTest::newRow("pad 2") << QList<QPointF>{{0, 0}, {10, 0}} << 2.0 << QRectF(5, 0, 14, 5)
                           << QList<QPointF>{{2, 2}, {12, 2}};
    QTest::newRow("pad 4") << QList<QPointF>{{0, 0}, {10, 0}} << 8.0 << QRectF(5, 0, 18, 9)
                           << QList<QPointF>{{4, 4}, {14, 4}};
    // A path without points gets a plain 1 by 1 box at the origin, with no padding added.
    QTest::newRow("empty") << QList<QPointF>{} << 2.0 << QRectF(0, 0, 1, 1) << QList<QPointF>{};
    // Points are stored relative to the padded top left corner and keep their drawing order. The
    // smallest corner is (10, 20) and the padding 2, so (30, 40) becomes (22, 22) and (10, 20)
    // becomes (2, 2).
    QTest::newRow("diagonal") << QList<QPointF>{{30, 40}, {10, 20}} << 3.0 << QRectF(20, 30, 24, 24)
                              << QList<QPointF>{{22, 22}, {2, 2}};
  }
  void strokeGeometry() {
    QFETCH(QList<QPointF>, path);
    QFETCH(double, width);
    QFETCH(QRectF, box);
    QFETCH(QList<QPointF>, points);
    std::vector<CanvasPoint> input;
    for (const QPointF& p : path) input.push_back({p.x(), p.y()});
    const CanvasNode node = CanvasNode::stroke(input, "#FF0000", width);
    // The id is the 7 characters of "stroke:" and 36 more, the length of a UUID without braces;
    // comparing that part with its own upper-case form proves it holds no small letters.
    QVERIFY(node.id.startsWith("stroke:") && node.id.mid(7) == node.id.mid(7).toUpper() &&
            node.id.size() == 43);
    QCOMPARE(node.kind, CanvasNode::Kind::stroke);
    // The rectangle is used as a plain holder of four numbers: x and y are the centre of the node,
    // not its corner as is usual for QRectF.
    QCOMPARE(QRectF(node.x, node.y, node.width, node.height), box);
    std::vector<CanvasPoint> expected;
    for (const QPointF& p : points) expected.push_back({p.x(), p.y()});
    // The optional is read without a check, so even the empty path must produce a point list that
    // is present, with nothing in it.
    QCOMPARE(*node.strokePoints, expected);
    QCOMPARE(node.strokeWidth, std::optional<double>(width));
    QVERIFY(!node.refId && !node.text && !node.shapeKind && !node.fontSize);
  }

  // Equal nodes must hash alike, or hashed containers would lose them. The unequal hashes at the
  // end are a check on this one pair; a hash function in general may collide.
  void nodeEqualityAndHash() {
    CanvasNode a = card("n", CanvasNode::Kind::text);
    CanvasNode b = a;
    QCOMPARE(a, b);
    QCOMPARE(qHash(a), qHash(b));
    b.text = QString();
    QVERIFY(!(a == b));  // absent versus empty text
    QVERIFY(qHash(a) != qHash(b));
  }

  // Covers the payload as JSON and as drag data. An unknown kind or a missing id yields no
  // payload, while an extra key is tolerated.
  void dropPayload() {
    const CanvasDropPayload p{CanvasDropPayload::Kind::note, "abc"};
    const QJsonObject o = QJsonDocument::fromJson(p.encodeJSON()).object();
    QCOMPARE(o.value("kind").toString(), QStringLiteral("note"));
    QCOMPARE(o.value("id").toString(), QStringLiteral("abc"));
    QCOMPARE(CanvasDropPayload::decodeJSON(p.encodeJSON()), std::optional<CanvasDropPayload>(p));
    QVERIFY(!(p == CanvasDropPayload{CanvasDropPayload::Kind::bookmark, "abc"}));
    QVERIFY(!CanvasDropPayload::decodeJSON(R"({"kind":"canvas","id":"a"})"));
    QVERIFY(!CanvasDropPayload::decodeJSON(R"({"kind":"note"})"));
    QVERIFY(CanvasDropPayload::decodeJSON(R"({"kind":"bookmark","id":"b","extra":1})"));
    const auto mime = p.toMimeData();
    // The payload is offered in a single private format with no plain text beside it, so a target
    // that accepts text alone finds nothing to take.
    QCOMPARE(mime->formats(), QStringList{QString::fromLatin1(kCanvasDropPayloadType)});
    QCOMPARE(CanvasDropPayload::fromMimeData(*mime), std::optional<CanvasDropPayload>(p));
    QMimeData text;
    // The bytes are a valid payload, but they arrive as text. Reading goes by format, so dragged
    // text that happens to look like a payload is not taken for a card.
    text.setText(R"({"kind":"note","id":"abc"})");
    QVERIFY(!CanvasDropPayload::fromMimeData(text));
  }

  void collectionRecordBody() {
    MivoCanvas c;
    c.userId = "u";
    c.createdAt = c.updatedAt = 1738314902.123;
    const QByteArray data = CanvasRecordForm{c}.encodeJSON();
    // QString() inside the optional means a title that is present and empty, so the key is
    // written; nullopt in the second call leaves the key out.
    QVariantMap body = mivo::collectionRecordBody("doc", QString(), data);
    QCOMPARE(body.value("documentId").toString(), QStringLiteral("doc"));
    QVERIFY(body.contains("title") && body.value("title").toString().isEmpty());
    // The data must arrive as a nested map rather than as a string of JSON, with the date still in
    // its text form.
    QCOMPARE(body.value("data").toMap().value("createdAt").toString(),
             QStringLiteral("2025-01-31T09:15:02.123Z"));
    body = mivo::collectionRecordBody("doc", std::nullopt, data);
    QVERIFY(!body.contains("title"));
    // "[1]" is valid JSON, but a record's data has to be an object, so building the body throws.
    QVERIFY_THROWS_EXCEPTION(V2EncodingError, mivo::collectionRecordBody("doc", std::nullopt, "[1]"));
  }

  // `shown` lists display titles in their original order: filtering drops entries without sorting
  // them. The query is trimmed and compared without regard to case or accents.
  void listFilter_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << ""
                           << "Café plan,Untitled,Garden";
    QTest::newRow("blank") << " \n "
                           << "Café plan,Untitled,Garden";
    QTest::newRow("no accents") << "cafe"
                                << "Café plan";
    QTest::newRow("capitals") << "  PLAN "
                              << "Café plan";
    // The second canvas stores only blanks as its title. It is found by "untitled" because the
    // search looks at the title on display, not at the stored one.
    QTest::newRow("untitled") << "untitled"
                              << "Untitled";
    QTest::newRow("nothing") << "zebra"
                             << "";
  }
  void listFilter() {
    QFETCH(QString, query);
    QFETCH(QString, shown);
    std::vector<MivoCanvas> canvases(3);
    canvases[0].title = "Café plan";
    canvases[1].title = " \t ";
    canvases[2].title = "Garden";
    QStringList titles;
    // The filter returns indexes into the given vector rather than copies, so they hold only as
    // long as that vector is unchanged.
    for (std::size_t i : CanvasListModel::filtered(canvases, query)) titles << canvases[i].displayTitle();
    QCOMPARE(titles.join(','), shown);
  }

  // 250 notes are more than the picker shows at once, which makes its limit of 200 visible. The
  // special notes sit at the front: n0 has more tags than fit, n1 is archived, and n3 has the
  // search word in its body.
  void pickerRows() {
    std::vector<Note> notes;
    notes.reserve(250);
    for (int i = 0; i < 250; ++i)
      notes.push_back(note(QStringLiteral("n%1").arg(i), QStringLiteral("Note %1").arg(i)));
    notes[0].tags = QStringList{"a", "b", "c", "d", "e"};
    notes[1].archivedAt = 1;
    notes[3].body = "Mentions the CAPTION word";
    // This save has neither tags nor category, so its subtitle falls back to the source name. Its
    // caption and summary hold different words, which lets the searches below tell the two fields
    // apart.
    Bookmark captioned = bookmark("b1", "Untitled", std::nullopt, std::nullopt);
    captioned.caption = QStringLiteral("caption word");
    captioned.summary = QStringLiteral("about ferries");
    const std::vector<Bookmark> saves{captioned,
                                      bookmark("b2", "Rome", std::nullopt, QStringLiteral("Travel"))};
    using S = CanvasPickerModel::Scope;

    auto rows = CanvasPickerModel::rows(notes, saves, S::all, "");
    // Archiving n1 leaves 249 notes. Notes come before saves, so they use up all 200 places.
    QCOMPARE(rows.size(), 200u);  // the first 200 notes, no save
    QCOMPARE(rows[0].id, QStringLiteral("note:n0"));
    QCOMPARE(rows[0].refId, QStringLiteral("n0"));
    QCOMPARE(rows[0].subtitle, std::optional<QString>(QString::fromUtf8("a \u00b7 b \u00b7 c")));
    QCOMPARE(rows[0].icon, QStringLiteral("doc.text"));
    QCOMPARE(rows[1].refId, QStringLiteral("n2"));  // n1 is archived
    QVERIFY(!rows[1].subtitle);

    rows = CanvasPickerModel::rows(notes, saves, S::bookmarks, "");
    QCOMPARE(rows.size(), 2u);
    QCOMPARE(rows[0].kind, CanvasNode::Kind::bookmark);
    QCOMPARE(rows[0].subtitle, std::optional<QString>(saves[0].sourceName()));
    QCOMPARE(rows[1].subtitle, std::optional<QString>("Travel"));

    // A save is found by its stored title or summary only, never by its caption.
    rows = CanvasPickerModel::rows(notes, saves, S::all, "\tcaption ");
    // The query is trimmed and matched without regard to case, so "caption" finds "CAPTION" in the
    // body of n3. One row, not two, shows that the caption of b1 was not searched.
    QCOMPARE(rows.size(), 1u);
    QCOMPARE(rows[0].refId, QStringLiteral("n3"));
    rows = CanvasPickerModel::rows(notes, saves, S::notes, "FERRIES");
    // The word occurs in the summary of b1 alone, so the notes scope finds nothing although the
    // same query succeeds in the wider scope.
    QVERIFY(rows.empty());
    rows = CanvasPickerModel::rows(notes, saves, S::all, "FERRIES");
    QCOMPARE(rows.size(), 1u);
    QCOMPARE(rows[0].refId, QStringLiteral("b1"));
  }

  // Compares the whole prompt, so a changed space or line break fails too. One card has tags and
  // the other a category, which covers both endings a card line can have here.
  void promptBytes() {
    const std::vector<NodeDescriptor> descriptors{
        {"note:1", "Soup", {"food", "winter"}, std::nullopt},
        {"bookmark:2", "Rome", {}, QStringLiteral("Travel")},
    };
    // Dashes and the ellipsis are spelled as UTF-8 bytes. A hex escape swallows every hex digit
    // after it, so the character that follows must not be one; here it is a space or a backslash.
    const QString expected = QString::fromUtf8(
        "I have these cards on a canvas \xE2\x80\x94 please cluster them into thematic groups.\n"
        "\n"
        "[id=note:1] Soup \xE2\x80\x94 tags: food, winter\n"
        "[id=bookmark:2] Rome \xE2\x80\x94 category: Travel\n"
        "\n"
        "Respond with ONLY valid JSON in this exact shape \xE2\x80\x94 no prose before or after:\n"
        "{\n"
        "  \"groups\": [\n"
        "    { \"theme\": \"Short theme name\", \"ids\": [\"<exact id 1>\", \"<exact id 2>\"] },\n"
        "    \xE2\x80\xA6\n"
        "  ]\n"
        "}\n"
        "\n"
        "Rules:\n"
        "- Use 2 to 5 groups.\n"
        "- Use the EXACT ids I gave you in brackets.\n"
        "- Every id must appear in exactly one group.\n"
        "- Group by topic, not by item type.");
    QCOMPARE(A::buildPrompt(descriptors), expected);
  }

  // A note or save is looked up by the refId of its card. With an absent or unknown refId the
  // title falls back to "Untitled". An empty text stays empty, while an absent one becomes "Text
  // card"; strokes and shapes are both "drawing".
  void describeCards() {
    const std::vector<Note> notes{note("n1", "Soup", {"Food"})};
    const std::vector<Bookmark> saves{bookmark("b1", "Rome guide", std::nullopt, QStringLiteral("Travel"))};
    struct Case {
      CanvasNode card;
      QString title;
      QStringList tags;
      std::optional<QString> category;
    };
    const std::vector<Case> cases{
        {card("note:n1", CanvasNode::Kind::note, "n1"), "Soup", {"Food"}, std::nullopt},
        {card("note:zz", CanvasNode::Kind::note, "zz"), "Untitled", {}, std::nullopt},
        {card("note:x", CanvasNode::Kind::note), "Untitled", {}, std::nullopt},
        {card("bookmark:b1", CanvasNode::Kind::bookmark, "b1"), "Rome guide", {}, QStringLiteral("Travel")},
        {card("t", CanvasNode::Kind::text, std::nullopt, QString()), "", {}, std::nullopt},
        {card("t2", CanvasNode::Kind::text), "Text card", {}, std::nullopt},
        {card("l", CanvasNode::Kind::label), "Label", {}, std::nullopt},
        {card("s", CanvasNode::Kind::stroke), "drawing", {}, std::nullopt},
        {card("h", CanvasNode::Kind::shape), "drawing", {}, std::nullopt},
    };
    for (const Case& c : cases) {
      const NodeDescriptor d = A::describe(c.card, notes, saves);
      // The descriptor carries the id of the card, not its refId, because the ids in the model's
      // answer are matched against cards.
      QCOMPARE(d.id, c.card.id);
      QCOMPARE(d.title, c.title);
      QCOMPARE(d.tags, c.tags);
      QCOMPARE(d.category, c.category);
    }
  }

  // A complete fence is tried first and its content trimmed; otherwise the text from the first "{"
  // to the last "}" is taken. The cut does not check that the result is JSON, so "hello" inside a
  // fence is returned as it is.
  void extractJSON_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("extracted");  // "-" for none
    QTest::newRow("json fence after prose") << "Sure!\n```json\n{\"a\":1}\n```\nBye"
                                            << "{\"a\":1}";
    QTest::newRow("plain fence") << "```\n  [1]  \n```"
                                 << "[1]";
    QTest::newRow("braces") << "Here: {\"a\":{\"b\":2}} done"
                            << "{\"a\":{\"b\":2}}";
    // Just the lower-case tag is recognised. "JSON" stays in the cut-out text, which then does not
    // parse, as the matching row of the group parser shows.
    QTest::newRow("upper tag kept") << "```JSON\n{}\n```"
                                    << "JSON\n{}";
    QTest::newRow("only opening fence") << "```json {\"x\":1} trailing"
                                        << "{\"x\":1}";
    QTest::newRow("fenced non-json") << "```\nhello\n```"
                                     << "hello";
    // The last closing brace stands before the first opening one, so there is no span to cut.
    QTest::newRow("brace order") << "} {"
                                 << "-";
    QTest::newRow("nothing") << "no json here"
                             << "-";
  }
  void extractJSON() {
    QFETCH(QString, reply);
    QFETCH(QString, extracted);
    const auto got = A::extractJSON(reply);
    QCOMPARE(got.value_or(QStringLiteral("-")), extracted);
  }

  // Groups are written as theme=ids to compare them as one string. Unknown ids are dropped, and so
  // is a group left with none; if no group remains, the whole reply counts as unusable.
  void parseGroups_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("groups");  // theme=ids;... or "-"
    QTest::newRow("plain") << R"({"groups":[{"theme":"A","ids":["a","b"]},{"theme":"B","ids":["c"]}]})"
                           << "A=a,b;B=c";
    QTest::newRow("made-up ids dropped, repeats kept")
        << R"({"groups":[{"theme":"A","ids":["a","zz","a"]},{"theme":"B","ids":["q"]}],"extra":1})"
        << "A=a,a";
    // Ids are matched exactly: neither "A" nor " a" is the known id "a".
    QTest::newRow("case-sensitive") << R"({"groups":[{"theme":"A","ids":["A"," a"]}]})"
                                    << "-";
    QTest::newRow("no theme") << R"({"groups":[{"ids":["a"]}]})"
                              << "-";
    QTest::newRow("empty groups") << R"({"groups":[]})"
                                  << "-";
    QTest::newRow("not json") << "{groups}"
                              << "-";
    QTest::newRow("upper fence") << "```JSON\n{\"groups\":[{\"theme\":\"A\",\"ids\":[\"a\"]}]}\n```"
                                 << "-";
  }
  // The dash stands for a missing result. A result that was present but held no groups would give
  // an empty string and fail the comparison.
  void parseGroups() {
    QFETCH(QString, reply);
    QFETCH(QString, groups);
    const auto got = A::parseGroups(reply, {"a", "b", "c"});
    QString text = QStringLiteral("-");
    if (got) {
      QStringList parts;
      for (const CanvasGroup& g : *got) parts << g.theme + "=" + g.ids.join(',');
      text = parts.join(';');
    }
    QCOMPARE(text, groups);
  }

  // Groups become columns 320 apart and cards become rows 110 apart, both centred on 0. Two groups
  // stand at x = -160 and 160; three cards stand at y = -110, 0 and 110. Card e is in no group, so
  // it goes one column further, to x = 480, and keeps its 50 by 40 size.
  void layoutPositions() {
    std::vector<CanvasNode> cards{card("a", CanvasNode::Kind::text), card("b", CanvasNode::Kind::text),
                                  card("c", CanvasNode::Kind::text), card("d", CanvasNode::Kind::text),
                                  card("e", CanvasNode::Kind::text)};
    cards[4].strokePoints = std::vector<CanvasPoint>{{1, 2}};
    auto out = A::layout({{"One", {"a", "b", "c"}}, {"Two", {"d"}}}, cards);
    // The cards come back in the order they went in, whatever the order of the groups, so callers
    // can match them by index.
    QCOMPARE(ids(out), QStringLiteral("a,b,c,d,e"));
    const std::vector<QRectF> expected{
        {-160, -110, 220, 96}, {-160, 0, 220, 96}, {-160, 110, 220, 96}, {160, 0, 220, 96}, {480, 0, 50, 40}};
    for (std::size_t i = 0; i < out.size(); ++i)
      QCOMPARE(QRectF(out[i].x, out[i].y, out[i].width, out[i].height), expected[i]);
    QCOMPARE(out[4].strokePoints, cards[4].strokePoints);

    // One group naming every card: centred on x = 0 and y = 0.
    out = A::layout({{"All", {"a", "b"}}}, {cards[0], cards[1]});
    QCOMPARE(QPointF(out[0].x, out[0].y), QPointF(0, -55));
    QCOMPARE(QPointF(out[1].x, out[1].y), QPointF(0, 55));

    // A card named twice sits at its last slot; the first slot stays empty.
    out = A::layout({{"G", {"a", "b", "a"}}}, {cards[0], cards[1]});
    QCOMPARE(QPointF(out[0].x, out[0].y), QPointF(0, 110));
    QCOMPARE(QPointF(out[1].x, out[1].y), QPointF(0, 0));
  }

  // A save goes by its first tag, lower-cased behind "#", or by its category when it has no tags.
  // Untagged notes and drawings share "other". Columns follow the first appearance of their key,
  // so the three stand at x = -320, 0 and 320.
  void localGrouping() {
    const std::vector<Note> notes{note("n1", "One"), note("n2", "Two")};
    const std::vector<Bookmark> saves{bookmark("b1", "Rome", QStringList{"Travel", "Food"}, std::nullopt),
                                      bookmark("b2", "Pie", std::nullopt, QStringLiteral("Recipes"))};
    CanvasNode drawing = card("s", CanvasNode::Kind::stroke);
    drawing.colorHex = "#000000";
    const std::vector<CanvasNode> cards{card("note:n1", CanvasNode::Kind::note, "n1"),
                                        card("note:n2", CanvasNode::Kind::note, "n2"),
                                        card("bookmark:b1", CanvasNode::Kind::bookmark, "b1"),
                                        card("bookmark:b2", CanvasNode::Kind::bookmark, "b2"), drawing};
    const auto out = A::groupLocally(cards, notes, saves);
    // Columns "other" (both notes and the drawing), "#travel", "Recipes".
    const std::vector<QPointF> at{{-320, -110}, {-320, 0}, {0, 0}, {320, 0}, {-320, 110}};
    for (std::size_t i = 0; i < out.size(); ++i) {
      QCOMPARE(QPointF(out[i].x, out[i].y), at[i]);
      QCOMPARE(QSizeF(out[i].width, out[i].height), QSizeF(220, 96));
      QCOMPARE(out[i].kind, cards[i].kind);
    }
    QCOMPARE(out[4].colorHex, drawing.colorHex);
  }

  void arrangeOutcomes() {
    const std::vector<CanvasNode> cards{card("a", CanvasNode::Kind::text),
                                        card("b", CanvasNode::Kind::label)};
    int asked = 0;
    // A coroutine lambda reads its captures from the lambda object, not from its own frame, so
    // that object has to live until the answer is returned. Here it lives through the whole `run`
    // call. The counter shows whether the model was asked at all.
    auto reply = [&asked](const QString& answer) -> A::AskFunction {
      return [&asked, answer](QString) -> QCoro::Task<QString> {
        ++asked;
        co_return answer;
      };
    };
    auto run = [](QCoro::Task<CanvasArrangeOutcome> task) { return QCoro::waitFor(std::move(task)); };
    // A single card is turned away before any question is sent, so the reply given here is not
    // used.
    CanvasArrangeOutcome out = run(A::arrange({cards[0]}, {}, {}, reply("{}")));
    QVERIFY(!out.arranged);
    QCOMPARE(out.message, QStringLiteral("Need at least 2 cards."));
    QCOMPARE(asked, 0);

    out = run(A::arrange(cards, {}, {}, reply(R"({"groups":[{"theme":"x","ids":["b"]}]})")));
    QVERIFY(out.arranged);
    // The points hold x and width, not x and y: the named card takes the group width of 220, the
    // other keeps its 50.
    QCOMPARE(QPointF(out.cards[1].x, out.cards[1].width), QPointF(0, 220));
    QCOMPARE(QPointF(out.cards[0].x, out.cards[0].width), QPointF(320, 50));  // the leftover

    out = run(A::arrange(cards, {}, {}, reply("I cannot help")));
    QVERIFY(out.arranged);  // local grouping: both in "other"
    QCOMPARE(QPointF(out.cards[0].x, out.cards[0].y), QPointF(0, -55));

    // The co_return after the throw is what makes this lambda a coroutine. Without it the
    // exception would leave the call itself instead of arriving through the awaited task.
    A::AskFunction failing = [](QString) -> QCoro::Task<QString> {
      throw std::runtime_error("The server is unreachable.");
      co_return QString();
    };
    out = run(A::arrange(cards, {}, {}, failing));
    // A failed question is reported with its own text, unlike an unusable answer, which falls back
    // to local grouping.
    QVERIFY(!out.arranged);
    QCOMPARE(out.message, QStringLiteral("The server is unreachable."));
  }
};

QTEST_GUILESS_MAIN(CanvasModelTest)
#include "CanvasModelTest.moc"
