// The service's rules that need no server: the snapshot merge, media save descriptors, the
// diagnostic codes, related saves, the list model's row changes and the media save sequence
// with its clean-up, and the cache writes behind the list.
#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

#include "Bookmarks/BookmarkMapping.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Bookmarks/BookmarkServiceError.hpp"
#include "Bookmarks/BookmarkSnapshots.hpp"
#include "Bookmarks/UserNoteEdit.hpp"
#include "Data/NextSignal.hpp"
#include "Data/V2BookmarkRecords.hpp"
#include "Data/V2Date.hpp"
#include "Data/V2JSONValue.hpp"
#include "Data/V2ProfileRecords.hpp"
#include "Data/V2ResponseDecoding.hpp"
#include "TestSupport.hpp"
#include "mivo_sql/connection.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;

namespace {

// Turns the timer's next timeout into a task that can be awaited. Only the pointer is held, so the
// timer must outlive the task, and it must be started after the wait has begun: a timeout that
// fires earlier is not seen.
QCoro::Task<void> untilTimeout(QTimer* timer) {
  const auto fired = co_await nextSignal(timer, &QTimer::timeout);
  Q_UNUSED(fired);
}

// Saves from stored(), the snapshot calls and the cache calls share this one owner. Cached rows
// are counted and read by owner, so a test that mixed in another id would find an empty cache.
const QString kOwner = QString::fromLatin1(kSelfHostedAccountID);

// Previews from here share one savedAt. A test whose result depends on the date order has to set
// savedAt itself, as changesApplyToTheList does.
V2BookmarkPreviewDTO preview(const QString& id, const QString& title) {
  V2BookmarkPreviewDTO p;
  p.id = id;
  p.displayTitle = title;
  p.savedAt = QStringLiteral("2024-05-01T00:00:00Z");
  return p;
}

// Saves from here share createdAt 1000, so they tie when sorted by date. Tests that read a
// newest-first list back from the cache give each save its own falling createdAt.
Bookmark stored(const QString& id, const QString& title) {
  Bookmark b;
  b.userId = kOwner;
  b.type = "link";
  b.createdAt = 1000;
  b.title = title;
  b.setStoredID(id);
  return b;
}

QStringList ids(const BookmarkRows& list) {
  QStringList out;
  for (const auto& b : list) out.push_back(b.id());
  return out;
}

// Packs an error as diagnosticCode takes it without a throw and catch at each call. The static
// type E is what gets stored, so pass the concrete error type; a plain int works as well.
template <class E>
std::exception_ptr failure(E error) {
  return std::make_exception_ptr(std::move(error));
}

// Stands in for the server side of a media save and records what it was asked. The upload succeeds
// with a fixed id, the creation succeeds or throws a 422 as `refuse` says, and the delete notes
// the id and then throws, so a failing clean-up can be told from the failing creation before it.
class ScriptedUploader : public BookmarkMediaUploader {
 public:
  QCoro::Task<QString> upload(QByteArray, QString contentType, MediaUploadRole role,
                              std::optional<qint64>) override {
    uploadedType = contentType;
    uploadedRole = role;
    co_return QStringLiteral("media-1");
  }
  QCoro::Task<V2BookmarkPreviewDTO> createMediaBookmark(MediaBookmarkDescriptor descriptor,
                                                        QString) override {
    described = descriptor;
    if (refuse)
      throw V2ProductionAPIError::http(422, QStringLiteral("invalid_request"), std::nullopt, std::nullopt);
    co_return preview(QStringLiteral("media-save"), descriptor.title);
  }
  QCoro::Task<void> deleteMedia(QString id) override {
    // Recorded before the throw, so a test can see that the clean-up was tried although it failed.
    deleted.push_back(id);
    throw V2ProductionAPIError::transport(-1004);
    // Not reached, but needed: a co_return makes the function a coroutine, so the throw above is
    // kept in the task and comes out where the task is awaited. Without it the function would
    // throw straight from the call.
    co_return;
  }
  bool refuse = false;
  QString uploadedType;
  MediaUploadRole uploadedRole = MediaUploadRole::file;
  MediaBookmarkDescriptor described;
  QStringList deleted;
};

// A signed-in self-host account whose server is not needed by the calls under test.
struct OfflineService {
  OfflineService() {
    env.useSelfHost(QStringLiteral("https://127.0.0.1:9/v2"), std::nullopt, QString(64, QLatin1Char('a')));
  }
  // The members are built in this order and destroyed in reverse. The cache takes the cores and
  // pool of `env`, and the service takes the client, the cache and the uploader's address, so
  // `env` must stay first and `service` last. The constructor's body, which signs in, runs after
  // all of them exist.
  Environment env;
  BookmarkSQLiteStore cache{*env.cores, env.pool};
  ScriptedUploader uploader;
  BookmarkService service{{*env.client, cache, nullptr, &uploader, nullptr}};
};

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot with the rest of that name, which then runs once per row; the two are matched by name,
// not by position, so rename them together. The slots share no members, so each builds the state
// it needs.
class BookmarkServiceRulesTest : public QObject {
  Q_OBJECT

 private slots:
  void snapshotKeepsDetailsAndTheCachedTail() {
    // Gives the save details that the preview list does not carry. The snapshot has to take the
    // new title from the preview and these from the cached save.
    Bookmark detailed = stored("a", "old title");
    detailed.editExtras().userNote = "my note";
    detailed.editExtras().transcript = "words";
    detailed.takeaways = QStringList{"kept"};
    const std::vector<Bookmark> existing{detailed, stored("b", "B"), stored("c", "C"),
                                         stored("c", "C again")};
    std::vector<V2BookmarkPreviewDTO> items{preview("a", "new title"), preview("d", "D")};
    items[0].shareUrl = QStringLiteral("https://example.com/s/a");

    // With false the items are only part of the feed, so cached saves not among them follow in
    // their old order: items a, d over a, b, c, c give a, d, b, c, c. The doubled c shows that the
    // tail is kept as it is, duplicates included.
    const auto partial = BookmarkService::buildBookmarkSnapshot(items, existing, kOwner, false);
    QCOMPARE(ids(partial), QStringList({"a", "d", "b", "c", "c"}));
    QCOMPARE(partial[0].title, std::optional<QString>("new title"));
    QCOMPARE(partial[0].userNote(), std::optional<QString>("my note"));
    QCOMPARE(partial[0].transcript(), std::optional<QString>("words"));
    QCOMPARE(partial[0].takeaways, std::optional<QStringList>(QStringList{"kept"}));
    // The list's share link stays beside the kept details; a save the list gives none of them has none.
    QCOMPARE(partial[0].shareUrl(), std::optional<QString>("https://example.com/s/a"));
    QVERIFY(!partial[1].hasExtras());
    // With true the items are the whole feed, so cached saves missing from it (b and both c) are
    // gone from the server's list and drop out.
    const auto complete = BookmarkService::buildBookmarkSnapshot(items, existing, kOwner, true);
    QCOMPARE(ids(complete), QStringList({"a", "d"}));
  }

