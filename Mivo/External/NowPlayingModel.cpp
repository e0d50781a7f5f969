/*
 * Serves the Now Playing page: songs_ fills the list rows, and selectedSong() decides the song
 * behind the hero texts, the linked saves and the starting point of step(). appear() starts
 * loadSavedMusic(), which puts the rows in place with one model reset. select() notes the picked
 * id and hands the song to the coordinator. Signals from the coordinator and the bookmark list
 * come back as changed, which makes the page read its properties again.
 */
#include "External/NowPlayingModel.hpp"

#include <QPointer>
#include <QSet>

#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/BookmarkProjections.hpp"
#include "Data/CountText.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "External/MacMusicCoordinator.hpp"
#include "External/ResourceArtworkResolver.hpp"

namespace mivo {

NowPlayingModel::NowPlayingModel(MacMusicCoordinator& music, const BookmarkList& saves,
                                 BookmarkProjections& projections, ResourceArtworkResolver& artwork,
                                 QObject* parent)
    : QAbstractListModel(parent), music_(music), saves_(saves), projections_(projections), artwork_(artwork) {
  connect(&music_, &MacMusicCoordinator::stateChanged, this, [this] {
    // An empty list has no last row to name: rowCount() - 1 would be -1. Which row was current
    // before is not kept, so the whole range is refreshed.
    if (!songs_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {IsCurrentRole});
    Q_EMIT changed();
  });
  connect(&saves_, &BookmarkList::bookmarksChanged, this, &NowPlayingModel::changed);
}

NowPlayingModel::~NowPlayingModel() { endWaitsOf(*this); }

int NowPlayingModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(songs_.size());
}

QString NowPlayingModel::artworkOf(const ResourceItem& item) {
  if (const auto upgraded = item.upgradedImageURL()) return upgraded->toString();
  return item.imageUrl ? item.imageUrl->toString() : QString();
}

QVariant NowPlayingModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ResourceItem& song = songs_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case SongIdRole:
      return song.id();
    case NameRole:
      return song.name;
    case SubtitleRole:
      return song.subtitle.value_or(QStringLiteral("Saved song"));
    case ImageRole:
      return artworkOf(song);
    case IsCurrentRole: {
      // Compared by id, since the coordinator's song need not come from songs_. With no current
      // song no row is marked, even though the first one may be shown large.
      const auto& current = music_.currentSong();
      return current && current->id() == song.id();
    }
    default:
      return {};
  }
}

QHash<int, QByteArray> NowPlayingModel::roleNames() const {
  return {{SongIdRole, "songId"},
          {NameRole, "name"},
          {SubtitleRole, "subtitle"},
          {ImageRole, "imageUrl"},
          {IsCurrentRole, "isCurrent"}};
}

std::optional<ResourceItem> NowPlayingModel::selectedSong() const {
  if (music_.currentSong()) return music_.currentSong();
  // A picked id that is not among songs_ falls through to the first song.
  if (selectedSongID_)
    for (const ResourceItem& song : songs_)
      if (song.id() == *selectedSongID_) return song;
  if (!songs_.empty()) return songs_.front();
  return std::nullopt;
}

QString NowPlayingModel::heroName() const {
  const auto song = selectedSong();
  return song ? song->name : QString();
}

QString NowPlayingModel::heroSubtitle() const {
  const auto song = selectedSong();
  return song ? song->subtitle.value_or(QStringLiteral("From your Mivo saves")) : QString();
}

QString NowPlayingModel::heroImage() const {
  const auto song = selectedSong();
  return song ? artworkOf(*song) : QString();
}

QVariantList NowPlayingModel::linkedSaves() const {
  const auto song = selectedSong();
  if (!song) return {};
  QSet<QString> ids(song->bookmarkIds.begin(), song->bookmarkIds.end());
  if (song->sourceBookmarkId) ids.insert(*song->sourceBookmarkId);
  QVariantList saves;
  for (const Bookmark& bookmark : saves_.bookmarks()) {
    const QString id = bookmark.id();
    // remove() succeeds once per id, so a save is listed once, in the order of the bookmark list.
    // Ids with no bookmark there are left out.
    if (!ids.remove(id)) continue;
    saves << QVariantMap{{QStringLiteral("id"), id},
                         {QStringLiteral("title"), bookmark.displayTitle()},
                         {QStringLiteral("source"), bookmark.sourceName()}};
  }
  return saves;
}

