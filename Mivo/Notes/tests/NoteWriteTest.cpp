// A note write over the note it was made on: what it sends over the server's note as it is now,
// field by field (the server's changes kept, both sides' texts kept, tags and properties merged),
// a later change joining it over the same base, and its cache form.
#include <QTest>

#include "Data/NoteWrite.hpp"
#include "SharedMetaTypes.hpp"

// QTest keeps table cells as QVariant, so a type used in addColumn and QFETCH must be a registered
// metatype.
Q_DECLARE_METATYPE(mivo::Note)

using namespace mivo;

namespace {

// Id, user, time and title are the same in every note built here, so two of them differ only in
// body, tags and properties unless a patch is applied on top.
Note noted(const QString& body, QStringList tags = {}, QMap<QString, QString> properties = {}) {
  Note n;
  n.setStoredID(QStringLiteral("n1"));
  n.userId = QStringLiteral("u1");
  n.updatedAt = 1.8e9;
  n.title = QStringLiteral("Trip");
  n.body = body;
  n.tags = std::move(tags);
  n.properties = std::move(properties);
  return n;
}

// The note is taken by value, so the patch lands on a copy and the row's other notes stay as they
// were.
Note with(Note n, const NotePatch& change) {
  change.applyTo(n);
  return n;
}

NotePatch pinned() {
  NotePatch p;
  p.pinned = true;
  return p;
}
// An empty link list leaves outgoingLinks unset: such a patch says nothing about links, which is
// not the same as clearing them.
NotePatch body(const QString& text, std::vector<LinkRef> links = {}) {
  NotePatch p;
  p.body = text;
  if (!links.empty()) p.outgoingLinks = std::move(links);
  return p;
}
NotePatch tags(QStringList list) {
  NotePatch p;
  p.tags = std::move(list);
  return p;
}
NotePatch properties(QMap<QString, QString> map) {
  NotePatch p;
  p.properties = std::move(map);
  return p;
}
NotePatch archived(double at) {
  NotePatch p;
  p.archivedAt = std::optional<double>(at);
  return p;
}

LinkRef noteLink(const QString& id) { return LinkRef{LinkTargetKind::note, id, "[[" + id + "]]", id}; }

}  // namespace

