// The desktop search index over a real SQLite file: the items saves become, searches (whatever
// the user types stays text), replacement and removal, thumbnails (only loadable addresses,
// only decodable pictures, bounded in size and in the folder) and the emptying on an owner change.
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "Bookmarks/Bookmark.hpp"
#include "Capture/DesktopSearchIndex.hpp"
#include "Capture/DesktopSearchSurfaces.hpp"
#include "ConsoleLines.hpp"
#include "mivo_sql/connection.hpp"

using namespace mivo;

// Exercises the path from a saved bookmark to a search hit. Bookmarks go into
// DesktopSearchSurfaces, which turns them into searchable items, loads their thumbnails and writes
// them to a DesktopSearchIndex that the tests then query. Writes made through the surfaces run
// beside the caller, so a test calls finishWrites, or spins the event loop for thumbnails, before
// it reads the index; addOrReplace on the index itself answers directly. Fixture ties both objects
// to one temporary folder and a fake picture loader. The metatype declared here lets a Bookmark
// travel as a column of a test data table.
Q_DECLARE_METATYPE(mivo::Bookmark)

namespace {

Bookmark save(const QString& id, const QString& title) {
  Bookmark bookmark;
  bookmark.firestoreId = id;
  bookmark.type = QStringLiteral("link");
  bookmark.title = title;
  bookmark.originalUrl = QStringLiteral("https://example.com/") + id;
  bookmark.createdAt = 1000;
  return bookmark;
}

// The console lines the capture area and the desktop search log while `work` runs, each ended by a line feed.
QString consoleOf(const std::function<void()>& work) {
  // The capture must exist before the work starts, and work that writes through the surfaces has
  // to call finishWrites itself, or its log line may come after the text is collected.
  const mivo::testing::ConsoleLines console;
  work();
  QString text;
  // Lines are grouped by category, mivo.Capture first, so their order across the two categories is
  // not the order in which they were logged.
  for (const QString& line : console.lines("mivo.Capture") + console.lines("mivo.DesktopSearch"))
    text += line + QLatin1Char('\n');
  return text;
}

Bookmark withPicture(Bookmark bookmark, const QString& picture) {
  bookmark.thumbnailUrl = picture;
  return bookmark;
}

// Keeps the order in which the search returned the items, so a comparison with several ids would
// also depend on ranking.
QStringList idsOf(const std::vector<SearchableItem>& items) {
  QStringList ids;
  for (const auto& item : items) ids << item.uniqueIdentifier;
  return ids;
}

// The order of the members matters. The folder comes first because the index and the surfaces take
// their paths from it, and the surfaces come last because they refer to the index and their loader
// reads loaded and pictures. Destruction runs the other way round, so the surfaces go before
// anything they use. The loader captures this, so a Fixture has to stay where it was built.
struct Fixture {
  QTemporaryDir dir;
  DesktopSearchIndex index{dir.filePath(QStringLiteral("index.sqlite"))};
  QStringList loaded;
  std::map<QString, QImage> pictures;
  DesktopSearchSurfaces surfaces{DesktopSearchSurfaces::Dependencies{
      index,
      [this](QUrl url, QSize bound) -> QCoro::Task<QImage> {
        // Recorded before the lookup, so an address that then fails still counts as a load
        // attempt.
        loaded << url.toString();
        const auto found = pictures.find(url.toString());
        // Since the lambda is a coroutine, the exception is held in the task and reaches whoever
        // awaits it, as a failed download would.
        if (found == pictures.end()) throw std::runtime_error("404");
        // As the application's loader does: decoded within the bound, never enlarged.
        co_return found->second.size().boundedTo(bound) == found->second.size()
            ? found->second
            : found->second.scaled(bound, Qt::KeepAspectRatio);
      },
      dir.filePath(QStringLiteral("Thumbnails")), ThumbnailFolderLimits{2, 1 << 20}}};
  QString folder() const { return dir.filePath(QStringLiteral("Thumbnails")); }
  // Counts by file name pattern only. A folder that does not exist yet gives 0, not an error.
  int thumbnailFiles() const {
    return static_cast<int>(QDir(folder()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size());
  }
};

}  // namespace

class DesktopSearchIndexTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test runs this before bookmarkItems and then calls that test once for each row. Column
  // names and types have to match its QFETCH lines.
  void bookmarkItems_data() {
    QTest::addColumn<Bookmark>("bookmark");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("keywords");
    QTest::addColumn<QString>("url");
    Bookmark summaryEmptyTags = save(QStringLiteral("a"), QStringLiteral("A"));
    summaryEmptyTags.summary = QStringLiteral("S");
    // A list that is present but empty is a different case from no list at all, which the next
    // bookmark gets through reset().
    summaryEmptyTags.tags = QStringList{};
    Bookmark summaryOnly = summaryEmptyTags;
    summaryOnly.tags.reset();
    Bookmark everything = save(QStringLiteral("b"), QStringLiteral("B"));
    everything.summary = QStringLiteral("S");
    everything.caption = QStringLiteral("C");
    everything.editExtras().userNote = QStringLiteral("N");
    everything.tags = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    everything.category = QStringLiteral("Recipe");
    everything.platform = QStringLiteral("youtube");
    // Each kind of entity has its own letter, so the expected keywords show which kinds were taken
    // and in what order.
    BookmarkEntities entities;
    entities.people = QStringList{QStringLiteral("P")};
    entities.organizations = QStringList{QStringLiteral("O")};
    entities.places = QStringList{QStringLiteral("L")};
    entities.topics = QStringList{QStringLiteral("T")};
    everything.editExtras().entities = entities;
    Bookmark badLink = save(QStringLiteral("c"), QStringLiteral("C"));
    badLink.originalUrl = QStringLiteral("not a link");
    QTest::newRow("summary, empty tags") << summaryEmptyTags << QStringLiteral("S \u2014 ") << QStringList{}
                                         << QStringLiteral("https://example.com/a");
    QTest::newRow("summary, no tags")
        << summaryOnly << QStringLiteral("S") << QStringList{} << QStringLiteral("https://example.com/a");
    // The keyword order is part of the check: tags, category, platform, people, topics, then
    // places. The "O" of the organization must be missing.
    QTest::newRow("every part, organizations left out")
        << everything << QStringLiteral("S \u2014 C \u2014 N \u2014 a, b")
        << QStringList{"a", "b", "Recipe", "youtube", "P", "T", "L"}
        << QStringLiteral("https://example.com/b");
    // The address "not a link" must come out as an empty url, not as the raw text. With only a
    // title set, description and keywords are empty too.
    QTest::newRow("a link that does not parse") << badLink << QString() << QStringList{} << QString();
  }

