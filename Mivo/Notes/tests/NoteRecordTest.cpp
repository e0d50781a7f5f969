// The note record and everything computed from note text alone: identity, display title, tag
// summary, the cache's JSON codec, the open link query, link extraction through the core, the
// link graph, the templates, Markdown parsing with front matter and the daily template. The
// spans of wiki links and their plain text are WikiLinksTest's.
#include <QTest>

#include "Bookmarks/Bookmark.hpp"
#include "Data/Note.hpp"
#include "Data/WikiLinks.hpp"
#include "Notes/DailyNoteService.hpp"
#include "Notes/LinkGraphService.hpp"
#include "Notes/LinkResolver.hpp"
#include "Notes/MarkdownImporter.hpp"
#include "Notes/NoteMarkdownExport.hpp"
#include "Notes/NoteTemplate.hpp"

using namespace mivo;

namespace {

// Both id fields get the same value, so id() yields it whichever field it reads first. createdAt
// keeps the record's default, because the tests that use this helper look notes up by id or title.
// The links are taken by value and moved in, so a braced list can be passed directly.
Note note(const QString& id, const QString& title, const QString& body = {},
          std::vector<LinkRef> links = {}) {
  Note n;
  n.firestoreId = n.docId = id;
  n.userId = QStringLiteral("u1");
  n.title = title;
  n.body = body;
  n.outgoingLinks = std::move(links);
  return n;
}

// createdAt is in seconds since the Unix epoch, as dailyTemplate passes it. The link tests leave
// it at 0, since they look saves up by id or title and time plays no part.
Bookmark save(const QString& id, const QString& title, double createdAt = 0) {
  Bookmark b;
  b.firestoreId = id;
  b.userId = QStringLiteral("u1");
  b.type = QStringLiteral("link");
  b.title = title;
  b.createdAt = createdAt;
  return b;
}

// raw and display may be left out when a test needs just kind and target. Where a whole link is
// compared, as in extractLinksThroughTheCore, both must be given, because equality would otherwise
// be tested against empty text.
LinkRef link(LinkTargetKind kind, const QString& target, const QString& raw = {},
             const QString& display = {}) {
  return LinkRef{kind, target, raw, display};
}

// The base object for the codec tests. It holds every key the decoder insists on plus the optional
// icon and archivedAt, so a row in codecRefusesBadInput_data can break one thing at a time. The
// times are small offsets from the codec's reference date, not Unix seconds. The two id fields are
// absent because the codec does not store them.
QByteArray fullJSON() {
  return R"({"userId":"u1","createdAt":1.5,"updatedAt":2.25,"title":"T","body":"B","tags":["a"],
    "properties":{"k":"v","e":""},"icon":"book","pinned":true,"archivedAt":3,
    "outgoingLinks":[{"kind":"tag","targetId":"x","rawText":"#X","displayTitle":"#x"}]})";
}

}  // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. A failing QVERIFY or QCOMPARE returns from the
// current slot, so later lines in a slot may rely on the checks before them.
class NoteRecordTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The rows fix the order of fallbacks: the trimmed title, then the first non-empty line of the
  // body, trimmed and cut to 80 characters, then "Untitled".
  void displayTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("title trimmed") << " \t Plans \n"
                                   << "body"
                                   << "Plans";
    QTest::newRow("blank title falls to body") << "  \n "
                                               << "\n\n  Words here \t\nmore"
                                               << "Words here";
    // The line is chosen before it is trimmed. Three spaces make a non-empty line, so it is
    // picked, trims to nothing and gives "Untitled"; "Later text" is not tried. Truly empty lines,
    // as in the row above, are skipped.
    QTest::newRow("first line of blanks") << ""
                                          << "   \nLater text"
                                          << "Untitled";
    QTest::newRow("empty") << ""
                           << ""
                           << "Untitled";
    // U+2029, U+2028 and U+0085 count as line breaks too. The first two leave empty lines that are
    // skipped, and the third ends "One" before "Two".
    QTest::newRow("unicode line separator") << ""
                                            << "\u2029\u2028One\u0085Two"
                                            << "One";
    QTest::newRow("100 chars cut to 80")
        << "" << QString(100, QLatin1Char('x')) << QString(80, QLatin1Char('x'));
    QTest::newRow("exactly 80") << "" << QString(80, QLatin1Char('y')) << QString(80, QLatin1Char('y'));
    // 81 flags of two code points each: 80 user-perceived characters are 160 code points.
    QString flags;
    // Both code points of a flag lie outside the BMP, so a flag takes four UTF-16 units and the
    // text is 324 units long. The expected title is the first 80 * 4 = 320 units. A cut at 80
    // units would keep just 20 flags.
    for (int i = 0; i < 81; ++i) flags += QStringLiteral("\U0001F1E9\U0001F1EA");
    QTest::newRow("graphemes, not code units") << "" << flags << flags.left(qsizetype(80) * 4);
  }
  void displayTitle() {
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(QString, expected);
    Note n;
    n.title = title;
    n.body = body;
    QCOMPARE(n.displayTitle(), expected);
  }

  // Walks id() from its weakest source to its strongest: user id and creation second, then docId,
  // then firestoreId. The steps build on one another, so their order matters.
  void identity() {
    Note n;
    n.userId = QStringLiteral("u1");
    n.createdAt = 1700000000.9;
    QCOMPARE(n.id(), QStringLiteral("u1_1700000000"));
    // The fraction is dropped toward zero: -1.5 gives -1, where rounding down would give -2.
    n.createdAt = -1.5;
    QCOMPARE(n.id(), QStringLiteral("u1_-1"));
    n.docId = QStringLiteral("d");
    QCOMPARE(n.id(), QStringLiteral("d"));
    // Assigning QString() fills the optional with empty text instead of clearing it. A firestoreId
    // that is present therefore wins over docId even when it is empty; reset() would be needed to
    // fall back to "d".
    n.firestoreId = QString();
    QCOMPARE(n.id(), QString());
    QCOMPARE(link(LinkTargetKind::tag, QStringLiteral("ideas")).id(), QStringLiteral("tag:ideas"));
  }

  // No tags gives no summary at all, not an empty string. With four tags the first three are
  // joined and the fourth is dropped without any mark.
  void tagSummary() {
    Note n;
    QVERIFY(!n.tagSummary());
    n.tags = QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    QCOMPARE(*n.tagSummary(), QStringLiteral("a \u00B7 b \u00B7 c"));
  }

  // Raw values must match exactly, case included, and an unknown one gives no value rather than a
  // default kind. The "capitalised kind" row below relies on this to refuse a whole note.
  void kindsFromRawText() {
    QCOMPARE(linkTargetKindFromRawValue(QStringLiteral("entity")), LinkTargetKind::entity);
    QVERIFY(!linkTargetKindFromRawValue(QStringLiteral("Note")));
    QVERIFY(!linkTargetKindFromRawValue(QString()));
  }

  // Decoding adds the reference date to the stored offsets and encoding takes it off again, so 1.5
  // in the JSON must come back as 1.5 after both steps.
  void codecRoundTripAndReferenceDates() {
    const Note read = Note::decodeJSON(fullJSON());
    QCOMPARE(read.createdAt, coding::kReferenceDateEpochSeconds + 1.5);
    QCOMPARE(*read.archivedAt, coding::kReferenceDateEpochSeconds + 3);
    QCOMPARE(read.properties.value(QStringLiteral("e")), QString());
    QVERIFY(!read.firestoreId && !read.docId);
    Note stored = read;
    // The ids are set just before encoding to show that they are left out. The decoded copy must
    // then equal read, which has no ids, and not stored.
    stored.firestoreId = stored.docId = QStringLiteral("n1");
    const nlohmann::json encoded = stored.encode();
    QVERIFY(!encoded.contains("firestoreId") && !encoded.contains("docId"));
    QCOMPARE(encoded["createdAt"].get<double>(), 1.5);
    QCOMPARE(Note::decodeJSON(stored.encodeJSON()), read);
    // Empty optionals are left out of the JSON instead of being written as null, and a missing key
    // reads back as an empty optional, so the two notes compare equal.
    Note bare = read;
    bare.icon.reset();
    bare.archivedAt.reset();
    const nlohmann::json without = bare.encode();
    QVERIFY(!without.contains("icon") && !without.contains("archivedAt"));
    QCOMPARE(Note::decode(without), bare);
  }

  // A row beginning with "-" drops that key; any other row is key=value, with the value in JSON.
  // Required keys fail when missing, null or of the wrong type, without conversion: 1 does not
  // pass for a boolean. One bad link or property refuses the whole note.
  void codecRefusesBadInput_data() {
    QTest::addColumn<QString>("mutation");  // a JSON pointer and a replacement, or a key to drop
    QTest::addColumn<bool>("fails");
    QTest::newRow("no tags") << "-tags" << true;
    QTest::newRow("no outgoingLinks") << "-outgoingLinks" << true;
    QTest::newRow("pinned as number") << "pinned=1" << true;
    QTest::newRow("title null") << "title=null" << true;
    QTest::newRow("date as text") << "createdAt=\"2024-01-01\"" << true;
    QTest::newRow("property not text") << "properties={\"k\":1}" << true;
    QTest::newRow("capitalised kind")
        << "outgoingLinks=[{\"kind\":\"Tag\",\"targetId\":\"x\",\"rawText\":\"\",\"displayTitle\":\"\"}]"
        << true;
    QTest::newRow("link without rawText")
        << "outgoingLinks=[{\"kind\":\"tag\",\"targetId\":\"x\",\"displayTitle\":\"\"}]" << true;
    // null is accepted here because icon is optional; the "title null" row shows the opposite for
    // a required key.
    QTest::newRow("icon null reads absent") << "icon=null" << false;
    QTest::newRow("no archivedAt") << "-archivedAt" << false;
    QTest::newRow("unknown key ignored") << "extra=[1]" << false;
  }
  void codecRefusesBadInput() {
    QFETCH(QString, mutation);
    QFETCH(bool, fails);
    nlohmann::json value = nlohmann::json::parse(fullJSON().toStdString());
    if (mutation.startsWith(QLatin1Char('-'))) {
      value.erase(mutation.mid(1).toStdString());
    } else {
      // The split is at the first "=", and what follows is parsed as JSON, so a text value needs
      // its own quotes, as in the createdAt row. Indexing with a new key inserts it, which is how
      // "extra" gets in.
      const qsizetype eq = mutation.indexOf(QLatin1Char('='));
      value[mutation.left(eq).toStdString()] = nlohmann::json::parse(mutation.mid(eq + 1).toStdString());
    }
    // JSONDecodingError alone counts as a refusal. If decode let a raw nlohmann exception through,
    // it would escape this slot instead of passing as the expected failure.
    bool failed = false;
    try {
      (void)Note::decode(value);
    } catch (const coding::JSONDecodingError&) {
      failed = true;
    }
    QCOMPARE(failed, fails);
  }

  // location is the index just after the opening brackets, where the query text starts. In "[[a]]
  // [[bo" the second pair sits at 6 and 7, so location is 8 and the text from 8 to the cursor at
  // 10 is "bo". A closed link, a line break or a cursor outside the text leaves no open query.
  void openLinkQuery_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("query");  // "-" for none
    QTest::addColumn<int>("location");
    QTest::newRow("right after brackets") << "ab [[" << 5 << "" << 5;
    QTest::newRow("typing") << "[[Rec" << 5 << "Rec" << 2;
    QTest::newRow("closed then unclosed") << "[[a]] [[bo" << 10 << "bo" << 8;
    QTest::newRow("right after a closed link") << "[[a]]" << 5 << "-" << 0;
    QTest::newRow("line break typed") << "[[a\nb" << 5 << "-" << 0;
    QTest::newRow("cursor zero") << "[[" << 0 << "-" << 0;
    QTest::newRow("cursor past end") << "[[a" << 4 << "-" << 0;
    QTest::newRow("no brackets") << "abc" << 2 << "-" << 0;
  }
  void openLinkQuery() {
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, query);
    QFETCH(int, location);
    const auto open = LinkResolver::openLinkQuery(text, cursor);
    // An empty query is a real result, as in the first row where the cursor stands right after the
    // brackets. That is why the absent case needs a marker of its own.
    if (query == QLatin1String("-")) {
      QVERIFY(!open);
    } else {
      QVERIFY(open);
      QCOMPARE(open->query, query);
      QCOMPARE(open->location, location);
    }
  }

  // Links come back in text order, one for each written link. "Groceries" could match either note
  // if case is ignored, and n1 must be taken; "pasta RECIPE" finds its save despite the different
  // case.
  void extractLinksThroughTheCore() {
    const std::vector<Note> notes{note(QStringLiteral("n1"), QStringLiteral("Groceries")),
                                  note(QStringLiteral("n2"), QStringLiteral("groceries"))};
    const std::vector<Bookmark> saves{save(QStringLiteral("b1"), QStringLiteral("Pasta recipe"))};
    const QString body = QStringLiteral(
        "[[Groceries]] [[pasta RECIPE|dinner]] [[@Rome|x]] [[#Ideas]] [[Missing]] [[Groceries]] "
        "[[bookmark:zz]]");
    const auto links = LinkResolver::extractLinks(body, notes, saves);
    // This must stay ahead of the indexed checks: on a mismatch the slot returns here, before
    // links[6] could read past the end.
    QCOMPARE(links.size(), 7u);
    QCOMPARE(links[0], link(LinkTargetKind::note, QStringLiteral("n1"), QStringLiteral("Groceries"),
                            QStringLiteral("Groceries")));
    QCOMPARE(links[1], link(LinkTargetKind::bookmark, QStringLiteral("b1"),
                            QStringLiteral("pasta RECIPE|dinner"), QStringLiteral("dinner")));
    // For an entity the written alias is not used: "[[@Rome|x]]" is still shown as "Rome", while
    // the bookmark link above takes its alias "dinner".
    QCOMPARE(links[2].targetId, QStringLiteral("entity:any:Rome"));
    QCOMPARE(links[2].displayTitle, QStringLiteral("Rome"));
    QCOMPARE(links[3].targetId, QStringLiteral("ideas"));
    QCOMPARE(links[3].displayTitle, QStringLiteral("#ideas"));
    // A title that matches nothing is kept as a note link with a "title:" target, the form the
    // link graph looks up by title later on.
    QCOMPARE(links[4].targetId, QStringLiteral("title:Missing"));
    QCOMPARE(links[4].kind, LinkTargetKind::note);
    QCOMPARE(links[5], links[0]);  // duplicates kept
    // An explicit bookmark id is taken as written, although no save called "zz" is in the list.
    QCOMPARE(links[6].targetId, QStringLiteral("zz"));
    // A title that starts with the query ranks above one that holds it further in, and shorter
    // titles rank higher. The figures fit 1000 - 7 = 993 for "Recipes" and 500 - 10 = 490 for "My
    // recipes". An empty query still matches, with score 1, while no match gives no score rather
    // than 0.
    QCOMPARE(noteTitleMatchScore(QStringLiteral("Recipes"), QStringLiteral("rec")),
             std::optional<qint64>(993));
    QCOMPARE(noteTitleMatchScore(QStringLiteral("My recipes"), QStringLiteral("rec")),
             std::optional<qint64>(490));
    QCOMPARE(noteTitleMatchScore(QStringLiteral("x"), QString()), std::optional<qint64>(1));
    QVERIFY(!noteTitleMatchScore(QStringLiteral("x"), QStringLiteral("y")));
  }

  void linkGraph() {
    // Alpha names Beta twice by title, Beta links to itself by id, and the third note's link names
    // its own lower-case title. Together they test duplicates, self-links and case in one backlink
    // query.
    std::vector<Note> notes{
        note(QStringLiteral("a"), QStringLiteral("Alpha"), {},
             {link(LinkTargetKind::note, QStringLiteral("title:Beta")),
              link(LinkTargetKind::note, QStringLiteral("title:Beta")),
              link(LinkTargetKind::bookmark, QStringLiteral("b1"))}),
        note(QStringLiteral("b"), QStringLiteral("Beta"), {},
             {link(LinkTargetKind::note, QStringLiteral("b")),
              link(LinkTargetKind::note, QStringLiteral("a"))}),
        note(QStringLiteral("c"), QStringLiteral("beta"), {},
             {link(LinkTargetKind::note, QStringLiteral("title:beta"))}),
    };
    std::vector<Bookmark> saves{save(QStringLiteral("b1"), QStringLiteral("Saved page"))};
    // The graph gets functions, not lists, so it sees later changes to notes and saves. The
    // written return type matters: without it the lambdas would return copies. Both vectors are
    // captured by reference and must outlive the graph.
    LinkGraphService graph([&notes]() -> const std::vector<Note>& { return notes; },
                           [&saves]() -> const std::vector<Bookmark>& { return saves; });
    const auto backToBeta = graph.backlinksToNote(QStringLiteral("b"));
    QCOMPARE(backToBeta.size(), 1u);  // itself left out, Alpha once, "beta" differs in case
    QCOMPARE(backToBeta[0].id(), QStringLiteral("a"));
    QCOMPARE(graph.backlinksToBookmark(QStringLiteral("b1")).size(), 1u);
    QVERIFY(graph.backlinksToNote(QStringLiteral("none")).empty());

    const auto title = graph.resolve(link(LinkTargetKind::note, QStringLiteral("title:Beta")));
    QCOMPARE(title.kind, ResolvedLink::Case::note);
    QCOMPARE(title.id(), QStringLiteral("note:b"));
    QCOMPARE(title.tone(), StatusTone::Accent);
    // A link whose target is gone still resolves, to a muted stub named after the display title
    // stored in the link.
    const auto deleted =
        graph.resolve(link(LinkTargetKind::bookmark, QStringLiteral("gone"), {}, QStringLiteral("Old")));
    QCOMPARE(deleted.id(), QStringLiteral("stub:Old"));
    QCOMPARE(deleted.tone(), StatusTone::Muted);
    const auto byId =
        graph.resolve(link(LinkTargetKind::note, QStringLiteral("zz"), {}, QStringLiteral("Shown")));
    QCOMPARE(byId.title(), QStringLiteral("Shown"));
    // For a missing "title:" target the name after the prefix is shown, so "Gamma" wins over the
    // stored display title "G". A missing plain id, as in byId above, has no readable name and
    // uses the display title.
    const auto untitled =
        graph.resolve(link(LinkTargetKind::note, QStringLiteral("title:Gamma"), {}, QStringLiteral("G")));
    QCOMPARE(untitled.title(), QStringLiteral("Gamma"));
    QCOMPARE(graph.resolve(link(LinkTargetKind::tag, QStringLiteral("ideas"))).title(),
             QStringLiteral("#ideas"));
    QCOMPARE(graph
                 .resolve(link(LinkTargetKind::entity, QStringLiteral("entity:any:Rome"), {},
                               QStringLiteral("Rome")))
                 .title(),
             QStringLiteral("Rome"));
    QCOMPARE(graph.resolve(link(LinkTargetKind::bookmark, QStringLiteral("b1"))).tone(), StatusTone::Info);
    QVERIFY(graph.outgoingLinks(note(QStringLiteral("x"), QStringLiteral("X"))).empty());
    // A title link names the current display title, so it follows a note created later.
    notes.push_back(note(QStringLiteral("g"), QStringLiteral("Gamma")));
    // The same graph object found no such note a few lines earlier. It now reaches the new one
    // with no rebuild or refresh call.
    QCOMPARE(graph.resolve(link(LinkTargetKind::note, QStringLiteral("title:Gamma"))).id(),
             QStringLiteral("note:g"));
  }

  // The ids are checked in order first, because the checks after them pick templates by position.
  void templates() {
    const auto& all = NoteTemplate::all();
    QCOMPARE(all.size(), 5u);
    QStringList ids;
    for (const auto& t : all) ids << t.id;
    QCOMPARE(ids, (QStringList{"blank", "book", "recipe", "meeting", "research"}));
    QCOMPARE(all[0].titleSuggestion, QString());
    QCOMPARE(all[0].body, QString());
    QCOMPARE(all[0].icon, QStringLiteral("doc.text"));
    QVERIFY(all[0].tags.isEmpty() && all[0].properties.isEmpty());
    QCOMPARE(all[1].titleSuggestion, QStringLiteral("Book \u2014 "));
    // Bodies are compared in full, so a space after a bare "-" or a missing last line break counts
    // as a change.
    QCOMPARE(all[1].body.toUtf8(), QByteArray("## Why I'm reading\n\n## Key ideas\n-\n-\n-\n\n## Quotes\n\n"
                                              "## What I'd tell a friend\n"));
    QCOMPARE(all[1].properties.size(), 4);
    QCOMPARE(all[2].body.toUtf8(),
             QByteArray("## Ingredients\n-\n-\n-\n\n## Steps\n1.\n2.\n3.\n\n## Notes & riffs\n"));
    QCOMPARE(all[3].body.toUtf8(),
             QByteArray("## Attendees\n-\n\n## Agenda\n-\n\n## Notes\n\n## Decisions\n-\n\n"
                        "## Action items\n- [ ]\n"));
    QCOMPARE(
        all[4].body.toUtf8(),
        QByteArray("## Question\n\n## Hypotheses\n-\n\n## Sources\n-\n\n## Findings\n\n## Conclusion\n"));
    QCOMPARE(all[4].properties.value(QStringLiteral("status")), QStringLiteral("open"));
    QCOMPARE(NoteTemplate::all(), all);
  }

  // "File" is the fallback title. A first-level heading becomes the title, and leaves the body, if
  // it comes first after empty lines or front matter and is followed by a line break. "# Solo" has
  // no line break and stays body text.
  void markdownParse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::newRow("heading only, no line break") << "# Solo"
                                                 << "File"
                                                 << "# Solo";
    QTest::newRow("empty line then heading") << "\n# Trip notes\n\nParagraph"
                                             << "Trip notes"
                                             << "Paragraph";
    QTest::newRow("second-level heading") << "## Sub\ntext"
                                          << "File"
                                          << "## Sub\ntext";
    QTest::newRow("CRLF like LF") << "# Trip\r\n\r\nBody\r\nmore"
                                  << "Trip"
                                  << "Body\nmore";
    // Front matter needs something between its two marker lines. Here there is nothing, so the
    // whole text stays in the body, and the heading, no longer first, does not become the title.
    QTest::newRow("closing line right after opening") << "---\n---\n# T\nbody"
                                                      << "File"
                                                      << "---\n---\n# T\nbody";
    QTest::newRow("front matter then heading") << "---\ntitle: X\n---\n# Real\nb"
                                               << "Real"
                                               << "b";
    // The closing marker is matched by its first three hyphens. The fourth is left over and
    // becomes the first character of the body.
    QTest::newRow("four hyphens close") << "---\na: b\n----\nrest\nmore"
                                        << "File"
                                        << "-\nrest\nmore";
  }
  void markdownParse() {
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(QString, body);
    const ParsedMarkdownNote parsed = MarkdownImporter::parse(text, QStringLiteral("File"));
    QCOMPARE(parsed.title, title);
    QCOMPARE(parsed.body, body);
  }

  void frontMatter() {
    // Tags lose either kind of quote and empty items are dropped. Other lists become one property
    // joined with ", ". When a key is repeated the later value wins, so status ends as "done", but
    // "Status" is a separate key because case counts.
    const auto [tags, props] = MarkdownImporter::parseFrontMatter(QStringLiteral(
        "tags: [work, \"deep focus\", 'x', \"\"]\n# comment\naliases: [a, b]\nstatus: \"planned\"\nempty:\n"
        "title: From FM\nnocolon\nquote: \"say \\\"hi\\\"\"\nstatus: 'done'\nStatus: other\nlist: []"));
    QCOMPARE(tags, (QStringList{"work", "deep focus", "x"}));
    QCOMPARE(props.value(QStringLiteral("aliases")), QStringLiteral("a, b"));
    QCOMPARE(props.value(QStringLiteral("status")), QStringLiteral("done"));
    QCOMPARE(props.value(QStringLiteral("Status")), QStringLiteral("other"));
    QCOMPARE(props.value(QStringLiteral("title")), QStringLiteral("From FM"));
    QCOMPARE(props.value(QStringLiteral("quote")), QStringLiteral("say \"hi\""));
    // A key with nothing after the colon is dropped, while an empty list is kept with an empty
    // value.
    QVERIFY(!props.contains(QStringLiteral("empty")));
    QVERIFY(props.contains(QStringLiteral("list")) && props.value(QStringLiteral("list")).isEmpty());
    // The tags key itself is matched without regard to case, and an unbracketed value is split at
    // spaces as well as commas.
    QCOMPARE(MarkdownImporter::parseFrontMatter(QStringLiteral("Tags: work, focus later")).first,
             (QStringList{"work", "focus", "later"}));
    // A title in the front matter stays a property; with no heading the note takes the fallback
    // name.
    const auto parsed =
        MarkdownImporter::parse(QStringLiteral("---\ntitle: Not it\n---\nBody only"), QStringLiteral("F"));
    QCOMPARE(parsed.title, QStringLiteral("F"));
    QCOMPARE(parsed.properties.value(QStringLiteral("title")), QStringLiteral("Not it"));
  }

  // Values are quoted when they hold a character that the front matter gives a meaning to, or when
  // plain text would lose something. Blanks at the edges are one case, and empty text is another,
  // since the importer drops a key that has no value.
  void exportValues_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << "garden"
                           << "garden";
    QTest::newRow("inner space") << "deep focus"
                                 << "deep focus";
    QTest::newRow("colon") << "a:b"
                           << "\"a:b\"";
    QTest::newRow("number sign") << "#1"
                                 << "\"#1\"";
    QTest::newRow("comma") << "a, b"
                           << "\"a, b\"";
    QTest::newRow("brackets") << "[x]"
                              << "\"[x]\"";
    QTest::newRow("single quote") << "it's"
                                  << "\"it's\"";
    QTest::newRow("double quote and colon") << "say \"hi\": now"
                                            << "\"say \\\"hi\\\": now\"";
    QTest::newRow("backslash") << "C:\\dir"
                               << "\"C:\\\\dir\"";
    QTest::newRow("edge blanks") << " padded\t"
                                 << "\" padded\t\"";
    // The line feed is written as a backslash and an "n", which keeps the value on one line of the
    // front matter.
    QTest::newRow("line feed") << "one\ntwo"
                               << "\"one\\ntwo\"";
    QTest::newRow("empty") << ""
                           << "\"\"";
  }
  void exportValues() {
    QFETCH(QString, value);
    QFETCH(QString, written);
    QCOMPARE(NoteMarkdownExport::formatValue(value), written);
    // The importer reads it back, as a property and as a tag.
    const auto [tags, properties] =
        MarkdownImporter::parseFrontMatter("tags: [" + written + ", next]\nkey: " + written);
    // The fallback text separates a missing key from an empty value; with the default both would
    // read as empty and the "empty" row would prove nothing.
    QCOMPARE(properties.value(QStringLiteral("key"), QStringLiteral("<missing>")), value);
    // The importer drops empty tags, so that row leaves just "next". In the other rows "next"
    // shows that a comma or bracket inside quotes ends neither the item nor the list.
    QCOMPARE(tags, value.isEmpty() ? QStringList{"next"} : (QStringList{value, "next"}));
    // And as a property's key.
    const QMap<QString, QString> keyed = MarkdownImporter::parseFrontMatter(written + ": v").second;
    // Comparing the whole map also shows that a colon inside a quoted key does not split it, and
    // that an empty quoted key is kept.
    QCOMPARE(keyed, (QMap<QString, QString>{{value, QStringLiteral("v")}}));
  }

  // The whole file: the daily-note marker stays out, properties in key order, and the importer
  // gives back title, body, tags and properties.
  void exportFileRoundTrip() {
    // This local variable hides the note() helper for the rest of the slot.
    Note note;
    note.title = QStringLiteral("Trip: day 1");
    // The body starts like front matter on purpose. The exporter puts its own block and the
    // heading ahead of it, so the importer must not take it for a second block.
    note.body = QStringLiteral("---\nnot front matter\n\nPack [[Boots]].");
    note.tags = {QStringLiteral("travel"), QStringLiteral("a,b"), QStringLiteral("x:y")};
    // The value of "where" ends in a line of three hyphens. Written with a real line break it
    // would close the front matter early; the escaped form keeps it inside the quotes.
    note.properties = {{QStringLiteral("dailyNote"), QStringLiteral("2026-12-15")},
                       {QStringLiteral("where"), QStringLiteral("Oslo, \"old\" town\n---")},
                       {QStringLiteral("b"), QStringLiteral(" 2")}};
    const QString text = NoteMarkdownExport::fileText(note);
    QCOMPARE(text, QStringLiteral("---\ntags: [travel, \"a,b\", \"x:y\"]\nb: \" 2\"\n"
                                  "where: \"Oslo, \\\"old\\\" town\\n---\"\n---\n\n# Trip: day 1\n\n") +
                       note.body);
    // The fallback name differs from the title, so a match proves that the title came from the
    // heading.
    const ParsedMarkdownNote parsed = MarkdownImporter::parse(text, QStringLiteral("file"));
    QCOMPARE(parsed.title, note.title);
    QCOMPARE(parsed.body, note.body);
    QCOMPARE(parsed.tags, note.tags);
    QMap<QString, QString> visible = note.properties;
    visible.remove(QStringLiteral("dailyNote"));
    QCOMPARE(parsed.properties, visible);

    // With the marker as its sole property and no tags, the note gets no front matter block at
    // all. The heading falls back to the display title, so the first body line appears twice.
    Note bare;
    bare.body = QStringLiteral("Just words");
    bare.properties = {{QStringLiteral("dailyNote"), QStringLiteral("2026-12-15")}};
    QCOMPARE(NoteMarkdownExport::fileText(bare), QStringLiteral("# Just words\n\nJust words"));
  }

  // Reserved characters become one underscore apiece, so "/" and ":" in the first row give two.
  // Control characters vanish without a substitute.
  void exportFileNames_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::newRow("reserved characters") << "Plans/ideas: 2026"
                                         << "Plans_ideas_ 2026";
    QTest::newRow("every reserved one") << "a\\b*c?d\"e<f>g|h"
                                        << "a_b_c_d_e_f_g_h";
    QTest::newRow("edge blanks") << " \tTrip \t"
                                 << "Trip";
    QTest::newRow("control characters") << "Tr\u0007ip\u001b"
                                        << "Trip";
    // Dots are removed at the start but kept inside the name, so ".txt" survives.
    QTest::newRow("leading dots") << "..hidden.txt"
                                  << "hidden.txt";
    // The fallback applies after the clean-up: a title made up of blanks, a dot and a control
    // character is not empty at first but ends up so.
    QTest::newRow("nothing left") << " . \u0001"
                                  << "Untitled";
  }
  void exportFileNames() {
    QFETCH(QString, title);
    QFETCH(QString, name);
    QCOMPARE(NoteMarkdownExport::fileName(title), name);
  }

  void dailyTemplate() {
    // Noon stands for any moment of the day: saves from both before and after it belong to the
    // same local date.
    const QDateTime day(QDate(2026, 12, 15), QTime(12, 0));
    const auto at = [&day](int h, int m) {
      return static_cast<double>(QDateTime(day.date(), QTime(h, m)).toSecsSinceEpoch());
    };
    // The saves are out of order, and sorting by id as text would put b10 first, so the expected
    // 8, 9, 10 can come from the times alone. The last one lies 60 seconds before midnight, just
    // outside the day.
    const std::vector<Bookmark> saves{
        save(QStringLiteral("b9"), QStringLiteral("Nine"), at(9, 0)),
        save(QStringLiteral("b8"), QStringLiteral("A [[b]] | c"), at(8, 0)),
        save(QStringLiteral("b10"), QStringLiteral("Ten"), at(10, 0)),
        save(QStringLiteral("old"), QStringLiteral("Yesterday"), at(0, 0) - 60),
    };
    const QString body = DailyNoteService::templateBody(day, saves);
    QVERIFY(body.startsWith(QStringLiteral("## Agenda\n- [ ] \n\n## Linked saves\n")));
    // The title "A [[b]] | c" loses its brackets and has its bar replaced by a middle dot. Left
    // in, they would be read as link syntax inside the link being written.
    QVERIFY(body.contains(
        QStringLiteral("- [[bookmark:b8|A b \u00B7 c]]\n- [[bookmark:b9|Nine]]\n- [[bookmark:b10|Ten]]\n")));
    QVERIFY(!body.contains(QStringLiteral("Yesterday")));
    QVERIFY(body.endsWith(QStringLiteral("{{query\nLIST FROM notes\nSORT updatedAt DESC\nLIMIT 10\n}}")));
    QVERIFY(
        DailyNoteService::templateBody(day, {}).contains(QStringLiteral("\n_Nothing saved today yet._\n")));
    QCOMPARE(DailyNoteService::dayKey(day), QStringLiteral("2026-12-15"));
    // Three links for three saves: neither the brackets in the first title nor the query block
    // adds one.
    QCOMPARE(parseWikiLinks(body).size(), 3u);
  }
};

// This main function creates a QCoreApplication, so the tests run without a display. The moc file
// is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(NoteRecordTest)
#include "NoteRecordTest.moc"
