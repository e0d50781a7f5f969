// The merge of one edit with the server's record as it is now, field by field against the record
// as the edit started: a field only one side changed comes from that side, a value both changed
// is this side's, a text both changed keeps both; the body sends only the top-level members that
// move, whole, so the server's other fields beside an edited one stay.
#include <QJsonDocument>
#include <QTest>

#include "Data/RecordEdit.hpp"

using namespace mivo;

namespace {

const QVariant kNone = QVariant::fromValue(nullptr);

QByteArray json(const QVariantMap& body) {
  return QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact);
}

}  // namespace

class RecordEditTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void oneField_data() {
    QTest::addColumn<QVariant>("base");
    QTest::addColumn<QVariant>("local");
    QTest::addColumn<QVariant>("remote");
    QTest::addColumn<bool>("text");
    QTest::addColumn<QVariant>("merged");

    const QVariant a(QStringLiteral("pack heavy")), mine(QStringLiteral("pack light")),
        theirs(QStringLiteral("REMOTENOTE2"));
    QTest::newRow("text only here") << a << mine << a << true << mine;
    QTest::newRow("text only there") << a << a << theirs << true << theirs;
    QTest::newRow("text the same both") << a << mine << mine << true << mine;
    QTest::newRow("text both: both kept")
        << a << mine << theirs << true << QVariant(QStringLiteral("REMOTENOTE2\n\npack light"));
    QTest::newRow("text both, one holds the other")
        << a << QVariant(QStringLiteral("REMOTENOTE2 and more")) << theirs << true
        << QVariant(QStringLiteral("REMOTENOTE2 and more"));
    QTest::newRow("text new here, none before, new there")
        << kNone << mine << theirs << true << QVariant(QStringLiteral("REMOTENOTE2\n\npack light"));
    QTest::newRow("text absent there counts as empty") << kNone << mine << QVariant() << true << mine;
    QTest::newRow("text cleared here, changed there") << a << kNone << theirs << true << theirs;
    QTest::newRow("text changed here, cleared there") << a << mine << kNone << true << mine;
    QTest::newRow("text cleared here only") << a << kNone << a << true << kNone;
    QTest::newRow("value only here") << QVariant(false) << QVariant(true) << QVariant(false) << false
                                     << QVariant(true);
    QTest::newRow("value only there") << QVariant(1) << QVariant(1) << QVariant(3) << false << QVariant(3);
    QTest::newRow("value both differently: this side's")
        << QVariant(1) << QVariant(2) << QVariant(3) << false << QVariant(2);
    QTest::newRow("a text field holding a value: this side's")
        << a << QVariant(5) << theirs << true << QVariant(5);
  }
  void oneField() {
    QFETCH(QVariant, base);
    QFETCH(QVariant, local);
    QFETCH(QVariant, remote);
    QFETCH(bool, text);
    QFETCH(QVariant, merged);
    const QVariant got = RecordEdit::mergeField(base, local, remote, text);
    QVERIFY2(RecordEdit::same(got, merged, text) && got.typeId() == merged.typeId(),
             qPrintable(got.toString() + QStringLiteral(" != ") + merged.toString()));
  }

  // The body of the write over the server's record: only the members that move, each whole.
  void bodyOverTheServersRecord_data() {
    QTest::addColumn<QVariantMap>("remote");
    QTest::addColumn<QByteArray>("body");

    const QVariantMap details{{"userNote", "old"}, {"location", "Lisbon"}};
    QTest::newRow("untouched there: the edit, beside the member's other fields")
        << QVariantMap{{"title", "Soup"}, {"details", details}}
        << QByteArray(R"({"details":{"location":"Lisbon","userNote":"new"},"pinned":true})");
    QVariantMap renoted = details;
    renoted.insert("userNote", "REMOTENOTE2");
    QTest::newRow("the note changed there: both texts")
        << QVariantMap{{"details", renoted}, {"pinned", false}}
        << QByteArray(R"({"details":{"location":"Lisbon","userNote":"REMOTENOTE2\n\nnew"},"pinned":true})");
    QVariantMap done = details;
    done.insert("userNote", "new");
    QTest::newRow("the server holds the edit already: nothing")
        << QVariantMap{{"details", done}, {"pinned", true}} << QByteArray("{}");
    QTest::newRow("no member there yet")
        << QVariantMap{} << QByteArray(R"({"details":{"userNote":"new"},"pinned":true})");
  }
  void bodyOverTheServersRecord() {
    QFETCH(QVariantMap, remote);
    QFETCH(QByteArray, body);
    const RecordEdit edit(RecordBase{{{"details.userNote", "old"}, {"pinned", false}}, {"details.userNote"}},
                          {{"details.userNote", "new"}, {"pinned", true}});
    QCOMPARE(json(edit.over(remote)), body);
  }

  // Two edits of one record held while the server was away, laid on the record as one: a field
  // both changed starts from the first one's base (what the server still holds) and takes the
  // later value; once the first reached the record, the later starts from what it wrote.
  void editsJoinedAndSentInTurn() {
    const RecordEdit first(RecordBase{{{"details.userNote", "old"}, {"pinned", false}}, {"details.userNote"}},
                           {{"details.userNote", "first"}, {"pinned", true}});
    const RecordEdit later(
        RecordBase{{{"details.userNote", "first"}, {"title", "Soup"}}, {"details.userNote"}},
        {{"details.userNote", "later"}, {"title", "Broth"}});
    const RecordEdit joined = first.then(later);
    const QVariantMap remote{{"details", QVariantMap{{"userNote", "old"}, {"caption", "hot"}}},
                             {"pinned", false},
                             {"title", "Soup"}};
    QCOMPARE(json(joined.over(remote)),
             QByteArray(R"({"details":{"caption":"hot","userNote":"later"},"pinned":true,"title":"Broth"})"));

    const QVariantMap afterFirst{{"details", QVariantMap{{"userNote", "first"}, {"caption", "hot"}}},
                                 {"pinned", true},
                                 {"title", "Soup"}};
    QCOMPARE(json(joined.after(first).over(afterFirst)),
             QByteArray(R"({"details":{"caption":"hot","userNote":"later"},"title":"Broth"})"));
    // Without the rebase the two texts would both be kept.
    QCOMPARE(json(joined.over(afterFirst)),
             QByteArray(R"({"details":{"caption":"hot","userNote":"first\n\nlater"},"title":"Broth"})"));
  }
};

QTEST_GUILESS_MAIN(RecordEditTest)
#include "RecordEditTest.moc"