  void bookmarkItems() {
    QFETCH(Bookmark, bookmark);
    QFETCH(QString, description);
    QFETCH(QStringList, keywords);
    QFETCH(QString, url);
    const SearchableItem item = DesktopSearchSurfaces::bookmarkItem(bookmark);
    QCOMPARE(item.uniqueIdentifier, QStringLiteral("bookmark:") + bookmark.id());
    QCOMPARE(item.title, bookmark.displayTitle());
    QCOMPARE(item.contentDescription, description);
    QCOMPARE(item.keywords, keywords);
    QCOMPARE(item.url, url);
    QCOMPARE(item.creator, QStringLiteral("Mivo"));
  }

  void searchesMatchWordsAndNeverSyntax() {
    Fixture f;
    Bookmark pasta = save(QStringLiteral("1"), QStringLiteral("Crème brûlée at home"));
    pasta.tags = QStringList{QStringLiteral("dessert")};
    Bookmark quoted = save(QStringLiteral("2"), QStringLiteral("He said \"NEAR\" OR not"));
    // The whole console text is compared, so one extra line from either category would fail the
    // test as surely as a missing one.
    const QString said = consoleOf([&] {
      f.surfaces.indexBookmarks({pasta, quoted, save(QStringLiteral("3"), QStringLiteral("Tea cups"))});
      f.surfaces.finishWrites();
    });
    QCOMPARE(said, QStringLiteral("\u2705 Indexed 3 bookmarks for desktop search\n"));
    // An index that cannot be written says so instead.
    QTemporaryDir folder;
    DesktopSearchIndex unopened(folder.path());  // a folder is no database
    DesktopSearchSurfaces failing({unopened, {}, folder.filePath("thumbs"), {}});
    QCOMPARE(consoleOf([&] {
               failing.indexBookmarks({pasta});
               failing.finishWrites();
             }),
             QStringLiteral("\u274C Desktop search indexing error: The search index could not be "
                            "opened.\n"));
    // Every word typed must begin some word of one item, in any order, with case and accents
    // ignored: "home creme" finds save 1, while "home tea" finds none because the words sit in
    // different saves. Operators count as plain words. "NEAR(tea cups)" also asks for the word
    // near, which save 3 lacks, and "title:tea" asks for the word title. As search syntax, both
    // would have found save 3. A query with no letters at all finds nothing.
    const std::vector<std::pair<QString, QStringList>> cases{
        {QStringLiteral("creme"), {"bookmark:1"}},
        {QStringLiteral("BRÛL"), {"bookmark:1"}},
        {QStringLiteral("dess"), {"bookmark:1"}},
        {QStringLiteral("home creme"), {"bookmark:1"}},
        {QStringLiteral("home tea"), {}},
        {QStringLiteral("\"NEAR\" OR"), {"bookmark:2"}},
        {QStringLiteral("NEAR(tea cups)"), {}},
        {QStringLiteral("tea*"), {"bookmark:3"}},
        {QStringLiteral("title:tea"), {}},
        {QStringLiteral("-\"*)("), {}},
        {QStringLiteral("'; DROP TABLE items; --"), {}},
    };
    for (const auto& [query, ids] : cases)
      QVERIFY2(idsOf(f.index.search(query, 10)) == ids, qPrintable(query));
    QCOMPARE(f.index.search(QStringLiteral("tea"), 10).size(), 1u);  // the table survived
  }

