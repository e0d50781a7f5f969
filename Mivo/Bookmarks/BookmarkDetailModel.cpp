/*
 * Holds the state behind the detail page and tells QML of changes through stateChanged, from which
 * the notifier raises the signals of single properties. A source given as a save or as an id ends
 * up in resetForSource, which clears the old state, shows what is at hand and starts a refresh.
 * Refresh, delete and note save are coroutines that outlive the call that starts them, so after
 * each wait they check that the model still exists and that their result still belongs to the
 * page.
 */
#include "Bookmarks/BookmarkDetailModel.hpp"

#include <QDesktopServices>

#include "Bookmarks/BookmarkDetailPageData.hpp"
#include "Bookmarks/BookmarkDetailRules.hpp"
#include "Bookmarks/BookmarkDisplayRules.hpp"
#include "Bookmarks/BookmarkLinks.hpp"
#include "Bookmarks/MentionRules.hpp"
#include "Bookmarks/UserNoteEdit.hpp"
#include "Data/AppLog.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/ServiceError.hpp"
#include "Data/V2Errors.hpp"

namespace mivo {

namespace {

// Rethrows the error to find its type, with std::exception after the more specific types because
// the first matching clause wins. The pointer must not be null, and isTransport is set on every
// path.
QString describe(const std::exception_ptr& error, bool& isTransport) {
  isTransport = false;
  try {
    std::rethrow_exception(error);
  } catch (const V2ProductionAPIError& e) {
    isTransport = e.errorCase() == V2ProductionAPIError::Case::transport;
    return e.userMessage();
  } catch (const ServiceError& e) {
    return e.userMessage();
  } catch (const std::exception& e) {
    return failureSentence(e);
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace

BookmarkDetailModel::BookmarkDetailModel(QObject* parent) : QObject(parent) {
  // Single shot, so the error line is cleared once; starting the timer again while it runs begins
  // the full time anew.
  noteErrorTimer_.setSingleShot(true);
  noteErrorTimer_.setInterval(kNoteErrorDisplayMs);
  connect(&noteErrorTimer_, &QTimer::timeout, this, [this] {
    noteSaveError_ = false;
    Q_EMIT stateChanged();
  });
  // A property whose value is announced through stateChanged has to be named here, or its own
  // change signal is not raised and QML bindings to it stay stale.
  notifier_.follow(&BookmarkDetailModel::stateChanged,
                   {"showAllResources", "entitiesExpanded", "expandedEntityCategories", "showVideoPlayer",
                    "showFullImage", "isHydratingDetail", "detailLoadError", "isDeleting", "deleteError",
                    "showDeleteConfirmation", "isEditingNote", "noteText", "isSavingNote", "noteSaveError"});
}

BookmarkDetailModel::~BookmarkDetailModel() = default;

void BookmarkDetailModel::setService(QObject* service) {
  if (service == serviceObject_) return;
  serviceObject_ = service;
  // Null when the object is not a detail source; refreshing, deleting and saving a note then do
  // nothing.
  source_ = qobject_cast<BookmarkDetailSource*>(service);
  Q_EMIT serviceChanged();
  // setBookmarkId ignores the id it already has, so the id is taken out first: with "a" shown,
  // sourceId_ becomes empty, "a" now differs from it, and the save is loaded again through the new
  // service.
  if (!sourceId_.isEmpty()) setBookmarkId(std::exchange(sourceId_, QString()));
}

void BookmarkDetailModel::setLocale(const QLocale& locale) {
  locale_ = locale;
  // The page data was built with the old locale. Rebuilding it leaves the open sections and the
  // note being typed as they are.
  if (bookmark_) showBookmark(*bookmark_);
}

void BookmarkDetailModel::setSourceBookmark(const Bookmark& bookmark) {
  const QString id = bookmark.id();
  // A save with the current id is ignored even when its content differs; newer details come in
  // through refresh().
  if (id == sourceId_) return;
  resetForSource(bookmark, id);
}

void BookmarkDetailModel::setBookmarkId(const QString& id) {
  if (id == sourceId_) return;
  // When no loaded copy is found, the page stays empty until the refresh brings the save.
  resetForSource(source_ ? source_->loadedBookmark(id) : std::nullopt, id);
}

void BookmarkDetailModel::resetForSource(std::optional<Bookmark> bookmark, const QString& id) {
  sourceId_ = id;
  // Makes results of earlier refreshes stale even if refresh() below returns at once for lack of
  // an id or a service. The flags are then cleared before the first signal, so a handler already
  // reads the new state.
  ++generation_;
  showAllResources_ = entitiesExpanded_ = showVideoPlayer_ = showFullImage_ = false;
  expandedEntityCategories_.clear();
  expandedResourceCategories_.clear();
  isEditingNote_ = isSavingNote_ = noteSaveError_ = false;
  noteErrorTimer_.stop();
  noteText_.clear();
  // With isDeleting_ false, performDelete drops the result of a delete that is still running.
  isHydratingDetail_ = isDeleting_ = showDeleteConfirmation_ = false;
  detailLoadError_.reset();
  deleteError_.reset();
  if (bookmark) {
    showBookmark(std::move(*bookmark));
  } else {
    bookmark_.reset();
    page_.clear();
    Q_EMIT pageChanged();
  }
  Q_EMIT sourceChanged();
  Q_EMIT stateChanged();
  refresh();
}

// Takes the save by value because setLocale passes bookmark_ itself. Setting the save and its page
// data together here keeps the two in step.
void BookmarkDetailModel::showBookmark(Bookmark bookmark) {
  bookmark_ = std::move(bookmark);
  page_ = detailPageData(*bookmark_, locale_);
  Q_EMIT pageChanged();
}

void BookmarkDetailModel::refresh() {
  if (sourceId_.isEmpty() || !source_) return;
  // The coroutine starts at the call and runs on after the task object is gone. The new number
  // overtakes a running refresh: if number 4 is waiting when 5 starts, the result of 4 is dropped.
  auto task = hydrateDetail(sourceId_, ++generation_);
}

// The id is a copy in the coroutine's frame; a reference to sourceId_ would follow it to the next
// save during the wait.
QCoro::Task<void> BookmarkDetailModel::hydrateDetail(QString id, quint64 generation) {
  const QPointer<BookmarkDetailModel> alive = this;
  isHydratingDetail_ = true;
  detailLoadError_.reset();
  Q_EMIT stateChanged();
  // The shown save when the refresh started: a result is for the page only while it still shows it.
  const auto stillCurrent = [&] {
    // alive is tested first because the other checks read members of the model. A page without a
    // save passes, which is how one opened by an id not yet loaded gets its content.
    return alive && generation_ == generation && sourceId_ == id && (!bookmark_ || bookmark_->id() == id);
  };
  try {
    Bookmark refreshed = co_await source_->refreshBookmarkDetail(id);
    if (!stillCurrent()) co_return;
    showBookmark(std::move(refreshed));
  } catch (...) {
    if (!stillCurrent()) co_return;
    bool isTransport = false;
    const QString description = describe(std::current_exception(), isTransport);
    // The distinction only changes the log line; the page shows the same sentence either way and
    // keeps the save it had.
    if (isTransport) {
      qCCritical(AppLog::data).noquote() << "V2 bookmark detail unavailable:" << description;
    } else {
      qCCritical(AppLog::data).noquote() << "V2 bookmark detail failed:" << description;
    }
    detailLoadError_ = kDetailRefreshFailed;
  }
  isHydratingDetail_ = false;
  Q_EMIT stateChanged();
}

QUrl BookmarkDetailModel::videoURL() const {
  if (!bookmark_) return {};
  return mediaViewerURL(bookmark_->originalUrl).value_or(QUrl());
}

QUrl BookmarkDetailModel::fullImageURL() const {
  if (!bookmark_) return {};
  // The qualifier is needed: inside this method the plain name would find the member itself, not
  // the free function.
  return mivo::fullImageURL(*bookmark_).value_or(QUrl());
}

void BookmarkDetailModel::openLink(const std::optional<QUrl>& url) {
  // The common gate for opening links, so callers can hand over the result of a failed parse as it
  // is. The signal is sent before the desktop is asked and does not depend on opensLinks_.
  if (!url || !isWebURL(*url)) return;
  Q_EMIT linkOpened(*url);
  if (opensLinks_) QDesktopServices::openUrl(*url);
}

void BookmarkDetailModel::performPrimaryAction() {
  if (!bookmark_) return;
  switch (primaryButton(*bookmark_).action) {
    case PrimaryAction::none:
      return;
    case PrimaryAction::viewImage:
      showFullImage_ = true;
      break;
    case PrimaryAction::openReel:
      openReel(*bookmark_);
      break;
    case PrimaryAction::openSource:
      // Returns without stateChanged because opening a link changes no property; the cases that
      // show a viewer go on to the signal below.
      openLink(sourceURL(*bookmark_));
      return;
  }
  Q_EMIT stateChanged();
}

void BookmarkDetailModel::openReel(const Bookmark& save) {
  switch (reelStep(save)) {
    case ReelStep::openPermalink:
      // Relies on reelStep choosing this step only when permalinkUrl is set.
      openLink(parsedLink(*save.permalinkUrl));
      break;
    case ReelStep::playVideo:
      showVideoPlayer_ = true;
      break;
    case ReelStep::showImage:
      showFullImage_ = true;
      break;
    case ReelStep::none:
      break;
  }
}

void BookmarkDetailModel::dismissVideoPlayer() {
  showVideoPlayer_ = false;
  Q_EMIT stateChanged();
}

void BookmarkDetailModel::dismissFullImage() {
  showFullImage_ = false;
  Q_EMIT stateChanged();
}

void BookmarkDetailModel::requestDelete() {
  if (!bookmark_ || isDeleting_) return;
  showDeleteConfirmation_ = true;
  Q_EMIT stateChanged();
}

void BookmarkDetailModel::cancelDelete() {
  showDeleteConfirmation_ = false;
  Q_EMIT stateChanged();
}

void BookmarkDetailModel::confirmDelete() {
  // Done before the checks so that the confirmation closes even when there is nothing to delete,
  // which is why the early return also sends the signal.
  showDeleteConfirmation_ = false;
  if (isDeleting_ || !bookmark_ || !source_) {
    Q_EMIT stateChanged();
    return;
  }
  // Has to be set before the task starts, since performDelete ignores its own result when the flag
  // is false.
  isDeleting_ = true;
  deleteError_.reset();
  Q_EMIT stateChanged();
  auto task = performDelete(bookmark_->id());
}

QCoro::Task<void> BookmarkDetailModel::performDelete(QString id) {
  const QPointer<BookmarkDetailModel> alive = this;
  std::optional<QString> failure;
  try {
    co_await source_->deleteBookmark(id);
  } catch (...) {
    failure = kDeleteFailed;
  }
  // The id check covers a second delete: delete A, switch to B, delete B, and the flag is true
  // again when A's result arrives, yet it must not end B's delete.
  if (!alive || !isDeleting_ || !bookmark_ || bookmark_->id() != id) co_return;
  isDeleting_ = false;
  deleteError_ = failure;
  Q_EMIT stateChanged();
}

void BookmarkDetailModel::setNoteText(const QString& text) {
  // Without this check a text field bound both ways would answer its own change with another
  // signal.
  if (text == noteText_) return;
  noteText_ = text;
  Q_EMIT stateChanged();
}

void BookmarkDetailModel::startEditingNote() {
  if (!bookmark_) return;
  noteText_ = bookmark_->userNote().value_or(QString());
  // Kept apart from bookmark_ because a refresh may replace the save during editing, while the
  // edit must still be measured from the note the user began with.
  noteStarted_ = bookmark_->userNote();
  isEditingNote_ = true;
  Q_EMIT stateChanged();
}

void BookmarkDetailModel::startNewNote() {
  if (!bookmark_) return;
  noteText_.clear();
  // The draft starts empty, but the base is still the stored note, so the write is compared with
  // what was there.
  noteStarted_ = bookmark_->userNote();
  isEditingNote_ = true;
  Q_EMIT stateChanged();
}

void BookmarkDetailModel::cancelNoteEditing() {
  isEditingNote_ = false;
  noteText_.clear();
  Q_EMIT stateChanged();
}

void BookmarkDetailModel::saveNote() {
  if (!bookmark_ || !source_ || isSavingNote_) return;
  // The write goes to firestoreId, then docId, then the general id, whichever is set first.
  const QString id = bookmark_->firestoreId ? *bookmark_->firestoreId
                     : bookmark_->docId     ? *bookmark_->docId
                                            : bookmark_->id();
  isSavingNote_ = true;
  Q_EMIT stateChanged();
  // The edit is worked out now, so typing during the save does not change what is sent.
  auto task = performNoteSave(id, userNoteEdit(noteStarted_, noteText_));
}

QCoro::Task<void> BookmarkDetailModel::performNoteSave(QString id, RecordEdit edit) {
  const QPointer<BookmarkDetailModel> alive = this;
  // Taken separately because the id used for the write can differ from id(), which is what the
  // check after the wait compares.
  const QString shownId = bookmark_ ? bookmark_->id() : QString();
  bool failed = false;
  std::optional<QString> stored;
  try {
    stored = co_await source_->updateUserNote(id, std::move(edit));
  } catch (...) {
    failed = true;
  }
  if (!alive || !bookmark_ || bookmark_->id() != shownId) co_return;
  isSavingNote_ = false;
  // The editor stays open with its text after a failure, so the user can save again.
  if (failed) {
    noteSaveError_ = true;
    noteErrorTimer_.start();  // each failure is shown for the full time
    Q_EMIT stateChanged();
    co_return;
  }
  // Starts from the save as it is now, so details refreshed during the wait are kept. The note
  // becomes what the service returned, not the typed text.
  Bookmark updated = *bookmark_;
  updated.editExtras().userNote = stored;
  showBookmark(std::move(updated));
  isEditingNote_ = false;
  Q_EMIT stateChanged();
}

void BookmarkDetailModel::toggleShowAllResources() {
  showAllResources_ = !showAllResources_;
  Q_EMIT stateChanged();
}

void BookmarkDetailModel::expandEntities() {
  entitiesExpanded_ = true;
  Q_EMIT stateChanged();
}

void BookmarkDetailModel::collapseEntities() {
  entitiesExpanded_ = false;
  // Forgotten on collapse, so opening the block again begins with every category closed.
  expandedEntityCategories_.clear();
  Q_EMIT stateChanged();
}

void BookmarkDetailModel::toggleEntityCategory(const QString& title) {
  // removeOne returns false when the title was not in the list, and only then is it added, so a
  // title is never listed twice.
  if (!expandedEntityCategories_.removeOne(title)) expandedEntityCategories_ << title;
  Q_EMIT stateChanged();
}

void BookmarkDetailModel::openMention(int index) {
  if (!bookmark_) return;
  const auto mentions = mentionResources(bookmark_->resources());
  // The index counts within the mentions alone, not within all resources, and the list is built
  // anew on each call, so an index from an older page may be out of range.
  if (index < 0 || static_cast<size_t>(index) >= mentions.size()) return;
  openLink(mentionSearchURL(mentions[static_cast<size_t>(index)]));
}

void BookmarkDetailModel::openLocation(bool useGoogleMaps) {
  if (!bookmark_ || !bookmark_->location()) return;
  openLink(mapsURL(*bookmark_->location(), useGoogleMaps));
}

void BookmarkDetailModel::openYouTubeSearch() {
  if (bookmark_ && bookmark_->youtubeInfo()) openLink(webURL(bookmark_->youtubeInfo()->searchUrl));
}

void BookmarkDetailModel::openEventPage() {
  if (bookmark_ && bookmark_->eventInfo()) openLink(webURL(bookmark_->eventInfo()->link));
}

void BookmarkDetailModel::selectRelated(const QString& id) {
  if (hostSelectsRelated_) {
    Q_EMIT relatedSelected(id);
    return;
  }
  const auto found = source_ ? source_->loadedBookmark(id) : std::nullopt;
  // Only a save that is already loaded can be shown in place; for another id the page stays
  // unchanged.
  if (!found) return;
  // Picking the save already shown leaves its running delete and its error in place.
  if (!bookmark_ || found->id() != bookmark_->id()) {
    // A delete of the save shown before is no longer this page's business.
    isDeleting_ = false;
    deleteError_.reset();
  }
  showBookmark(*found);
  entitiesExpanded_ = false;
  expandedEntityCategories_.clear();
  expandedResourceCategories_.clear();
  isEditingNote_ = false;
  Q_EMIT stateChanged();
}

}  // namespace mivo
