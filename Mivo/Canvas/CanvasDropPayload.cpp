/*
 * Turns a dragged item into compact JSON and back. toMimeData stores the result of encodeJSON
 * under the application's format; fromMimeData looks for that format first and then leaves the
 * checking to decodeJSON, so foreign or malformed drag data ends as no payload.
 */
#include "Canvas/CanvasDropPayload.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

namespace mivo {

QString rawValue(CanvasDropPayload::Kind kind) {
  return kind == CanvasDropPayload::Kind::note ? QStringLiteral("note") : QStringLiteral("bookmark");
}

QByteArray CanvasDropPayload::encodeJSON() const {
  // QJsonObject orders its keys, so a note with id "a1" becomes {"id":"a1","kind":"note"}.
  return QJsonDocument(QJsonObject{{QStringLiteral("kind"), rawValue(kind)}, {QStringLiteral("id"), id}})
      .toJson(QJsonDocument::Compact);
}

std::optional<CanvasDropPayload> CanvasDropPayload::decodeJSON(const QByteArray& json) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  const QJsonValue kind = object.value(QStringLiteral("kind"));
  const QJsonValue id = object.value(QStringLiteral("id"));
  // toString gives an empty text for other types, so without this check a numeric id would pass as
  // an empty one.
  if (!kind.isString() || !id.isString()) return std::nullopt;
  CanvasDropPayload payload;
  // The match is exact, so "Note" is refused.
  if (kind.toString() == QLatin1String("note"))
    payload.kind = Kind::note;
  else if (kind.toString() == QLatin1String("bookmark"))
    payload.kind = Kind::bookmark;
  else
    return std::nullopt;
  payload.id = id.toString();
  return payload;
}

std::unique_ptr<QMimeData> CanvasDropPayload::toMimeData() const {
  auto data = std::make_unique<QMimeData>();
  data->setData(QString::fromLatin1(kCanvasDropPayloadType), encodeJSON());
  return data;
}

std::optional<CanvasDropPayload> CanvasDropPayload::fromMimeData(const QMimeData& data) {
  const QString format = QString::fromLatin1(kCanvasDropPayloadType);
  if (!data.hasFormat(format)) return std::nullopt;
  return decodeJSON(data.data(format));
}

}  // namespace mivo
