// PlacePins: the place record of the map and the reading of the "places/pins" answer. Entries
// without a non-empty "name" or numeric "latitude" and "longitude" are dropped (and counted by
// the caller as entries minus places); the save id is the first of "sourceBookmarkIds", else of
// "bookmarkIds"; "city" gives the label, else the name; a missing "id" gets a fresh UUID.
// placeEmoji picks the pictogram from the place type, then the name. Pure; any thread.
#pragma once

#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace mivo {

struct PlacePin {
  QString id;
  QString name;
  double latitude = 0;
  double longitude = 0;
  QString label;
  std::optional<QString> bookmarkId;
  QString emoji;
};

struct PlacePinsAnswer {
  std::vector<PlacePin> pins;
  int entryCount = 0;
};

namespace PlacePins {

PlacePinsAnswer read(const QVariant& answer);
QString placeEmoji(const std::optional<QString>& placeType, const QString& name);

}  // namespace PlacePins
}  // namespace mivo