QString NowPlayingModel::linkedSavesText() const {
  const auto count = linkedSaves().size();
  return countedText(static_cast<qint64>(count), QStringLiteral("linked save"),
                     QStringLiteral("linked saves"));
}

void NowPlayingModel::appear() {
  QCoro::connect(loadSavedMusic(), this, [] {});
}

// The model may go before its load ends (the window closing): every step after a wait checks.
QCoro::Task<void> NowPlayingModel::loadSavedMusic() {
  QPointer<NowPlayingModel> self(this);
  co_await music_.hydrateFromCache();
  // Checked after the wait, because another call may have loaded or begun loading meanwhile. A
  // load that failed or found nothing leaves songs_ empty, so a later appear() can try again.
  if (!self || !songs_.empty() || isLoading_) co_return;
  isLoading_ = true;
  loadFailure_.clear();
  Q_EMIT changed();
  std::vector<ResourceItem> recent;
  bool failed = false;
  QString failure;
  try {
    recent = co_await projections_.fetchRecentResources(kRecentLimit, false);
  } catch (const std::exception& error) {
    // Locals take the outcome here: the model may be gone by now, and its members are not touched
    // before the check of self below.
    failed = true;
    failure = failureSentence(error);
  }
  if (!self) co_return;
  // A failed load is said so: the page shows it instead of "No saved songs".
  loadFailure_ = failure;
  std::vector<ResourceItem> music;
  // Types are lowered first because kMusicTypes is in lower case: "Album" passes as "album". After
  // a failure the list stays empty and goes through resolve all the same.
  if (!failed)
    for (ResourceItem& item : recent)
      if (kMusicTypes.contains(item.type.toLower())) music.push_back(std::move(item));
  std::vector<ResourceItem> resolved;
  try {
    resolved = co_await artwork_.resolve(std::move(music), 4, waitsOf(*this));
  } catch (const ServiceClosed&) {
    co_return;  // this model or the lookups went first
  }
  if (!self) co_return;
  beginResetModel();
  songs_ = resolved;
  endResetModel();
  isLoading_ = false;
  Q_EMIT changed();
}

QString NowPlayingModel::emptyTitle() const {
  return emptyIsFailure() ? QStringLiteral("Saved music is unavailable") : QStringLiteral("No saved songs");
}

QString NowPlayingModel::emptyMessage() const {
  return emptyIsFailure() ? QStringLiteral("Mivo couldn\u2019t load your saved music. ") + loadFailure_
                          : QStringLiteral("Songs and albums extracted from your saves appear here.");
}

void NowPlayingModel::select(int row) {
  if (row < 0 || row >= rowCount()) return;
  // A copy, so the song passed to play() does not depend on songs_ while handlers of changed run.
  const ResourceItem song = songs_[static_cast<std::size_t>(row)];
  selectedSongID_ = song.id();
  Q_EMIT changed();
  QCoro::connect(music_.play(song), this, [] {});
}

void NowPlayingModel::step(int offset) {
  const auto song = selectedSong();
  if (!song || songs_.empty()) return;
  const int n = rowCount();
  int at = -1;
  for (int i = 0; i < n; ++i)
    if (songs_[static_cast<std::size_t>(i)].id() == song->id()) {
      at = i;
      break;
    }
  // The coordinator's current song need not be in this list; without a place in it there is no
  // neighbour to step to.
  if (at < 0) return;
  // In C++ the remainder keeps the sign of the left side, hence the added n. With 5 songs, -1 from
  // row 0 gives -1, then 4; +1 from row 4 gives 0.
  select(((at + offset) % n + n) % n);
}

}  // namespace mivo
