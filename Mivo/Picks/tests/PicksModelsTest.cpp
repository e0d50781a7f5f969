// The picks pages' rules without a server: count and spoken texts, the create sheet's quick
// picks, enabling and request, the detail's properties, which addresses open, the list's ids, and
// the save resolution (library first, at most four requests at a time started in list order,
// rows as answers arrive, duplicates kept, failures dropped, a new pick drops the old answers).
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include "Data/NextSignal.hpp"
#include "Picks/PickDetail.hpp"
#include "Picks/PickSaveResolver.hpp"
#include "Picks/PickTexts.hpp"
#include "Picks/PicksListModel.hpp"

using namespace mivo;

namespace {

// With no title given, id "a" gets the title "Save a". The firestoreId is the only id set, and the
// tests rely on id() returning it.
Bookmark save(const QString& id, const QString& title = {}) {
  Bookmark b;
  b.firestoreId = id;
  b.type = QStringLiteral("link");
  b.title = title.isEmpty() ? QStringLiteral("Save ") + id : title;
  return b;
}

QStringList ids(const BookmarkRows& list) {
  QStringList out;
  for (const Bookmark& b : list) out << b.id();
  return out;
}

// Answers the resolver's requests one by one when the test opens them. A signal's awaiter
// resumes from the event loop, so answer() runs the loop until the request it opened resumed (the
// resolver's handling of its answer runs on from there, in the same turn).
class Backend : public QObject {
  Q_OBJECT
 public:
  // Builds the function the resolver calls for each id. The id is recorded before the first
  // suspension, so `asked` shows the order in which requests start. The opened signal wakes every
  // waiting request, and each goes back to waiting unless its own id is open; an id opened
  // beforehand does not wait at all.
  PickSaveResolver::Fetch fetch() {
    return [this](QString id) -> QCoro::Task<Bookmark> {
      asked << id;
      while (!opened_.contains(id)) co_await nextSignal(this, &Backend::opened);
      // Recorded before the throw, so that answer() also stops waiting for an id that fails.
      resumed_.insert(id);
      if (missing.contains(id)) throw std::runtime_error("not found");
      co_return save(id);
    };
  }
  // The id goes into opened_ before the signal, since woken requests check that set. The wait ends
  // once the request has resumed, or at once if the id was never asked; after 5 s it gives up
  // without failing and leaves the verdict to the comparisons that follow.
  void answer(const QString& id) {
    opened_.insert(id);
    emit opened(id);
    // A request not asked yet finds its answer when it is.
    (void)QTest::qWaitFor([this, &id] { return !asked.contains(id) || resumed_.contains(id); }, 5000);
  }
  QStringList asked;
  QStringList missing;
 signals:
  void opened(QString id);

 private:
  // Neither set is ever cleared: an id once opened stays answered for later requests on the same
  // backend.
  QSet<QString> opened_;
  QSet<QString> resumed_;
};

// itemCount starts as the ids plus the outside items, so two ids and one external give 3. Some
// tests overwrite it to tell the stored count from the rows counted. The outside items are "x0",
// "x1" and so on, with several fields left absent.
VornPick pick(const QString& id, const QStringList& saves, int externals = 0) {
  VornPick p;
  p.firestoreId = id;
  p.title = QStringLiteral("Pick ") + id;
  p.emoji = QStringLiteral("🎬");
  p.bookmarkIds = saves;
  p.itemCount = saves.size() + externals;
  for (int i = 0; i < externals; ++i)
    p.externalItems.push_back({QStringLiteral("x%1").arg(i), QStringLiteral("spotify"), std::nullopt,
                               QStringLiteral("Item %1").arg(i), std::nullopt, std::nullopt,
                               QStringLiteral("https://example.com/%1").arg(i), std::nullopt, std::nullopt});
  return p;
}

}  // namespace

// Each test builds the backend and objects it needs, so none depends on another having run. Qt
// Test calls the private slots and feeds a slot from the one of the same name ending in _data.
class PicksModelsTest : public QObject {
  Q_OBJECT

 private slots:
  void texts() {
    QCOMPARE(picks::countLine(0), QStringLiteral("0 curated lists"));
    QCOMPARE(picks::countLine(1), QStringLiteral("1 curated list"));
    QCOMPARE(picks::countLine(2), QStringLiteral("2 curated lists"));
    VornPick p = pick(QStringLiteral("a"), {QStringLiteral("s")});
    // The spoken label keeps the plural even for one item, unlike countLine, which switches to
    // "list".
    QCOMPARE(picks::cardAccessibilityLabel(p), QStringLiteral("Pick a, Private, 1 items"));
    p.isPublic = true;
    p.itemCount = 12;
    QCOMPARE(picks::cardAccessibilityLabel(p), QStringLiteral("Pick a, Public, 12 items"));
    p.isSealed = true;
    QVERIFY(p.countLabel().endsWith(QStringLiteral(" · Sealed")));

    const QStringList& emojis = picks::suggestedEmojis();
    QCOMPARE(emojis.size(), 16);
    QCOMPARE(emojis.first(), QStringLiteral("\U0001F3AC"));
    QCOMPARE(emojis.at(3), QStringLiteral("\U0001F37D\uFE0F"));
    QCOMPARE(emojis.last(), QStringLiteral("\U0001F516"));
    QVERIFY(!emojis.contains(picks::defaultEmoji()));
    QCOMPARE(picks::defaultEmoji(), QStringLiteral("✨"));
  }

