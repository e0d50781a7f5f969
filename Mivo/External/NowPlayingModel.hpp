// NowPlayingModel: the Now Playing page's saved songs (recent resources of a music type with
// their artwork), the song shown large (the coordinator's current song, else the one picked,
// else the first), the saves it came from, and the page's actions (pick, previous, next).
// Playback and its state belong to MacMusicCoordinator. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QAbstractListModel>
#include <optional>
#include <vector>

#include "Bookmarks/ResourceItem.hpp"

namespace mivo {

class BookmarkList;
class BookmarkProjections;
class MacMusicCoordinator;
class ResourceArtworkResolver;

class NowPlayingModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the External services")
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
  Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
  Q_PROPERTY(QString heroName READ heroName NOTIFY changed)
  Q_PROPERTY(QString heroSubtitle READ heroSubtitle NOTIFY changed)
  Q_PROPERTY(QString heroImage READ heroImage NOTIFY changed)
  Q_PROPERTY(QString linkedSavesText READ linkedSavesText NOTIFY changed)
  Q_PROPERTY(QVariantList linkedSaves READ linkedSaves NOTIFY changed)
  // What the page says with no song to show: "No saved songs", or why the songs could not load.
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
  Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY changed)
  Q_PROPERTY(bool emptyIsFailure READ emptyIsFailure NOTIFY changed)

 public:
  enum Role { SongIdRole = Qt::UserRole + 1, NameRole, SubtitleRole, ImageRole, IsCurrentRole };
  static inline const QStringList kMusicTypes{QStringLiteral("song"), QStringLiteral("songs"),
                                              QStringLiteral("music"), QStringLiteral("album"),
                                              QStringLiteral("albums")};
  static constexpr int kRecentLimit = 120;

  NowPlayingModel(MacMusicCoordinator& music, const BookmarkList& saves, BookmarkProjections& projections,
                  ResourceArtworkResolver& artwork, QObject* parent = nullptr);
  // A load still waiting for its artwork ends here, showing nothing.
  ~NowPlayingModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  bool isLoading() const { return isLoading_; }
  bool hasSelection() const { return selectedSong().has_value(); }
  QString heroName() const;
  QString heroSubtitle() const;
  QString heroImage() const;
  QString linkedSavesText() const;
  QVariantList linkedSaves() const;
  // Why the last load found no songs because it failed (its failure's sentence), or empty.
  const QString& loadFailure() const { return loadFailure_; }
  bool emptyIsFailure() const { return !loadFailure_.isEmpty(); }
  QString emptyTitle() const;
  QString emptyMessage() const;
  const std::vector<ResourceItem>& songs() const { return songs_; }
  std::optional<ResourceItem> selectedSong() const;

  // The page came into view: restore the coordinator's record, then load once.
  Q_INVOKABLE void appear();
  Q_INVOKABLE void select(int row);
  Q_INVOKABLE void step(int offset);
  // A linked save's row was clicked.
  Q_INVOKABLE void openLinkedSave(const QString& id) { Q_EMIT openBookmark(id); }
  QCoro::Task<void> loadSavedMusic();
  static QString artworkOf(const ResourceItem& item);

 Q_SIGNALS:
  void changed();
  void openBookmark(const QString& id);

 private:
  MacMusicCoordinator& music_;
  const BookmarkList& saves_;
  BookmarkProjections& projections_;
  ResourceArtworkResolver& artwork_;
  std::vector<ResourceItem> songs_;
  std::optional<QString> selectedSongID_;
  bool isLoading_ = false;
  QString loadFailure_;
};

}  // namespace mivo
