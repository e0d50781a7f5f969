// BookmarkDetailModel: the state of the detail page of one save and every action on it. It
// shows a copy of the save (`page`, the sections' data), refreshes the save's full detail when
// it gets a save with another id, deletes the save after confirmation, edits the user note
// through its detail source, keeps the expansion state of the mentions and the
// people-and-topics block, switches in place to a related save when the host does not take
// related picks itself, and opens the save's web links (http and https only).
//
// Results of a refresh, delete or note save are applied only while the page still shows the
// save they were started for; a new source save resets every state, a running delete included.
// Failures show on the page: a failed refresh as a warning line until the next refresh, a
// failed delete until the next delete or reset, a failed note save for 5 s after each failure.
// Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <optional>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkDetailSource.hpp"
#include "Data/PropertyNotifier.hpp"

namespace mivo {

class BookmarkDetailModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The BookmarkDetailSource the page reads and acts through; any other object: none.
  Q_PROPERTY(QObject* service READ service WRITE setService NOTIFY serviceChanged)
  Q_PROPERTY(QString bookmarkId READ bookmarkId WRITE setBookmarkId NOTIFY sourceChanged)
  // True when the host takes related picks (`relatedSelected`); else the page switches in place.
  Q_PROPERTY(bool hostSelectsRelated MEMBER hostSelectsRelated_ NOTIFY hostSelectsRelatedChanged)
  // False keeps links to the `linkOpened` signal (tests, previews).
  Q_PROPERTY(bool opensLinks MEMBER opensLinks_ NOTIFY opensLinksChanged)
  Q_PROPERTY(bool reduceMotion MEMBER reduceMotion_ NOTIFY reduceMotionChanged)
  // How long a failed note save shows its error line, restarted by each failure.
  Q_PROPERTY(int noteErrorDisplayMs READ noteErrorDisplayMs WRITE setNoteErrorDisplayMs NOTIFY
                 noteErrorDisplayMsChanged)
  Q_PROPERTY(bool hasBookmark READ hasBookmark NOTIFY pageChanged)
  // The sections' data, a map whose keys vary with the save; QML reads it untyped.
  Q_PROPERTY(QVariant page READ pageValue NOTIFY pageChanged)

  Q_PROPERTY(bool showAllResources READ showAllResources NOTIFY showAllResourcesChanged)
  Q_PROPERTY(bool entitiesExpanded READ entitiesExpanded NOTIFY entitiesExpandedChanged)
  Q_PROPERTY(QStringList expandedEntityCategories READ expandedEntityCategories NOTIFY
                 expandedEntityCategoriesChanged)
  Q_PROPERTY(bool showVideoPlayer READ showVideoPlayer NOTIFY showVideoPlayerChanged)
  Q_PROPERTY(bool showFullImage READ showFullImage NOTIFY showFullImageChanged)
  Q_PROPERTY(QUrl videoURL READ videoURL NOTIFY pageChanged)
  Q_PROPERTY(QUrl fullImageURL READ fullImageURL NOTIFY pageChanged)
  Q_PROPERTY(bool isHydratingDetail READ isHydratingDetail NOTIFY isHydratingDetailChanged)
  Q_PROPERTY(QString detailLoadError READ detailLoadError NOTIFY detailLoadErrorChanged)
  Q_PROPERTY(bool isDeleting READ isDeleting NOTIFY isDeletingChanged)
  Q_PROPERTY(QString deleteError READ deleteError NOTIFY deleteErrorChanged)
  Q_PROPERTY(bool showDeleteConfirmation READ showDeleteConfirmation NOTIFY showDeleteConfirmationChanged)
  Q_PROPERTY(bool isEditingNote READ isEditingNote NOTIFY isEditingNoteChanged)
  Q_PROPERTY(QString noteText READ noteText WRITE setNoteText NOTIFY noteTextChanged)
  Q_PROPERTY(bool isSavingNote READ isSavingNote NOTIFY isSavingNoteChanged)
  Q_PROPERTY(bool noteSaveError READ noteSaveError NOTIFY noteSaveErrorChanged)

 public:
  static constexpr int kNoteErrorDisplayMs = 5000;
  static inline const QString kDetailRefreshFailed =
      QStringLiteral("Some details couldn\u2019t be refreshed.");
  static inline const QString kDeleteFailed =
      QStringLiteral("Couldn\u2019t delete this bookmark. Try again.");

  explicit BookmarkDetailModel(QObject* parent = nullptr);
  ~BookmarkDetailModel() override;

  QObject* service() const { return serviceObject_; }
  void setService(QObject* service);
  // Source by a save: shown at once, then refreshed.
  void setSourceBookmark(const Bookmark& bookmark);
  QString bookmarkId() const { return sourceId_; }
  // Source by id: the loaded copy when there is one, then refreshed.
  void setBookmarkId(const QString& id);
  void setLocale(const QLocale& locale);
  int noteErrorDisplayMs() const { return noteErrorTimer_.interval(); }
  void setNoteErrorDisplayMs(int ms) {
    if (ms == noteErrorTimer_.interval()) return;
    noteErrorTimer_.setInterval(ms);
    Q_EMIT noteErrorDisplayMsChanged();
  }

