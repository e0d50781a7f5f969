// The import sheet over real files and a scripted save: loading each kind of source, the
// messages for missing and empty sources, a cancelled load changing nothing, and a run saving
// folders as notes, going on past failures and counting its summary against its own items, and
// a stopped run going on from its record without saving a link twice.
#include <qcoro/qcorotimer.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "Capture/ImportSheet.hpp"
#include "Data/V2Errors.hpp"
#include "PoolGate.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

struct Sheet {
  QTemporaryDir dir;
  QThreadPool pool;
  QStringList saved;               // "url | note", as the server made them
  QHash<QString, QString> titles;  // link -> the title its create carried ("-": none)
  QStringList refused;
  std::function<void()> duringSave;
  std::vector<std::pair<qsizetype, qint64>> calls;  // links per save call, and when it came
  QStringList unreachable;                          // links whose save finds no server
  QStringList slow;              // links whose batch is answered after 50 ms (saved at once)
  QSet<QString> library;         // the links the library holds
  QHash<QString, QString> keys;  // request key -> link, as the server remembers them
  QElapsedTimer clock;
  ImportSheet::Dependencies dependencies(ImportSheet::Pacing pacing = {}) {
    return ImportSheet::Dependencies{
        [this](std::vector<NewBookmark> links) { return save(std::move(links)); },
        {},
        pool,
        dir.path(),
        [pacing] { return pacing; },
        {},
        dir.filePath(QStringLiteral("record")),
        [this]() -> QCoro::Task<QSet<QString>> { co_return library; }};
  }
  ImportSheet sheet{dependencies()};

  QCoro::Task<std::vector<BookmarkCreation>> save(std::vector<NewBookmark> links) {
    if (duringSave) duringSave();
    calls.emplace_back(static_cast<qsizetype>(links.size()), clock.elapsed());
    std::vector<BookmarkCreation> outcomes;
    bool late = false;
    for (const NewBookmark& link : links) {
      BookmarkCreation& outcome = outcomes.emplace_back();
      if (refused.contains(link.url)) {
        outcome.failure = std::make_exception_ptr(ServiceError("Enter a valid HTTP or HTTPS URL."));
      } else if (unreachable.contains(link.url)) {
        outcome.failure = std::make_exception_ptr(V2ProductionAPIError::transport(1, V2Server::selfHost));
      } else {
        if (!keys.contains(link.requestKey)) {  // a key seen before is answered with its save
          keys.insert(link.requestKey, link.url);
          saved << link.url + " | " + link.note.value_or("-");
          titles.insert(link.url, link.title.value_or("-"));
          library.insert(link.url);
        }
        outcome.id = QStringLiteral("id");
        late = late || slow.contains(link.url);
      }
    }
    if (late) co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    co_return outcomes;
  }
  QString write(const QString& name, const QByteArray& bytes) {
    QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
  }
};

const QByteArray kChrome =
    "{\"roots\": {\"bookmark_bar\": {\"type\": \"folder\", \"name\": \"Bar\", \"children\": [\n"
    "  {\"type\": \"url\", \"name\": \"A\", \"url\": \"https://a.example/\"},\n"
    "  {\"type\": \"folder\", \"name\": \"Work\", \"children\": [{\"type\": \"url\", \"name\": \"B\", "
    "\"url\": \"https://b.example/\"}]},\n"
    "  {\"type\": \"url\", \"name\": \"S\", \"url\": \"mailto:someone@example.com\"}]}}}";

}  // namespace

class ImportSheetTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void loadsEachSourceOrSaysWhyNot() {
    Sheet s;
    await(s.sheet.loadBrowser(ImportSource::chrome));
    QCOMPARE(s.sheet.error(), QStringLiteral("Chrome bookmarks not found"));
    QCOMPARE(s.sheet.selectedSourceLabel(), QStringLiteral("Chrome"));
    QVERIFY(!s.sheet.isLoadingSource());

    s.write("chromium/Default/Bookmarks", kChrome);
    await(s.sheet.loadBrowser(ImportSource::chrome));
    QCOMPARE(s.sheet.count(), 3);
    QCOMPARE(s.sheet.error(), QString());