  // A list longer than one write reaches the index whole, its first and last saves included.
  void aLargeListIsIndexedWhole() {
    Fixture f;
    std::vector<Bookmark> saves;
    saves.reserve(1201);
    // Only numbers 0 and 1200 carry the word Edge, so the search for it gives two hits only if
    // both ends of the list were written.
    for (int i = 0; i < 1201; ++i)
      saves.push_back(save(QString::number(i), (i == 0 || i == 1200 ? QStringLiteral("Edge ") : QString()) +
                                                   QStringLiteral("Pottery %1").arg(i)));
    // However the list is split up for writing, the log must hold a single line with the full
    // total.
    QCOMPARE(consoleOf([&] {
               f.surfaces.indexBookmarks(saves);
               f.surfaces.finishWrites();
             }),
             QStringLiteral("\u2705 Indexed 1201 bookmarks for desktop search\n"));
    // The limit of 5000 lies well above 1201, so it cannot hide a surplus or cut the count.
    QCOMPARE(f.index.search(QStringLiteral("pottery"), 5000).size(), 1201u);
    QCOMPARE(idsOf(f.index.search(QStringLiteral("edge"), 10)).size(), qsizetype(2));
  }

  // A write keeps none of the pages it went through, however large; the index still answers.
  void writesKeepNoPagesInMemory() {
    Fixture f;
    std::vector<Bookmark> saves;
    saves.reserve(5000);
    for (int i = 0; i < 5000; ++i)
      saves.push_back(
          save(QString::number(i), QStringLiteral("A page about pottery and glaze, number %1").arg(i)));
    consoleOf([&] {
      f.surfaces.indexBookmarks(saves);
      f.surfaces.finishWrites();
    });
    // The bound is 64 KiB, 65536 bytes, measured after a write of 5000 items and again after a
    // small removal, so both kinds of write have to give their pages back.
    QVERIFY2(f.index.cachedBytes() < qint64{64} * 1024, qPrintable(QString::number(f.index.cachedBytes())));
    f.index.remove({QStringLiteral("bookmark:7")});
    QVERIFY2(f.index.cachedBytes() < qint64{64} * 1024, qPrintable(QString::number(f.index.cachedBytes())));
    // 5000 saves less the one removed leaves 4999, which also shows that the index still reads
    // from the file once its cache is gone.
    QCOMPARE(f.index.search(QStringLiteral("glaze"), 10000).size(), 4999u);
  }

