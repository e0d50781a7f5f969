// The detail page's view model over a scripted service: detail refresh, delete, the note
// editor, the expandable sections, related saves, the viewers and the links it opens.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "Bookmarks/BookmarkDetailModel.hpp"
#include "DetailSourceFake.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

Bookmark save(const QString& id, const QString& title = QStringLiteral("A save")) {
  Bookmark b;
  b.userId = "u1";
  b.type = "link";
  b.firestoreId = id;
  b.title = title;
  b.createdAt = 1700000000;
  b.originalUrl = "https://example.com/" + id;
  return b;
}

}  // namespace

// Each test drives the model as the page would and steers the fake: holdCalls parks its answers
// until releaseCalls, the fail flags make a call fail, and calls records what was asked. The QTRY
// checks wait because the model's work finishes asynchronously.
class BookmarkDetailModelTest : public QObject {
  Q_OBJECT

  std::unique_ptr<DetailSourceFake> source;
  // Declared after the source it uses, so it is destroyed first when the test object goes away.
  std::unique_ptr<BookmarkDetailModel> model;

  QString shownTitle() const {
    return model->page().value("header").toMap().value("displayTitle").toString();
  }

 private slots:
  // Runs before every test, so each starts with a fresh model and the two saves a and b.
  void init() {
    source = std::make_unique<DetailSourceFake>();
    source->loaded = {save("a", "First"), save("b", "Second")};
    model = std::make_unique<BookmarkDetailModel>();
    model->setProperty("opensLinks", false);
    model->setService(source.get());
  }

  void refreshReplacesTheShownCopy() {
    source->holdCalls = true;
    model->setBookmarkId("a");
    // While the request is held, the copy already loaded is on show.
    QCOMPARE(shownTitle(), QStringLiteral("First"));
    QVERIFY(model->isHydratingDetail());
    // Changed while the call is still held, so the new title shows that the refreshed copy reached
    // the page.
    source->loaded[0].title = "First, refreshed";
    source->releaseCalls();
    QTRY_VERIFY(!model->isHydratingDetail());
    QCOMPARE(shownTitle(), QStringLiteral("First, refreshed"));
    QCOMPARE(model->detailLoadError(), QString());
  }

  void failedRefreshWarnsUntilTheNextOne() {
    source->failDetail = true;
    model->setBookmarkId("a");
    QTRY_COMPARE(model->detailLoadError(), BookmarkDetailModel::kDetailRefreshFailed);
    QCOMPARE(shownTitle(), QStringLiteral("First"));
    source->failDetail = false;
    model->refresh();
    QTRY_COMPARE(model->detailLoadError(), QString());
  }

  void lateRefreshOfAnEarlierSaveIsDropped() {
    source->holdCalls = true;
    // Failure is switched on just for the first save's request; if its late answer were taken, the
    // second save would show an error it did not cause.
    source->failDetail = true;
    model->setBookmarkId("a");
    source->failDetail = false;
    model->setBookmarkId("b");
    source->releaseCalls();
    QTRY_VERIFY(!model->isHydratingDetail());
    QCOMPARE(model->detailLoadError(), QString());
    QCOMPARE(shownTitle(), QStringLiteral("Second"));
  }

  void deleteRunsOnceAndShowsItsFailure() {
    model->setBookmarkId("a");
    source->holdCalls = true;
    source->failDelete = true;
    model->requestDelete();
    QVERIFY(model->showDeleteConfirmation());
    model->confirmDelete();
    QVERIFY(!model->showDeleteConfirmation());
    QVERIFY(model->isDeleting());
    // Asking and confirming again during the run must not send a second delete, hence the count of
    // 1.
    model->requestDelete();
    model->confirmDelete();
    QCOMPARE(source->calls.count("delete:a"), 1);
    source->releaseCalls();
    QTRY_VERIFY(!model->isDeleting());
    QCOMPARE(model->deleteError(), BookmarkDetailModel::kDeleteFailed);
    source->failDelete = false;
    // Starting another attempt clears the old failure at once, before any answer arrives.
    model->confirmDelete();
    QCOMPARE(model->deleteError(), QString());
    source->releaseCalls();
    QTRY_VERIFY(!model->isDeleting());
    QCOMPARE(model->deleteError(), QString());
  }