    struct Case {
      const char* file;
      QByteArray bytes;
      std::optional<ImportSource> source;
      QString label;
      int count;
      QString error;
    };
    const Case cases[] = {
        {"export.CSV", "url,title\nhttps://c.example/,C\n", std::nullopt, "CSV", 1, {}},
        {"export.txt", "<A HREF=\"https://h.example/\">H</A>", std::nullopt, "HTML", 1, {}},
        {"empty.csv", "url,title\n\n", std::nullopt, "CSV", 0,
         "The selected file did not contain any bookmarks."},
        {"raindrop.csv", "url,title\n", ImportSource::raindrop, "Raindrop.io", 0,
         "The selected CSV did not contain any bookmarks."},
        {"broken.csv", "url,title", std::nullopt, "CSV", 0, QString::fromLatin1(kParseFailedMessage)},
    };
    for (const Case& c : cases) {
      await(s.sheet.loadFile(s.write(c.file, c.bytes), c.source));
      QVERIFY2(s.sheet.selectedSourceLabel() == c.label, c.file);
      QVERIFY2(s.sheet.error() == c.error, qPrintable(s.sheet.error()));
      if (c.error.isEmpty() || c.count == 0) QVERIFY2(s.sheet.count() == c.count, c.file);
    }
    await(s.sheet.loadFile(s.dir.filePath("missing.html"), std::nullopt));
    QCOMPARE(s.sheet.error(), QStringLiteral("The file “missing.html” does not exist."));
  }

  void aCancelledLoadChangesNothing() {
    Sheet s;
    const QString file = s.write("a.csv", "url,title\nhttps://a.example/,A\n");
    PoolGate reading(s.pool);  // the file is read once the load is cancelled
    auto load = s.sheet.loadFile(file, std::nullopt);
    QVERIFY(s.sheet.isLoadingSource());
    s.sheet.cancelLoading();
    reading.open();
    await(std::move(load));
    QCOMPARE(s.sheet.count(), 0);
    QCOMPARE(s.sheet.selectedSourceLabel(), QString());
    QVERIFY(!s.sheet.isLoadingSource());
  }

  void aRunSavesFoldersAsNotesAndCountsItsOwnItems() {
    Sheet s;
    s.write("google-chrome/Default/Bookmarks", kChrome);
    await(s.sheet.loadBrowser(ImportSource::chrome));
    s.refused << QStringLiteral("mailto:someone@example.com");
    // Another source chosen during the run replaces the queue; the run goes on over its own items.
    bool replaced = false;
    s.duringSave = [&] {
      if (replaced) return;
      replaced = true;
      auto other = s.sheet.loadFile(s.write("b.csv",
                                            "url,title\nhttps://x.example/,X\nhttps://y.example/,Y\n"
                                            "https://z.example/,Z\nhttps://w.example/,W\n"),
                                    std::nullopt);
    };
    await(s.sheet.runImport());
    QCOMPARE(s.saved, (QStringList{"https://a.example/ | Bar", "https://b.example/ | Work"}));
    // Each save carries the bookmark's own title.
    QCOMPARE(s.titles.value(QStringLiteral("https://a.example/")), QStringLiteral("A"));
    QCOMPARE(s.titles.value(QStringLiteral("https://b.example/")), QStringLiteral("B"));
    QCOMPARE(s.sheet.result(), QStringLiteral("Imported 2 of 3; some items could not be saved"));
    QCOMPARE(std::pair(s.sheet.done(), s.sheet.total()), std::pair(2, 3));
    QCOMPARE(s.sheet.percent(), 66);
    QVERIFY(s.sheet.isImporting());

    s.sheet.startOver();
    QVERIFY(!s.sheet.isImporting());
    QCOMPARE(s.sheet.result(), QString());
    await(s.sheet.loadFile(s.write("one.csv", "url,title\nhttps://one.example/,One\n"), std::nullopt));
    s.duringSave = {};
    await(s.sheet.runImport());
    QCOMPARE(s.sheet.result(), QStringLiteral("Imported 1 bookmarks"));
    QCOMPARE(s.sheet.percent(), 100);
  }

  // A paced run (a cloud account's) sends one link at a time and pauses after every link at an
  // even position: five links pause after the first, third and fifth, the last before the summary.
  void aPacedRunSendsOneLinkAtATimeAndPausesAfterEveryOther() {
    Sheet s;
    constexpr std::chrono::milliseconds pause(150);
    ImportSheet sheet(s.dependencies({1, pause}));
    await(
        sheet.loadFile(s.write("five.csv",
                               "url,title\nhttps://1.example/,1\nhttps://2.example/,2\nhttps://3.example/,3\n"
                               "https://4.example/,4\nhttps://5.example/,5\n"),
                       std::nullopt));
    s.clock.start();
    await(sheet.runImport());
    const qint64 elapsed = s.clock.elapsed();
    QCOMPARE(sheet.result(), QStringLiteral("Imported 5 bookmarks"));
    QCOMPARE(s.calls.size(), std::size_t(5));
    for (const auto& [links, at] : s.calls) QCOMPARE(links, 1);
    const qint64 least = pause.count() * 9 / 10;              // a coarse timer may fire up to 5 % early
    QVERIFY(s.calls[1].second - s.calls[0].second >= least);  // after the first
    QVERIFY(s.calls[3].second - s.calls[2].second >= least);  // after the third
    QVERIFY(elapsed - s.calls[4].second >= least);            // after the fifth
  }

  // A run stopped midway, by the end of the application (its last batch reached the server but
  // not the record) or by a server that stopped answering, is offered by the next sheet over
  // the same folder and goes on from there, each link saved once: one the library holds is not
  // sent, one it does not know yet is answered by its request key.
  void aStoppedRunGoesOnFromItsRecord() {
    const QByteArray csv =
        "url,title\nhttps://a.example/,A\nhttps://b.example/,B\nhttps://c.example/,C\n"
        "https://d.example/,D\nhttps://e.example/,E\nhttps://f.example/,F\n";
    const auto links = [](const QStringList& saved) {
      QStringList out;
      for (const QString& line : saved) out << line.section(QLatin1Char(' '), 0, 0);
      return out;
    };
    Sheet s;
    {
      auto first = std::make_unique<ImportSheet>(s.dependencies({2}));
      await(first->loadFile(s.write("six.csv", csv), std::nullopt));
      s.slow << QStringLiteral("https://c.example/");
      first->startImport();
      QCOMPARE(links(s.saved), (QStringList{"https://a.example/", "https://b.example/", "https://c.example/",
                                            "https://d.example/"}));
      first.reset();      // ends while the answer to the second batch is on its way
      QTest::qWait(100);  // past the late answer, which finds the sheet gone
    }
    {
      ImportSheet next(s.dependencies({4}));
      QCOMPARE(next.interruptedSaved(), 2);
      QCOMPARE(next.interruptedRemaining(), 4);
      QCOMPARE(next.interruptedTotal(), 6);
      s.library.remove(QStringLiteral("https://d.example/"));
      s.unreachable << QStringLiteral("https://e.example/");
      next.continueImport();
      QTRY_VERIFY(!next.isImporting());
      QCOMPARE(next.interruptedSaved(), 4);  // c skipped, d answered by its key
      QCOMPARE(next.interruptedRemaining(), 2);
      QCOMPARE(next.result(), QString());
    }
    ImportSheet last(s.dependencies());
    QCOMPARE(last.interruptedRemaining(), 2);
    s.unreachable.clear();
    s.library.remove(QStringLiteral("https://f.example/"));  // saved after e's failure: its key answers
    last.continueImport();
    QTRY_COMPARE(last.result(), QStringLiteral("Imported 6 bookmarks"));
    QCOMPARE(links(s.saved), (QStringList{"https://a.example/", "https://b.example/", "https://c.example/",
                                          "https://d.example/", "https://f.example/", "https://e.example/"}));
    // A continued run carries the titles its record kept.
    for (const QString& link : links(s.saved)) QCOMPARE(s.titles.value(link), link.mid(8, 1).toUpper());
    QCOMPARE(ImportSheet(s.dependencies()).interruptedRemaining(), 0);  // the finished run left no record

    // A run given up leaves nothing to continue.
    s.unreachable << QStringLiteral("https://a.example/");
    {
      ImportSheet again(s.dependencies());
      await(again.loadFile(s.write("again.csv", csv), std::nullopt));
      await(again.runImport());
      QCOMPARE(again.interruptedRemaining(), 6);
      again.discardInterrupted();
    }
    QCOMPARE(ImportSheet(s.dependencies()).interruptedRemaining(), 0);
  }

  // A run's record, written a part at a time, is the one compact JSON document of the whole run
  // (what an earlier version's start reads), and reads back link for link: texts JSON escapes,
  // links with and without a folder, across many parts.
  void aLargeRunsRecordIsTheWholeRunsDocument() {
    QTemporaryDir dir;
    std::vector<ImportedBookmark> items;
    for (int i = 0; i < 3000; ++i) {
      ImportedBookmark& item = items.emplace_back();
      item.url = QStringLiteral("https://example.com/%1?q=\"a\\b\"&t=\u00e9").arg(i);
      item.title = i % 3 == 0 ? QString() : QStringLiteral("T\u00eetle \"%1\"\n\t\U0001F600 </b>").arg(i);
      if (i % 2 == 0) item.folder = QStringLiteral("Bar/Sub \\ %1").arg(i % 7);
    }
    ImportRun run;
    run.id = QStringLiteral("0b7e1c9a-6a55-4f6e-9d1e-3b0c2a8f4d11");
    run.source = ImportSource::csv;
    run.items = std::make_shared<const ImportLinks>(ImportLinks::of(items));
    ImportRunRecord record(dir.path());
    QVERIFY(record.begin(run));

    QJsonArray expectedItems;
    for (const ImportedBookmark& item : items) {
      QJsonObject entry{{"url", item.url}, {"title", item.title}};
      if (item.folder) entry.insert("folder", *item.folder);
      expectedItems.append(entry);
    }
    const QByteArray expected = QJsonDocument(QJsonObject{{"version", 1},
                                                          {"id", run.id},
                                                          {"source", importSourceLabel(run.source)},
                                                          {"items", expectedItems}})
                                    .toJson(QJsonDocument::Compact);
    QFile file(dir.filePath(QStringLiteral("import-run.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(expected.size() > qsizetype(4) * 64 * 1024);
    QCOMPARE(file.readAll(), expected);

    const std::optional<ImportRun> loaded = record.load();
    QVERIFY(loaded);
    QCOMPARE(loaded->id, run.id);
    QCOMPARE(loaded->source, run.source);
    QCOMPARE(loaded->items->size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const ImportLinks& back = *loaded->items;
      QCOMPARE(back.url(i), items[i].url);
      QCOMPARE(back.title(i), items[i].title);
      QCOMPARE(back.folder(i), items[i].folder);
    }
  }

  // The queue's compact links read back as the readers gave them, in order: texts beyond ASCII,
  // empty and null titles, a link's address ending where its title starts, no folder apart from
  // an empty one, a folder that comes back after another.
  void theQueuesLinksReadBackExactly() {
    struct Case {
      QString url;
      QString title;
      std::optional<QString> folder;
    };
    const std::vector<Case> cases{
        {QStringLiteral("https://a.example/1"), QStringLiteral("One"), QStringLiteral("Work")},
        {QStringLiteral("https://b.example/caf\u00e9?q=\u65e5\u672c"),
         QStringLiteral("\U0001F600 \u00e9t\u00e9"), std::nullopt},
        {QStringLiteral("https://c.example/"), QString(), QString()},
        {QStringLiteral("https://d.example/x"), QStringLiteral("https://d.example/x"),
         QStringLiteral("Home")},
        {QStringLiteral("https://e.example/"), QStringLiteral(""), QStringLiteral("Work")},
        {QStringLiteral("https://f.example/"), QStringLiteral("Last"), QStringLiteral("")},
    };
    std::vector<ImportedBookmark> items;
    for (const Case& c : cases) {
      ImportedBookmark& item = items.emplace_back();
      item.url = c.url;
      item.title = c.title;
      item.folder = c.folder;
      item.tags = QStringList{QStringLiteral("dropped")};
    }
    const ImportLinks links = ImportLinks::of(items);
    QCOMPARE(links.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      QCOMPARE(links.url(i), cases[i].url);
      QCOMPARE(links.title(i), cases[i].title);
      QCOMPARE(links.folder(i).has_value(), cases[i].folder.has_value());
      QCOMPARE(links.folder(i), cases[i].folder);
    }
    QVERIFY(ImportLinks().empty());
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, links.url(cases.size()));
  }

  void thePreviewShowsTheFirstHundred() {
    Sheet s;
    QByteArray csv = "url,title,folder\n";
    for (int i = 0; i < 101; ++i)
      csv += "https://e.example/" + QByteArray::number(i) + ",T" + QByteArray::number(i) +
             (i == 0 ? ",Work\n" : "\n");
    await(s.sheet.loadFile(s.write("many.csv", csv), std::nullopt));
    ImportPreviewModel& preview = *s.sheet.preview();
    QCOMPARE(s.sheet.count(), 101);
    QCOMPARE(preview.rowCount(), 100);
    QCOMPARE(preview.data(preview.index(0), ImportPreviewModel::folderRole).toString(),
             QStringLiteral("Work"));
    QCOMPARE(preview.data(preview.index(1), ImportPreviewModel::folderRole).toString(), QStringLiteral("—"));
    QCOMPARE(preview.data(preview.index(0), ImportPreviewModel::sourceRole).toString(),
             QStringLiteral("CSV"));
    QVERIFY(!preview.data(preview.index(98), ImportPreviewModel::lastRole).toBool());
    QVERIFY(preview.data(preview.index(99), ImportPreviewModel::lastRole).toBool());
  }
};

QTEST_GUILESS_MAIN(ImportSheetTest)
#include "ImportSheetTest.moc"