  // The change feed's saves go into the list: a known save in its place with its details, a new
  // one before the first older save, a deleted one out (also when it changed before it went).
  void changesApplyToTheList_data() {
    // A month alone stands for its first day. The listed saves are dated the first of their
    // months, so a day such as 2024-01-15 falls between a and b.
    QTest::addColumn<QStringList>("changed");  // "id@savedAt"
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QStringList>("expected");
    // The list: c (2024-03), b (2024-02), a (2024-01).
    QTest::newRow("nothing") << QStringList{} << QStringList{} << QStringList{"c", "b", "a"};
    QTest::newRow("newest") << QStringList{"n@2024-04"} << QStringList{} << QStringList{"n", "c", "b", "a"};
    QTest::newRow("between") << QStringList{"n@2024-01-15"} << QStringList{}
                             << QStringList{"c", "b", "n", "a"};
    QTest::newRow("oldest") << QStringList{"n@2023-01"} << QStringList{} << QStringList{"c", "b", "a", "n"};
    // The changes come out of date order on purpose: each new save finds its own place. n (April)
    // goes before c, o (15 February) before b (1 February), and m (2023) after a.
    QTest::newRow("new ones in order") << QStringList{"m@2023-01", "n@2024-04", "o@2024-02-15"}
                                       << QStringList{} << QStringList{"n", "c", "o", "b", "a", "m"};
    // The newer date alone would put b on top; a save already listed keeps its row whatever its
    // new date says.
    QTest::newRow("known stays in place")
        << QStringList{"b@2025-01"} << QStringList{} << QStringList{"c", "b", "a"};
    QTest::newRow("deleted") << QStringList{} << QStringList{"b", "unknown"} << QStringList{"c", "a"};
    // b is listed and n is new, and both are changed and deleted in one answer. The delete wins
    // for both, so n must not enter the list at all.
    QTest::newRow("changed, then deleted")
        << QStringList{"b@2024-02", "n@2024-04"} << QStringList{"b", "n"} << QStringList{"c", "a"};
  }
  void changesApplyToTheList() {
    QFETCH(QStringList, changed);
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, expected);
    std::vector<Bookmark> list;
    for (const auto& [id, month] : {std::pair{"c", "2024-03"}, {"b", "2024-02"}, {"a", "2024-01"}}) {
      Bookmark save = stored(id, QStringLiteral("old %1").arg(id));
      save.createdAt =
          static_cast<double>(QDateTime::fromString(QStringLiteral("%1-01T00:00:00Z").arg(month), Qt::ISODate)
                                  .toSecsSinceEpoch());
      save.editExtras().userNote = QStringLiteral("note %1").arg(id);
      list.push_back(save);
    }
    std::vector<V2BookmarkPreviewDTO> previews;
    for (const QString& entry : changed) {
      const QString id = entry.section('@', 0, 0), when = entry.section('@', 1);
      V2BookmarkPreviewDTO p = preview(id, "new " + id);
      // Completes the date to full ISO form: "2024-04" has 7 characters and becomes
      // 2024-04-01T00:00:00Z, while "2024-01-15" already has its day and gets only the time.
      p.savedAt = when.size() == 7 ? when + "-01T00:00:00Z" : when + "T00:00:00Z";
      previews.push_back(p);
    }
    const auto applied = snapshots::applyBookmarkChanges(list, previews, deleted, kOwner);
    // None: the list stays as it is.
    const BookmarkRows result = applied.value_or(list);
    QCOMPARE(ids(result), expected);
    for (const Bookmark& save : result) {
      // True for new saves as well as for known ones that changed, since both take their title
      // from a preview ("new n", "new b"). The rest must still read "old" and their id.
      const bool changedSave =
          std::any_of(previews.begin(), previews.end(), [&](const auto& p) { return p.id == save.id(); });
      QCOMPARE(*save.title, (changedSave ? "new " : "old ") + save.id());
      // A known save keeps its note; a new one has none.
      QCOMPARE(save.userNote().has_value(), QStringList({"a", "b", "c"}).contains(save.id()));
    }
  }

