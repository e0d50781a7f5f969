// PlacesService: the state of the places map, QML singleton `Places`. load() asks the backend
// for "places/pins" (at most 50) and never overlaps a running load; a failed load keeps the
// places it had and sets loadError ("Check your connection and try again."). After a load the
// selection follows the same id, else the first place, and the camera fits every place. Selecting
// a place focuses the camera on it. The selected place's save follows the list of saves
// (savesChanged). Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QVariantList>
#include <functional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/QmlInstance.hpp"
#include "Picks/PlacePins.hpp"
#include "Picks/PlacesMapModel.hpp"

namespace mivo {

class V2DynamicAPI;

class PlacesService : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Places)
  QML_SINGLETON
  Q_PROPERTY(QVariantList pins READ pins NOTIFY pinsChanged)
  Q_PROPERTY(int count READ count NOTIFY pinsChanged)
  Q_PROPERTY(int skippedCount READ skippedCount NOTIFY pinsChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
  Q_PROPERTY(QString loadError READ loadError NOTIFY loadingChanged)
  Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectionChanged)
  Q_PROPERTY(QVariantMap selectedPin READ selectedPin NOTIFY selectionChanged)
  Q_PROPERTY(mivo::PlacesMapModel* camera READ camera CONSTANT)
  Q_PROPERTY(QString tileUrlTemplate READ tileUrlTemplate CONSTANT)
  // {id, title, previewText, thumbnailMediaObjectId, thumbnailURL, typeIconName, websiteURL}; empty
  // when the selected place has no save among the loaded ones.
  Q_PROPERTY(QVariantMap linkedBookmark READ linkedBookmark NOTIFY linkedBookmarkChanged)
  // The saves' service, for the detail sheet of the related save.
  Q_PROPERTY(QObject* detailSource READ detailSource CONSTANT)

 public:
  using Saves = std::function<BookmarkRows()>;
  struct Settings {
    QString tileUrlTemplate;  // with "{z}", "{x}" and "{y}"; empty draws no tiles
    QString directionsBase;   // a web map search taking "q" and "ll"
  };
  // `saves` is the in-memory list of saves the related save is looked up in.
  PlacesService(V2DynamicAPI& api, Saves saves, Settings settings, QObject* parent = nullptr);
  static constexpr const char* directionsKey = "placesMapDirectionsURL";
  static QString defaultDirectionsBase() { return QStringLiteral("https://maps.apple.com/"); }
  static constexpr const char* tileUrlKey = "placesMapTileURL";
  static QString defaultTileUrlTemplate() {
    return QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
  }
  static PlacesService* create(QQmlEngine* engine, QJSEngine*) { return qmlInstance<PlacesService>(engine); }

  QVariantList pins() const;
  int count() const { return static_cast<int>(pins_.size()); }
  int skippedCount() const { return skipped_; }
  bool isLoading() const { return loading_; }
  QString loadError() const { return loadError_; }
  QString selectedId() const { return selectedId_; }
  QVariantMap selectedPin() const;
  PlacesMapModel* camera() { return &camera_; }
  QString tileUrlTemplate() const { return settings_.tileUrlTemplate; }
  // The selected place's save ({id, title}), looked up by identity, docId or firestoreId; empty
  // when there is none.
  QVariantMap linkedBookmark() const;
  // The directions link of a place: "q" = name, "ll" = latitude,longitude (shortest round-trip
  // decimals, whole numbers with ".0"); empty unless the base is an http or https address.
  static QUrl directionsUrl(const QString& base, const PlacePin& pin);
  Q_INVOKABLE void openDirections(const QString& id);
  // The list of saves changed: the selected place's save is looked up again.
  void savesChanged() { emit linkedBookmarkChanged(); }
  const std::vector<PlacePin>& places() const { return pins_; }

  Q_INVOKABLE void load();
  QCoro::Task<void> loadTask();
  void applyLoaded(std::vector<PlacePin> pins, int entryCount);
  Q_INVOKABLE void select(const QString& id);
  Q_INVOKABLE void clearSelection();
  Q_INVOKABLE void fitAll();
  Q_INVOKABLE void zoom(double factor) { camera_.zoomBy(factor); }
  // "1 place", "12 places".
  Q_INVOKABLE static QString countText(int count);

  QObject* detailSource() const { return detailSource_; }
  // Set once by the composition root, before the engine reads it.
  void setDetailSource(QObject* source) { detailSource_ = source; }

 signals:
  void pinsChanged();
  void loadingChanged();
  void selectionChanged();
  void linkedBookmarkChanged();

 private:
  void setSelected(const QString& id);
  std::vector<GeoCoordinate> coordinates() const;

  V2DynamicAPI& api_;
  Saves saves_;
  Settings settings_;

  PlacesMapModel camera_;
  QObject* detailSource_ = nullptr;
  std::vector<PlacePin> pins_;
  int skipped_ = 0;
  bool loading_ = false;
  QString loadError_;
  QString selectedId_;
};

}  // namespace mivo