  // An invalid QVariant means no description is sent, while one holding an empty string means an
  // empty description is sent. In a row with `enabled` false the sent columns are not checked,
  // since the test returns before them.
  void createRules_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("selfHosted");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("sentTitle");
    QTest::addColumn<QVariant>("sentDescription");
    QTest::addColumn<bool>("sentPublic");
    QTest::newRow("empty title") << ""
                                 << "" << false << false << "" << QVariant() << true;
    QTest::newRow("spaces and tabs only") << " \t\u00A0\u2003"
                                          << "" << false << false << "" << QVariant() << true;
    QTest::newRow("trimmed, inner spaces kept") << "  Best  reads \t"
                                                << "" << false << true << "Best  reads" << QVariant() << true;
    QTest::newRow("line breaks are not trimmed") << "\nA\n"
                                                 << "" << false << true << "\nA\n"
                                                 << QVariant() << true;
    // An untouched description is left out, but one typed as spaces is trimmed to an empty string
    // and still sent.
    QTest::newRow("description of spaces sends empty")
        << "A"
        << "   " << false << true << "A" << QVariant(QString()) << true;
    QTest::newRow("description trimmed")
        << "A"
        << " so good " << false << true << "A" << QVariant(QStringLiteral("so good")) << true;
    QTest::newRow("self-hosted is never public") << "A"
                                                 << "" << true << true << "A" << QVariant() << false;
  }
  void createRules() {
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(bool, selfHosted);
    QFETCH(bool, enabled);
    QFETCH(QString, sentTitle);
    QFETCH(QVariant, sentDescription);
    QFETCH(bool, sentPublic);
    QCOMPARE(picks::canCreate(title, QStringLiteral("✨"), false), enabled);
    if (!enabled) return;
    // A valid title is not enough: the last argument set to true, or an empty emoji, also blocks
    // creation.
    QVERIFY(!picks::canCreate(title, QStringLiteral("✨"), true));
    QVERIFY(!picks::canCreate(title, QString(), false));
    // Both flags go in as true, so a false isPublic can only come from selfHosted.
    const PickDraft d = picks::draft(title, description, QStringLiteral(" ✨"), true, true, selfHosted);
    QCOMPARE(d.title, sentTitle);
    QCOMPARE(d.description ? QVariant(*d.description) : QVariant(), sentDescription);
    QCOMPARE(d.emoji, QStringLiteral(" ✨"));  // the emoji is sent as chosen
    QCOMPARE(d.isPublic, sentPublic);
    QVERIFY(d.isSealed);
    QVERIFY(d.bookmarkIds.isEmpty());
  }

  void properties() {
    VornPick p = pick(QStringLiteral("a"), {});
    // The pick has no ids here, so the 7 must come from the stored count and not from counting
    // saves.
    p.itemCount = 7;
    auto labels = [](const QVariantList& rows) {
      QStringList out;
      for (const QVariant& r : rows)
        out << r.toMap().value(QStringLiteral("label")).toString() + "=" +
                   r.toMap().value("value").toString();
      return out;
    };
    QCOMPARE(labels(picks::propertyRows(p)), QStringList({"Items=7", "Visibility=Private", "Status=Open"}));
    p.isPublic = p.isSealed = true;
    p.category = QString();
    QCOMPARE(labels(picks::propertyRows(p)), QStringList({"Items=7", "Visibility=Public", "Status=Sealed"}));
    p.category = QStringLiteral("Film");
    // Noon in early March keeps the year 2026 in any time zone. Only the prefix and the year are
    // checked, which leaves the rest of the date format open.
    p.createdAt = QDateTime(QDate(2026, 3, 4), QTime(12, 0)).toSecsSinceEpoch();
    const QStringList all = labels(picks::propertyRows(p));
    QCOMPARE(all.size(), 5);
    QCOMPARE(all.at(3), QStringLiteral("Category=Film"));
    QVERIFY2(all.at(4).startsWith(QStringLiteral("Created=")) && all.at(4).contains(QStringLiteral("2026")),
             qPrintable(all.at(4)));
  }

  void webAddresses_data() {
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << QVariant(QStringLiteral("https://example.com/a?b=1")) << true;
    QTest::newRow("http") << QVariant(QStringLiteral("http://example.com")) << true;
    QTest::newRow("upper-case scheme") << QVariant(QStringLiteral("HTTPS://example.com")) << true;
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("file") << QVariant(QStringLiteral("file:///etc/passwd")) << false;
    QTest::newRow("javascript") << QVariant(QStringLiteral("javascript:alert(1)")) << false;
    QTest::newRow("custom scheme") << QVariant(QStringLiteral("spotify:track:1")) << false;
    // The scheme is an accepted one here; the missing host is what rules the address out.
    QTest::newRow("no host") << QVariant(QStringLiteral("https:///path")) << false;
    QTest::newRow("not a URL") << QVariant(QStringLiteral("not a link")) << false;
  }
  void webAddresses() {
    QFETCH(QVariant, text);
    QFETCH(bool, opens);
    const std::optional<QString> value = text.isValid() ? std::optional(text.toString()) : std::nullopt;
    QCOMPARE(picks::webAddress(value).has_value(), opens);
  }

  void listIds() {
    PicksListModel model;
    VornPick unsaved = pick(QStringLiteral("x"), {});
    // Without a firestoreId the model has to supply an id of its own, which the checks below use
    // to find the pick again.
    unsaved.firestoreId.reset();
    model.setPicks({pick(QStringLiteral("a"), {}), unsaved});
    QCOMPARE(model.count(), 2);
    QCOMPARE(model.ids().first(), QStringLiteral("a"));
    const QString local = model.ids().last();
    QVERIFY(!local.isEmpty());
    // The id of a pick without one holds until the next publication.
    QCOMPARE(model.data(model.index(1), PicksListModel::IdRole).toString(), local);
    QCOMPARE(model.pick(local)->title, QStringLiteral("Pick x"));
    QCOMPARE(model.pick(QStringLiteral("a"))->title, QStringLiteral("Pick a"));
    QVERIFY(!model.pick(QStringLiteral("nope")));
  }

  void resolutionFromTheLibraryAlone() {
    Backend backend;
    PickSaveResolver resolver(backend.fetch());
    // Everything wanted is in the library, so the resolver finishes inside start(), with no turn
    // of the event loop. "b" is in the library but not wanted, and gives no row.
    resolver.start({"c", "a", "c"}, {save("a"), save("b"), save("c")});
    QVERIFY(!resolver.isResolving());
    QVERIFY(backend.asked.isEmpty());
    QCOMPARE(ids(resolver.resolved()), QStringList({"c", "a", "c"}));  // the ids' order, duplicates kept
    resolver.start({}, {save("a")});
    QVERIFY(!resolver.isResolving());
    QVERIFY(resolver.resolved().empty());
  }

  // Eight entries need six requests: "lib" is in the library, and "m1" appears twice but is
  // fetched once. Four start at once, the answers to m2 and m1 free places for m5 and m6, and the
  // last answer ends the run.
  void resolutionFourAtATimeInOrder() {
    Backend backend;
    backend.missing = {"m3"};
    PickSaveResolver resolver(backend.fetch());
    QSignalSpy resolving(&resolver, &PickSaveResolver::resolvingChanged);
    const QStringList wanted{"m1", "lib", "m2", "m1", "m3", "m4", "m5", "m6"};
    resolver.start(wanted, {save("lib")});
    QVERIFY(resolver.isResolving());
    QCOMPARE(resolving.count(), 1);
    // Four requests, the first four missing ids in list order; each id asked once.
    QCOMPARE(backend.asked, QStringList({"m1", "m2", "m3", "m4"}));
    QCOMPARE(ids(resolver.resolved()), QStringList({"lib"}));
    backend.answer("m2");  // an answer out of order shows in its place
    QCOMPARE(backend.asked, QStringList({"m1", "m2", "m3", "m4", "m5"}));
    QCOMPARE(ids(resolver.resolved()), QStringList({"lib", "m2"}));
    backend.answer("m1");
    // One answer fills both places of "m1".
    QCOMPARE(ids(resolver.resolved()), QStringList({"m1", "lib", "m2", "m1"}));
    QCOMPARE(backend.asked.last(), QStringLiteral("m6"));
    for (const char* id : {"m3", "m4", "m5"}) backend.answer(QString::fromLatin1(id));
    // m3 has failed and m4 and m5 have arrived, but m6 is still running, so the resolver is not
    // finished.
    QVERIFY(resolver.isResolving());
    backend.answer("m6");
    QVERIFY(!resolver.isResolving());
    QCOMPARE(resolving.count(), 2);
    QCOMPARE(ids(resolver.resolved()),
             QStringList({"m1", "lib", "m2", "m1", "m4", "m5", "m6"}));  // m3 dropped
    QCOMPARE(resolver.peakInFlight(), 4);
    QCOMPARE(backend.asked.size(), 6);
  }

  // Both requests are still open when "a" is answered. Its result belongs to the replaced start,
  // so it must neither add a row nor end the run that waits for "b".
  void restartDropsEarlierAnswers() {
    Backend backend;
    PickSaveResolver resolver(backend.fetch());
    resolver.start({"a"}, {});
    resolver.start({"b"}, {});
    backend.answer("a");
    QVERIFY(resolver.resolved().empty());
    QVERIFY(resolver.isResolving());
    backend.answer("b");
    QCOMPARE(ids(resolver.resolved()), QStringList({"b"}));
    QVERIFY(!resolver.isResolving());
    // A resolver gone before its answers arrive is left alone by them.
    auto gone = std::make_unique<PickSaveResolver>(backend.fetch());
    gone->start({"c"}, {});
    gone.reset();
    backend.answer("c");
  }

  // Takes one detail through its forms: empty, list, loading, and list again as saves arrive. The
  // properties show the pick's stored count, here 9, while itemCount() counts the outside items
  // plus the saves that have arrived.
  void detailForms() {
    Backend backend;
    PickDetail detail(backend.fetch());
    QCOMPARE(detail.form(), QStringLiteral("empty"));
    // Nothing to resolve: empty at once.
    detail.show(pick("e", {}), "e", {});
    QCOMPARE(detail.form(), QStringLiteral("empty"));
    QCOMPARE(detail.itemCount(), 0);
    // Outside items only: rows with no divider after the last.
    detail.show(pick("x", {}, 2), "x", {});
    QCOMPARE(detail.form(), QStringLiteral("list"));
    QCOMPARE(detail.rowCount(), 2);
    QCOMPARE(detail.data(detail.index(0), PickDetail::HasDividerRole), QVariant(true));
    QCOMPARE(detail.data(detail.index(1), PickDetail::HasDividerRole), QVariant(false));
    QCOMPARE(detail.data(detail.index(0), PickDetail::SourceRole), QVariant(QStringLiteral("SPOTIFY")));
    QCOMPARE(detail.data(detail.index(0), PickDetail::HasSubtitleRole), QVariant(false));
    QCOMPARE(detail.data(detail.index(0), PickDetail::HasThumbnailRole), QVariant(false));
    // Saves to fetch: loading, with the outside items counted alone, until the first save arrives.
    VornPick p = pick("p", {"s1", "s2"}, 1);
    p.itemCount = 9;
    detail.show(p, "p", {});
    QCOMPARE(detail.form(), QStringLiteral("loading"));
    QCOMPARE(detail.itemCount(), 1);
    // Set after the request has started, which still works because the backend checks `missing`
    // only once the request resumes.
    backend.missing = {"s1"};
    backend.answer("s2");
    QCOMPARE(detail.form(), QStringLiteral("list"));
    QVERIFY(detail.isResolving());
    backend.answer("s1");
    QVERIFY(!detail.isResolving());
    QCOMPARE(detail.itemCount(), 2);  // the failed save is left out of the count
    QCOMPARE(detail.properties().first().toMap().value(QStringLiteral("value")),
             QVariant(QStringLiteral("9")));
    // Saves come before outside items, so s2 takes row 0 although it is second in the pick.
    QCOMPARE(detail.data(detail.index(0), PickDetail::KindRole), QVariant(QStringLiteral("save")));
    QCOMPARE(detail.data(detail.index(0), PickDetail::SubtitleRole), QVariant(QStringLiteral("Save")));
    QCOMPARE(detail.data(detail.index(0), PickDetail::HasDividerRole),
             QVariant(true));  // outside items follow
    QSignalSpy opened(&detail, &PickDetail::openBookmark);
    detail.activate(0);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.first().first(), QVariant(QStringLiteral("s2")));
    // A new value of the same pick updates the header and keeps the saves without asking again.
    const int asked = static_cast<int>(backend.asked.size());
    p.title = QStringLiteral("Renamed");
    p.externalItems.clear();
    detail.show(p, "p", {});
    QCOMPARE(detail.title(), QStringLiteral("Renamed"));
    // Only s2 is left: the outside item is gone and the failed s1 is not asked again, so s2 is now
    // the last row and loses its divider.
    QCOMPARE(detail.rowCount(), 1);
    QCOMPARE(detail.data(detail.index(0), PickDetail::HasDividerRole), QVariant(false));
    QCOMPARE(backend.asked.size(), asked);
    detail.show(std::nullopt, {}, {});
    QVERIFY(!detail.hasPick());
    QCOMPARE(detail.rowCount(), 0);
  }
};

// Runs under a QCoreApplication, which gives the awaiters an event loop without needing a display.
// The include after it brings in the moc output that Q_OBJECT classes declared in a .cpp need.
QTEST_GUILESS_MAIN(PicksModelsTest)
#include "PicksModelsTest.moc"