  void newSaveClearsARunningDelete() {
    model->setBookmarkId("a");
    source->holdCalls = true;
    source->failDelete = true;
    model->confirmDelete();
    QVERIFY(model->isDeleting());
    // Changing the save drops the delete's state; its failure, released later, belongs to a and
    // must not appear on b.
    model->setBookmarkId("b");
    QVERIFY(!model->isDeleting());
    source->releaseCalls();
    QTest::qWait(20);  // a span in which the dropped delete's failure would have been told
    QCOMPARE(model->deleteError(), QString());
    QVERIFY(!model->isDeleting());
  }

  void noteEditing() {
    model->setBookmarkId("a");
    model->setNoteText("left over");
    model->startNewNote();
    QVERIFY(model->isEditingNote());
    QCOMPARE(model->noteText(), QString());
    model->setNoteText("  Try with oat milk \n");
    model->saveNote();
    QTRY_VERIFY(!model->isEditingNote());
    QCOMPARE(source->calls.last(), QStringLiteral("note:a:Try with oat milk"));
    QCOMPARE(model->page().value("userNote").toString(), QStringLiteral("Try with oat milk"));
    QVERIFY(model->page().value("hasNote").toBool());

    model->startEditingNote();
    QCOMPARE(model->noteText(), QStringLiteral("Try with oat milk"));
    // Blank text is sent as an empty note, which removes the stored one and closes the editor like
    // any other save.
    model->setNoteText(" \n ");
    model->saveNote();
    QTRY_VERIFY(!model->isEditingNote());
    QCOMPARE(source->calls.last(), QStringLiteral("note:a:"));
    QVERIFY(!model->page().value("hasNote").toBool());
  }

  // A loaded note of two spaces is taken as it is, unlike one typed in the editor, which is
  // trimmed before it is sent.
  void whitespaceNoteCountsAsPresent() {
    source->loaded[0].editExtras().userNote = "  ";
    model->setBookmarkId("a");
    QVERIFY(model->page().value("hasNote").toBool());
    model->startEditingNote();
    QCOMPARE(model->noteText(), QStringLiteral("  "));
  }

  void eachNoteFailureGetsTheFullDisplayTime() {
    // Checked against the time that really passed, so a slow machine checks less, never wrongly.
    constexpr int kShownMs = 1000;
    model->setNoteErrorDisplayMs(kShownMs);
    model->setBookmarkId("a");
    source->failNote = true;
    model->startNewNote();
    model->setNoteText("draft");
    QElapsedTimer sinceFirst;
    // Started before the save, so its reading is never less than the age of the first message.
    sinceFirst.start();
    model->saveNote();
    QTRY_VERIFY(model->noteSaveError());
    QVERIFY(model->isEditingNote());
    QCOMPARE(model->noteText(), QStringLiteral("draft"));
    // The second failure comes about 500 ms after the first. A timer left over from the first
    // would clear the line near 1000 ms, while the second's own time runs to about 1500 ms.
    QTest::qWait(kShownMs / 2);  // half the first failure's time
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    model->saveNote();  // fails again before the first line went away
    QTRY_VERIFY(!model->isSavingNote());
    // The first failure's time is over.
    QVERIFY(QTest::qWaitFor([&] { return sinceFirst.elapsed() > kShownMs + 100; }, 2 * kShownMs + 1000));
    // On time, this runs near 1100 ms, when the second failure is about 600 ms old, under the 800
    // ms limit; on a slow machine the check is left out.
    if (sinceSecond.elapsed() < kShownMs - 200) QVERIFY(model->noteSaveError());  // the second's still runs
    QTRY_VERIFY(!model->noteSaveError());
  }

  void cancelDuringSaveStillLandsTheNote() {
    model->setBookmarkId("a");
    source->holdCalls = true;
    model->startNewNote();
    model->setNoteText("kept");
    model->saveNote();
    // Cancelling closes the editor but does not call back the write under way, so the note still
    // arrives.
    model->cancelNoteEditing();
    QVERIFY(!model->isEditingNote());
    source->releaseCalls();
    QTRY_VERIFY(!model->isSavingNote());
    QCOMPARE(model->page().value("userNote").toString(), QStringLiteral("kept"));
  }

