// BookmarkList: the published list of saves that every view reads, and its state: whether a load
// runs or has ended, whether a refresh is still filling it or stopped short, how many saves the
// library holds while only the newest are listed, and whose saves it holds. Every publication
// goes through `publish`: saves whose delete waits in the outbox (`hide`) or that were deleted
// while the running refresh reads the server are left out, and the created saves staged by
// `addCreated` are put first. A publication shares the rows the list
// keeps (BookmarkRows), so that it costs memory in proportion to what changed. The system
// surfaces (search index, widget) mirror it through here.
//
// Owned by BookmarkService; the feed and the writes publish into it, every other part reads it.
// Main thread only.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkListModel.hpp"
#include "Bookmarks/BookmarkServicePorts.hpp"
#include "Data/EmptyListWords.hpp"

namespace mivo {

class BookmarkList : public QObject {
  Q_OBJECT
  Q_PROPERTY(mivo::BookmarkListModel* bookmarks READ model CONSTANT)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
  Q_PROPERTY(bool isPartialRefresh READ isPartialRefresh NOTIFY refreshStateChanged)
  Q_PROPERTY(QString refreshProblem READ refreshProblem NOTIFY refreshStateChanged)
  Q_PROPERTY(QString loadFailure READ loadFailure NOTIFY refreshStateChanged)

 public:
  // What an empty list of saves says while loadFailure() holds a reason.
  static ListNoun noun() { return {QStringLiteral("Saves"), QStringLiteral("saves")}; }
  static QString unavailableTitle() { return EmptyListWords::unavailableTitle(noun()); }
  static QString unavailableMessage(const QString& reason) {
    return EmptyListWords::unavailableMessage(noun(), reason);
  }

  static constexpr double kPagePublishSpacingSeconds = 0.25;
  // Pages are published at most so often that publishing (with the views' work on the list)
  // takes about one part in this many of a load's time.
  static constexpr double kPublishCostShare = 4;

  // `surfaces`: none, nowhere.
  explicit BookmarkList(BookmarkSystemSurfaces* surfaces, QObject* parent = nullptr);

  BookmarkListModel* model() { return &model_; }
  const BookmarkRows& bookmarks() const { return model_.bookmarks(); }
  // The published list as a shared snapshot (see BookmarkListModel::snapshot).
  BookmarkListModel::Snapshot snapshot() const { return model_.snapshot(); }
  // How many saves the library holds: the list's size, or while a warm start lists only the
  // newest cached saves and reads the rest, how many the cache holds. Changes with
  // bookmarksChanged.
  qsizetype librarySize() const {
    const auto listed = static_cast<qsizetype>(model_.bookmarks().size());
    return listedTotal_ ? std::max(listed, static_cast<qsizetype>(*listedTotal_)) : listed;
  }
  bool isLoading() const { return isLoading_; }
  // Whether a load of the current account's saves has ended (successful or not) since the last
  // reset; until then an empty list means "not loaded yet", not "no saves".
  bool hasLoaded() const { return hasLoaded_; }
  bool isPartialRefresh() const { return refreshProblem_.has_value(); }
  // Whether a refresh is still adding pages to a list it has already shown.
  bool isFilling() const { return isFilling_; }
  QString refreshProblem() const { return refreshProblem_.value_or(QString()); }
  // Why the last refresh ended without the server's list (its failure's sentence), until one
  // succeeds or the list is reset; empty otherwise. An empty list says this, not "no saves".
  QString loadFailure() const { return loadFailure_; }
  // Whose saves the list holds, since the last reset.
  const std::optional<QString>& owner() const { return owner_; }
  void setOwner(QString owner) { owner_ = std::move(owner); }

  // Every publication goes through here; created saves not yet published are put first (those
  // the list holds already stay as it has them), hidden ones are left out.
  void publish(BookmarkRows bookmarks);
  // `created` (newest first, their ids `ids`) staged before the created saves that wait, without
  // their older forms, and published now or, while they follow each other quickly, with a later
  // batch: kPagePublishSpacingSeconds after the last publication of created saves, or
  // kPublishCostShare times its cost when longer; any other publication takes them along.
  void addCreated(std::vector<Bookmark> created, const QSet<QString>& ids);
  // Publishes `created` first, before the staged saves and the rest of the list.
  void publishFirst(const Bookmark& created);

  // A refresh begins reading the server, which holds the saves created and deleted before; it
  // ends with the loading state.
  void beginListing();
  // The saves created here since the running refresh began reading the server: what it reads
  // may be older than them.
  const QSet<QString>& createdDuringListing() const { return createdDuringListing_; }
  // A save deleted on the server: while a refresh reads, left out of every publication until it ends.
  void deleted(const QString& id);

  // Saves whose delete waits in the outbox: left out of every publication from now on.
  void hide(const QString& id) { hidden_.insert(id); }
  // The same for many, published again at once without them.
  void hideAndRepublish(const QSet<QString>& ids);
  void unhideAll() { hidden_.clear(); }
  bool hasHidden() const { return !hidden_.isEmpty(); }

  void setLoading(bool loading);
  void setRefreshProblem(std::optional<QString> problem);
  void setLoadFailure(QString failure);
  void setFilling(bool filling);
  // While only the newest saves are listed: how many the library holds (see librarySize).
  void setListedTotal(std::optional<qint64> total) { listedTotal_ = total; }
  // Goes back to the saves listed, telling so when it held a total.
  void dropListedTotal();

  // The system surfaces, kept in step with the list.
  void index(const BookmarkRows& bookmarks);
  void removeFromIndex(const QString& id);
  void syncWidget();
  // Indexes the whole list again when it holds `owner`'s saves.
  void indexListOf(const QString& owner);

  // Empties the list and forgets whose it was, with the staged created saves; the load state
  // stays until resetLoadState.
  void clear();
  void resetLoadState();

 Q_SIGNALS:
  void bookmarksChanged();
  void isLoadingChanged();
  void refreshStateChanged();

 private:
  // Publishes the created saves that wait (see addCreated), timing the publication.
  void publishStagedCreated();
  void dropStagedCreated();

  BookmarkSystemSurfaces* surfaces_;
  BookmarkListModel model_;
  bool isLoading_ = false;
  bool hasLoaded_ = false;
  bool isFilling_ = false;
  std::optional<QString> refreshProblem_;
  QString loadFailure_;
  std::optional<qint64> listedTotal_;
  std::optional<QString> owner_;
  QSet<QString> hidden_;
  bool listing_ = false;
  QSet<QString> createdDuringListing_;
  QSet<QString> deletedDuringListing_;
  // Created saves the list does not show yet, newest first, and their ids.
  std::vector<Bookmark> staged_;
  QSet<QString> stagedIDs_;
  QTimer stagedTimer_;
  double lastCreatedPublishAt_ = -1e300;
  double createdPublishSpacing_ = kPagePublishSpacingSeconds;
};

}  // namespace mivo