// Qt Test runs the private slots as tests and calls a slot once per row of the slot named like it
// plus _data.
class NoteWriteTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void sendsWhatTheServerLacks_data() {
    QTest::addColumn<Note>("base");
    QTest::addColumn<NotePatch>("change");
    QTest::addColumn<Note>("remote");
    QTest::addColumn<NotePatch>("sent");
    const Note plain = noted(QStringLiteral("Pack heavy"));
    const Note otherBody = noted(QStringLiteral("REMOTE"));
    QTest::newRow("a pin over another device's text leaves the text")
        << plain << pinned() << otherBody << pinned();
    QTest::newRow("an archive over another device's text leaves the text")
        << plain << archived(1.9e9) << otherBody << archived(1.9e9);
    // The server's text comes first, then a blank line, then this write's whole text, including
    // the words it shares with the base.
    QTest::newRow("a text changed on both sides keeps both")
        << plain << body(QStringLiteral("Pack heavy LOCAL")) << otherBody
        << body(QStringLiteral("REMOTE\n\nPack heavy LOCAL"));
    QTest::newRow("a text changed here alone is sent")
        << plain << body(QStringLiteral("Pack light")) << plain << body(QStringLiteral("Pack light"));
    // The expected links are the server's list followed by this write's. They are not read out of
    // the text: "REMOTE" contains no link, yet "r" is kept.
    QTest::newRow("the links follow a body holding both")
        << plain << body(QStringLiteral("Pack [[Tent]]"), {noteLink(QStringLiteral("t"))})
        << with(otherBody, body(QStringLiteral("REMOTE"), {noteLink(QStringLiteral("r"))}))
        << body(QStringLiteral("REMOTE\n\nPack [[Tent]]"),
                {noteLink(QStringLiteral("r")), noteLink(QStringLiteral("t"))});
    // The server's order leads and tags new in this write go to the end: a, theirs, then mine.
    QTest::newRow("tags added on both sides are all kept")
        << noted({}, {"a"}) << tags({"a", "mine"}) << noted({}, {"a", "theirs"})
        << tags({"a", "theirs", "mine"});
    // The base tells a removal from a tag never seen: b was in the base and is gone from the
    // write, so it is dropped; c was not in the base, so its absence here removes nothing.
    QTest::newRow("a tag removed here goes, the other device's stays")
        << noted({}, {"a", "b"}) << tags({"a"}) << noted({}, {"a", "b", "c"}) << tags({"a", "c"});
    QTest::newRow("properties merge key by key")
        << noted({}, {}, {{"k", "1"}}) << properties({{"k", "1"}, {"mine", "2"}})
        << noted({}, {}, {{"k", "1"}, {"theirs", "3"}})
        << properties({{"k", "1"}, {"mine", "2"}, {"theirs", "3"}});
    // The same reasoning by key: x was in the base and is missing from the write, so it goes,
    // while y is new on the server and stays.
    QTest::newRow("a property removed here goes")
        << noted({}, {}, {{"k", "1"}, {"x", "2"}}) << properties({{"k", "1"}})
        << noted({}, {}, {{"k", "1"}, {"x", "2"}, {"y", "3"}}) << properties({{"k", "1"}, {"y", "3"}});
    QTest::newRow("a flag both sides set differently takes this write's")
        << plain << pinned() << with(plain, archived(1.9e9)) << pinned();
    // The server's body differs too, but this write never touched the body, so the equal tags
    // leave an empty patch.
    QTest::newRow("nothing when the server holds the write")
        << plain << tags({"x"}) << with(otherBody, tags({"x"})) << NotePatch{};
  }
  void sendsWhatTheServerLacks() {
    QFETCH(Note, base);
    QFETCH(NotePatch, change);
    QFETCH(Note, remote);
    QFETCH(NotePatch, sent);
    const NotePatch over = NoteWrite(base, change).over(remote);
    // The wire form is compared because it is what reaches the server; emptiness is checked apart
    // from it.
    QCOMPARE(over.wireBody(), sent.wireBody());
    QCOMPARE(over.isEmpty(), sent.isEmpty());
  }

  // A later change joins the first over the same base: the server's own changes still stay.
  void aLaterChangeJoinsOverTheBase() {
    const Note base = noted(QStringLiteral("Pack heavy"), {"a"});
    // then() must keep the first base. Measured against it, "mine" is an addition and the server's
    // "theirs" was never removed here.
    const NoteWrite joined = NoteWrite(base, pinned()).then(tags({"a", "mine"}));
    QCOMPARE(joined.base(), base);
    QVERIFY(joined.written().pinned);
    NotePatch expected = pinned();
    expected.tags = QStringList{"a", "theirs", "mine"};
    // The server's new body is absent from the expected patch, since neither change set a text.
    QCOMPARE(joined.over(noted(QStringLiteral("REMOTE"), {"a", "theirs"})).wireBody(), expected.wireBody());
  }

  void cacheFormRoundTrips() {
    const NoteWrite write(noted(QStringLiteral("Pack heavy"), {"a"}, {{"k", "1"}}), tags({"a", "b"}));
    const NoteWrite read = NoteWrite::decodeJSON(write.encodeJSON());
    QCOMPARE(read.noteId(), QStringLiteral("n1"));
    QCOMPARE(read.base(), write.base());
    QCOMPARE(read.written(), write.written());
    QCOMPARE(read.change().wireBody(), write.change().wireBody());
    // An entry holding only an id must throw instead of decoding to a write with no base or
    // change.
    QVERIFY_THROWS_EXCEPTION(std::exception, NoteWrite::decodeJSON(QByteArrayLiteral("{\"id\":\"n1\"}")));
  }
};

// No window is needed, so the tests run on a plain QCoreApplication.
QTEST_GUILESS_MAIN(NoteWriteTest)
#include "NoteWriteTest.moc"
