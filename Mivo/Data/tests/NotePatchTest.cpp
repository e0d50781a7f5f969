// A note's change, one record for both roads: the PATCH body it sends and the local copy it
// changes name the same fields, a field left out is neither sent nor changed, and only a change of
// the text counts as one (the outbox's refusal rule reads it).
#include <QJsonDocument>
#include <QTest>

#include "Data/NotePatch.hpp"

using namespace mivo;

namespace {

// The fields hold values other than their defaults so that a change shows: `pinned` is true so
// that false is a change, and `archivedAt` is set so that clearing it can be seen. Only the links
// start empty.
Note stored() {
  Note note;
  note.title = QStringLiteral("Trip");
  note.body = QStringLiteral("pack");
  note.tags = {QStringLiteral("old")};
  note.properties = {{QStringLiteral("status"), QStringLiteral("draft")}};
  note.icon = QStringLiteral("doc");
  note.pinned = true;
  note.archivedAt = 5;
  return note;
}

// Compact output with sorted keys, so the expected bodies must list their fields alphabetically.
QByteArray json(const QVariantMap& body) {
  return QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact);
}

}  // namespace

class NotePatchTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Each `changed` note starts from stored(), so a field the patch leaves out must come through
  // with its stored value.
  void sentAndLaidTheSameWay_data() {
    QTest::addColumn<NotePatch>("change");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Note>("changed");
    QTest::addColumn<bool>("onlyText");

    const LinkRef link{LinkTargetKind::bookmark, QStringLiteral("b1"), QStringLiteral("Soup"),
                       QStringLiteral("Soup")};
    Note text = stored();
    text.title = QStringLiteral("Trip to Lisbon");
    text.body = QStringLiteral("pack [[Soup]]");
    text.outgoingLinks = {link};
    NotePatch retext;
    retext.title = text.title;
    retext.body = text.body;
    retext.outgoingLinks = text.outgoingLinks;
    QTest::newRow("text and its links")
        << retext
        << QByteArray(R"({"body":"pack [[Soup]]","outgoingLinks":[{"displayTitle":"Soup","kind":"bookmark",)"
                      R"("rawText":"Soup","targetId":"b1"}],"title":"Trip to Lisbon"})")
        << text << true;

    Note marked = stored();
    marked.tags = {QStringLiteral("travel")};
    marked.properties = {{QStringLiteral("week"), QStringLiteral("51")}};
    marked.icon = QStringLiteral("airplane");
    marked.pinned = false;
    NotePatch marks;
    marks.tags = marked.tags;
    marks.properties = marked.properties;
    marks.icon = marked.icon;
    // False is a set value, not an absent one, so it must appear in the body.
    marks.pinned = false;
    QTest::newRow("marks") << marks
                           << QByteArray(R"({"icon":"airplane","pinned":false,"properties":{"week":"51"},)"
                                         R"("tags":["travel"]})")
                           << marked << false;

    Note archived = stored();
    // Seconds since 1970 in UTC: 1767225600 is midnight on 1 January 2026, and the half second
    // becomes ".500".
    archived.archivedAt = 1767225600.5;
    NotePatch archive;
    archive.archivedAt = std::optional<double>(1767225600.5);
    QTest::newRow("archive") << archive << QByteArray(R"({"archivedAt":"2026-01-01T00:00:00.500Z"})")
                             << archived << false;

    Note restored = stored();
    restored.archivedAt.reset();
    NotePatch restore;
    // An optional inside an optional: the outer one is set, so the field is sent, and the inner
    // one is empty, so it is sent as null. An unset outer one sends nothing.
    restore.archivedAt = std::optional<double>();
    QTest::newRow("restore") << restore << QByteArray(R"({"archivedAt":null})") << restored << false;

    // An empty patch counts as text-only, since it touches nothing besides the text.
    QTest::newRow("nothing") << NotePatch{} << QByteArray("{}") << stored() << true;
  }

  void sentAndLaidTheSameWay() {
    QFETCH(NotePatch, change);
    QTEST(json(change.wireBody()), "body");
    Note note = stored();
    change.applyTo(note);
    QTEST(note, "changed");
    QTEST(change.changesOnlyText(), "onlyText");
    // isEmpty() must agree with the body for every row, so a field known to one but not the other
    // shows up here.
    QCOMPARE(change.isEmpty(), change.wireBody().isEmpty());
  }
};

QTEST_MAIN(NotePatchTest)
#include "NotePatchTest.moc"
