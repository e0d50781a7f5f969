/*
 * Turns a decoded JSON answer into map pins and picks a pictogram for each. read() checks every
 * entry field by field, skips those it can't place, and calls placeEmoji with the type and name it
 * found. placeEmoji walks one ordered keyword table, in which the rows for the place type come
 * before the rows for the name.
 */
#include "Picks/PlacePins.hpp"

#include <QUuid>
#include <QVariantMap>
#include <array>

#include "Data/V2ProfileRecords.hpp"

namespace mivo::PlacePins {

namespace {

// One table row: its pictogram applies when any keyword matches the type (byType) or else the
// name. Keywords must be lower case, since the text is lowered before the comparison.
struct EmojiRow {
  bool byType;
  std::vector<const char*> keywords;
  const char* emoji;
};

// The first matching row wins, so order matters: "theme_park" gets its own pictogram only because
// that row stands before the one with "park".
const std::vector<EmojiRow>& emojiRows() {
  static const std::vector<EmojiRow> rows{
      {true, {"restaurant", "food"}, "\U0001F37D\uFE0F"},
      {true, {"cafe", "coffee"}, "\u2615"},
      {true, {"bar", "=night_club", "pub"}, "\U0001F378"},
      {true, {"bakery"}, "\U0001F950"},
      {true, {"ice_cream"}, "\U0001F366"},
      {true, {"pizza"}, "\U0001F355"},
      {true, {"museum", "art_gallery"}, "\U0001F3DB\uFE0F"},
      {true, {"tourist_attraction", "landmark"}, "\U0001F5FF"},
      {true, {"amusement", "theme_park"}, "\U0001F3A2"},
      {true, {"zoo", "aquarium"}, "\U0001F43E"},
      {true, {"park", "garden"}, "\U0001F333"},
      {true, {"beach"}, "\U0001F3D6\uFE0F"},
      {true, {"stadium", "arena"}, "\U0001F3DF\uFE0F"},
      {true, {"movie_theater", "cinema"}, "\U0001F3AC"},
      {true, {"shopping", "store", "mall"}, "\U0001F6CD\uFE0F"},
      {true, {"hotel", "lodging"}, "\U0001F3E8"},
      {true, {"gym", "fitness"}, "\U0001F4AA"},
      {true, {"airport"}, "\u2708\uFE0F"},
      {true, {"university", "school"}, "\U0001F393"},
      {true, {"hospital", "pharmacy"}, "\U0001F3E5"},
      {false, {"cafe", "coffee", "starbucks"}, "\u2615"},
      {false, {"restaurant", "kitchen", "bistro"}, "\U0001F37D\uFE0F"},
      {false, {"bar", "pub", "brewery"}, "\U0001F378"},
      {false, {"hotel", "inn", "hostel"}, "\U0001F3E8"},
      {false, {"museum", "gallery"}, "\U0001F3DB\uFE0F"},
      {false, {"park", "garden"}, "\U0001F333"},
      {false, {"beach"}, "\U0001F3D6\uFE0F"},
      {false, {"mall", "market", "shop"}, "\U0001F6CD\uFE0F"},
  };
  return rows;
}

// A leading "=" asks for the whole text, so "=night_club" matches just "night_club". Other
// keywords match anywhere inside: "ice_cream" matches "ice_cream_shop".
bool matches(const QString& text, const char* keyword) {
  if (keyword[0] == '=') return text == QLatin1String(keyword + 1);
  return text.contains(QLatin1String(keyword));
}

// Looks at the first item alone: if that isn't a string, the result is absent even when later
// items are strings.
std::optional<QString> firstText(const QVariant& list) {
  if (list.typeId() != QMetaType::QVariantList) return std::nullopt;
  const QVariantList items = list.toList();
  if (items.isEmpty() || items.front().typeId() != QMetaType::QString) return std::nullopt;
  return items.front().toString();
}

bool isNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return true;
    default:
      return false;
  }
}

}  // namespace

// An absent or unknown type matches no type row, which leaves the choice to the name. "Beach Cafe"
// with type "beach" gets the beach; without a type it gets the cup, as the cafe row comes first
// among the name rows.
QString placeEmoji(const std::optional<QString>& placeType, const QString& name) {
  const QString type = placeType.value_or(QString()).toLower();
  const QString lowerName = name.toLower();
  for (const EmojiRow& row : emojiRows())
    for (const char* keyword : row.keywords)
      if (matches(row.byType ? type : lowerName, keyword)) return QString::fromUtf8(row.emoji);
  return QStringLiteral("\U0001F4CD");
}

PlacePinsAnswer read(const QVariant& answer) {
  PlacePinsAnswer out;
  const QVariantList entries = jsonObjectArray(answer, {QStringLiteral("places"), QStringLiteral("items")});
  // Counted before the checks: of 5 entries with 2 lacking coordinates, entryCount is 5 and pins
  // holds 3.
  out.entryCount = static_cast<int>(entries.size());
  for (const QVariant& value : entries) {
    const QVariantMap e = value.toMap();
    // A value that is not a map converts to an empty one and is skipped here.
    if (e.isEmpty()) continue;
    const QVariant name = e.value(QStringLiteral("name"));
    if (name.typeId() != QMetaType::QString || name.toString().isEmpty()) continue;
    const QVariant lat = e.value(QStringLiteral("latitude"));
    const QVariant lon = e.value(QStringLiteral("longitude"));
    if (!isNumber(lat) || !isNumber(lon)) continue;
    PlacePin pin;
    pin.name = name.toString();
    pin.latitude = lat.toDouble();
    pin.longitude = lon.toDouble();
    // The fallback depends on the type and not on the content: an empty "sourceBookmarkIds" list
    // is still used, and the pin then has no save id.
    const QVariant ids =
        e.contains(QStringLiteral("sourceBookmarkIds")) &&
                e.value(QStringLiteral("sourceBookmarkIds")).typeId() == QMetaType::QVariantList
            ? e.value(QStringLiteral("sourceBookmarkIds"))
            : e.value(QStringLiteral("bookmarkIds"));
    pin.bookmarkId = firstText(ids);
    const QVariant type = e.value(QStringLiteral("placeType"));
    const QVariant city = e.value(QStringLiteral("city"));
    const QVariant id = e.value(QStringLiteral("id"));
    pin.label = city.typeId() == QMetaType::QString ? city.toString() : pin.name;
    // A generated id differs at every reading, so such a pin can't be matched by id with one from
    // an earlier answer.
    pin.id = id.typeId() == QMetaType::QString ? id.toString()
                                               : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    pin.emoji = placeEmoji(
        type.typeId() == QMetaType::QString ? std::optional(type.toString()) : std::nullopt, pin.name);
    out.pins.push_back(std::move(pin));
  }
  return out;
}

}  // namespace mivo::PlacePins