  // A write refused part way leaves the index as it was, says SQLite's reason, and the next one
  // writes.
  void aRefusedWriteChangesNothingAndSaysWhy() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite"));
    DesktopSearchIndex index(path);
    const SearchableItem glaze =
        DesktopSearchSurfaces::bookmarkItem(save(QStringLiteral("a"), QStringLiteral("Glaze")));
    const SearchableItem kiln =
        DesktopSearchSurfaces::bookmarkItem(save(QStringLiteral("b"), QStringLiteral("Kiln")));
    const SearchableItem refused =
        DesktopSearchSurfaces::bookmarkItem(save(QStringLiteral("c"), QStringLiteral("Refused")));
    // addOrReplace answers nullopt on success and the reason as text on failure. This first write
    // also puts a row in place that the refused write must leave alone.
    QCOMPARE(index.addOrReplace({glaze}), std::nullopt);
    {
      // As a full disk or a damaged file would, the file refuses one of the rows.
      const auto other = mivo_sql::Connection::open(path.toUtf8().constData(), SQLITE_OPEN_READWRITE);
      // The trigger fires only for the title Refused. RAISE(ABORT) undoes just the statement that
      // hit it, so rows written by earlier statements of the same write would stay unless the
      // index rolls the whole write back.
      other.exec(
          "CREATE TRIGGER refuse BEFORE INSERT ON items WHEN new.title = 'Refused' "
          "BEGIN SELECT RAISE(ABORT, 'refused by the file'); END");
    }
    std::optional<QString> answer;
    const QString log = consoleOf([&] { answer = index.addOrReplace({kiln, refused}); });
    QCOMPARE(answer, std::optional<QString>(QStringLiteral("refused by the file")));
    QVERIFY2(log.contains(QStringLiteral("[Search] Search index write failed: refused by the file")),
             qPrintable(log));
    // Kiln was a valid row, listed ahead of the refused one, and must still be missing.
    QVERIFY(index.search(QStringLiteral("kiln"), 10).empty());
    QCOMPARE(idsOf(index.search(QStringLiteral("glaze"), 10)), QStringList{"bookmark:a"});
    // The trigger is still in the file, but Kiln alone does not match it. Success here also shows
    // that the failed write left no transaction open.
    QCOMPARE(index.addOrReplace({kiln}), std::nullopt);
    QCOMPARE(idsOf(index.search(QStringLiteral("kiln"), 10)), QStringList{"bookmark:b"});
  }

  void itemsAreReplacedAndRemovedByIdentifier() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite"));
    {
      // This index lives in its own scope so that it is closed before the file is opened again
      // below.
      DesktopSearchIndex index(path);
      index.addOrReplace(
          {DesktopSearchSurfaces::bookmarkItem(save(QStringLiteral("x1"), QStringLiteral("Old"))),
           DesktopSearchSurfaces::bookmarkItem(save(QStringLiteral("x2"), QStringLiteral("Kept")))});
      index.addOrReplace(
          {DesktopSearchSurfaces::bookmarkItem(save(QStringLiteral("x1"), QStringLiteral("New")))});
      // The replaced title must leave the full text as well, not only the stored row.
      QVERIFY(index.search(QStringLiteral("old"), 10).empty());
      QCOMPARE(idsOf(index.search(QStringLiteral("new"), 10)), QStringList{"bookmark:x1"});
      // Written again as it is, an item stays; one field apart, even outside the full text, it is replaced.
      SearchableItem kept =
          DesktopSearchSurfaces::bookmarkItem(save(QStringLiteral("x2"), QStringLiteral("Kept")));
      QCOMPARE(index.addOrReplace({kept}), std::nullopt);
      QCOMPARE(idsOf(index.search(QStringLiteral("kept"), 10)), QStringList{"bookmark:x2"});
      kept.thumbnailPath = QStringLiteral("/thumbnails/x2.jpg");
      kept.keywords = QStringList{QStringLiteral("glaze")};
      QCOMPARE(index.addOrReplace({kept}), std::nullopt);
      // The stored item is compared as a whole, so the new path and keywords must both come back
      // as written.
      QCOMPARE(index.item(QStringLiteral("bookmark:x2")), std::optional<SearchableItem>(kept));
      QCOMPARE(idsOf(index.search(QStringLiteral("glaze"), 10)), QStringList{"bookmark:x2"});
      index.replaceDomain(
          QStringLiteral("notes"),
          {SearchableItem{"note:n", "notes", "text", "Kept note", "", {}, "Mivo", 0, 0, {}, {}}});
      // Replacing a domain with an empty list clears it. The bookmark x2 belongs to another domain
      // and is still found after the reopening below.
      index.replaceDomain(QStringLiteral("notes"), {});
      QVERIFY(index.search(QStringLiteral("note"), 10).empty());
    }
    DesktopSearchIndex reopened(path);
    QCOMPARE(idsOf(reopened.search(QStringLiteral("kept"), 10)), QStringList{"bookmark:x2"});
    QTemporaryDir thumbs;
    DesktopSearchSurfaces surfaces({reopened, {}, thumbs.path(), {}});
    // Callers pass the bare save id, while the item is stored as "bookmark:x1".
    surfaces.removeFromIndex(QStringLiteral("x1"));
    surfaces.finishWrites();
    // Adds an item stored under the bare id, so that two items, "x2" and "bookmark:x2", match
    // "kept" before the removal.
    reopened.addOrReplace({SearchableItem{"x2", "other", "text", "bare kept", "", {}, "Mivo", 0, 0, {}, {}}});
    surfaces.removeFromIndex(QStringLiteral("x2"));  // both forms of the identifier go
    surfaces.finishWrites();
    QVERIFY(reopened.search(QStringLiteral("kept"), 10).empty());
    QVERIFY(reopened.search(QStringLiteral("new"), 10).empty());
  }

  void thumbnailsOnlyFromLoadablePictures() {
    Fixture f;
    f.pictures[QStringLiteral("https://img.example/wide.png")] = QImage(2000, 1000, QImage::Format_RGB32);
    f.pictures[QStringLiteral("https://img.example/small.png")] = QImage(300, 200, QImage::Format_RGB32);
    // A load that succeeds but yields a null image, unlike the 404 address, whose load throws.
    f.pictures[QStringLiteral("https://img.example/broken.png")] = QImage();
    f.surfaces.indexBookmarks({
        withPicture(save(QStringLiteral("w"), QStringLiteral("W")),
                    QStringLiteral("https://img.example/wide.png")),
        withPicture(save(QStringLiteral("s"), QStringLiteral("S")),
                    QStringLiteral("https://img.example/small.png")),
        withPicture(save(QStringLiteral("b"), QStringLiteral("B")),
                    QStringLiteral("https://img.example/broken.png")),
        withPicture(save(QStringLiteral("m"), QStringLiteral("M")),
                    QStringLiteral("https://img.example/404.png")),
        withPicture(save(QStringLiteral("f"), QStringLiteral("F")), QStringLiteral("file:///etc/passwd")),
        withPicture(save(QStringLiteral("d"), QStringLiteral("D")),
                    QStringLiteral("ftp://img.example/a.png")),
    });
    // Loads run after indexBookmarks has returned, and the macro keeps the event loop turning
    // while it waits. The four are wide, small, broken and 404, since failed attempts are recorded
    // too.
    QTRY_COMPARE_WITH_TIMEOUT(f.loaded.size(), 4, 10000);  // never the file or ftp address
    f.surfaces.finishWrites();
    // Gives an invalid QSize(), -1 by -1, when there is no item or no path. A path to an
    // unreadable file would give 0 by 0 instead, so the two cases cannot be confused.
    const auto sizeOf = [&f](const QString& id) {
      const auto item = f.index.item(QStringLiteral("bookmark:") + id);
      return item && !item->thumbnailPath.isEmpty() ? QImage(item->thumbnailPath, "JPEG").size() : QSize();
    };
    // 2000 by 1000 shrinks by 512/2000 = 0.256 to 512 by 256, keeping its shape. The 300 by 200
    // picture already fits and keeps its size.
    QCOMPARE(sizeOf(QStringLiteral("w")), QSize(512, 256));
    QCOMPARE(sizeOf(QStringLiteral("s")), QSize(300, 200));
    QCOMPARE(sizeOf(QStringLiteral("b")), QSize());
    QCOMPARE(sizeOf(QStringLiteral("m")), QSize());
    QVERIFY(f.index.item(QStringLiteral("bookmark:m")));  // still indexed without a picture
    // A second refresh takes the files on disk instead of loading again.
    f.loaded.clear();
    f.surfaces.indexBookmarks({withPicture(save(QStringLiteral("w"), QStringLiteral("W")),
                                           QStringLiteral("https://img.example/wide.png"))});
    f.surfaces.finishWrites();
    QVERIFY(f.loaded.isEmpty());
    QCOMPARE(sizeOf(QStringLiteral("w")), QSize(512, 256));
  }

  void thumbnailFolderIsCapped() {
    Fixture f;  // at most two files
    std::vector<Bookmark> saves;
    // Each save has its own picture address, so the five loads cannot share one file.
    for (int i = 0; i < 5; ++i) {
      const QString picture = QStringLiteral("https://img.example/%1.png").arg(i);
      f.pictures[picture] = QImage(40, 40, QImage::Format_RGB32);
      saves.push_back(withPicture(save(QString::number(i), QStringLiteral("T")), picture));
    }
    f.surfaces.indexBookmarks(saves);
    QTRY_COMPARE_WITH_TIMEOUT(f.loaded.size(), 5, 10000);
    // The cap limits the files kept, not the loads: five pictures were fetched and two files
    // remain.
    QCOMPARE(f.thumbnailFiles(), 2);
  }

  // The addresses a and b differ only in signature, expiry and parameter order, so a newly signed
  // address still finds the picture already on disk. The variant does count, as it selects a
  // different picture.
  void signedMediaAddressesShareOneKey() {
    const QUrl a(QStringLiteral("https://api.example/v2/media/m1/content?variant=thumb&expires=1&sig=a"));
    const QUrl b(QStringLiteral("https://api.example/v2/media/m1/content?sig=b&variant=thumb&expires=2"));
    const QUrl other(QStringLiteral("https://api.example/v2/media/m1/content?variant=full&expires=1"));
    QCOMPARE(DesktopSearchSurfaces::thumbnailKey(a), DesktopSearchSurfaces::thumbnailKey(b));
    QVERIFY(DesktopSearchSurfaces::thumbnailKey(a) != DesktopSearchSurfaces::thumbnailKey(other));
    QCOMPARE(DesktopSearchSurfaces::thumbnailKey(a).size(), 64);
  }

  // The index is written beside the caller: a change of owner made while the last owner's saves
  // are still being written (or wait to be) leaves none of them, whichever part the write was at;
  // what is indexed after it stays.
  void anOwnerChangeStopsTheWritesOfTheOwnerBefore() {
    Fixture f;
    f.surfaces.setOwner(QStringLiteral("cloud:u1"));
    std::vector<Bookmark> saves;
    saves.reserve(3000);
    for (int i = 0; i < 3000; ++i)
      saves.push_back(save(QString::number(i), QStringLiteral("Pottery %1").arg(i)));
    // Three rounds queue 9000 items in total, so that plenty of writing is still outstanding when
    // the owner changes.
    for (int round = 0; round < 3; ++round) f.surfaces.indexBookmarks(saves);
    // A removal waits in line as well, so the owner change meets more than one kind of pending
    // work.
    f.surfaces.removeFromIndex(QStringLiteral("7"));
    QVERIFY(f.surfaces.setOwner(QStringLiteral("cloud:u2")));
    f.surfaces.indexBookmarks({save(QStringLiteral("n"), QStringLiteral("Glaze"))});
    // Waiting here gives any leftover write of the first owner its chance to land before the
    // searches look for it.
    f.surfaces.finishWrites();
    QVERIFY(f.index.search(QStringLiteral("pottery"), 5000).empty());
    QCOMPARE(idsOf(f.index.search(QStringLiteral("glaze"), 10)), QStringList{"bookmark:n"});
    QCOMPARE(f.index.owner(), std::optional<QString>(QStringLiteral("cloud:u2")));
  }

  // The same owner keeps the index; another owner, or a sign-out, empties it and its pictures.
  void ownerChangesEmptyTheIndex() {
    Fixture f;
    const QString picture = QStringLiteral("https://img.example/p.png");
    f.pictures[picture] = QImage(40, 40, QImage::Format_RGB32);
    // Indexes one save and waits for its thumbnail file. When the file was kept from before, the
    // wait ends at once.
    const auto fill = [&f, &picture] {
      f.surfaces.indexBookmarks({withPicture(save(QStringLiteral("1"), QStringLiteral("Mine")), picture)});
      QTRY_COMPARE_WITH_TIMEOUT(f.thumbnailFiles(), 1, 10000);
    };
    f.surfaces.setOwner(QStringLiteral("cloud:u1"));
    fill();
    struct Step {
      std::optional<QString> owner;
      bool kept;
    };
    // The steps build on each other, each starting from what the one before filled in. Going from
    // cloud:u2 to self_hosted:u2 keeps the user part, yet counts as another owner because the
    // whole string is compared. The last step, without an owner, is the sign-out.
    for (const Step& step : {Step{QStringLiteral("cloud:u1"), true}, Step{QStringLiteral("cloud:u2"), false},
                             Step{QStringLiteral("self_hosted:u2"), false}, Step{std::nullopt, false}}) {
      // The checks follow with no finishWrites in between, so the index and the folder must
      // already be empty when setOwner returns.
      f.surfaces.setOwner(step.owner);
      QCOMPARE(f.index.search(QStringLiteral("mine"), 10).size(), step.kept ? 1u : 0u);
      QCOMPARE(f.thumbnailFiles(), step.kept ? 1 : 0);
      QCOMPARE(f.index.owner(), step.owner);
      // Filled again so that the next step has something to keep or lose.
      fill();
    }
    // The owner is kept in the file: a restart with the same account keeps the items.
    f.surfaces.setOwner(QStringLiteral("cloud:u3"));
    fill();
    DesktopSearchIndex reopened(f.dir.filePath(QStringLiteral("index.sqlite")));
    // Uses the same file and the same thumbnail folder as the fixture, so a wrongly emptied folder
    // would show in the fixture's own file count.
    DesktopSearchSurfaces restarted({reopened, {}, f.folder(), {}});
    // The owner given matches the one stored in the file, so this first call on a new object must
    // not be taken for a change.
    restarted.setOwner(QStringLiteral("cloud:u3"));
    QCOMPARE(reopened.search(QStringLiteral("mine"), 10).size(), 1u);
    QCOMPARE(f.thumbnailFiles(), 1);
  }
};

// QImage needs no window system, so a core application is enough. It still supplies the event loop
// that the waiting macros turn.
QTEST_GUILESS_MAIN(DesktopSearchIndexTest)
#include "DesktopSearchIndexTest.moc"