  bool hasBookmark() const { return bookmark_.has_value(); }
  const std::optional<Bookmark>& bookmark() const { return bookmark_; }
  QVariantMap page() const { return page_; }
  QVariant pageValue() const { return page_; }
  bool showAllResources() const { return showAllResources_; }
  bool entitiesExpanded() const { return entitiesExpanded_; }
  QStringList expandedEntityCategories() const { return expandedEntityCategories_; }
  bool showVideoPlayer() const { return showVideoPlayer_; }
  bool showFullImage() const { return showFullImage_; }
  QUrl videoURL() const;
  QUrl fullImageURL() const;
  bool isHydratingDetail() const { return isHydratingDetail_; }
  QString detailLoadError() const { return detailLoadError_.value_or(QString()); }
  bool isDeleting() const { return isDeleting_; }
  QString deleteError() const { return deleteError_.value_or(QString()); }
  bool showDeleteConfirmation() const { return showDeleteConfirmation_; }
  bool isEditingNote() const { return isEditingNote_; }
  QString noteText() const { return noteText_; }
  void setNoteText(const QString& text);
  bool isSavingNote() const { return isSavingNote_; }
  bool noteSaveError() const { return noteSaveError_; }

  // Action bar.
  Q_INVOKABLE void performPrimaryAction();
  Q_INVOKABLE void requestDelete();
  Q_INVOKABLE void confirmDelete();
  Q_INVOKABLE void cancelDelete();
  Q_INVOKABLE void dismissVideoPlayer();
  Q_INVOKABLE void dismissFullImage();
  // Sections.
  Q_INVOKABLE void startEditingNote();
  Q_INVOKABLE void startNewNote();
  Q_INVOKABLE void cancelNoteEditing();
  Q_INVOKABLE void saveNote();
  Q_INVOKABLE void toggleShowAllResources();
  Q_INVOKABLE void expandEntities();
  Q_INVOKABLE void collapseEntities();
  Q_INVOKABLE void toggleEntityCategory(const QString& title);
  Q_INVOKABLE void openMention(int index);
  Q_INVOKABLE void openLocation(bool useGoogleMaps);
  Q_INVOKABLE void openYouTubeSearch();
  Q_INVOKABLE void openEventPage();
  Q_INVOKABLE void selectRelated(const QString& id);
  // Starts the detail refresh of the source save again (the page coming into view).
  Q_INVOKABLE void refresh();

 Q_SIGNALS:
  void serviceChanged();
  void sourceChanged();
  void pageChanged();
  // Something changed; each property that did also notifies on its own signal.
  void stateChanged();
  void hostSelectsRelatedChanged();
  void opensLinksChanged();
  void reduceMotionChanged();
  void noteErrorDisplayMsChanged();
  void showAllResourcesChanged();
  void entitiesExpandedChanged();
  void expandedEntityCategoriesChanged();
  void showVideoPlayerChanged();
  void showFullImageChanged();
  void isHydratingDetailChanged();
  void detailLoadErrorChanged();
  void isDeletingChanged();
  void deleteErrorChanged();
  void showDeleteConfirmationChanged();
  void isEditingNoteChanged();
  void noteTextChanged();
  void isSavingNoteChanged();
  void noteSaveErrorChanged();
  void linkOpened(const QUrl& url);
  void relatedSelected(const QString& id);
  void openNote(const QString& noteId);

 private:
  void resetForSource(std::optional<Bookmark> bookmark, const QString& id);
  void showBookmark(Bookmark bookmark);
  void openLink(const std::optional<QUrl>& url);
  void openReel(const Bookmark& save);
  QCoro::Task<void> hydrateDetail(QString id, quint64 generation);
  QCoro::Task<void> performDelete(QString id);
  QCoro::Task<void> performNoteSave(QString id, RecordEdit edit);

  QPointer<QObject> serviceObject_;
  QPointer<BookmarkDetailSource> source_;
  QLocale locale_;
  bool hostSelectsRelated_ = false;
  bool opensLinks_ = true;
  bool reduceMotion_ = false;

  QString sourceId_;
  quint64 generation_ = 0;  // bumped on every new source and refresh start
  std::optional<Bookmark> bookmark_;
  QVariantMap page_;

  bool showAllResources_ = false;
  bool entitiesExpanded_ = false;
  QStringList expandedEntityCategories_;
  QStringList expandedResourceCategories_;
  bool showVideoPlayer_ = false;
  bool showFullImage_ = false;
  bool isHydratingDetail_ = false;
  std::optional<QString> detailLoadError_;
  bool isDeleting_ = false;
  std::optional<QString> deleteError_;
  bool showDeleteConfirmation_ = false;
  bool isEditingNote_ = false;
  QString noteText_;
  std::optional<QString> noteStarted_;  // the note as its editing began: the base of its write
  bool isSavingNote_ = false;
  bool noteSaveError_ = false;
  QTimer noteErrorTimer_;
  PropertyNotifier notifier_{*this};
};

}  // namespace mivo