  // A change feed that repeats saves as the list holds them (the saves an import just made) builds
  // no new list; where something did change, the repeated saves are still the listed ones, their
  // texts shared with the list rather than mapped again.
  void changesRepeatingTheListKeepTheListedSaves_data() {
    QTest::addColumn<QStringList>("changed");  // ids; "id*" changes the save's title
    QTest::addColumn<QStringList>("deleted");
    // An empty list here means that no new list is built, not that the new list is empty. A row
    // that deletes every save could therefore not be written in this table.
    QTest::addColumn<QStringList>("expected");  // none: no new list
    // The list: c, b, a, each as its preview maps, with a note of its own.
    QTest::newRow("all repeated") << QStringList{"a", "b", "c"} << QStringList{} << QStringList{};
    QTest::newRow("one repeated") << QStringList{"b"} << QStringList{} << QStringList{};
    QTest::newRow("unknown deleted") << QStringList{"c"} << QStringList{"x"} << QStringList{};
    QTest::newRow("one changed among repeated")
        << QStringList{"a", "b*", "c"} << QStringList{} << QStringList{"c", "b", "a"};
    QTest::newRow("one deleted among repeated")
        << QStringList{"a", "c"} << QStringList{"b"} << QStringList{"c", "a"};
    QTest::newRow("a new one among repeated")
        << QStringList{"a", "n", "c"} << QStringList{} << QStringList{"n", "c", "b", "a"};
  }
  void changesRepeatingTheListKeepTheListedSaves() {
    QFETCH(QStringList, changed);
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, expected);
    // Builds the same preview for the same arguments, so that a repeated save can equal the listed
    // one. The day is padded to two digits, 1 giving 2024-05-01, as the ISO form needs.
    const auto previewOf = [](const QString& id, int day, const QString& title) {
      V2BookmarkPreviewDTO p = preview(id, title);
      p.savedAt = QStringLiteral("2024-05-%1T00:00:00Z").arg(day, 2, 10, QLatin1Char('0'));
      p.previewText = "about " + id;
      return p;
    };
    // The days agree with the list's order c, b, a, newest first, and make n the newest of all, so
    // a new n belongs on top.
    const QHash<QString, int> days{{"a", 1}, {"b", 2}, {"c", 3}, {"n", 4}};
    std::vector<Bookmark> list;
    for (const QString id : {"c", "b", "a"}) {
      // Mapped by the same function the change feed's previews go through, so an unchanged preview
      // gives equal fields. The note is added afterwards: the preview has none, and that
      // difference must not count as a change.
      Bookmark save = bookmarkFromPreview(previewOf(id, days[id], "title " + id), kOwner);
      save.editExtras().userNote = "note " + id;
      list.push_back(save);
    }
    std::vector<V2BookmarkPreviewDTO> previews;
    for (const QString& entry : changed) {
      // Takes the mark off: "b*" gives b, while "b" loses nothing. The mark itself is read again
      // below to choose the title.
      const QString id = entry.chopped(entry.endsWith('*') ? 1 : 0);
      previews.push_back(previewOf(id, days[id], (entry.endsWith('*') ? "renamed " : "title ") + id));
    }
    const auto applied = snapshots::applyBookmarkChanges(list, previews, deleted, kOwner);
    // The list is built anew exactly when the row expects one. Returning an equal list would fail
    // here too, since callers tell "nothing changed" by the missing value.
    QCOMPARE(applied.has_value(), !expected.isEmpty());
    if (!applied) return;
    QCOMPARE(ids(*applied), expected);
    for (const Bookmark& save : *applied) {
      const auto listed =
          std::find_if(list.begin(), list.end(), [&](const Bookmark& b) { return b.hasSameID(save); });
      if (listed == list.end()) continue;  // the new one
      QCOMPARE(save.userNote(), listed->userNote());
      const bool renamed = changed.contains(save.id() + "*");
      QCOMPARE(*save.title, (renamed ? "renamed " : "title ") + save.id());
      // Repeated or untouched: the very texts the list holds, not equal copies of them.
      QCOMPARE(save.summary.sharesWith(listed->summary), !renamed);
      QCOMPARE(save.title.sharesWith(listed->title), !renamed);
    }
  }

  // Publishing page by page maps only each page's items onto the list published before; the
  // result is the list a build of every item so far over the warmed list gives.
  void pageByPageEqualsWholeBuild_data() {
    // The cached column is the list warmed before the load, the feed column the server's order.
    // Cached saves that the feed lacks, such as x and y below, stay behind the feed's saves here
    // because every page is published as incomplete.
    QTest::addColumn<QStringList>("cached");
    QTest::addColumn<QStringList>("feed");
    QTest::newRow("cold") << QStringList{} << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("warm, same order")
        << QStringList{"a", "b", "c", "d", "e"} << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("new saves on top") << QStringList{"c", "d", "e"} << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("deleted on the server")
        << QStringList{"a", "x", "b", "y", "c", "d"} << QStringList{"a", "b", "c", "d"};
    QTest::newRow("reordered, cached duplicates")
        << QStringList{"e", "d", "d", "c", "b", "a"} << QStringList{"a", "b", "c", "d", "e"};
  }

  void pageByPageEqualsWholeBuild() {
    QFETCH(QStringList, cached);
    QFETCH(QStringList, feed);
    std::vector<Bookmark> warmed;
    for (const QString& id : cached) {
      Bookmark b = stored(id, "cached " + id);
      b.editExtras().userNote = "note " + id;
      warmed.push_back(b);
    }
    std::vector<V2BookmarkPreviewDTO> items;
    for (const QString& id : feed) items.push_back(preview(id, "fresh " + id));
    // Sizes that do and do not divide the feed, so that a short last page is covered too. Five
    // saves at size 2 are published up to 2, 4 and 5; at size 3 up to 3 and 5.
    for (std::size_t pageSize : {std::size_t(1), std::size_t(2), std::size_t(3)}) {
      SharedTexts texts;  // one for the whole load, as a refresh keeps
      BookmarkRows published = warmed;
      std::size_t kept = 0;
      // `end` is where the current page stops and `kept` how many feed saves were published before
      // it. The loop ends on `kept`, which the body sets last, so the page that reaches the end of
      // the feed is still published.
      for (std::size_t end = std::min(pageSize, items.size()); kept < items.size();
           end = std::min(end + pageSize, items.size())) {
        const std::vector<V2BookmarkPreviewDTO> fresh(items.begin() + std::ptrdiff_t(kept),
                                                      items.begin() + std::ptrdiff_t(end));
        const std::vector<V2BookmarkPreviewDTO> soFar(items.begin(), items.begin() + std::ptrdiff_t(end));
        // Must run before `published` is replaced: both ways start from the list as it stood
        // before this page. The whole build gets every item so far, the extension only the page's
        // own items and the count already in place.
        const auto whole = BookmarkService::buildBookmarkSnapshot(soFar, published, kOwner, false);
        published = snapshots::extendBookmarkSnapshot(fresh, published, kept, kOwner, false, &texts);
        QCOMPARE(ids(published), ids(whole));
        // The ids alone would not show a lost note or an old title, so the rows are compared by
        // content as well.
        QVERIFY(published == whole);
        kept = end;
      }
      // After the last page the head of the list is the feed in its order; whatever only the cache
      // held comes after it.
      QCOMPARE(ids(published).mid(0, feed.size()), feed);
      for (const Bookmark& b : published) {
        // Holds for saves the feed refreshed as well as for those left from the cache: a page
        // brings a new title but must not take the note away.
        if (cached.contains(b.id())) QCOMPARE(b.userNote(), std::optional<QString>("note " + b.id()));
      }
    }
  }

  void droppedSaves_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("dropped");
    QTest::newRow("page added") << QStringList{"a", "b"} << QStringList{"a", "b", "c"} << QStringList{};
    QTest::newRow("cached tail gone")
        << QStringList{"a", "b", "x", "y"} << QStringList{"a", "b", "c"} << QStringList{"x", "y"};
    QTest::newRow("moved up, not dropped")
        << QStringList{"a", "b", "c"} << QStringList{"c", "a", "b"} << QStringList{};
    // The second a of the old list has no row of its own in the new one, but its id is still
    // listed, so it does not count as dropped. The comparison is by id, not by row.
    QTest::newRow("duplicate of a kept head save")
        << QStringList{"a", "b", "a", "x"} << QStringList{"a", "b"} << QStringList{"x"};
    QTest::newRow("all replaced") << QStringList{"x", "y"} << QStringList{"a"} << QStringList{"x", "y"};
    QTest::newRow("emptied") << QStringList{"a", "b"} << QStringList{} << QStringList{"a", "b"};
  }
  void droppedSaves() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QStringList, dropped);
    const auto list = [](const QStringList& names) {
      std::vector<Bookmark> saves;
      for (const QString& id : names) saves.push_back(stored(id, id));
      return saves;
    };
    QCOMPARE(snapshots::droppedBookmarkIDs(list(before), list(after)), dropped);
  }

  // Something else changed the published list between two pages (a save created on top, a
  // published save deleted): the published saves go first again in feed order, without the
  // deleted one, and the next page follows them.
  void pageAfterOtherChangesRegroupsTheList() {
    std::vector<Bookmark> published{stored("new", "created"), stored("a", "A"), stored("c", "C"),
                                    stored("x", "cached")};
    published[2].editExtras().userNote = "kept";
    published[3].editExtras().transcript = "words";
    // The page brings d, which is new to the list, and x, which the cache already listed. x must
    // move up into the page's place and be listed once, with the title from the page.
    const std::vector<V2BookmarkPreviewDTO> fresh{preview("d", "D"), preview("x", "fresh x")};
    // The ids are the saves published by earlier pages. Of a, b, c the list still holds a and c,
    // so these go first, the page's d and x follow, and the created save "new" comes last because
    // no page has named it.
    const auto partial = snapshots::regroupedSnapshot(fresh, published, {"a", "b", "c"}, kOwner, false);
    QCOMPARE(ids(partial), QStringList({"a", "c", "d", "x", "new"}));
    QCOMPARE(partial[1].userNote(), std::optional<QString>("kept"));
    QCOMPARE(partial[3].title, std::optional<QString>("fresh x"));
    // A page's save that was a cached one keeps its details, also when the rest is dropped.
    QCOMPARE(partial[3].transcript(), std::optional<QString>("words"));
    const auto complete = snapshots::regroupedSnapshot(fresh, published, {"a", "b", "c"}, kOwner, true);
    // A complete feed keeps only what the pages named, so "new" goes as well. The details of c and
    // x must survive that, which is why they are checked again.
    QCOMPARE(ids(complete), QStringList({"a", "c", "d", "x"}));
    QCOMPARE(complete[3].transcript(), std::optional<QString>("words"));
    QCOMPARE(complete[1].userNote(), std::optional<QString>("kept"));
  }

  // The content types are written as a caller might give them, in mixed case or with parameters.
  // The test normalises them first, so a row covers both steps together.
  void mediaDescriptors_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("hasPreview");
    QTest::newRow("png") << "a.png"
                         << "Image/PNG"
                         << "a.png"
                         << "Image"
                         << "image" << true;
    // Same category and type as the next row; only the title differs. This file name gives the
    // fixed title "Voice Memo", while song.mp3 keeps its own name.
    QTest::newRow("voice memo") << "Mivo Voice 12.m4a"
                                << "audio/mp4"
                                << "Voice Memo"
                                << "Audio"
                                << "voice_note" << false;
    QTest::newRow("other audio") << "song.mp3"
                                 << "audio/mpeg"
                                 << "song.mp3"
                                 << "Audio"
                                 << "voice_note" << false;
    QTest::newRow("pdf") << "doc.pdf"
                         << "application/pdf; name=doc"
                         << "doc.pdf"
                         << "Document"
                         << "pdf" << true;
    // Category and type are decided separately: plain text is a "Document" by category like the
    // PDF above, but its type is "file".
    QTest::newRow("text") << "n.txt"
                          << "Text/Plain; charset=utf-8"
                          << "n.txt"
                          << "Document"
                          << "file" << true;
    QTest::newRow("empty type") << "blob"
                                << ""
                                << "blob"
                                << "File"
                                << "file" << true;
  }
  // Every way the list is published anew (created saves put first, one put before them, saves
  // hidden, a refresh page, the change feed's changes, a save replaced or deleted) shares the
  // rows it keeps with the list before: each costs the rows it changes and at most a block of
  // copies beside them, not a second copy of the library.
  void everyPublicationSharesTheRowsItKeeps() {
    // Large enough that a copy of the whole library stands out: a step may make its few changed
    // rows and one block more, while copying everything would make about thirty blocks.
    constexpr std::size_t kSize = 30 * BookmarkRows::kChunkRows;
    std::vector<Bookmark> library;
    QStringList expected;
    for (std::size_t i = 0; i < kSize; ++i) {
      const QString id = QStringLiteral("s%1").arg(i);
      library.push_back(stored(id, "title " + id));
      library.back().createdAt = double(kSize - i);
      expected.push_back(id);
    }
    BookmarkList list(nullptr);
    list.publish(std::move(library));
    // Tells shared rows from copies by their address: a row of the new list that lies where no row
    // of the old list lay was made anew. The old list must still be alive while this runs, or a
    // freed address could be used again and pass for a shared row.
    const auto made = [](const BookmarkRows& before, const BookmarkRows& after) {
      QSet<const Bookmark*> held;
      for (const Bookmark& b : before) held.insert(&b);
      std::size_t count = 0;
      for (const Bookmark& b : after) count += held.contains(&b) ? 0 : 1;
      return count;
    };
    const auto created = [](const QString& id) {
      Bookmark b = stored(id, "created " + id);
      b.createdAt = 1e9;
      return b;
    };
    const QString middle = expected[int(kSize / 2)];
    // The steps run one after another on the same list, and `expected` is carried along with them,
    // so their order matters: the refresh page replaces the c0 put in two steps before. `publish`
    // changes the list, `expect` makes the same change to the ids, and `changed` is how many rows
    // the step may make besides a block of copies.
    const struct {
      const char* name;
      std::function<void()> publish;
      std::function<void(QStringList&)> expect;
      std::size_t changed;
    } steps[] = {
        {"created saves put first", [&] { list.addCreated({created("c1"), created("c2")}, {"c1", "c2"}); },
         [](QStringList& e) { e = QStringList{"c1", "c2"} + e; }, 2},
        {"one put before the staged ones", [&] { list.publishFirst(created("c0")); },
         [](QStringList& e) { e.prepend("c0"); }, 1},
        {"saves hidden", [&] { list.hideAndRepublish({"s7", middle}); },
         [&](QStringList& e) {
           e.removeAll("s7");
           e.removeAll(middle);
         },
         0},
        {"a refresh page on top",
         [&] {
           // p1 is new and c0 is already listed. The page's c0 takes over, so the old row must go,
           // and the list begins p1, c0 with c0 in it once.
           std::vector<Bookmark> page{stored("p1", "page p1"), stored("c0", "page c0")};
           list.publish(
               snapshots::extendMappedSnapshot(std::move(page), list.bookmarks(), 0, false, nullptr));
         },
         [](QStringList& e) {
           e.removeAll("c0");
           e = QStringList{"p1", "c0"} + e;
         },
         2},
        {"the change feed's change of one save",
         [&] {
           V2BookmarkPreviewDTO change = preview("s100", "changed s100");
           const auto applied = snapshots::applyBookmarkChanges(list.bookmarks(), {change}, {}, kOwner);
           // Returns from the lambda only, not from the test. It keeps the empty value from being
           // read below; the step then publishes nothing and the snapshot check in the loop fails.
           QVERIFY(applied);
           list.publish(*applied);
         },
         [](QStringList&) {}, 1},
        {"the change feed's delete of one save",
         [&] {
           const auto applied = snapshots::applyBookmarkChanges(list.bookmarks(), {}, {"s200"}, kOwner);
           QVERIFY(applied);
           list.publish(*applied);
         },
         [](QStringList& e) { e.removeAll("s200"); }, 0},
        {"a save replaced",
         [&] {
           const auto at = list.bookmarks().indexOf("s300");
           QVERIFY(at);
           list.publish(list.bookmarks().replaced(*at, stored("s300", "refreshed")));
         },
         [](QStringList&) {}, 1},
        {"a save deleted",
         [&] {
           list.publish(list.bookmarks().removedIf([](const Bookmark& b) { return b.id() == "s400"; }));
         },
         [](QStringList& e) { e.removeAll("s400"); }, 0},
    };
    for (const auto& step : steps) {
      // Holding the old snapshot keeps its rows alive after the list moves on, which the
      // comparison by address in `made` depends on.
      const BookmarkListModel::Snapshot before = list.snapshot();
      step.publish();
      step.expect(expected);
      QVERIFY2(ids(list.bookmarks()) == expected, step.name);
      QVERIFY2(list.snapshot() != before, step.name);
      const std::size_t count = made(*before, list.bookmarks());
      QVERIFY2(count <= step.changed + BookmarkRows::kChunkRows,
               qPrintable(QStringLiteral("%1: %2 rows made").arg(step.name).arg(count)));
    }
    // The steps that change one save leave the ids as they were, so the loop cannot see whether
    // the change arrived. The titles are read at the end, which also shows that the later steps
    // kept them.
    QCOMPARE(list.bookmarks()[*list.bookmarks().indexOf("s100")].title,
             std::optional<QString>("changed s100"));
    QCOMPARE(list.bookmarks()[*list.bookmarks().indexOf("s300")].title, std::optional<QString>("refreshed"));
  }

  void mediaDescriptors() {
    QFETCH(QString, fileName);
    QFETCH(QString, contentType);
    const QString normalised = BookmarkWrites::normalizedContentType(contentType);
    const MediaBookmarkDescriptor d = BookmarkService::mediaBookmarkDescriptor(fileName, normalised);
    QTEST(d.title, "title");
    QTEST(d.category, "category");
    QTEST(d.type, "type");
    QTEST(d.previewText.has_value(), "hasPreview");
  }

  void diagnosticCodes() {
    using E = V2ProductionAPIError;
    // A status without a code from the server ends in "unknown", so the code keeps its three parts
    // either way.
    QCOMPARE(diagnosticCode(failure(E::http(503, std::nullopt, std::nullopt, std::nullopt))),
             QStringLiteral("http_503_unknown"));
    QCOMPARE(diagnosticCode(failure(E::http(503, QStringLiteral("busy"), std::nullopt, std::nullopt))),
             QStringLiteral("http_503_busy"));
    QCOMPARE(diagnosticCode(failure(E::transport(-1009))), QStringLiteral("v2_transport_-1009"));
    QCOMPARE(diagnosticCode(failure(E::simple(E::Case::invalidURL))), QStringLiteral("invalid_url"));
    // The request layer's decoding case gives the code of the reader's failure it wraps.
    const auto wrapped = [](const QByteArray& body) {
      // Returns the failure of decoding the body as the request layer throws it. A body that
      // decodes gives an empty pointer, so the bodies passed in must be faulty.
      try {
        (void)decodeResponse<V2SearchResponseDTO>(body, 200);
      } catch (...) {
        return std::current_exception();
      }
      return std::exception_ptr();
    };
    // The path counts entries from 0: the second item lacks its id, hence "Index 1". The first
    // item is whole, so the index must come from the faulty entry and not from the start of the
    // list.
    QCOMPARE(diagnosticCode(wrapped(R"({"data":{"items":[{"bookmark":{"id":"a","displayTitle":"A"}},
                                                         {"bookmark":{"displayTitle":"B"}}]}})")),
             QStringLiteral("missing_data.items.Index 1.bookmark.id"));
    QCOMPARE(diagnosticCode(
                 wrapped(R"({"data":{"items":[{"bookmark":{"id":"a","displayTitle":"A","tags":[1]}}]}})")),
             QStringLiteral("type_mismatch_data.items.Index 0.bookmark.tags.Index 0"));
    // Text that is not JSON fails before any member is read, so the path is empty and the code
    // ends in the underscore.
    QCOMPARE(diagnosticCode(wrapped("{")), QStringLiteral("data_corrupted_"));
    // A decoding case can also wrap an error that no reader threw. The code is then that of the
    // inner error's kind, without a path.
    QCOMPARE(diagnosticCode(failure(E::decoding(failure(std::runtime_error("x"))))),
             QStringLiteral("std.exception"));
    // The braces make an object whose "items" is an array of two objects, {"id":"a"} and an empty
    // one. The second lacks its id, so the failure's path must name Index 1.
    const nlohmann::json list{{"items", {{{"id", "a"}}, nlohmann::json::object()}}};
    try {
      coding::ObjectReader(list, {}).requiredRecords(
          "items", [](const nlohmann::json& v, const coding::CodingPath& p) {
            return coding::ObjectReader(v, p).requiredText("id");
          });
      QFAIL("read");
    } catch (...) {
      QCOMPARE(diagnosticCode(std::current_exception()), QStringLiteral("missing_items.Index 1.id"));
    }
    try {
      Bookmark::decode(nlohmann::json::array(), coding::DateForm::referenceSeconds);
    } catch (...) {
      QCOMPARE(diagnosticCode(std::current_exception()), QStringLiteral("type_mismatch_"));
    }
    // Every reader throws the one decoding failure: its code from its kind and path.
    const auto readFailure = [](const std::function<void()>& read) {
      // Unlike `wrapped` above, the readers are called directly, so what comes back is their own
      // failure and not the request layer's error around it.
      try {
        read();
      } catch (...) {
        return std::current_exception();
      }
      return std::exception_ptr();
    };
    QCOMPARE(
        diagnosticCodeForDecodingError(readFailure([] { (void)decodeV2DateMember(nlohmann::json("soon")); })),
        QStringLiteral("data_corrupted_"));
    // A null where a value is required is told apart from a member that is not there: `pinned` is
    // present but null, which gives "value_not_found" and not "missing".
    QCOMPARE(diagnosticCodeForDecodingError(readFailure([] {
               (void)V2NoteListResponseDTO::decodeV2(R"({"items":[{"id":"n","title":"t","body":"b","tags":[],
                   "properties":{},"outgoingLinks":[],"pinned":null,"createdAt":"c","updatedAt":"u"}]})");
             })),
             QStringLiteral("value_not_found_items.Index 0.pinned"));
    QCOMPARE(diagnosticCodeForDecodingError(readFailure([] { (void)V2JSONValue::decode("{\"a\":"); })),
             QStringLiteral("data_corrupted_"));
    QCOMPARE(errorTypeName(readFailure([] { (void)V2JSONValue::decode(""); })),
             QStringLiteral("Mivo.JSONDecodingError"));
    QCOMPARE(diagnosticCode(failure(BookmarkServiceError(BookmarkServiceError::Case::notAuthenticated))),
             QStringLiteral("Mivo.BookmarkServiceError"));
    QCOMPARE(diagnosticCode(failure(std::runtime_error("x"))), QStringLiteral("std.exception"));
    // A thrown value that is not a std::exception has no type the codes know, so it ends as
    // "unknown" instead of failing.
    QCOMPARE(diagnosticCode(failure(42)), QStringLiteral("unknown"));
    QVERIFY(BookmarkServiceError(BookmarkServiceError::Case::notAuthenticated) ==
            BookmarkServiceError(BookmarkServiceError::Case::notAuthenticated));
    QVERIFY(!(BookmarkServiceError(BookmarkServiceError::Case::notAuthenticated) ==
              BookmarkServiceError(BookmarkServiceError::Case::invalidResponse)));
  }

  void listModelReportsSmallChanges() {
    BookmarkListModel model;
    // Set before the spies exist, so that they count only the changes made below.
    model.setBookmarks({stored("a", "A"), stored("b", "B")});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // One save on top and one retitled must be told as one insertion and one data change. The
    // changed row is 2, b's place in the new list and not the 1 it had before.
    model.setBookmarks({stored("new", "N"), stored("a", "A"), stored("b", "B2")});
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
    model.setBookmarks({stored("new", "N"), stored("b", "B2")});
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(1).toInt(), 1);
    // Counted over both changes so far. A reset would make views drop their scroll position and
    // selection, so small changes must go by rows.
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model.data(model.index(1), BookmarkListModel::DisplayTitleRole).toString(),
             QStringLiteral("B2"));
    QCOMPARE(model.roleNames().value(BookmarkListModel::ThumbnailURLRole), QByteArray("thumbnailURL"));

    // A middle both removed and inserted: during each step the rows views read agree with the
    // counts reported; the list is one shared snapshot, replaced, never changed in place.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setBookmarks({stored("new", "N"), stored("m", "M"), stored("b", "B2")});
    const BookmarkListModel::Snapshot before = model.snapshot();
    QStringList seenAfterRemoval;
    QObject watch;  // the watch ends before the locals it writes
    // Reads the model from inside the signal, as a view does. Replacing m by x and y is reported
    // as a removal and then an insertion, so at this moment the model must show two rows, new and
    // b, and not yet the final four.
    connect(&model, &QAbstractItemModel::rowsRemoved, &watch, [&] {
      for (int row = 0; row < model.rowCount(); ++row)
        seenAfterRemoval << model.data(model.index(row), BookmarkListModel::IdRole).toString();
    });
    model.setBookmarks({stored("new", "N"), stored("x", "X"), stored("y", "Y"), stored("b", "B2")});
    QCOMPARE(seenAfterRemoval, QStringList({"new", "b"}));
    // The old snapshot still has its three rows after the change, so a holder can go on reading
    // it.
    QCOMPARE(before->size(), 3u);
    QCOMPARE(model.snapshot()->size(), 4u);
    QCOMPARE(&model.bookmarks(), model.snapshot().get());
  }

  void relatedSaves() {
    OfflineService o;
    std::vector<Bookmark> saves;
    Bookmark target = stored("t", "Target");
    target.category = "Food";
    saves.push_back(target);
    Bookmark tagged = stored("food-tag", "x");
    tagged.tags = QStringList{"Food"};
    saves.push_back(tagged);
    Bookmark lower = stored("lower", "x");
    // Matching a tag with the category minds the case: "food" is not "Food", so this save must
    // stay out.
    lower.tags = QStringList{"food"};
    saves.push_back(lower);
    // With food-tag before them and the save "empty" after them, fifteen saves match the target.
    // That is more than the twelve returned, so the limit is tested as well.
    for (int i = 0; i < 13; ++i) {
      Bookmark more = stored(QStringLiteral("m%1").arg(i), "x");
      more.category = "Food";
      saves.push_back(more);
    }
    Bookmark explicitList = stored("e", "x");
    // A save with a list of its own related saves gives that list and not the matches. Of these
    // three entries only the first has an id that is neither missing nor empty, so r1 alone is
    // left.
    explicitList.editExtras().relatedBookmarks =
        std::vector<RelatedBookmark>{{"r1", std::nullopt, std::nullopt},
                                     {std::nullopt, QStringLiteral("no id"), std::nullopt},
                                     {QString(), std::nullopt, std::nullopt}};
    saves.push_back(explicitList);
    Bookmark emptyList = stored("empty", "x");
    // A list that is there but empty counts as none: the matches by tag and category are used, and
    // the target comes first as the newest of them.
    emptyList.editExtras().relatedBookmarks = std::vector<RelatedBookmark>{};
    emptyList.tags = QStringList{"Food"};
    saves.push_back(emptyList);
    // The cache lists newest first: keep the order built here.
    for (std::size_t i = 0; i < saves.size(); ++i) saves[i].createdAt = 2000.0 - double(i);
    // The service lists what the cache holds, so the saves go into the cache and are warmed from
    // it. Publishing them straight to the list would skip the newest-first order the results rely
    // on.
    await(o.cache.replaceBookmarks<Bookmark>(saves, kOwner));
    await(o.service.warmBookmarkCache(kOwner, 10000));
    QCOMPARE(o.service.bookmarks().size(), saves.size());

    const QStringList related = o.service.relatedBookmarks(QStringLiteral("t"));
    QCOMPARE(related.size(), 12);
    QCOMPARE(related.first(), QStringLiteral("food-tag"));
    QVERIFY(!related.contains(QStringLiteral("lower")) && !related.contains(QStringLiteral("t")));
    QCOMPARE(o.service.relatedBookmarks(QStringLiteral("e")),
             QStringList({"r1"}));  // entries without an id dropped
    QCOMPARE(o.service.relatedBookmarks(QStringLiteral("empty")).first(), QStringLiteral("t"));
    QVERIFY(o.service.relatedBookmarks(QStringLiteral("missing")).isEmpty());
  }

  // Writes handed to the write-behind reach the cache in the order given (a save written by two
  // pages ends as the later one has it), with none lost: when it is awaited, when a write waits
  // for the chain because too many saves wait, when a write's rest shares a part with the next,
  // and when the write-behind is gone right after the writes were given (the chain ends on the
  // pool, as at the application's end).
  void writesBehindLandInOrderAndNoneIsLost() {
    struct Case {
      const char* name;
      int pages;
      int perPage;
      bool dropTheWriteBehind;
    };
    // Enough pages of 100 to pass the limit whatever it is: the division may lose up to 99 saves,
    // and the five extra pages add 500, so the total is over the limit by more than 400.
    const int overCap = static_cast<int>(BookmarkWriteBehind::kMaxWaitingSaves) / 100 + 5;
    const Case cases[] = {
        {"awaited", 30, 40, false},
        {"beyond the waiting saves", overCap, 100, false},
        {"given, then gone", 30, 40, true},
        // Each write's rest shares a part with the next write's first saves.
        {"writes across parts", 5, 1300, false},
    };
    for (const Case& c : cases) {
      // Each case gets a new environment, so its count starts from an empty cache.
      OfflineService o;
      // On the heap so that one case can destroy it early. It is declared after `o` and so goes
      // before the cache it writes to.
      auto behind = std::make_unique<BookmarkWriteBehind>(o.cache);
      for (int page = 0; page < c.pages; ++page) {
        std::vector<Bookmark> saves;
        saves.reserve(std::size_t(c.perPage));
        for (int i = 0; i < c.perPage - 1; ++i)
          saves.push_back(stored(QStringLiteral("p%1-%2").arg(page).arg(i), QStringLiteral("Save")));
        // Each page ends with the same id under a new title. The rows must not add up, and the
        // title left at the end shows which write landed last.
        saves.push_back(stored(QStringLiteral("again"), QStringLiteral("Page %1").arg(page)));
        await(behind->write(std::move(saves), kOwner));
      }
      if (c.dropTheWriteBehind) {
        // Destroyed without finish(), so nothing has waited for the writes yet. The pool is then
        // awaited, or the cache could be read while the chain is still writing.
        behind.reset();
        o.env.pool.waitForDone();
      } else {
        await(behind->finish());
      }
      const std::vector<Bookmark> cached = await(o.cache.cachedBookmarks<Bookmark>(kOwner, 1000000));
      // Each page adds its own saves but one, and "again" counts once for all pages: 30 pages of
      // 40 give 30 * 39 + 1 = 1171 rows.
      QVERIFY2(cached.size() == std::size_t(c.pages * (c.perPage - 1) + 1), c.name);
      const auto again = std::find_if(cached.begin(), cached.end(),
                                      [](const Bookmark& b) { return b.id() == QStringLiteral("again"); });
      QVERIFY2(again != cached.end(), c.name);
      QCOMPARE(again->title.value_or(QString()), QStringLiteral("Page %1").arg(c.pages - 1));
    }
  }

  // A write given beyond the waiting saves returns once the chain has taken enough of them, not
  // once it has written them: the giver (a load paging the server) goes on while the cache writes.
  // Here another writer holds the cache's file, so the chain writes nothing until it lets go.
  void aWriteBeyondTheWaitingSavesReturnsBeforeTheyAreWritten() {
    OfflineService o;
    BookmarkWriteBehind behind(o.cache);
    // Finished before the file is opened below: that connection opens without the create flag and
    // so needs a file that exists. It also leaves exactly one row to compare against.
    await(behind.write({stored(QStringLiteral("first"), QStringLiteral("First"))}, kOwner));
    await(behind.finish());
    const QString file = o.env.dir.filePath(QStringLiteral("Mivo/mivo-v2.sqlite"));
    mivo_sql::Connection other =
        mivo_sql::Connection::open(QFile::encodeName(file).constData(), SQLITE_OPEN_READWRITE);
    // Takes SQLite's write lock at once instead of at the first write. Other connections can still
    // read, which the count below needs, but cannot write until the ROLLBACK.
    other.exec("BEGIN IMMEDIATE");
    const std::size_t given = BookmarkWriteBehind::kMaxWaitingSaves + 100;
    std::vector<Bookmark> saves;
    saves.reserve(given);
    for (std::size_t i = 0; i < given; ++i)
      saves.push_back(stored(QStringLiteral("w%1").arg(i), QStringLiteral("Save")));
    await(behind.write(std::move(saves), kOwner));
    // Still the one row from the start: write() has returned although none of the new saves could
    // be written.
    QCOMPARE(await(o.cache.cachedBookmarkCount(kOwner)), qint64(1));
    // Must come before finish(), which waits for writes that cannot go on while this lock is held.
    other.exec("ROLLBACK");
    await(behind.finish());
    QCOMPARE(await(o.cache.cachedBookmarkCount(kOwner)), qint64(given + 1));
  }

  // A save still waiting behind others for the cache is not written over a later change of it:
  // a delete, a note.
  void aChangeOfASaveLandsAfterItsWriteBehind() {
    OfflineService o;
    std::vector<Bookmark> saves;
    saves.reserve(3002);
    // Three thousand saves go ahead of the two that matter, so that their write is likely still
    // waiting when they are changed.
    for (int i = 0; i < 3000; ++i)
      saves.push_back(stored(QStringLiteral("w%1").arg(i), QStringLiteral("Save")));
    saves.push_back(stored(QStringLiteral("gone"), QStringLiteral("Gone")));
    saves.push_back(stored(QStringLiteral("noted"), QStringLiteral("Noted")));
    o.service.list().publish(saves);
    await(o.service.writeBehind().write(saves, kOwner));
    // Called with no finish() in between, so the delete and the note meet a write still under way.
    // If that write landed after them, "gone" would be back and the note would be lost.
    await(o.service.deleteBookmark(QStringLiteral("gone")));
    await(o.service.updateUserNote(QStringLiteral("noted"),
                                   userNoteEdit(std::nullopt, QStringLiteral("kept"))));
    await(o.service.writeBehind().finish());
    const std::vector<Bookmark> cached = await(o.cache.cachedBookmarks<Bookmark>(kOwner, 100000));
    // 3002 saves were given and one deleted, so 3001 must be left. A smaller number would mean
    // that a change had cost other waiting saves their write.
    QCOMPARE(cached.size(), saves.size() - 1);
    QVERIFY(!ids(cached).contains(QStringLiteral("gone")));
    const auto noted = std::find_if(cached.begin(), cached.end(),
                                    [](const Bookmark& b) { return b.id() == QStringLiteral("noted"); });
    QVERIFY(noted != cached.end());
    QCOMPARE(noted->userNote(), std::optional<QString>(QStringLiteral("kept")));
  }

  void aWarmStartCountsTheWholeCacheWhileItListsTheNewest() {
    OfflineService o;
    // More than the first read lists, so that the warm start has to publish twice: the newest
    // ones, then all of them.
    const int cached = BookmarkFeed::kFirstCachedSaves + 50;
    std::vector<Bookmark> saves;
    for (int i = 0; i < cached; ++i) {
      saves.push_back(stored(QStringLiteral("s%1").arg(i), QStringLiteral("Save %1").arg(i)));
      // Falling times make s0 the newest, so "the newest" is well defined for the first, shorter
      // read.
      saves.back().createdAt = 5000.0 - i;
    }
    await(o.cache.replaceBookmarks<Bookmark>(saves, kOwner));
    QCOMPARE(await(o.cache.cachedBookmarkCount(kOwner)), qint64(cached));
    QCOMPARE(await(o.cache.cachedBookmarkCount(QStringLiteral("someone-else"))), qint64(0));

    // Each publication: the saves listed, and the library's size said beside them.
    QList<std::pair<qsizetype, qsizetype>> published;
    QObject watch;  // the watch ends before the locals it writes
    connect(&o.service, &BookmarkService::bookmarksChanged, &watch, [&] {
      published.push_back({qsizetype(o.service.bookmarks().size()), o.service.list().librarySize()});
    });
    await(o.service.warmBookmarkCache(kOwner, 10000));
    // The first publication lists only the newest but already gives the size of the whole library,
    // so a count shown beside the list does not jump when the rest arrives.
    const QList<std::pair<qsizetype, qsizetype>> expected{{BookmarkFeed::kFirstCachedSaves, cached},
                                                          {cached, cached}};
    QCOMPARE(published, expected);
    o.service.reset();
    QCOMPARE(o.service.list().librarySize(), 0);

    // A cache holding no more than the newest lists them all with their own count.
    await(o.cache.replaceBookmarks<Bookmark>({saves.begin(), saves.begin() + 3}, kOwner));
    published.clear();
    await(o.service.warmBookmarkCache(kOwner, 10000));
    // One publication is enough here: the first read has brought all three, so there is no larger
    // list to follow.
    QCOMPARE(published, (QList<std::pair<qsizetype, qsizetype>>{{3, 3}}));
    o.service.reset();

    // Held by a gate, the whole cache is read only once it opens; the newest show meanwhile.
    await(o.cache.replaceBookmarks<Bookmark>(saves, kOwner));
    published.clear();
    QTimer opening;
    opening.setSingleShot(true);
    bool gateAsked = false;
    // The gate is a function that returns a task, and the whole read waits for that task.
    // `gateAsked` shows that the warm start has reached the gate, and the timer is what opens it.
    o.service.feed().holdWholeCacheReadUntil([&opening, &gateAsked] {
      gateAsked = true;
      return untilTimeout(&opening);
    });
    // Kept without being awaited, because it cannot end before the gate opens. Awaiting it here
    // would leave nobody to start the timer.
    auto warm = o.service.warmBookmarkCache(kOwner, 10000);
    QTRY_VERIFY(gateAsked && !published.isEmpty());
    // Gives a second publication the chance to arrive too early, so that the check below would see
    // it.
    QCoreApplication::processEvents();
    QCOMPARE(published, (QList<std::pair<qsizetype, qsizetype>>{{BookmarkFeed::kFirstCachedSaves, cached}}));
    // Started only now that the gate is being waited on; an earlier timeout would go by unheard
    // and the warm start would not end.
    opening.start(0);
    await(std::move(warm));
    QCOMPARE(published, expected);
  }

  void mediaSaveAndItsCleanUp() {
    OfflineService o;
    const QString id =
        await(o.service.uploadMediaBookmark("png", QStringLiteral("shot.png"), QStringLiteral("Image/PNG")));
    QCOMPARE(id, QStringLiteral("media-save"));
    // The type is normalised before the upload, not only for the descriptor: "Image/PNG" must
    // reach the uploader as image/png.
    QCOMPARE(o.uploader.uploadedType, QStringLiteral("image/png"));
    QCOMPARE(o.uploader.uploadedRole, MediaUploadRole::primary);
    QCOMPARE(ids(o.service.bookmarks()), QStringList({"media-save"}));

    // From here the upload still succeeds but the creation is refused, which leaves uploaded media
    // that no save uses. The service must delete it and then report the refusal, even though the
    // delete fails too.
    o.uploader.refuse = true;
    try {
      await(o.service.uploadMediaBookmark("x", QStringLiteral("a.txt"), QStringLiteral("text/plain")));
      QFAIL("created");
    } catch (const V2ProductionAPIError& error) {
      QCOMPARE(error.statusCode(), 422);  // the creation's failure, not the clean-up's
    }
    // Exactly one delete, for the id the upload returned. The first, successful save must not have
    // caused one.
    QCOMPARE(o.uploader.deleted, QStringList({"media-1"}));
    QCOMPARE(o.service.bookmarks().size(), std::size_t(1));
  }
};

// Runs the tests under a QCoreApplication: no window is needed, but timers, queued signals and
// QTRY_VERIFY need its event loop.
QTEST_GUILESS_MAIN(BookmarkServiceRulesTest)
#include "BookmarkServiceRulesTest.moc"