  void relatedSaves() {
    source->loaded[0].editExtras().relatedBookmarks =
        std::vector<RelatedBookmark>{{"b", "Second", std::nullopt}};
    model->setBookmarkId("a");
    model->toggleShowAllResources();
    model->expandEntities();
    model->toggleEntityCategory("People");
    model->startNewNote();
    model->selectRelated("missing");
    QCOMPARE(shownTitle(), QStringLiteral("First"));
    model->selectRelated("b");
    QCOMPARE(shownTitle(), QStringLiteral("Second"));
    QVERIFY(!model->entitiesExpanded());
    QVERIFY(model->expandedEntityCategories().isEmpty());
    QVERIFY(!model->isEditingNote());
    // Switching saves folds the entities and ends note editing, but the choice to show all
    // resources carries over.
    QVERIFY(model->showAllResources());

    QSignalSpy picked(model.get(), &BookmarkDetailModel::relatedSelected);
    // With this set the model just reports the pick and leaves the switch to its host, so the
    // title does not change.
    model->setProperty("hostSelectsRelated", true);
    model->selectRelated("a");
    QCOMPARE(picked.size(), 1);
    QCOMPARE(shownTitle(), QStringLiteral("Second"));
  }

  void entityFolding() {
    model->setBookmarkId("a");
    model->expandEntities();
    model->toggleEntityCategory("People");
    model->toggleEntityCategory("Topics");
    model->toggleEntityCategory("People");
    QCOMPARE(model->expandedEntityCategories(), QStringList{"Topics"});
    // Collapsing forgets the open categories, so expanding again starts with none.
    model->collapseEntities();
    model->expandEntities();
    QVERIFY(model->expandedEntityCategories().isEmpty());
  }

  void linksOpenOnlyOnTheWeb() {
    // Neither a javascript: nor a file: address may be opened, so the primary action and the event
    // page below emit nothing.
    source->loaded[0].originalUrl = "javascript:alert(1)";
    source->loaded[0].editExtras().resources = std::vector<Resource>{{"Fish & Chips", "book", std::nullopt}};
    source->loaded[0].editExtras().location = GenericLocation::text("Leeds");
    source->loaded[0].editExtras().eventInfo =
        EventInfo{"Fair", std::nullopt, std::nullopt, std::nullopt, "file:///etc/passwd"};
    model->setBookmarkId("a");
    QSignalSpy opened(model.get(), &BookmarkDetailModel::linkOpened);
    model->performPrimaryAction();
    model->openEventPage();
    QCOMPARE(opened.size(), 0);
    model->openMention(0);
    model->openLocation(true);
    // There is one mention, so index 5 is out of range and ignored; the count stays at the two
    // links before it.
    model->openMention(5);
    QCOMPARE(opened.size(), 2);
    // The ampersand in the name must be escaped as %26, or it would end the q parameter after
    // "Fish".
    QCOMPARE(opened[0][0].toUrl().toString(QUrl::FullyEncoded),
             QStringLiteral("https://www.google.com/books?q=Fish%20%26%20Chips"));
    QCOMPARE(opened[1][0].toUrl().toString(), QStringLiteral("https://maps.google.com/?q=Leeds"));
  }

  void reelActions() {
    Bookmark reel = save("r");
    reel.type = "ig_reel";
    reel.originalUrl = "https://cdn.example.com/r.mp4";
    source->loaded.push_back(reel);
    model->setBookmarkId("r");
    // For this reel the primary action shows the player with the save's own link; moving to
    // another save closes it.
    model->performPrimaryAction();
    QVERIFY(model->showVideoPlayer());
    QCOMPARE(model->videoURL(), QUrl("https://cdn.example.com/r.mp4"));
    model->dismissVideoPlayer();
    QVERIFY(!model->showVideoPlayer());
    model->setBookmarkId("a");
    QVERIFY(!model->showVideoPlayer());
  }
};

QTEST_GUILESS_MAIN(BookmarkDetailModelTest)
#include "BookmarkDetailModelTest.moc"
